#include <valtrix/format/FieldValue.h>

#include <valtrix/base/CommonException.h>

#include "format/SqliteFacility.h"

namespace tarvo {
namespace sqlite {

namespace {

[[noreturn]] void wrongClass(long long fieldType, const char* className, const char* file, const char* function,
                             unsigned line) {
    throw tarvo::common::CommonException(
        -1, "FieldValue: fieldType[" + std::to_string(fieldType) + "] not " + className + "!", file, function, line);
}

} // namespace

FieldValue::FieldValue(unsigned int pageNumber, unsigned int fieldIndex, const std::string& fieldName)
    : pageNumber(pageNumber), fieldIndex(fieldIndex), fieldName(fieldName), fieldType(0), localOffset(0),
      localSize(0), partial(false), integerValue(0), realValue(0), blobSize(0) {}

FieldValue::FieldValue(unsigned int pageNumber, unsigned int fieldIndex, const std::string& fieldName,
                       long long fieldType, unsigned int localOffset, unsigned int localSize, long long integerValue)
    : pageNumber(pageNumber), fieldIndex(fieldIndex), fieldName(fieldName), fieldType(fieldType),
      localOffset(localOffset), localSize(localSize), partial(false), integerValue(integerValue), realValue(0),
      blobSize(0) {}

FieldValue::FieldValue(unsigned int pageNumber, unsigned int fieldIndex, const std::string& fieldName,
                       long long fieldType, unsigned int localOffset, unsigned int localSize, double realValue)
    : pageNumber(pageNumber), fieldIndex(fieldIndex), fieldName(fieldName), fieldType(fieldType),
      localOffset(localOffset), localSize(localSize), partial(false), integerValue(0), realValue(realValue),
      blobSize(0) {}

FieldValue::FieldValue(unsigned int pageNumber, unsigned int fieldIndex, const std::string& fieldName,
                       long long fieldType, unsigned int localOffset, unsigned int localSize,
                       const std::string& textValue, bool partial)
    : pageNumber(pageNumber), fieldIndex(fieldIndex), fieldName(fieldName), fieldType(fieldType),
      localOffset(localOffset), localSize(localSize), partial(partial), integerValue(0), realValue(0),
      textValue(textValue), blobSize(0) {}

FieldValue::FieldValue(unsigned int pageNumber, unsigned int fieldIndex, const std::string& fieldName,
                       long long fieldType, unsigned int localOffset, unsigned int localSize,
                       const std::shared_ptr<char>& blobValue, bool partial)
    : pageNumber(pageNumber), fieldIndex(fieldIndex), fieldName(fieldName), fieldType(fieldType),
      localOffset(localOffset), localSize(localSize), partial(partial), integerValue(0), realValue(0),
      blobValue(blobValue), blobSize(localSize) {}

void FieldValue::refill(unsigned int pageNumber, long long fieldType, unsigned int localOffset, unsigned int localSize,
                        bool partial) {
    this->pageNumber = pageNumber;
    this->fieldType = fieldType;
    this->localOffset = localOffset;
    this->localSize = localSize;
    this->partial = partial;
    integerValue = 0;
    realValue = 0;
    // A long text's buffer is not kept for the short ones that follow.
    if (textValue.capacity() > 65536) std::string().swap(textValue);
    textValue.clear();
    blobValue.reset();
    blobSize = 0;
}

bool FieldValue::isInteger() const { return SqliteFacility::isFieldTypeInteger(fieldType); }
bool FieldValue::isReal() const { return SqliteFacility::isFieldTypeReal(fieldType); }
bool FieldValue::isText() const { return SqliteFacility::isFieldTypeText(fieldType); }
bool FieldValue::isBlob() const { return SqliteFacility::isFieldTypeBlob(fieldType); }

long long FieldValue::getIntegerValue() const {
    if (!isInteger()) wrongClass(fieldType, "INTEGER", VALTRIX_PLACE);
    return integerValue;
}

double FieldValue::getRealValue() const {
    if (!isReal()) wrongClass(fieldType, "REAL", VALTRIX_PLACE);
    return realValue;
}

std::string FieldValue::getTextValue() const {
    if (!isText()) wrongClass(fieldType, "TEXT", VALTRIX_PLACE);
    return textValue;
}

std::pair<std::shared_ptr<char>, unsigned int> FieldValue::getBlobValue() const {
    if (!isBlob()) wrongClass(fieldType, "BLOB", VALTRIX_PLACE);
    return std::make_pair(blobValue, blobSize);
}

std::shared_ptr<FieldValue> FieldValue::parse(char* data, unsigned int buffLength, unsigned int valueOffset,
                                              unsigned int pageNumber, unsigned int fieldIndex,
                                              const std::string& fieldName, long long fieldType, bool partialOk,
                                              bool& partial, unsigned int& bytes, tarvo::common::Incident& incident) {
    if (buffLength < valueOffset) {
        incident.set(-2,
                     "valueOffset[" + std::to_string(valueOffset) + "] overflow to buffLength[" +
                         std::to_string(buffLength) + "]!",
                     VALTRIX_PLACE);
        return std::shared_ptr<FieldValue>();
    }
    incident.reset();
    char* value = data + valueOffset;
    unsigned int room = buffLength - valueOffset;

    if (fieldType == 0) {
        bytes = 0;
        partial = false;
        return std::make_shared<FieldValue>(pageNumber, fieldIndex, fieldName);
    }
    if (fieldType == 8 || fieldType == 9) {
        bytes = 0;
        partial = false;
        return std::make_shared<FieldValue>(pageNumber, fieldIndex, fieldName, fieldType, valueOffset, 0u,
                                            static_cast<long long>(fieldType == 9 ? 1 : 0));
    }
    if (SqliteFacility::isFieldTypeInteger(fieldType)) {
        long long integer = SqliteFacility::parseIntegerValue(value, room, fieldType, bytes, incident);
        if (!incident.succeeded()) return std::shared_ptr<FieldValue>();
        partial = false;
        return std::make_shared<FieldValue>(pageNumber, fieldIndex, fieldName, fieldType, valueOffset, bytes, integer);
    }
    if (SqliteFacility::isFieldTypeReal(fieldType)) {
        double real = SqliteFacility::parseRealValue(value, room, bytes, incident);
        if (!incident.succeeded()) return std::shared_ptr<FieldValue>();
        partial = false;
        return std::make_shared<FieldValue>(pageNumber, fieldIndex, fieldName, fieldType, valueOffset, bytes, real);
    }
    if (SqliteFacility::isFieldTypeText(fieldType)) {
        std::string text = SqliteFacility::parseTextValue(value, room, fieldType, partialOk, partial, bytes, incident);
        if (!incident.succeeded()) return std::shared_ptr<FieldValue>();
        return std::make_shared<FieldValue>(pageNumber, fieldIndex, fieldName, fieldType, valueOffset, bytes, text,
                                            partial);
    }
    if (SqliteFacility::isFieldTypeBlob(fieldType)) {
        std::shared_ptr<char> blob =
            SqliteFacility::parseBlobValue(value, room, fieldType, partialOk, partial, bytes, incident);
        if (!incident.succeeded()) return std::shared_ptr<FieldValue>();
        return std::make_shared<FieldValue>(pageNumber, fieldIndex, fieldName, fieldType, valueOffset, bytes, blob,
                                            partial);
    }
    incident.set(-1, "Unknown FieldType[" + std::to_string(fieldType) + "]!", VALTRIX_PLACE);
    return std::shared_ptr<FieldValue>();
}

} // namespace sqlite
} // namespace tarvo
