#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {
namespace schema {

class DdlScanner;
class Table;

// One column of a CREATE TABLE statement: position, name, declared type, the affinity SQLite
// derives from that type, and the constraints the parser recognises.
class Field {
public:
    enum TypeAffinity : unsigned char { INTEGER = 1, REAL = 2, TEXT = 3, BLOB = 4, NUMERIC = 6 };

    Field(unsigned fieldIndex, const std::string& fieldName, const std::string& declaredType);
    Field(unsigned fieldIndex, const std::string& fieldName, const std::string& declaredType, unsigned typeLength);
    Field(unsigned fieldIndex, const std::string& fieldName, const std::string& declaredType, unsigned typeLength,
          unsigned precisionLength);

    unsigned getFieldIndex() const { return fieldIndex; }
    std::string getFieldName() const { return fieldName; }
    std::string getDeclaredType() const { return declaredType; }
    TypeAffinity getTypeAffinity() const { return typeAffinity; }

    bool isPrimaryKey() const { return (flags & PRIMARY_KEY) != 0; }
    bool isForeignKey() const { return (flags & FOREIGN_KEY) != 0; }
    bool isNotNull() const { return (flags & NOT_NULL) != 0; }
    bool hasDefaultValue() const { return (flags & DEFAULT_VALUE) != 0; }
    bool isUnique() const { return (flags & UNIQUE) != 0; }
    bool isReferences() const { return (flags & REFERENCES) != 0; }
    bool isAutoIncrement() const { return (flags & AUTOINCREMENT) != 0; }
    bool hasTypeLength() const { return (flags & TYPE_LENGTH) != 0; }
    bool hasPrecisionLength() const { return (flags & PRECISION_LENGTH) != 0; }

    bool isINTEGER() const { return typeAffinity == INTEGER; }
    bool isREAL() const { return typeAffinity == REAL; }
    bool isTEXT() const { return typeAffinity == TEXT; }
    bool isBLOB() const { return typeAffinity == BLOB; }
    bool isNUMERIC() const { return typeAffinity == NUMERIC; }

    // Each throws CommonException when its property is not set.
    std::string getDefaultValue() const;
    unsigned getTypeLength() const;
    unsigned getPrecisionLength() const;
    std::string getReferenceTable() const;
    std::string getReferenceField() const;

    void setPrimaryKey() { flags |= PRIMARY_KEY; }
    void setForeignKey() { flags |= FOREIGN_KEY; }
    void setNotNull() { flags |= NOT_NULL; }
    void setDefaultValue(const std::string& value);
    void setUnique() { flags |= UNIQUE; }
    void setReferences(std::string table, std::string field);
    void setAutoIncrment() { flags |= AUTOINCREMENT; }

    // Reads one column definition off the front of `ddl`, leaving what follows it (after its
    // comma, if any). Throws CommonException on malformed text, `ddl` then left where the
    // fault was found.
    static std::shared_ptr<Field> parse(std::string& ddl, unsigned fieldIndex);

    // A usable column: a name of ASCII letters, digits and underscores not starting with a
    // digit, a declared type, a known affinity.
    bool check() const;
    std::string serialize(std::string prefix) const;

private:
    friend class Table;

    static const unsigned int PRIMARY_KEY = 0x001;
    static const unsigned int FOREIGN_KEY = 0x002;
    static const unsigned int NOT_NULL = 0x004;
    static const unsigned int DEFAULT_VALUE = 0x008;
    static const unsigned int UNIQUE = 0x010;
    static const unsigned int REFERENCES = 0x020;
    static const unsigned int AUTOINCREMENT = 0x040;
    static const unsigned int TYPE_LENGTH = 0x100;
    static const unsigned int PRECISION_LENGTH = 0x200;

    // The parser proper, reading from the scanner's front (shared with Table, which parses a
    // whole body without copying what is left after each column).
    static std::shared_ptr<Field> parse(DdlScanner& scanner, unsigned fieldIndex);
    static TypeAffinity determineTypeAffinity(const std::string& declaredType);
    // Not empty, ASCII letters, digits and underscores only, not starting with a digit.
    static bool isUsableName(const std::string& name);

    unsigned fieldIndex;
    std::string fieldName;
    std::string declaredType;
    TypeAffinity typeAffinity;
    unsigned flags;
    std::string defaultValue;
    unsigned typeLength;
    unsigned precisionLength;
    std::string referenceTable;
    std::string referenceField;
};

} // namespace schema
} // namespace sqlite
} // namespace tarvo
