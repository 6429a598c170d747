#pragma once

#include <valtrix/base/Incident.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>

#include "carve/FieldTypeInspector.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {

class PageScan;

// Makes the values of a candidate record's columns from their serial types and bytes, as
// SQLite reads them back (a REAL column's whole numbers as REAL values). Reads the columns'
// rules and names from the vectors given, which its owner keeps up to date.
class RecordValueDecoder {
public:
    RecordValueDecoder(const std::vector<FieldTypeInspector>& fieldTypeInspectors,
                       const std::vector<std::string>& fieldNames);
    RecordValueDecoder(const RecordValueDecoder&) = delete;
    RecordValueDecoder& operator=(const RecordValueDecoder&) = delete;

    std::shared_ptr<FieldValue> decodeValue(char* data, unsigned int length, unsigned int valueOffset,
                                            unsigned int pageNumber, unsigned int fieldIndex,
                                            long long fieldType, bool partialOk, unsigned int& bytes,
                                            tarvo::common::Incident& incident) const;
    // decodeValue into the scan's own value of the column. 0 done, -2 the value runs past
    // `length`, -1 a serial type no value has.
    int decodeInto(PageScan& scan, const char* data, unsigned int length, unsigned int valueOffset,
                   unsigned int pageNumber, unsigned int fieldIndex, long long fieldType, bool partialOk,
                   unsigned int& bytes, std::shared_ptr<FieldValue>*& slot) const;
    // The values of columns 2 to N, one after the other from the start of `area`, added to
    // `record`; a record that ends early keeps the values decoded. `bytes` is what they took.
    bool parseFieldValuesFromSecondField(PageScan& scan, unsigned int pageNumber, const char* area,
                                         unsigned int areaLength, const std::vector<long long>& fieldTypes,
                                         Record& record, unsigned int& bytes,
                                         tarvo::common::Incident* incident) const;

private:
    const std::vector<FieldTypeInspector>& fieldTypeInspectors;
    const std::vector<std::string>& fieldNames;
};

} // namespace sqlite
} // namespace tarvo
