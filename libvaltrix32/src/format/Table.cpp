#include <valtrix/format/Table.h>

#include <memory>

#include <valtrix/base/CommonException.h>
#include <valtrix/base/StringFacility.h>

#include "format/DdlScanner.h"

namespace tarvo {
namespace sqlite {
namespace schema {

namespace {

[[noreturn]] void fail(const std::string& message, const char* file, const char* function, unsigned line) {
    throw tarvo::common::CommonException(-1, message, file, function, line);
}

std::string upperCased(std::string text) {
    tarvo::common::StringFacility::toupper(text);
    return text;
}

} // namespace

Table::Table() = default;

Table::Table(const std::string& tableName) : tableName(tableName) {}

Table Table::parse(const std::string& ddl) {
    // The text comes from the source database; a definition this long is no real table.
    if (ddl.size() > MAX_DDL_LENGTH) {
        std::string text = ddl;
        for (char& c : text)
            if (c == '\r' || c == '\n' || c == '|') c = ' ';
        fail("Parse DDL: getTableName[" + text + "]!", VALTRIX_PLACE);
    }
    // Comments go and line breaks (and vertical bars) become blanks, so a statement over
    // several lines reads as one line.
    const std::string text = DdlScanner::oneLine(ddl);
    auto refuse = [&text](const char* file, const char* function, unsigned line) {
        fail("Parse DDL: getTableName[" + text + "]!", file, function, line);
    };

    // CREATE [TEMP | TEMPORARY] TABLE [IF NOT EXISTS] [schema .] name (
    DdlScanner scanner(text);
    if (!scanner.keyword("CREATE")) refuse(VALTRIX_PLACE);
    if (!scanner.keyword("TEMP")) scanner.keyword("TEMPORARY");
    if (!scanner.keyword("TABLE")) refuse(VALTRIX_PLACE);
    if (scanner.keyword("IF") && (!scanner.keyword("NOT") || !scanner.keyword("EXISTS"))) refuse(VALTRIX_PLACE);
    std::string name;
    if (!scanner.name(name)) refuse(VALTRIX_PLACE);
    if (scanner.punct('.') && !scanner.name(name)) refuse(VALTRIX_PLACE);
    if (!scanner.punct('(')) refuse(VALTRIX_PLACE);

    Table table(name);
    for (unsigned index = 0;;) {
        if (scanner.punct(')')) break;
        if (scanner.atEnd()) refuse(VALTRIX_PLACE);
        if (Field::startsTableConstraint(scanner)) {
            // Table constraints, with or without commas between them, as SQLite allows.
            while (Field::startsTableConstraint(scanner)) table.parseTableConstraint(scanner);
        } else {
            std::shared_ptr<Field> field = Field::parse(scanner, index);
            // A virtual column has no value in the record: the carver must not expect one.
            if (!field->isVirtual()) {
                table.pushBack(*field);
                ++index;
            }
        }
        if (scanner.punct(',')) continue;
        if (scanner.punct(')')) break;
        if (scanner.atEnd()) refuse(VALTRIX_PLACE);
        fail("Parse DDL: getToken[" + scanner.rest() + "]!", VALTRIX_PLACE);
    }

    // Table options, then only semicolons.
    bool withoutRowid = false;
    for (;;) {
        if (scanner.keyword("WITHOUT")) {
            if (!scanner.keyword("ROWID")) refuse(VALTRIX_PLACE);
            withoutRowid = true;
        } else if (!scanner.keyword("STRICT")) {
            break;
        }
        if (!scanner.punct(',')) break;
    }
    while (scanner.punct(';')) {
    }
    if (!scanner.atEnd()) refuse(VALTRIX_PLACE);
    if (withoutRowid)
        fail("Parse DDL: WITHOUT ROWID table[" + name + "] not supported, its rows live in an index b-tree!",
             VALTRIX_PLACE);
    return table;
}

void Table::parseTableConstraint(DdlScanner& scanner) {
    std::string ignored;
    auto fault = [&scanner](const char* file, const char* function, unsigned line) {
        fail("Parse DDL: getToken[" + scanner.rest() + "]!", file, function, line);
    };
    if (scanner.keyword("CONSTRAINT") && !scanner.name(ignored)) fault(VALTRIX_PLACE);
    std::string columns;
    if (scanner.keyword("PRIMARY")) {
        if (!scanner.keyword("KEY") || !scanner.group(columns)) fault(VALTRIX_PLACE);
        const std::vector<std::string> listed = DdlScanner::splitTopLevel(columns);
        for (const std::string& column : listed) {
            Field* field = fieldNamed(column);
            if (!field) continue;
            field->setPrimaryKey();
            // In the list AUTOINCREMENT follows the last column.
            DdlScanner item(column);
            std::string name;
            item.name(name);
            for (DdlScanner::Token token = item.peek(); token.kind != DdlScanner::END; token = item.peek()) {
                if (item.isWord(token, "AUTOINCREMENT")) field->setAutoIncrment();
                item.take(token);
            }
        }
        if (scanner.keyword("ON")) scanner.onClause();
    } else if (scanner.keyword("UNIQUE")) {
        if (!scanner.group(columns)) fault(VALTRIX_PLACE);
        // Only a single column is unique by itself.
        const std::vector<std::string> listed = DdlScanner::splitTopLevel(columns);
        Field* field = listed.size() == 1 ? fieldNamed(listed[0]) : nullptr;
        if (field) field->setUnique();
        if (scanner.keyword("ON")) scanner.onClause();
    } else if (scanner.keyword("CHECK")) {
        if (!scanner.group(ignored)) fault(VALTRIX_PLACE);
        if (scanner.keyword("ON")) scanner.onClause();
    } else if (scanner.keyword("FOREIGN")) {
        if (!scanner.keyword("KEY") || !scanner.group(columns) || !scanner.keyword("REFERENCES")) fault(VALTRIX_PLACE);
        std::string parent;
        if (!scanner.name(parent)) fault(VALTRIX_PLACE);
        std::string parentColumns;
        scanner.group(parentColumns);
        scanner.foreignKeyClauses();
        const std::vector<std::string> listed = DdlScanner::splitTopLevel(columns);
        const std::vector<std::string> referenced = DdlScanner::splitTopLevel(parentColumns);
        for (const std::string& column : listed) {
            Field* field = fieldNamed(column);
            if (!field) continue;
            field->setForeignKey();
            std::string parentColumn;
            if (listed.size() == 1 && referenced.size() == 1) Field::nameOf(referenced[0], parentColumn);
            field->setReferences(parent, parentColumn);
        }
    } else {
        fault(VALTRIX_PLACE);
    }
}

Field* Table::fieldNamed(const std::string& columnText) {
    // The list item begins with the column's name; SQLite matches names without ASCII case.
    std::string name;
    if (!Field::nameOf(columnText, name)) return nullptr;
    const std::string wanted = upperCased(name);
    for (Field& field : fields)
        if (upperCased(field.getFieldName()) == wanted) return &field;
    return nullptr;
}

bool Table::check() const {
    if (tableName.empty()) return false;
    for (const Field& field : fields)
        if (!field.check()) return false;
    return true;
}

int Table::getRowidAliasIndex() const {
    int alias = -1;
    for (const Field& field : fields) {
        if (!field.isPrimaryKey()) continue;
        if (alias != -1) return -1;  // a key of several columns is kept in an index
        if (!field.isRowidAliasType()) return -1;
        alias = static_cast<int>(field.getFieldIndex());
    }
    return alias;
}

const Field& Table::getFieldByFieldIndex(unsigned index) const {
    if (index >= fields.size())
        fail("Field Index[" + std::to_string(index) + "] of Table[" + tableName + "] overflow!",
             VALTRIX_PLACE);
    return fields[index];
}

const Field& Table::getFieldByFieldName(const std::string& name) const {
    auto found = fieldIndexByName.find(name);
    if (found == fieldIndexByName.end())
        fail("Field[" + name + "] in Table[" + tableName + "] not found!", VALTRIX_PLACE);
    return fields[found->second];
}

std::vector<Field> Table::getPrimarykey() const {
    std::vector<Field> keys;
    for (const Field& field : fields)
        if (field.isPrimaryKey()) keys.push_back(field);
    return keys;
}

void Table::pushBack(const Field& field) {
    if (field.getFieldIndex() != fields.size())
        fail("push_back index[" + std::to_string(fields.size()) + "] != fieldIndex[" +
                 std::to_string(field.getFieldIndex()) + "], please push_back field successively!",
             VALTRIX_PLACE);
    fields.push_back(field);
    fieldIndexByName.emplace(field.getFieldName(), field.getFieldIndex());
}

std::string Table::serialize() const {
    std::string text = "CREATE TABLE " + Field::quotedName(tableName) + " (\r\n";
    for (size_t i = 0; i < fields.size(); ++i) {
        text += "  " + fields[i].serialize("  ");
        text += i + 1 < fields.size() ? ",\r\n" : ");";
    }
    return text;
}

} // namespace schema
} // namespace sqlite
} // namespace tarvo
