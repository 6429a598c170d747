#pragma once

#include <valtrix/format/Field.h>

#include <ostream>

namespace tarvo {
namespace sqlite {

// The acceptance rule of one column: which record serial types may stand for its value.
class FieldTypeInspector {
public:
    static const unsigned int NULLABLE = 1;
    static const unsigned int MIN_VALUE = 2;
    static const unsigned int MAX_VALUE = 4;

    explicit FieldTypeInspector(schema::Field::TypeAffinity typeAffinity);

    void setNullable() { flags |= NULLABLE; }
    void setMinValue(long long value);
    void setMaxValue(long long value);

    schema::Field::TypeAffinity getTypeAffinity() const { return typeAffinity; }
    bool isNullable() const { return (flags & NULLABLE) != 0; }
    bool isIntegerPrimaryKey() const;

    // Whether a serial type fits the column.
    bool inspect(long long fieldType) const {
        if (fieldType == 0) return (flags & NULLABLE) != 0;
        bool accepted = false;
        switch (typeAffinity) {
        case schema::Field::INTEGER:
            accepted = (fieldType >= 1 && fieldType <= 6) || fieldType == 8 || fieldType == 9;
            break;
        case schema::Field::REAL:
            // Whole-number values of a REAL column are stored as integers (serial types 1 to 6,
            // 8 and 9), so every numeric serial type belongs here.
            accepted = fieldType >= 1 && fieldType <= 9;
            break;
        case schema::Field::TEXT:
            accepted = fieldType >= 13 && (fieldType & 1) == 1;
            break;
        case schema::Field::BLOB:
            accepted = fieldType >= 12 && (fieldType & 1) == 0;
            break;
        case schema::Field::NUMERIC:
            accepted = fieldType >= 1 && fieldType <= 9;
            break;
        default:
            accepted = false;
        }
        if (!accepted) return false;
        if ((flags & MIN_VALUE) && fieldType < minValue) return false;
        if ((flags & MAX_VALUE) && fieldType > maxValue) return false;
        return true;
    }

    friend std::ostream& operator<<(std::ostream& out, const FieldTypeInspector& inspector);

private:
    schema::Field::TypeAffinity typeAffinity;
    unsigned int flags = 0;
    long long minValue = 0;
    long long maxValue = 0;
};

std::ostream& operator<<(std::ostream& out, const FieldTypeInspector& inspector);

} // namespace sqlite
} // namespace tarvo
