#pragma once

#include <set>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {
namespace baseapi {

// The columns a table's definition names, as SQLite reads it.
class TableColumns {
public:
    // The names of `table`'s columns in lower case (ASCII); empty when SQLite cannot say (no
    // such table, a schema it cannot read).
    static std::set<std::string> lowerNames(void* db, const std::string& table);
    // The same in the order of the table's columns (the order of its records' values).
    static std::vector<std::string> lowerNamesInOrder(void* db, const std::string& table);

    TableColumns() = delete;
};

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
