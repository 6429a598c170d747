#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <valtrix/format/Record.h>

#include "carve/RecordInspector.h"

namespace tarvo {
namespace sqlite {

class Database;

// The rows a table's own b-tree holds, read from a database image with the library's page
// reader, not with SQLite: for a table SQLite stops reading part-way (a damaged page), the
// rows of every leaf its b-tree still reaches are live rows all the same.
//
// The walk goes from the root through the interior pages' children in key order and goes on
// past what it cannot read: a child that names no page of the file, a page reached a second
// time (a loop), a page that is no table b-tree page. Each page is visited once at most and no
// stack grows with the tree's depth, so any file's walk ends.
//
// Where the cells lie, the walk reads as SQLite does: anywhere after the cell pointer array up
// to the page's end. The usable size (the page size less the header's reserved bytes) bounds a
// cell's payload, not its place: SQLite takes the child pointers of interior cells and the keys
// and local payloads of leaf cells up to the page's end whatever the reserved bytes say, so a
// reserved-bytes field that is off does not hide rows SQLite reads.
class TableBtreeRows {
public:
    // A cell of a table leaf: the rowid it carries, its page and its offset in the page.
    struct ListedCell {
        long long rowid;
        unsigned int page;
        unsigned int offset;
        // On a leaf below a lost child (see Orphans): SQLite's walk from the root cannot reach it.
        bool belowLost = false;
    };

    // Where an interior page of the table lists a child that is lost (a page past the file's end,
    // or one that is no b-tree page: zeros standing for a page neither a cut file nor its log
    // holds), the leaves below it are still the table's: a table leaf of the image that no tree
    // of `otherRoots` (the roots of every other table and index) holds, that is not free and
    // that the walk did not reach, whose records have the table's shape (between half of and
    // `columns` columns; any number where `columns` is 0) and whose rowids all lie within the
    // bounds the lost child had, is taken as one of its leaves.
    struct Orphans {
        std::vector<unsigned int> otherRoots;
        std::size_t columns = 0;
    };

    // The leaf pages reached from `rootPage`, in key order. What the walk passed over is
    // described in `damage` ("" when nothing was).
    static std::vector<unsigned int> leafPages(Database& database, unsigned int rootPage, std::string& damage);

    // The cells the leaves reached from `rootPage` list (their cell pointer arrays), by rowid;
    // cells that claim one rowid in key order (a damaged head may read as another cell's
    // rowid). A leaf whose pointers lead to fewer intact cells than it counts (a pointer past
    // the page, or into the middle of a cell) gives the intact cells its content holds where
    // no pointer leads, as many as it lacks; a pointer of such a leaf into the bytes of an
    // intact cell leads to no cell of its own, and the rowid it reads as is left out and given
    // in `stray` (when asked for). Leaves and cells the walk passes over are described in
    // `damage` ("" when none were). The database's image must be read. With `overflowingOnly`
    // the leaves none of whose cells overflows the page are passed over unread, for a reader
    // that asks after overflow chains alone. With `orphans`, the leaves below lost children are
    // looked for (see Orphans) and their cells listed too.
    static std::vector<ListedCell> listedCells(Database& database, unsigned int rootPage, std::string& damage,
                                               std::vector<long long>* stray = nullptr, bool overflowingOnly = false,
                                               const Orphans* orphans = nullptr);

    // The leaves below the lost children of the tree whose root is `rootPage` (see Orphans),
    // among the pages `taken` (indexed by page number: the trees of the other tables, ...) does
    // not hold, for records of `columns` columns (0: as many as the records its leaves still
    // reach have at most; none are looked for where they reach none).
    static std::vector<unsigned int> orphanedLeaves(Database& database, unsigned int rootPage, std::size_t columns,
                                                    const std::vector<bool>& taken);

    // The record of the cell at `offset` of table leaf `page` as `inspector` (of the database's
    // table) rebuilds it; null when it cannot. Where the cell's head does not lead to a record
    // (its first varints damaged), the record whose columns 2 to N start in the head's room
    // after the cell's start is taken, as the carving finds it, its head read back from there.
    static std::shared_ptr<Record> readCell(Database& database, const RecordInspector& inspector, unsigned int page,
                                            unsigned int offset);
    // The same through `scan` (of `inspector`), bound to the cell's page unless it is bound to
    // it already: a reader of many cells, a page's cells one after the other, reads each page's
    // structure once. The scan must not outlive the database's image.
    static std::shared_ptr<Record> readCell(Database& database, const RecordInspector& inspector, unsigned int page,
                                            unsigned int offset, PageScan& scan);

    // Hands `take` the record of every live cell of table leaf `pageNumber`, in the order of
    // the page's cell pointers, as `inspector` (of the database's table, following overflow
    // pages) rebuilds it; cells it cannot rebuild are left out and counted. `take` returns
    // false to stop. Returns the cells left out. The database's image must be read.
    static unsigned int readLeaf(Database& database, const RecordInspector& inspector, unsigned int pageNumber,
                                 const std::function<bool(const Record&)>& take, bool& stopped);

    TableBtreeRows() = delete;
};

} // namespace sqlite
} // namespace tarvo
