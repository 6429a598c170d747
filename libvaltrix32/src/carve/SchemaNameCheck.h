#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <valtrix/carve/MendedSource.h>

namespace tarvo {
namespace sqlite {

// A schema SQLite reads whole whose tables a reader would still not find: a byte of a table's
// name or of a column's name changed in its row (the name, tbl_name and CREATE text alike), so
// that the row is sound but no longer names what the reader looks for. Each table is judged
// against the layouts the reader knows, by what its row declares:
//   - NameUnread: a table of a layout many tables share, by its name's prefix, whose name
//     holds a character the layout's tail does not (KnownLayout::nameTail), or is no UTF-8:
//     its owner cannot be read from it ("tb_c2cMsg_12345678\xff");
//   - Renamed: a layout of one table whose name nothing in the schema has, and one table
//     (whose name no layout gives) that declares every column of the layout: that table, under
//     another name ("messag0" for "message"); two such tables tell nothing, and none is taken;
//   - ColumnsRenamed: a table of a layout (the one layout of its name) that declares, at the
//     place of a column of the layout it lacks, a column the layout lacks whose name is that
//     column's with one or two bytes changed ("MJssage" for "Message"): the layout's column.
// A virtual table, and a CREATE text that is no plain CREATE TABLE, is never judged.
class SchemaNameCheck {
public:
    // One row of the schema as SQLite reads it.
    struct Entry {
        std::string type;
        std::string name;
        std::string tblName;
        std::string sql;
    };

    struct Finding {
        enum class Kind { NameUnread, Renamed, ColumnsRenamed };
        Kind kind = Kind::NameUnread;
        std::size_t entry = 0;  // its place in the entries
        std::size_t layout = 0; // Renamed: the layout whose table it is
        // ColumnsRenamed: each column's name as stored and the layout's.
        std::vector<std::pair<std::string, std::string>> columns;
    };

    static std::vector<Finding> find(const std::vector<Entry>& entries, const std::vector<KnownLayout>& layouts);

    // `sql` (a CREATE TABLE text) with its table's name made `name` (a bare identifier); empty
    // where the text is no plain CREATE TABLE.
    static std::string withTableName(const std::string& sql, const std::string& name);
    // `sql` with each column named first in `columns` named second (bare identifiers); empty
    // where the text is no plain CREATE TABLE or a column is not declared.
    static std::string withColumnNames(const std::string& sql,
                                       const std::vector<std::pair<std::string, std::string>>& columns);
    // The names of the columns `sql` declares, in order; empty where it is no plain CREATE TABLE.
    static std::vector<std::string> columnsOf(const std::string& sql);

    // A name for the log: as it is when it is UTF-8 of printable characters, else each byte
    // outside printable ASCII written "\xNN".
    static std::string printable(const std::string& name);

    SchemaNameCheck() = delete;
};

} // namespace sqlite
} // namespace tarvo
