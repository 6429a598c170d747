#pragma once

// Makes damaged copies of SQLite files for regression tests of readers that must survive bad
// input: any SQLite file (the kit's sms.db, address book, WeChat account, a manifest ...) is
// copied and one table's b-tree in the copy is damaged the chosen way. The source file is only
// read. Each kind is what a flipped byte or a half-written file does to a real database:
//
//   InteriorSelfLoop   the right-child pointer of the table's interior root names the root
//   InteriorCycle      two interior pages name each other (root -> right child -> root); a
//                      table of two levels gets its right-most leaf rewritten as such a page
//   CellCountPastEnd   a leaf of the table claims more cells than its page can hold
//   FreeblockLoop      a freeblock of a table leaf names itself as the next one (a free gap
//                      becomes the freeblock when the leaf has none)
//   OverflowLoop       the first overflow page of one of the table's records names itself
//   Truncated          the file ends in the middle of one of the table's leaves
//   ColumnPastRecord   the serial type of one column of a record claims more bytes than the
//                      record holds (the first record of the leaf in the middle that has the
//                      column): SQLite reads the columns before it and fails on the row
//   ReservedBytes      the header's reserved bytes per page (offset 20) set to a high value,
//                      255 unless told: SQLite still lists every row and reads all but the
//                      records whose payload now splits otherwise; the table is not changed
//   ForeignTypeColumn  one column of a record changes its storage class, its bytes kept
//                      (NULL and integer 0 swap, a text becomes a blob, a blob or an integer a
//                      text): SQLite reads the row, the library's carving refuses the record;
//                      the last record of the table's last leaf that has the column
//   CellHeadShifted    the continuation bit of the first byte of a record's payload size
//                      flipped (the first record of the leaf in the middle): the cell's head
//                      reads as other varints, so SQLite lists the cell under another rowid and
//                      reads nothing of it; the record itself is whole
//   LeafHeader         the header of a leaf an interior page of the table lists (the leaf in the
//                      middle) has its type, first freeblock, cell count and content start set to
//                      0xFF (see fillLeafHeader); its cell pointer array and cells are intact, so
//                      every row on it is still the table's, though SQLite fails on the page
//   RenamedColumn      one bit of the last letter of a column's name flipped in the table's
//                      definition (every copy of its CREATE TABLE text in the file): SQLite
//                      reads every row, the column under the other name; the records are not
//                      changed
//
//     testkit::DamagedCopy copy = testkit::makeDamagedCopy(source, dir.file("bad.db"), "message",
//                                                          testkit::DbDamage::InteriorSelfLoop);
//
// The schema's own table is named "sqlite_schema" (its root is page 1: a FreeblockLoop there
// loops on page 1 when the schema fits it).
//
// The kinds that damage one column name it in DamageOptions (by default the last column for
// ColumnPastRecord, the table's rowid alias for ForeignTypeColumn and RenamedColumn). A table that
// lacks what a kind needs (no interior page, no record with overflow pages, no such column)
// makes the kit throw std::runtime_error naming the table and the kind, so a test never runs
// on an undamaged copy by mistake. A copy may be damaged again by naming it as the source.

#include <cstddef>
#include <string>
#include <vector>

namespace testkit {

enum class DbDamage {
    InteriorSelfLoop,
    InteriorCycle,
    CellCountPastEnd,
    FreeblockLoop,
    OverflowLoop,
    Truncated,
    ColumnPastRecord,
    ReservedBytes,
    ForeignTypeColumn,
    CellHeadShifted,
    RenamedColumn,
    LeafHeader
};

// Every kind, in the order above.
const std::vector<DbDamage>& allDbDamages();
// "InteriorSelfLoop" ...: for test names and messages.
std::string dbDamageName(DbDamage damage);

// The pages of one table b-tree as the intact file holds them (b-tree order, root first).
struct TableBtreePages {
    unsigned pageSize = 0;
    unsigned usableSize = 0;
    unsigned root = 0;
    std::vector<unsigned> interiors;
    std::vector<unsigned> leaves;
};

// Reads the root page of `table` from the file's schema (through SQLite, read-only) and walks
// its b-tree in the file's bytes. Throws std::runtime_error when the table is missing.
TableBtreePages tableBtreePages(const std::string& file, const std::string& table);

struct DamagedCopy {
    std::string path;
    std::vector<unsigned> pages;  // the pages that were changed (or, truncated, the cut one)
    std::string what;             // one line saying what was done, for test messages
    std::vector<long long> rowids;  // the rowids of the records that were changed
};

struct DamageOptions {
    std::string column;           // ColumnPastRecord, ForeignTypeColumn, RenamedColumn: the column ("": see above)
    unsigned reservedBytes = 255;  // ReservedBytes
};

// Copies `source` (its main file only: a source with an unmerged write-ahead log is refused)
// to `target`, replacing what is there, and damages the copy.
DamagedCopy makeDamagedCopy(const std::string& source, const std::string& target, const std::string& table,
                            DbDamage damage, const DamageOptions& options = DamageOptions());

// Sets the b-tree header fields of the page whose header starts at `header` in `bytes` (byte 100
// of page 1, else the page's first) that a torn or scribbled page loses first to `fill`: the
// type, the first freeblock, the cell count and the content start (its first seven bytes). The
// fragmented-bytes count and the cell pointer array that follow are kept.
void fillLeafHeader(std::vector<unsigned char>& bytes, std::size_t header, unsigned char fill = 0xFF);

// Copies `source` to `target` with the first `from` on each page of the b-tree of `name` (a
// table or an index) made `to`, a text as long: a value of a record changed in place, as a
// flipped byte changes it, every other copy of it (the table's index, another table) left as it
// was. Throws std::runtime_error when no page of that b-tree holds `from`.
DamagedCopy makeChangedTextCopy(const std::string& source, const std::string& target, const std::string& name,
                                const std::string& from, const std::string& to);

} // namespace testkit
