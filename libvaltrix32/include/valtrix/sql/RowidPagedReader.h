#pragma once

#include <valtrix/ValtrixExport.h>

#include <functional>
#include <string>

#include <valtrix/base/Incident.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/StatementRow.h>

namespace tarvo {
namespace sqlite {
namespace baseapi {

// Reads the live rows of a table page by page in rowid order:
//
//     SELECT <columns>, <rowid> FROM <from> [WHERE <rowid> > <last rowid read>]
//         ORDER BY <rowid> LIMIT <rowsPerPage>
//
// and stops where SQLite's answers cannot come from a sound table. A damaged b-tree need not
// make SQLite fail: an interior page that leads back to itself makes it return full pages of
// rows whose rowids go round and round, so a reader that waits for a short page never ends.
// Here the rowids must rise strictly, within a page and from one page to the next; the rows
// read never pass `maxRows` (see maxRowsOf); and a step that fails ends the read like damage.
// What was read before the damage is handed out, the damage is described by getDamage(), and
// the caller goes on with the rest of its work.
//
// Every row of a page carries the rowid as its last column.
class VALTRIX_EXPORT RowidPagedReader {
public:
    // `tableName` names the table in the damage text; `from` and `rowid` are pasted into the
    // statement as they are, so whatever they hold of outside data must be quoted already.
    // No more than `maxRows` rows are read in all.
    RowidPagedReader(void* db, const std::string& tableName, const std::string& columns, const std::string& from,
                     const std::string& rowid, unsigned rowsPerPage, unsigned long long maxRows);

    // Reads the next page into `page`. False when there is none: the table was read to its
    // end, damage was found (isDamaged), or the statement failed (the incident says why: it
    // cannot be prepared, or a rowid is not an integer). The incident is reset first.
    bool next(ResultSet& page, tarvo::common::Incident& incident);

    // As next, but the page's rows are not copied: `take` reads each row that passed the
    // checks in place, in rowid order. When it returns false (a row it cannot use; it says
    // why in its own terms) the read ends there. Rows taken before a failure, damage or a
    // rowid that is not an integer stay taken.
    bool next(const std::function<bool(const StatementRow&)>& take, tarvo::common::Incident& incident);

    bool isDamaged() const { return !damage.empty(); }
    // "Table[name] damaged: ..." or empty.
    const std::string& getDamage() const { return damage; }
    unsigned long long getRowsRead() const { return rowsRead; }

    // How many rows a table of this database can hold at most: every leaf cell takes at least
    // four bytes and two of the cell pointer array, after the eight of its page header, on
    // every page SQLite counts (the file and its log). 0 with the incident set when SQLite
    // cannot say.
    static unsigned long long maxRowsOf(void* db, tarvo::common::Incident& incident);

private:
    // What the rows of the page being read have shown so far.
    struct PageState {
        bool notInteger = false;
        std::string refusal;
        long long previous = 0;
        bool havePrevious = false;
        unsigned long long accepted = 0;
    };
    PageState startPage() const;
    // Checks the rowid of the page's next row; false when the row ends the read.
    bool admit(PageState& page, bool integer, long long id) const;
    std::string pageSql() const;
    // The bookkeeping after a page, shared by both forms of next; `rows` were handed out.
    bool endPage(const PageState& page, bool prepared, unsigned rows, tarvo::common::Incident& incident);

    void* db;
    std::string tableName;
    std::string columns;
    std::string from;
    std::string rowid;
    unsigned rowsPerPage;
    unsigned long long maxRows;

    bool finished = false;
    bool started = false;  // a rowid has been read
    long long lastRowid = 0;
    unsigned long long rowsRead = 0;
    std::string damage;
};

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
