#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <valtrix/carve/MendedSource.h>

namespace tarvo {
namespace sqlite {

class Database;

// The table b-trees of a database file found by their rows' shape against table layouts a
// reader knows, for a file whose schema is lost (page 1 zeroed, schema pages cut off): which
// tables the schema named, and where their roots are, is read back from the pages alone.
//   - A leaf of a layout is a table leaf page whose every live cell holds a record of the
//     layout's shape: its header adds up to its payload, it has at least half of the layout's
//     columns (older rows of a table a column was added to have fewer; newer layouts more),
//     and each serial type is one the column takes (NULL alone for the rowid alias). A page
//     that fits several layouts goes to the one whose column count its records come closest to.
//   - An interior page of a layout names children of that layout only (missing pages aside),
//     at least half of them found to be of it; the levels are found from the leaves up.
//   - A root is a page of the layout no other page of it names; its tree is what it reaches.
// A layout of one table takes the tree with the most rows; the rest are left to the carving
// (a freed page, an older copy). A layout many tables share gives one table a tree, named by
// the layout's prefix and its root page's number in 32 hexadecimal digits. Pages `excluded`
// (the free list, the pages of tables the surviving schema names) are never taken.
class LayoutBtrees {
public:
    struct Found {
        std::string name;
        unsigned int root = 0;
        // Its definition in the schema: the layout's columns, types, rowid alias and defaults,
        // without the constraints that would need an index the rebuilt schema lacks.
        std::string sql;
        unsigned long long rows = 0;
    };

    // The tables found in `database` (open, its image read) for `layouts`, by root page;
    // layouts whose definition cannot be read are left out and named in `skipped`.
    // `excluded` is indexed by page number (shorter: the pages past it are not excluded).
    static std::vector<Found> find(Database& database, const std::vector<KnownLayout>& layouts,
                                   const std::vector<bool>& excluded, std::vector<std::string>& skipped);

    // How the rows of one table b-tree fit layouts: for a table whose definition is damaged,
    // which of the layouts of its name its rows have the shape of (as `find` judges a leaf's
    // records), and how many columns they reach.
    struct Fit {
        int layout = -1;                // the layout most rows fit (the closest in columns on a tie);
                                        // -1 when none fits half of them or the root is no table page
        unsigned long long rows = 0;    // the records of the tree's leaves
        std::size_t columns = 0;        // the most columns a record has
        bool rootRead = false;          // the root is a table b-tree page
    };

    // The fit of the tree whose root is `root` in `database` (open, its image read) to
    // `layouts`; a tree without rows fits the first layout. Each page is read once.
    static Fit fit(Database& database, unsigned int root, const std::vector<KnownLayout>& layouts);

    // Marks the pages of the b-tree (table or index) whose root is `root` in `taken` (indexed by
    // page number, longer than `pages`), in the image of `pages` pages of `pageSize` bytes: each
    // page once, so that any file's walk ends. Page 1 is never marked.
    static void markTree(const unsigned char* image, unsigned int pages, unsigned int pageSize, unsigned int root,
                         std::vector<bool>& taken);

    // The name a table of `layout` whose b-tree has its root at `root` is given when found by
    // its rows' shape: the layout's name, or for a layout many tables share its prefix and the
    // root's number in 32 hexadecimal digits.
    static std::string tableName(const KnownLayout& layout, unsigned int root);

    // A table's definition for a rebuilt schema, from `ddl` under the name `name` (see Found::sql);
    // empty when `ddl` cannot be read. Where the layout has fewer than `columns` columns, plain
    // ones (no type) follow up to that many, named by their place ("column_52"): the columns a
    // newer table adds at its end.
    static std::string schemaSql(const std::string& ddl, const std::string& name, std::size_t columns = 0);

    LayoutBtrees() = delete;
};

} // namespace sqlite
} // namespace tarvo
