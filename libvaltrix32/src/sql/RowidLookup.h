#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Record.h>
#include <valtrix/sql/StatementRow.h>

struct sqlite3_stmt;

namespace tarvo {
namespace sqlite {
namespace baseapi {

// Reads the rows of one table through SQLite one rowid at a time, for a table whose read in
// rowid order stopped part-way (see RowidPagedReader): SQLite may fail on one row, or on one
// column of a row, and still read every other.
//
//     SELECT <columns>, rowid FROM <from> WHERE rowid = ?1
//
// is tried first; where it fails, each column alone; the columns SQLite cannot read are then
// taken from the library's own rebuild of the row's cell when there is one, else NULL, and the
// row is read once more with those values bound in their place, so the row handed out has the
// columns as given and the rowid last, whichever way it was read. Every statement is prepared
// once and bound; the connection's work bound and stop request (SqliteWorkBound) apply to each.
//
// The rowids to read come from listRowids: SQLite's own walk of the table's keys, which reads
// no payload, resumed past every place it fails at.
class RowidLookup {
public:
    struct Column {
        std::string expression;  // pasted into the statement as it is: quoted where outside data names it
        std::string name;        // the name the row gives the column (AS)
        std::string field;       // the column of the table the value comes from ("" for none)
    };

    enum class Found {
        Whole,       // SQLite read every column
        InPart,      // SQLite read some columns; the others are the own rebuild's or NULL
        Absent,      // SQLite knows no row of that rowid
        Unreadable,  // SQLite read none of its columns
    };

    // `tableName` names the table in texts; `from` is pasted into the statements as it is.
    RowidLookup(void* db, const std::string& tableName, const std::string& from, std::vector<Column> columns);
    ~RowidLookup();
    RowidLookup(const RowidLookup&) = delete;
    RowidLookup& operator=(const RowidLookup&) = delete;

    // The columns of "SELECT * FROM <from>", each as its own quoted name; empty with the
    // incident set when SQLite cannot prepare it.
    static std::vector<Column> everyColumnOf(void* db, const std::string& from, tarvo::common::Incident& incident);

    // The definition (CREATE TABLE text) and root page the schema gives table `tableName`;
    // false when SQLite cannot read them.
    static bool storedDefinition(void* db, const std::string& tableName, std::string& ddl, long long& rootPage);

    // The rowids SQLite's walk of the table's keys lists, ascending. Where the walk fails (an
    // error, or rowids that do not rise) it goes on from the first rowid of `resumeAt`
    // (ascending) past the last one it read, so it ends after one try for each of them at most.
    // No more than `maxRows` are listed. What the walk passed over is described in `passedOver`
    // ("" when it read to the end). The incident is set only when the walk cannot run (it cannot
    // be prepared, or the caller's stop request ended it).
    std::vector<long long> listRowids(const std::vector<long long>& resumeAt, unsigned long long maxRows,
                                      std::string& passedOver, tarvo::common::Incident& incident);

    // Binds `value` (a value of the own rebuild of a row) to parameter `parameter` of
    // `statement`; NULL where there is none.
    static void bindValue(sqlite3_stmt* statement, int parameter, const FieldValue* value);

    // Reads row `rowid` and hands it to `visit` when SQLite read it whole or in part. `own`
    // is asked, only when SQLite cannot read the whole row, for the library's own rebuild of
    // it (null when there is none). The incident is set only for the caller's stop request
    // or a statement that cannot be prepared; a row SQLite cannot read is no failure.
    // With `wholeOnly`, a row SQLite cannot read whole is not read column by column: it is
    // Unreadable.
    Found read(long long rowid, const std::function<std::shared_ptr<Record>()>& own,
               const std::function<void(const StatementRow&)>& visit, tarvo::common::Incident& incident,
               bool wholeOnly = false);

private:
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

    // The statement of `sql`, prepared into `slot` the first time; null with the incident set.
    sqlite3_stmt* prepared(Statement& slot, const std::string& sql, tarvo::common::Incident& incident);
    // The statement of one row: the columns, those flagged in `unread` as parameters ?2, ?3 ...
    // by their place, and the rowid, of the row whose rowid is ?1.
    std::string rowStatement(const std::vector<bool>& unread) const;
    // Steps `statement` with `rowid` bound first: SQLITE_ROW, SQLITE_DONE or the failure's code.
    int stepRow(sqlite3_stmt* statement, long long rowid);
    // Whether the failure `rc` is the caller's stop request: it then goes to the incident.
    bool endedByStop(int rc, tarvo::common::Incident& incident);

    void* db;
    std::string tableName;
    std::string from;
    std::vector<Column> columns;
    Statement whole;
    std::vector<Statement> single;
    std::string where;  // what the statements of one row end with
};

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
