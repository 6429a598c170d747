#pragma once

#include <valtrix/ValtrixExport.h>

#include <memory>
#include <string>
#include <utility>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace sqlite {

// One typed column value of a carved record. Immutable once built.
class VALTRIX_EXPORT FieldValue {
public:
    // A NULL value.
    FieldValue(unsigned int pageNumber, unsigned int fieldIndex, const std::string& fieldName);
    FieldValue(unsigned int pageNumber, unsigned int fieldIndex, const std::string& fieldName, long long fieldType,
               unsigned int localOffset, unsigned int localSize, long long integerValue);
    FieldValue(unsigned int pageNumber, unsigned int fieldIndex, const std::string& fieldName, long long fieldType,
               unsigned int localOffset, unsigned int localSize, double realValue);
    FieldValue(unsigned int pageNumber, unsigned int fieldIndex, const std::string& fieldName, long long fieldType,
               unsigned int localOffset, unsigned int localSize, const std::string& textValue, bool partial);
    // `blobValue` holds `localSize` bytes.
    FieldValue(unsigned int pageNumber, unsigned int fieldIndex, const std::string& fieldName, long long fieldType,
               unsigned int localOffset, unsigned int localSize, const std::shared_ptr<char>& blobValue, bool partial);

    unsigned int getPageNumber() const { return pageNumber; }
    unsigned int getFieldIndex() const { return fieldIndex; }
    std::string getFieldName() const { return fieldName; }
    const std::string& getFieldNameRef() const { return fieldName; }
    long long getFieldType() const { return fieldType; }
    unsigned int getLocalOffset() const { return localOffset; }
    unsigned int getLocalSize() const { return localSize; }
    bool isPartial() const { return partial; }

    bool isNull() const { return fieldType == 0; }
    bool isInteger() const;
    bool isReal() const;
    bool isText() const;
    bool isBlob() const;

    // Each throws CommonException when the value is of another storage class.
    long long getIntegerValue() const;
    double getRealValue() const;
    std::string getTextValue() const;
    // The shared bytes and their count.
    std::pair<std::shared_ptr<char>, unsigned int> getBlobValue() const;

    // Decodes the value of serial type `fieldType` at `data` + `valueOffset`, using at most
    // `buffLength` bytes from `data`. On failure the result is empty and `incident` says why.
    static std::shared_ptr<FieldValue> parse(char* data, unsigned int buffLength, unsigned int valueOffset,
                                             unsigned int pageNumber, unsigned int fieldIndex,
                                             const std::string& fieldName, long long fieldType, bool partialOk,
                                             bool& partial, unsigned int& bytes, tarvo::common::Incident& incident);

private:
    friend class RecordInspector;
    friend class RecordValueDecoder;
    // Refills a value that no one else holds any more: a carving thread reuses its values from
    // one candidate to the next instead of making new ones. Its column and name stay.
    void refill(unsigned int pageNumber, long long fieldType, unsigned int localOffset, unsigned int localSize,
                bool partial);

    unsigned int pageNumber;
    unsigned int fieldIndex;
    std::string fieldName;
    long long fieldType;
    unsigned int localOffset;
    unsigned int localSize;
    bool partial;
    long long integerValue;
    double realValue;
    std::string textValue;
    std::shared_ptr<char> blobValue;
    unsigned int blobSize;
};

} // namespace sqlite
} // namespace tarvo
