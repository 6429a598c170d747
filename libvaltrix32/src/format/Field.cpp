#include <valtrix/format/Field.h>

#include <climits>

#include <valtrix/base/CommonException.h>
#include <valtrix/base/StringFacility.h>

#include "format/DdlScanner.h"

namespace tarvo {
namespace sqlite {
namespace schema {

namespace {

const char* const NAME_CHARACTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

[[noreturn]] void fail(const std::string& head, const DdlScanner& scanner, const char* file, const char* function,
                       unsigned line) {
    throw tarvo::common::CommonException(-1, "Parse DDL: " + head + "[" + scanner.rest() + "]!", file, function,
                                         line);
}

[[noreturn]] void unset(const std::string& fieldName, const char* what, const char* file, const char* function,
                        unsigned line) {
    throw tarvo::common::CommonException(-1, "Field[" + fieldName + "] no " + what + "!", file, function, line);
}

// The parameter's leading decimal digits, after a plus sign (0 when it has none).
unsigned leadingNumber(const std::string& text) {
    unsigned long long value = 0;
    for (char c : text.substr(!text.empty() && text[0] == '+' ? 1 : 0)) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > UINT_MAX) return UINT_MAX;
    }
    return static_cast<unsigned>(value);
}

std::vector<std::string> splitParameters(const std::string& group) {
    std::vector<std::string> parts;
    tarvo::common::StringFacility::split(group, parts, ", \t");
    return parts;
}

} // namespace

Field::Field(unsigned fieldIndex, const std::string& fieldName, const std::string& declaredType)
    : fieldIndex(fieldIndex), fieldName(fieldName), declaredType(declaredType),
      typeAffinity(determineTypeAffinity(declaredType)), flags(0), typeLength(0), precisionLength(0) {}

Field::Field(unsigned fieldIndex, const std::string& fieldName, const std::string& declaredType, unsigned typeLength)
    : fieldIndex(fieldIndex), fieldName(fieldName), declaredType(declaredType),
      typeAffinity(determineTypeAffinity(declaredType)), flags(TYPE_LENGTH), typeLength(typeLength),
      precisionLength(0) {}

Field::Field(unsigned fieldIndex, const std::string& fieldName, const std::string& declaredType, unsigned typeLength,
             unsigned precisionLength)
    : fieldIndex(fieldIndex), fieldName(fieldName), declaredType(declaredType),
      typeAffinity(determineTypeAffinity(declaredType)), flags(TYPE_LENGTH | PRECISION_LENGTH),
      typeLength(typeLength), precisionLength(precisionLength) {}

Field::TypeAffinity Field::determineTypeAffinity(const std::string& declaredType) {
    std::string type = declaredType;
    tarvo::common::StringFacility::toupper(type);
    auto has = [&type](const char* part) { return type.find(part) != std::string::npos; };
    if (has("INT")) return INTEGER;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return TEXT;
    if (has("BLOB") || type.empty()) return BLOB;
    if (has("REAL") || has("FLOA") || has("DOUB")) return REAL;
    return NUMERIC;
}

std::string Field::getDefaultValue() const {
    if (!hasDefaultValue()) unset(fieldName, "DEFAULT", VALTRIX_PLACE);
    return defaultValue;
}

unsigned Field::getTypeLength() const {
    if (!hasTypeLength()) unset(fieldName, "TYPE_LENGTH", VALTRIX_PLACE);
    return typeLength;
}

unsigned Field::getPrecisionLength() const {
    if (!hasPrecisionLength()) unset(fieldName, "PRECISION_LENGTH", VALTRIX_PLACE);
    return precisionLength;
}

std::string Field::getReferenceTable() const {
    if (!isReferences()) unset(fieldName, "REFERENCES", VALTRIX_PLACE);
    return referenceTable;
}

std::string Field::getReferenceField() const {
    if (!isReferences()) unset(fieldName, "REFERENCES", VALTRIX_PLACE);
    return referenceField;
}

void Field::setDefaultValue(const std::string& value) {
    defaultValue = value;
    flags |= DEFAULT_VALUE;
}

void Field::setReferences(std::string table, std::string field) {
    referenceTable = std::move(table);
    referenceField = std::move(field);
    flags |= REFERENCES;
}

std::shared_ptr<Field> Field::parse(std::string& ddl, unsigned fieldIndex) {
    DdlScanner scanner(ddl);
    std::shared_ptr<Field> field;
    try {
        field = parse(scanner, fieldIndex);
        // One column: its comma, or nothing, follows it.
        if (!scanner.punct(',') && !scanner.atEnd()) fail("getToken", scanner, VALTRIX_PLACE);
    } catch (...) {
        ddl = scanner.rest();
        throw;
    }
    ddl = scanner.rest();
    return field;
}

bool Field::startsTableConstraint(const DdlScanner& scanner) {
    const DdlScanner::Token token = scanner.peek();
    for (const char* word : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})
        if (scanner.isWord(token, word)) return true;
    return false;
}

