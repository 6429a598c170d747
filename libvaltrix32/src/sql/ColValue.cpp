#include <valtrix/sql/ColValue.h>

#include <valtrix/base/CommonException.h>

#include "base/CommonFacility.h"

namespace tarvo {
namespace sqlite {

ColValue::ColValue() : storeClass(STORE_NULL) {}

ColValue::ColValue(long long value) : storeClass(STORE_INTEGER), integerValue(value) {}

ColValue::ColValue(double value) : storeClass(STORE_REAL), realValue(value) {}

ColValue::ColValue(const std::string& value) : storeClass(STORE_TEXT), textValue(value) {}

ColValue::ColValue(const char* data, unsigned length)
    : storeClass(STORE_BLOB), blobHexValue(length == 0 ? std::string() : tarvo::common::CommonFacility::toHexString(data, length)) {}

void ColValue::requireClass(unsigned char wanted, const char* verdict, const char* file, const char* functionName,
                            unsigned line) const {
    if (storeClass == wanted) return;
    throw tarvo::common::CommonException(
        -1, "ColValue: storeClass[" + std::to_string(static_cast<unsigned>(storeClass)) + verdict,
        file, functionName, line);
}

long long ColValue::getIntegerValue() const {
    requireClass(STORE_INTEGER, "] not INTEGER!", VALTRIX_PLACE);
    return integerValue;
}

double ColValue::getRealValue() const {
    requireClass(STORE_REAL, "] not REAL!", VALTRIX_PLACE);
    return realValue;
}

std::string ColValue::getTextValue() const {
    requireClass(STORE_TEXT, "] not TEXT!", VALTRIX_PLACE);
    return textValue;
}

unsigned ColValue::getBlobLength() const {
    requireClass(STORE_BLOB, "] not BLOB!", VALTRIX_PLACE);
    return static_cast<unsigned>(blobHexValue.size() / 2);
}

std::string ColValue::getBlobHexValue() const {
    requireClass(STORE_BLOB, "] not BLOB!", VALTRIX_PLACE);
    return blobHexValue;
}

void ColValue::copyBlob(char* out) const {
    requireClass(STORE_BLOB, "] not BLOB!", VALTRIX_PLACE);
    tarvo::common::CommonFacility::parseHexString(blobHexValue, out);
}

} // namespace sqlite
} // namespace tarvo

std::ostream& operator<<(std::ostream& out, const tarvo::sqlite::ColValue& value) {
    using tarvo::sqlite::ColValue;
    switch (value.getStoreClass()) {
    case ColValue::STORE_INTEGER: return out << value.getIntegerValue();
    case ColValue::STORE_REAL: return out << value.getRealValue();
    case ColValue::STORE_TEXT: return out << value.getTextValue();
    case ColValue::STORE_BLOB: return out << value.getBlobHexValue();
    case ColValue::STORE_NULL: return out << "<NULL>";
    default: return out << "!_!-!ERROR: unknown storeClass!-!_!";
    }
}
