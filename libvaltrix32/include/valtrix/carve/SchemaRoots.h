#pragma once

#include <valtrix/ValtrixExport.h>

#include <string>
#include <utility>
#include <vector>

namespace tarvo {
namespace sqlite {

// The root page of every table a database's schema lists, read through SQLite in one pass: for
// a reader that lays out thousands of tables of one database (a chat table per friend), where
// asking the schema table after each name would read it once per table.
class VALTRIX_EXPORT SchemaRoots {
public:
    // No table.
    SchemaRoots() = default;
    // The tables of the database SQLite reads through `db`.
    explicit SchemaRoots(void* db);
    // The tables a reader listed already: each name and its root page.
    explicit SchemaRoots(std::vector<std::pair<std::string, unsigned int>> tables);

    // The root page of table `table` (ASCII case ignored, as SQLite matches names); 0 when the
    // schema lists no such table, or no root page that can be one.
    unsigned int rootOf(const std::string& table) const;

private:
    void sort();

    std::vector<std::pair<std::string, unsigned int>> roots;  // by name, lower case
};

} // namespace sqlite
} // namespace tarvo
