#pragma once

#include <valtrix/ValtrixExport.h>

#include <map>
#include <string>
#include <vector>

#include <valtrix/format/Field.h>

namespace tarvo {
namespace sqlite {
namespace schema {

class DdlScanner;

// One CREATE TABLE statement in memory: the table name and the columns its records hold, in
// declaration order (a virtual generated column holds nothing in the record and is left out).
class VALTRIX_EXPORT Table {
public:
    Table();
    explicit Table(const std::string& tableName);

    // Builds a table from a CREATE TABLE statement as SQLite keeps it in sqlite_master, or as
    // it is written: [TEMP] TABLE, IF NOT EXISTS, a schema before the name, names in any of
    // SQLite's quotings, comments, table constraints (PRIMARY KEY, UNIQUE, CHECK, FOREIGN KEY,
    // each after CONSTRAINT name or not) and the STRICT option. A table constraint PRIMARY KEY
    // marks its columns as primary-key columns. Throws CommonException on malformed text, on a
    // WITHOUT ROWID table (its rows live in an index b-tree, which is not carved) and on a
    // statement longer than MAX_DDL_LENGTH.
    static Table parse(const std::string& ddl);

    // A usable definition: a name, and usable columns.
    bool check() const;

    std::string getTableName() const { return tableName; }
    unsigned getFieldNum() const { return static_cast<unsigned>(fields.size()); }
    const Field& getFieldByFieldIndex(unsigned index) const;
    // Exact, case-sensitive name; the first column of that name.
    const Field& getFieldByFieldName(const std::string& name) const;
    // The PRIMARY KEY columns in column order.
    std::vector<Field> getPrimarykey() const;
    // The position of the column whose value SQLite keeps in the rowid rather than in the
    // record, or -1: the table's only primary-key column, declared exactly INTEGER (no sizes)
    // and not PRIMARY KEY DESC on the column itself.
    int getRowidAliasIndex() const;

    // Appends a copy; its index must equal the number of fields so far.
    void pushBack(const Field& field);
    std::string serialize() const;

    // Real table definitions are a few kilobytes; anything beyond this is refused unread.
    static const std::size_t MAX_DDL_LENGTH = 1024 * 1024;

private:
    // Reads one table constraint and marks the columns it names.
    void parseTableConstraint(DdlScanner& scanner);
    // The column a constraint's list item names (ASCII case ignored), or null.
    Field* fieldNamed(const std::string& columnText);

    std::string tableName;
    std::map<std::string, unsigned> fieldIndexByName;
    std::vector<Field> fields;
};

} // namespace schema
} // namespace sqlite
} // namespace tarvo
