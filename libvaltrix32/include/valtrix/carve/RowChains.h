#pragma once

#include <valtrix/ValtrixExport.h>
#include <valtrix/carve/CutRows.h>

#include <memory>
#include <string>

namespace tarvo {
namespace sqlite {

// The overflow chains of one table's rows, judged a row at a time as a reader meets them: for
// a reader that shows a few rows of a large table at a time (a page of a chat) and cannot pay
// for a walk of the whole table (see CutRows) each time it opens. The row is found by its
// rowid down the table's b-tree in the file SQLite reads through the connection (the copy with
// the log applied where there is one: the committed image), and its payload followed through
// its overflow chain as CutRows follows it: a chain that leads astray, the cell's own first
// pointer as any later one, ends the row's bytes there. Nothing of the file is read before the
// first row is asked after; the file's free list is read once, when the first row that
// overflows is.
class VALTRIX_EXPORT RowChains {
public:
    // Judges nothing: every row is whole.
    RowChains();
    // The rows of table `table` SQLite reads through `db`. A table SQLite names not, or a
    // file that cannot be read, judges nothing.
    RowChains(void* db, const std::string& table);
    ~RowChains();
    RowChains(RowChains&&) noexcept;
    RowChains& operator=(RowChains&&) noexcept;

    // Whether the row of rowid `rowid` is one whose overflow chain leads astray: `row` then says
    // which of its columns are whole, cut (a text's first bytes, those its own pages hold) or
    // lost. False for a whole row and a rowid the b-tree does not lead to.
    bool astray(long long rowid, CutRows::Row& row);
    // The place of column `name` (ASCII case ignored) among the table's columns; -1 when none.
    int column(const std::string& name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace sqlite
} // namespace tarvo