namespace {

// Whether the bare word `token` ends the type name: the words that begin a column constraint
// (SQLite reads every other word there as part of the type).
bool endsTypeName(const DdlScanner& scanner, const DdlScanner::Token& token) {
    for (const char* word : {"CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT", "COLLATE",
                             "REFERENCES", "AS", "AUTOINCREMENT", "FOREIGN"})
        if (scanner.isWord(token, word)) return true;
    // GENERATED may be a type word of its own.
    if (scanner.isWord(token, "GENERATED")) return scanner.isWord(scanner.after(token), "ALWAYS");
    return false;
}

// Reads the word that must follow a keyword (KEY after PRIMARY, NULL after NOT ...): true when
// it is `word`. A word or number that comes next is read either way.
bool followedBy(DdlScanner& scanner, const char* word) {
    const DdlScanner::Token token = scanner.peek();
    if (token.kind != DdlScanner::WORD && token.kind != DdlScanner::NUMBER) return false;
    scanner.take(token);
    return scanner.isWord(token, word);
}

std::string trimmedRest(const DdlScanner& scanner) {
    std::string rest = scanner.rest();
    while (!rest.empty() && DdlScanner::isBlank(rest.back())) rest.pop_back();
    return rest;
}

} // namespace

std::shared_ptr<Field> Field::parse(DdlScanner& scanner, unsigned fieldIndex) {
    std::string name;
    if (startsTableConstraint(scanner) || !scanner.name(name)) fail("fieldName", scanner, VALTRIX_PLACE);

    // The type name: every word up to the first constraint, then its sizes. A column may have
    // none at all.
    std::string type;
    for (DdlScanner::Token token = scanner.peek();; token = scanner.peek()) {
        if (token.kind == DdlScanner::WORD) {
            if (endsTypeName(scanner, token)) break;
        } else if (token.kind != DdlScanner::QUOTED && token.kind != DdlScanner::STRING) {
            break;
        }
        if (!type.empty()) type += ' ';
        type += scanner.valueOf(token);
        scanner.take(token);
    }

    std::shared_ptr<Field> field;
    std::string group;
    if (!type.empty() && scanner.group(group)) {
        std::vector<std::string> parameters = splitParameters(group);
        if (parameters.size() == 1)
            field = std::make_shared<Field>(fieldIndex, name, type, leadingNumber(parameters[0]));
        else if (parameters.size() == 2)
            field = std::make_shared<Field>(fieldIndex, name, type, leadingNumber(parameters[0]),
                                            leadingNumber(parameters[1]));
        else
            fail("getParameters", scanner, VALTRIX_PLACE);
    } else {
        field = std::make_shared<Field>(fieldIndex, name, type);
    }

    // The column constraints, up to the comma or the parenthesis that ends the column.
    for (DdlScanner::Token token = scanner.peek();; token = scanner.peek()) {
        if (token.kind == DdlScanner::END) break;
        if (token.kind == DdlScanner::PUNCT && (scanner.textOf(token) == "," || scanner.textOf(token) == ")")) break;
        if (token.kind != DdlScanner::WORD) fail("getToken", scanner, VALTRIX_PLACE);
        scanner.take(token);
        std::string ignored;
        if (scanner.isWord(token, "CONSTRAINT")) {
            if (!scanner.name(ignored)) fail("getToken", scanner, VALTRIX_PLACE);
        } else if (scanner.isWord(token, "PRIMARY")) {
            if (!followedBy(scanner, "KEY")) fail("PRIMARY 'KEY'", scanner, VALTRIX_PLACE);
            field->setPrimaryKey();
            // SQLite keeps a descending INTEGER PRIMARY KEY column in the record, not in the rowid.
            if (scanner.keyword("DESC")) field->descendingKey = true;
            scanner.keyword("ASC");
        } else if (scanner.isWord(token, "FOREIGN")) {
            if (!followedBy(scanner, "KEY")) fail("FOREIGN 'KEY'", scanner, VALTRIX_PLACE);
            field->setForeignKey();
        } else if (scanner.isWord(token, "NOT")) {
            if (!followedBy(scanner, "NULL")) fail("NOT 'NULL'", scanner, VALTRIX_PLACE);
            field->setNotNull();
        } else if (scanner.isWord(token, "UNIQUE")) {
            field->setUnique();
        } else if (scanner.isWord(token, "CHECK")) {
            if (!scanner.group(ignored)) fail("getToken", scanner, VALTRIX_PLACE);
        } else if (scanner.isWord(token, "DEFAULT")) {
            field->setDefaultValue(readDefaultValue(scanner));
        } else if (scanner.isWord(token, "COLLATE")) {
            if (!scanner.name(ignored)) fail("getToken", scanner, VALTRIX_PLACE);
        } else if (scanner.isWord(token, "REFERENCES")) {
            std::string table;
            if (!scanner.name(table)) fail("referenceTable", scanner, VALTRIX_PLACE);
            std::string columns;
            std::string column;
            if (scanner.group(columns)) {
                const std::vector<std::string> names = DdlScanner::splitTopLevel(columns);
                if (names.size() == 1) nameOf(names[0], column);
            }
            field->setReferences(table, column);
            scanner.foreignKeyClauses();
        } else if (scanner.isWord(token, "GENERATED") || scanner.isWord(token, "AS")) {
            if (scanner.isWord(token, "GENERATED") && (!scanner.keyword("ALWAYS") || !scanner.keyword("AS")))
                fail("getToken", scanner, VALTRIX_PLACE);
            if (!scanner.group(ignored)) fail("getToken", scanner, VALTRIX_PLACE);
            // A virtual column is computed when read and takes no place in the record.
            field->generated = scanner.keyword("STORED") ? STORED_COLUMN : VIRTUAL_COLUMN;
            scanner.keyword("VIRTUAL");
        } else if (scanner.isWord(token, "AUTOINCREMENT")) {
            field->setAutoIncrment();
        } else if (scanner.isWord(token, "ON")) {
            scanner.onClause();
        }
        // Any other word (ASC, NULL, the name of a conflict resolution ...) is passed over.
    }
    return field;
}

