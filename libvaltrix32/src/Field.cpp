#include "Field.h"

#include <climits>

#include "CommonException.h"
#include "DdlScanner.h"
#include "StringFacility.h"

namespace tarvo {
namespace sqlite {
namespace schema {

namespace {

const char* const SOURCE = "src/Field";
const char* const NAME_CHARACTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

[[noreturn]] void fail(const std::string& head, const DdlScanner& scanner, unsigned int line) {
    throw tarvo::common::CommonException(-1, "Parse DDL: " + head + "[" + scanner.rest() + "]!", SOURCE, "parse",
                                         line);
}

[[noreturn]] void unset(const std::string& fieldName, const char* what, const char* function, unsigned int line) {
    throw tarvo::common::CommonException(-1, "Field[" + fieldName + "] no " + what + "!", SOURCE, function, line);
}

// The parameter's leading decimal digits (0 when it has none).
unsigned leadingNumber(const std::string& text) {
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > UINT_MAX) return UINT_MAX;
    }
    return static_cast<unsigned>(value);
}

bool equalNoCase(std::string a, std::string b) {
    tarvo::common::StringFacility::toupper(a);
    tarvo::common::StringFacility::toupper(b);
    return a == b;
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
    if (!hasDefaultValue()) unset(fieldName, "DEFAULT", "getDefaultValue", __LINE__);
    return defaultValue;
}

unsigned Field::getTypeLength() const {
    if (!hasTypeLength()) unset(fieldName, "TYPE_LENGTH", "getTypeLength", __LINE__);
    return typeLength;
}

unsigned Field::getPrecisionLength() const {
    if (!hasPrecisionLength()) unset(fieldName, "PRECISION_LENGTH", "getPrecisionLength", __LINE__);
    return precisionLength;
}

std::string Field::getReferenceTable() const {
    if (!isReferences()) unset(fieldName, "REFERENCES", "getReferenceTable", __LINE__);
    return referenceTable;
}

std::string Field::getReferenceField() const {
    if (!isReferences()) unset(fieldName, "REFERENCES", "getReferenceField", __LINE__);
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
    } catch (...) {
        ddl = scanner.rest();
        throw;
    }
    ddl = scanner.rest();
    return field;
}

std::shared_ptr<Field> Field::parse(DdlScanner& scanner, unsigned fieldIndex) {
    std::string name;
    if (!scanner.token(name)) fail("fieldName", scanner, __LINE__);
    std::string type;
    if (!scanner.token(type)) fail("declaredType", scanner, __LINE__);

    std::shared_ptr<Field> field;
    std::string group;
    if (scanner.parameters(group)) {
        std::vector<std::string> parameters = splitParameters(group);
        if (parameters.size() == 1)
            field = std::make_shared<Field>(fieldIndex, name, type, leadingNumber(parameters[0]));
        else if (parameters.size() == 2)
            field = std::make_shared<Field>(fieldIndex, name, type, leadingNumber(parameters[0]),
                                            leadingNumber(parameters[1]));
        else
            fail("getParameters", scanner, __LINE__);
    } else {
        field = std::make_shared<Field>(fieldIndex, name, type);
    }

    for (;;) {
        if (scanner.blank()) break;
        if (scanner.comma()) break;
        std::string keyword;
        if (!scanner.token(keyword)) fail("getToken", scanner, __LINE__);

        if (equalNoCase(keyword, "DEFAULT")) {
            scanner.trim(tarvo::common::StringFacility::WHITESPACE);
            std::string value;
            char first = scanner.peek();
            if (!scanner.atEnd() && (first == '\'' || first == '"')) {
                // A doubled quote inside the text ends the value at its first half.
                if (!scanner.quoted(first, value)) fail("getDefaultValue", scanner, __LINE__);
            } else if (scanner.startsWithNoCase("NULL")) {
                value = "NULL";
                scanner.skip(4);
            } else if (!scanner.number(value)) {
                fail("getDefaultValue", scanner, __LINE__);
            }
            field->setDefaultValue(value);
        } else if (equalNoCase(keyword, "PRIMARY")) {
            std::string next;
            if (!scanner.token(next) || !equalNoCase(next, "KEY")) fail("PRIMARY 'KEY'", scanner, __LINE__);
            field->setPrimaryKey();
        } else if (equalNoCase(keyword, "FOREIGN")) {
            std::string next;
            if (!scanner.token(next) || !equalNoCase(next, "KEY")) fail("FOREIGN 'KEY'", scanner, __LINE__);
            field->setForeignKey();
        } else if (equalNoCase(keyword, "NOT")) {
            std::string next;
            if (!scanner.token(next) || !equalNoCase(next, "NULL")) fail("NOT 'NULL'", scanner, __LINE__);
            field->setNotNull();
        } else if (equalNoCase(keyword, "UNIQUE")) {
            field->setUnique();
        } else if (equalNoCase(keyword, "REFERENCES")) {
            std::string table;
            if (!scanner.token(table)) fail("referenceTable", scanner, __LINE__);
            std::string columns;
            if (!scanner.parameters(columns)) fail("referenceField", scanner, __LINE__);
            std::vector<std::string> parameters = splitParameters(columns);
            if (parameters.size() != 1) fail("referenceField", scanner, __LINE__);
            field->setReferences(table, parameters[0]);
        } else if (equalNoCase(keyword, "AUTOINCREMENT")) {
            field->setAutoIncrment();
        }
        // Any other word (ASC, COLLATE and its name, CONSTRAINT and its name, ON CONFLICT,
        // the further words of a type) is passed over.
    }
    return field;
}

bool Field::isUsableName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return name.find_first_not_of(NAME_CHARACTERS) == std::string::npos;
}

bool Field::check() const {
    if (!isUsableName(fieldName) || declaredType.empty()) return false;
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
    std::string text = prefix + fieldName + " " + declaredType;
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
    if (isReferences()) text += " REFERENCES " + referenceTable + "(" + referenceField + ")";
    return text;
}

} // namespace schema
} // namespace sqlite
} // namespace tarvo
