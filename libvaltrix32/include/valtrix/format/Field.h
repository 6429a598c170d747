#pragma once

#include <valtrix/ValtrixExport.h>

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
class VALTRIX_EXPORT Field {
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

    // Reads one column definition off the front of `ddl`, as SQLite writes it: a bare, quoted
    // ("x", `x`, [x]) or string ('x') name; a type name of any number of words (or none) with
    // up to two sizes; the column constraints, with parenthesised CHECK, DEFAULT and generated
    // expressions, COLLATE, REFERENCES with its actions, conflict clauses. Leaves what follows
    // the column (after its comma, if any). A table constraint is no column and is refused.
    // Throws CommonException on malformed text, `ddl` then left where the fault was found.
    static std::shared_ptr<Field> parse(std::string& ddl, unsigned fieldIndex);

    // A usable column: a name and a known affinity. Names may hold any character: whoever
    // writes one into SQL quotes it (serialize does).
    bool check() const;
    // The column definition; a name that is not a plain identifier is written in double quotes.
    std::string serialize(std::string prefix) const;

    // A generated column declared VIRTUAL (or without STORED): computed when read, it takes no
    // place in the stored record.
    bool isVirtual() const { return generated == VIRTUAL_COLUMN; }
    // A generated column of either kind.
    bool isGenerated() const { return generated != NOT_GENERATED; }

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

    enum Generated : unsigned char { NOT_GENERATED, STORED_COLUMN, VIRTUAL_COLUMN };

    // The parser proper, reading from the scanner's front up to the comma or the closing
    // parenthesis that ends the column, which it leaves unread (shared with Table, which
    // parses a whole body without copying what is left after each column).
    static std::shared_ptr<Field> parse(DdlScanner& scanner, unsigned fieldIndex);
    // Whether a table constraint (CONSTRAINT, PRIMARY, UNIQUE, CHECK, FOREIGN) comes next.
    static bool startsTableConstraint(const DdlScanner& scanner);
    // The value after DEFAULT as written: a literal, NULL, a word or a parenthesised expression.
    static std::string readDefaultValue(DdlScanner& scanner);
    // The name at the front of `text` (bare, quoted or a string), without its quotes.
    static bool nameOf(const std::string& text, std::string& name);
    static TypeAffinity determineTypeAffinity(const std::string& declaredType);
    // Not empty, ASCII letters, digits and underscores only, not starting with a digit.
    static bool isPlainName(const std::string& name);
    // The name as SQL writes it: plain, or in double quotes with inner ones doubled.
    static std::string quotedName(const std::string& name);
    // Whether this column, as the table's only primary-key column, holds the rowid.
    bool isRowidAliasType() const;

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
    bool descendingKey = false;  // PRIMARY KEY DESC written on the column
    Generated generated = NOT_GENERATED;
};

} // namespace schema
} // namespace sqlite
} // namespace tarvo
