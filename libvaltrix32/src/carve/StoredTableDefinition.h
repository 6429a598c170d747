#pragma once

#include <string>

namespace tarvo {
namespace sqlite {

class Database;

// The CREATE TABLE statement a database file keeps for one of its tables, read from the live
// rows of its schema table (the b-tree whose root is page 1) with the library's own page
// reader, not with SQLite: a file SQLite refuses (an odd header, a damaged page elsewhere)
// still tells how its tables are laid out. It walks records with the record inspector, so it
// lives with the carving code.
class StoredTableDefinition {
public:
    // The definition of the table named `tableName` (ASCII case ignored); not found when the
    // schema holds no such table or its pages cannot be read. The database must be open.
    static StoredTableDefinition find(Database& database, const std::string& tableName);

    bool isFound() const { return !sql.empty(); }
    // The statement as the schema keeps it.
    const std::string& getSql() const { return sql; }
    // The root page of the table's b-tree (0 when the row gives none).
    unsigned int getRootPage() const { return rootPage; }

private:
    std::string sql;
    unsigned int rootPage = 0;
};

} // namespace sqlite
} // namespace tarvo
