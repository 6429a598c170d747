#pragma once

#include <functional>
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
class TableBtreeRows {
public:
    // The leaf pages reached from `rootPage`, in key order. What the walk passed over is
    // described in `damage` ("" when nothing was).
    static std::vector<unsigned int> leafPages(Database& database, unsigned int rootPage, std::string& damage);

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
