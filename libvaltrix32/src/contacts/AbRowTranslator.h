#pragma once

#include <memory>
#include <string>

#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>

namespace tarvo {
namespace sqlite {
namespace iab {

// The column rule shared by the address-book row types when they are built from a carved
// record: an absent column makes the field NULL, a value of the column's storage class is
// stored, a value of any other class leaves the field untouched.
class AbRowTranslator {
public:
    // A TEXT column; returns the value when it was stored.
    template <class Row>
    static std::shared_ptr<FieldValue> text(const Record& record, Row& row, const char* column,
                                            unsigned long long bit, void (Row::*set)(const std::string&)) {
        auto value = record.getFieldValueByFieldName(column);
        if (!value) {
            row.setNullValue(bit);
            return nullptr;
        }
        if (!value->isText()) return nullptr;
        (row.*set)(value->getTextValue());
        return value;
    }

    // An INTEGER column; a narrower field keeps the low bits. Returns the value when stored.
    template <class Row, class T>
    static std::shared_ptr<FieldValue> integer(const Record& record, Row& row, const char* column,
                                               unsigned long long bit, void (Row::*set)(T)) {
        auto value = record.getFieldValueByFieldName(column);
        if (!value) {
            row.setNullValue(bit);
            return nullptr;
        }
        if (!value->isInteger()) return nullptr;
        (row.*set)(static_cast<T>(value->getIntegerValue()));
        return value;
    }
};

} // namespace iab
} // namespace sqlite
} // namespace tarvo
