#include "carve/FieldTypeInspector.h"

namespace tarvo {
namespace sqlite {

FieldTypeInspector::FieldTypeInspector(schema::Field::TypeAffinity typeAffinity)
    : typeAffinity(typeAffinity) {}

void FieldTypeInspector::setMinValue(long long value) {
    minValue = value;
    flags |= MIN_VALUE;
}

void FieldTypeInspector::setMaxValue(long long value) {
    maxValue = value;
    flags |= MAX_VALUE;
}

bool FieldTypeInspector::isIntegerPrimaryKey() const {
    return typeAffinity == schema::Field::INTEGER && (flags & (NULLABLE | MIN_VALUE | MAX_VALUE)) ==
               (NULLABLE | MIN_VALUE | MAX_VALUE) &&
           minValue == 0 && maxValue == 0;
}

std::ostream& operator<<(std::ostream& out, const FieldTypeInspector& inspector) {
    switch (inspector.typeAffinity) {
    case schema::Field::INTEGER: out << "SQLITE_INTEGER"; break;
    case schema::Field::REAL: out << "SQLITE_REAL"; break;
    case schema::Field::TEXT: out << "SQLITE_TEXT"; break;
    case schema::Field::BLOB: out << "SQLITE_BLOB"; break;
    case schema::Field::NUMERIC: out << "SQLITE_NUMERIC"; break;
    default: out << "Unknown TypeAffinity: " << static_cast<int>(inspector.typeAffinity); break;
    }
    if (inspector.flags == 0) {
        out << "\tFlag: NONE";
        return out;
    }
    if (inspector.flags & FieldTypeInspector::NULLABLE) out << "\tNULLABLE";
    if (inspector.flags & FieldTypeInspector::MIN_VALUE) out << "\tMIN[" << inspector.minValue << "]";
    if (inspector.flags & FieldTypeInspector::MAX_VALUE) out << "\tMAX[" << inspector.maxValue << "]";
    return out;
}

} // namespace sqlite
} // namespace tarvo
