#pragma once

#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {

class Database;

// The leaf pages of a database's schema table and the rows they hold, read from the pages
// without SQLite: those page 1's tree reaches (for a file cut short, where some of them may be
// missing), or, page 1 lost, those whose records have the schema table's shape. A schema
// record has five columns: its type ("table", "index", "view" or "trigger"), its name and its
// table's name as texts, its root page as an integer (0 or NULL for a view or a trigger), its
// SQL as a text (NULL for an index SQLite made itself). A page's freeblock chain is not
// followed: SQLite reads the cells of a page whose chain is damaged.
class SchemaLeaves {
public:
    struct Row {
        long long rowid = 0;
        std::string type;
        std::string name;
        std::string tableName;
        long long rootPage = 0;
    };
    struct Leaf {
        unsigned int page = 0;
        std::vector<Row> rows;  // in cell order, which is rowid order
        long long firstKey() const { return rows.empty() ? 0 : rows.front().rowid; }
        long long lastKey() const { return rows.empty() ? 0 : rows.back().rowid; }
    };

    // The leaves page 1's tree reaches within the file, in key order; `missing` counts the
    // pages the tree names that the file lacks (or that are no table b-tree pages).
    static std::vector<Leaf> fromPageOne(Database& database, unsigned int& missing);

    // The table leaf pages whose every cell holds a schema record, in key order, pages
    // `excluded` (indexed by page number: the free list) left out. Of leaves whose keys
    // overlap (an older copy of a leaf the free list no longer names), the one whose rows
    // name more root pages of the right kind stays, then the one with more rows.
    static std::vector<Leaf> byShape(Database& database, const std::vector<bool>& excluded);

    // The rows of table leaf `pageNumber` when every cell of it holds a schema record; false
    // otherwise.
    static bool readLeaf(Database& database, unsigned int pageNumber, Leaf& leaf);

    SchemaLeaves() = delete;
};

} // namespace sqlite
} // namespace tarvo
