#pragma once

#include <functional>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/Record.h>
#include <valtrix/sql/StatementRow.h>

#include "carve/TableBtreeRows.h"
#include "sql/RowidLookup.h"

namespace tarvo {
namespace sqlite {

// The rest of a table whose read through SQLite in rowid order stopped part-way. A row the
// table's b-tree lists is live, so every one is read that the read before did not reach:
//   - the rows listed are those SQLite's walk of the table's keys lists (it reads no payload,
//     and is resumed past each place it fails at) and those the library's own walk of the
//     b-tree's pages lists (TableBtreeRows);
//   - each is read through SQLite by its rowid, column by column where the whole row fails,
//     the columns SQLite cannot read taken from the library's own rebuild of the cell
//     (RowidLookup);
//   - a row SQLite reads nothing of is taken as the library's own reader rebuilds it (with
//     the rowid its record reads back);
//   - a row neither reads is counted.
class ListedTableRows {
public:
    struct Counts {
        unsigned whole = 0;     // read whole through SQLite by rowid
        unsigned byColumn = 0;  // SQLite read some of its columns
        unsigned own = 0;       // SQLite read none: the own reader's rebuild
        unsigned leftOut = 0;   // read, and refused by the taker (a value of the wrong kind)
        unsigned unread = 0;    // listed, and read by neither
        unsigned stray = 0;     // given only by a cell pointer into another cell, and not read whole
        // What the walks passed over ("" when nothing was).
        std::string problem;
    };

    // One row read: SQLite's (the columns as given, the rowid last) or, where SQLite read
    // nothing of it, the own reader's record. False when the taker cannot use it (it is
    // counted as left out).
    using Take = std::function<bool(const baseapi::StatementRow* row, const Record* own)>;

    // Reads the rows of table `tableName` through `db` whose rowid is not in `known`
    // (ascending), in rowid order, `columns` of each, and hands each to `take`. `image` (null
    // when there is none) is the file SQLite reads, its pages read; the table's definition and
    // root page there are the ones the schema gives. The incident is set only when the reading
    // cannot run (SQLite cannot prepare it) or was stopped.
    // With `sharedAgain`, a rowid of `known` that several cells of the b-tree claim is read
    // again by rowid through SQLite and handed over: the row the read before took in rowid
    // order may be another cell's whose key is damaged, while SQLite's lookup of that rowid
    // finds the row's own. The taker drops it when it is the row it has.
    // The rows are handed over as they are read, none kept: a taker that stores them as they
    // come holds no more of the table than it chooses to. Once `ended` (when given) is true, set
    // by the taker, no more rows are read or handed over (the counts are of those before).
    static Counts read(void* db, const std::string& tableName, const std::vector<baseapi::RowidLookup::Column>& columns,
                       Database* image, const std::vector<long long>& known, const Take& take,
                       tarvo::common::Incident& incident, bool sharedAgain = false, const bool* ended = nullptr);

    // "N more live <rows> read by rowid through SQLite (M of them column by column), K from the
    // table's own pages[, L left out for a value of the wrong kind][, U listed and not read][, S
    // stray cell pointers passed over]" and, in brackets, what was passed over.
    static std::string describe(const Counts& counts, const std::string& rows);

    ListedTableRows() = delete;
};

} // namespace sqlite
} // namespace tarvo
