#pragma once

#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {

class Database;

// The values of one cell of a table leaf, read as SQLite reads a row: by the record's own
// header, whatever a table definition says of its columns (a row written before columns were
// added to its table holds fewer values; a definition without a table's newest columns has
// fewer columns than its rows), the payload taken from the page and its overflow pages. A value
// whose bytes are not all there (the overflow chain breaks off or leads astray, see
// OverflowChain, or would read more than the reader's budget) is unknown, never made up.
class TableCellRecord {
public:
    struct Value {
        enum class Kind { Unknown, Null, Integer, Real, Text, Blob };
        Kind kind = Kind::Unknown;
        long long integer = 0;
        double real = 0;
        std::string bytes;  // a text's or a blob's
    };

    // Reads the cell at `offset` of table leaf `pageNumber` of `database` (open, its image
    // read): its key into `rowid`, and into `values` the value of each column of `columns`
    // (indexes in the record's order), one per index asked for. A column past the record's
    // last value reads as NULL (SQLite reads its default there). False when the cell holds no
    // record: its head or its record header lies outside the page or the payload, or its
    // serial types add up to more than the payload.
    // `overflowBudget` is how many bytes the reads may still take off overflow pages, lessened
    // by each overflow page a cell's chain steps on (its usable size less 4): a sound table's
    // cells step on each of its overflow pages once, so a budget of the file's size keeps
    // chains that cross into one another from costing more.
    static bool read(Database& database, unsigned int pageNumber, unsigned int offset,
                     const std::vector<unsigned int>& columns, long long& rowid, std::vector<Value>& values,
                     unsigned long long& overflowBudget);

    TableCellRecord() = delete;
};

} // namespace sqlite
} // namespace tarvo
