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
//
//     testkit::DamagedCopy copy = testkit::makeDamagedCopy(source, dir.file("bad.db"), "message",
//                                                          testkit::DbDamage::InteriorSelfLoop);
//
// A table that lacks what a kind needs (no interior page, no record with overflow pages) makes
// the kit throw std::runtime_error naming the table and the kind, so a test never runs on an
// undamaged copy by mistake.

#include <string>
#include <vector>

namespace testkit {

enum class DbDamage { InteriorSelfLoop, InteriorCycle, CellCountPastEnd, FreeblockLoop, OverflowLoop, Truncated };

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
};

// Copies `source` (its main file only: a source with an unmerged write-ahead log is refused)
// to `target`, replacing what is there, and damages the copy.
DamagedCopy makeDamagedCopy(const std::string& source, const std::string& target, const std::string& table,
                            DbDamage damage);

} // namespace testkit
