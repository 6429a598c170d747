#pragma once

#include <valtrix/ValtrixExport.h>
#include <valtrix/carve/MadeUpBytes.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {

class Database;
class SchemaRoots;

// The rows of one table that a mended copy holds only in part: those whose cell runs into bytes
// the file does not hold (see MadeUpBytes). SQLite, and the library's own readers, read such a
// row as any other, the made-up zeros as values: a date of 0, a text with NULs. For each such
// row this says which of its columns are whole, cut (a text or blob of which only the first
// bytes are the file's: those survive) or lost (its serial type, or any byte of a number, made
// up: the value is unknown). A column the record does not hold (added to the table later) reads
// its default and is whole, unless the record's header is cut. A cell whose head (its payload
// size or its rowid) is made up holds no row at all: everything read of it is made up; so does
// a cell a made-up cell pointer points at. The rowids such cells read as are listed as invented.
//
// The table's b-tree is walked in the image of the file the rows were read from (see
// TableBtreeRows) and each cell's payload followed through its overflow chain; a chain that
// leads to no page, or to a page made up, ends the bytes that survive there. So does a chain
// that leads astray, in a file cut or not: a damaged pointer, the cell's own first one as any
// later one, that names a page that cannot be the chain's next one (page 1, a page the chain
// passed, a b-tree page, a page of the image's free list or a pointer map, a page past what the
// payload needs; see OverflowChain). SQLite reads such a row's later bytes from whatever page
// the pointer names, or fails on it, and the library's own readers stop there; what those pages
// hold is no part of the row. Where nothing is made up and every chain is sound, every row is
// whole.
class VALTRIX_EXPORT CutRows {
public:
    enum class Field : unsigned char { Whole, Cut, Lost };

    struct Row {
        long long rowid = 0;
        // Each column's state, by its place in the table; a place past the end is whole.
        std::vector<Field> fields;
        // For a cut column, how many of its value's first bytes survive (0 for the others).
        std::vector<unsigned int> kept;
        // Its overflow chain led astray on a page the file holds (else the cut took its bytes).
        bool astray = false;
    };

    // No row cut.
    CutRows() = default;

    // The rows of table `table` cut in `image` (the pages SQLite reads through `db`, read), its
    // root page and columns as `db`'s schema gives them. Empty where nothing is made up, or
    // where SQLite names no such table.
    static CutRows read(void* db, Database& image, const MadeUpBytes& madeUp, const std::string& table);
    // The same, its root page taken from `roots` (the schema of `db`, read once for all its tables).
    static CutRows read(void* db, Database& image, const MadeUpBytes& madeUp, const std::string& table,
                        const SchemaRoots& roots);
    // The same for the table whose b-tree's root is `rootPage` and whose columns are `columns`
    // (their names, in order).
    static CutRows read(Database& image, const MadeUpBytes& madeUp, unsigned int rootPage,
                        const std::vector<std::string>& columns);

    bool empty() const { return rows.empty() && inventedList.empty(); }
    // The cut row of rowid `rowid` (the first cell in key order where two claim it); null when
    // the row is whole.
    const Row* find(long long rowid) const;
    // The state of column `name` (ASCII case ignored) in `row`; whole for a name the table lacks.
    Field field(const Row& row, const std::string& name) const;
    // For a cut column, how many of its value's first bytes survive; 0 otherwise.
    unsigned int kept(const Row& row, const std::string& name) const;
    // Whether a cell read as rowid `rowid` is one whose head, or whose pointer, is made up.
    bool invented(long long rowid) const;
    // Whether a row read as rowid `rowid` is no row but what SQLite reads of such a cell, to be
    // left out: the rowid is one only such cells read as, or the row holds nothing
    // (`readsNothing`: every value NULL) where a real row reads as that rowid too.
    bool leftOut(long long rowid, bool readsNothing) const;
    // The cut rows, by rowid.
    const std::vector<Row>& cutRows() const { return rows; }
    // The rowids cells whose head is made up read as, ascending (one for each such cell).
    const std::vector<long long>& inventedRowids() const { return inventedList; }

    // `text` cut to its first `kept` bytes, then back to the end of its last whole UTF-8
    // character, so that a character the cut split is not shown half.
    static void keepSurviving(std::string& text, std::size_t kept);

    // What a reader made of a table's cut rows, for its report: "N <rows> read in part: their
    // bytes past the end of the file are lost, ..." (`inPart` rows shown with what survives of
    // them), "M <rows> read in part: their overflow pages lead astray, ..." (`astray` rows, those
    // of Row::astray, shown with what their own pages hold), then "K cells of the <rows>' table
    // left out: nothing but a place in the table survives" (`invented` cells left out as the rows
    // they are not). `rowsWord` is the plural ("messages"). Empty when all are 0.
    static std::string describe(std::size_t inPart, std::size_t invented, const std::string& rowsWord,
                                std::size_t astray = 0);

private:
    // The same, the columns asked of `columnsOf` once the first row is found cut.
    static CutRows read(Database& image, const MadeUpBytes& madeUp, unsigned int rootPage,
                        const std::function<std::vector<std::string>()>& columnsOf);
    int columnOf(const std::string& name) const;

    std::vector<std::string> columns;  // lower case
    std::vector<Row> rows;             // by rowid
    std::vector<long long> inventedList;  // ascending
    std::vector<long long> sharedRowids;  // those of inventedList a real row's cell reads as too
};

} // namespace sqlite
} // namespace tarvo