std::string Field::readDefaultValue(DdlScanner& scanner) {
    const DdlScanner::Token token = scanner.peek();
    const std::string text = scanner.textOf(token);
    std::string value;
    switch (token.kind) {
    case DdlScanner::STRING:
    case DdlScanner::QUOTED:
    case DdlScanner::NUMBER:
    case DdlScanner::BLOB:
        // Literals as written, quotes included.
        scanner.take(token);
        return text;
    case DdlScanner::WORD:
        // NULL, or a word SQLite knows (CURRENT_TIMESTAMP, TRUE ...).
        scanner.take(token);
        return scanner.isWord(token, "NULL") ? std::string("NULL") : text;
    case DdlScanner::PUNCT:
        if (text == "(") {
            std::string expression;
            if (scanner.group(expression)) return "(" + expression + ")";
        } else if (text == "+" || text == "-") {
            const DdlScanner::Token number = scanner.after(token);
            if (number.kind == DdlScanner::NUMBER) {
                scanner.take(number);
                return text + scanner.textOf(number);
            }
        }
        break;
    default:
        break;
    }
    throw tarvo::common::CommonException(-1, "Parse DDL: getDefaultValue[" + trimmedRest(scanner) + "]!",
                                         VALTRIX_PLACE);
}

bool Field::nameOf(const std::string& text, std::string& name) {
    DdlScanner scanner(text);
    return scanner.name(name);
}

bool Field::isPlainName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return name.find_first_not_of(NAME_CHARACTERS) == std::string::npos;
}

std::string Field::quotedName(const std::string& name) {
    if (isPlainName(name)) return name;
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool Field::isRowidAliasType() const {
    // SQLite's rule: the declared type is exactly INTEGER, without sizes, and the key is not
    // declared descending on the column.
    std::string type = declaredType;
    tarvo::common::StringFacility::toupper(type);
    return type == "INTEGER" && !hasTypeLength() && !descendingKey;
}

bool Field::check() const {
    if (fieldName.empty()) return false;
    switch (typeAffinity) {
    case INTEGER:
    case REAL:
    case TEXT:
    case BLOB:
    case NUMERIC: return true;
    }
    return false;
}

std::string Field::serialize(std::string prefix) const {
    std::string text = prefix + quotedName(fieldName) + " " + declaredType;
    if (hasTypeLength()) {
        text += "(" + std::to_string(typeLength);
        if (hasPrecisionLength()) text += "," + std::to_string(precisionLength);
        text += ")";
    }
    if (isPrimaryKey()) text += " PRIMARY KEY";
    if (isForeignKey()) text += " FOREIGN KEY";
    if (isAutoIncrement()) text += " AUTOINCREMENT";
    if (isNotNull()) text += " NOT NULL";
    if (hasDefaultValue()) text += " DEFAULT " + defaultValue;
    if (isUnique()) text += " UNIQUE";
    if (isReferences()) {
        text += " REFERENCES " + quotedName(referenceTable);
        if (!referenceField.empty()) text += "(" + quotedName(referenceField) + ")";
    }
    return text;
}

} // namespace schema
} // namespace sqlite
} // namespace tarvo
