#pragma once

#include <valtrix/ValtrixExport.h>

#include <functional>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/sql/StatementRow.h>

namespace tarvo {
namespace sqlite {

// The rows of one table that its own leaves list, for a reader whose read of the table through
// SQLite stopped part-way: SQLite may count a leaf's cells and still refuse to read them (a
// cell pointer past the page or into another cell stops its read with "malformed"). A row the
// table's leaves list is live, so each one the reader has not read is read here: by its rowid
// through SQLite where SQLite reads it (column by column where the whole row fails), else
// rebuilt from its cell by the library's own cell reader from the pages of the file SQLite
// reads.
class VALTRIX_EXPORT LeafListedRows {
public:
    struct Outcome {
        unsigned long long throughSqlite = 0;  // read by rowid through SQLite
        unsigned long long fromPages = 0;      // SQLite read nothing of them: rebuilt from their cells
        unsigned long long unread = 0;         // listed, and read by neither
        unsigned long long stray = 0;          // a stray cell pointer's, not read whole: no row
        // What the walks of the table passed over ("" when nothing was).
        std::string problem;

        unsigned long long rows() const { return throughSqlite + fromPages; }
        // "N more live <rows> read by rowid through SQLite, K from the table's own pages[, U
        // listed and not read][, S stray cell pointers passed over]" and, in brackets, what was
        // passed over.
        std::string describe(const std::string& rows) const;
    };

    // Reads the rows of table `table` of the connection `db` whose rowid is not in `known`
    // (ascending), in rowid order, and hands each to `take`: the values of `columns` (columns
    // of the table, by name) in their order, then the rowid, whichever way the row was read (a
    // rebuilt row whose cell gives no rowid has NULL there). The pages are those of the file
    // `db` reads (its main database; a log it reads is applied to that file already, as
    // SqliteAssistant::openDatabaseReadOnly makes it). The incident is set only when the read
    // cannot run (SQLite cannot prepare it) or was stopped.
    static Outcome read(void* db, const std::string& table, const std::vector<std::string>& columns,
                        const std::vector<long long>& known,
                        const std::function<void(const baseapi::StatementRow& row)>& take,
                        tarvo::common::Incident& incident);

    LeafListedRows() = delete;
};

} // namespace sqlite
} // namespace tarvo
