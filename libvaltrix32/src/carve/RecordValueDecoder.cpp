#include "carve/RecordValueDecoder.h"

#include "carve/PageScan.h"
#include "format/RecordFormat.h"

#include <cstdint>
#include <cstring>

namespace tarvo {
namespace sqlite {

using namespace RecordFormat;

RecordValueDecoder::RecordValueDecoder(const std::vector<FieldTypeInspector>& fieldTypeInspectors,
                                       const std::vector<std::string>& fieldNames)
    : fieldTypeInspectors(fieldTypeInspectors), fieldNames(fieldNames) {}

std::shared_ptr<FieldValue> RecordValueDecoder::decodeValue(char* data, unsigned int length, unsigned int valueOffset,
                                                            unsigned int pageNumber, unsigned int fieldIndex,
                                                            long long fieldType, bool partialOk, unsigned int& bytes,
                                                            tarvo::common::Incident& incident) const {
    bool partial = false;
    bytes = 0;
    std::shared_ptr<FieldValue> value = FieldValue::parse(data, length, valueOffset, pageNumber, fieldIndex,
                                                          fieldNames[fieldIndex], fieldType, partialOk, partial,
                                                          bytes, incident);
    if (!value || !incident.succeeded()) return value;
    // A REAL column holds whole numbers as integers; SQLite reads them back as REAL values.
    if (fieldTypeInspectors[fieldIndex].getTypeAffinity() == schema::Field::REAL && isIntegerType(fieldType)) {
        value = std::make_shared<FieldValue>(pageNumber, fieldIndex, fieldNames[fieldIndex], 7LL, valueOffset,
                                             bytes, static_cast<double>(value->getIntegerValue()));
    }
    return value;
}

int RecordValueDecoder::decodeInto(PageScan& scan, const char* data, unsigned int length, unsigned int valueOffset,
                                   unsigned int pageNumber, unsigned int fieldIndex, long long fieldType,
                                   bool partialOk, unsigned int& bytes, std::shared_ptr<FieldValue>*& slot) const {
    // The same values as FieldValue::parse and decodeValue make, without making new objects.
    bytes = 0;
    if (length < valueOffset) return -2;
    const unsigned char* value = reinterpret_cast<const unsigned char*>(data) + valueOffset;
    const unsigned int room = length - valueOffset;
    const std::string& name = fieldNames[fieldIndex];
    // A REAL column holds whole numbers as integers; SQLite reads them back as REAL values.
    const bool realColumn = fieldTypeInspectors[fieldIndex].getTypeAffinity() == schema::Field::REAL;
    if (fieldType == 0) {
        scan.valueFor(fieldIndex, name, slot).refill(pageNumber, 0, 0, 0, false);
        return 0;
    }
    if (isIntegerType(fieldType)) {
        static const unsigned int WIDTHS[10] = {0, 1, 2, 3, 4, 6, 8, 0, 0, 0};
        const unsigned int width = WIDTHS[fieldType];
        if (room < width) return -2;
        long long integer = fieldType == 9 ? 1 : 0;
        if (width) {
            std::uint64_t raw = 0;
            for (unsigned int i = 0; i < width; ++i) raw = (raw << 8) | value[i];
            const unsigned int bits = width * 8;
            if (bits < 64 && (raw >> (bits - 1)) & 1) raw |= ~0ULL << bits;
            integer = static_cast<long long>(raw);
        }
        bytes = width;
        FieldValue& target = scan.valueFor(fieldIndex, name, slot);
        if (realColumn) {
            target.refill(pageNumber, 7, valueOffset, width, false);
            target.realValue = static_cast<double>(integer);
        } else {
            target.refill(pageNumber, fieldType, valueOffset, width, false);
            target.integerValue = integer;
        }
        return 0;
    }
    if (fieldType == 7) {
        if (room < 8) return -2;
        std::uint64_t raw = 0;
        for (unsigned int i = 0; i < 8; ++i) raw = (raw << 8) | value[i];
        double real;
        std::memcpy(&real, &raw, 8);
        bytes = 8;
        FieldValue& target = scan.valueFor(fieldIndex, name, slot);
        target.refill(pageNumber, 7, valueOffset, 8, false);
        target.realValue = real;
        return 0;
    }
    if (fieldType >= 12) {
        const unsigned long long required = static_cast<unsigned long long>(fieldType - 12) / 2;
        bool partial = false;
        if (room >= required) {
            bytes = static_cast<unsigned int>(required);
        } else if (partialOk) {
            partial = true;
            bytes = room;
        } else {
            return -2;
        }
        FieldValue& target = scan.valueFor(fieldIndex, name, slot);
        target.refill(pageNumber, fieldType, valueOffset, bytes, partial);
        if (fieldType % 2) {
            target.textValue.assign(reinterpret_cast<const char*>(value), bytes);
        } else {
            target.blobValue.reset(new char[bytes], std::default_delete<char[]>());
            if (bytes) std::memcpy(target.blobValue.get(), value, bytes);
            target.blobSize = bytes;
        }
        return 0;
    }
    return -1;
}

bool RecordValueDecoder::parseFieldValuesFromSecondField(PageScan& scan, unsigned int pageNumber, const char* area,
                                                         unsigned int areaLength,
                                                         const std::vector<long long>& fieldTypes, Record& record,
                                                         unsigned int& bytes, tarvo::common::Incident* incident) const {
    const unsigned int fieldCount = static_cast<unsigned int>(fieldTypeInspectors.size());
    unsigned int running = 0;
    for (unsigned int i = 1; i < fieldCount; ++i) {
        unsigned int taken = 0;
        std::shared_ptr<FieldValue>* slot = nullptr;
        const int outcome =
            decodeInto(scan, area, areaLength, running, pageNumber, i, fieldTypes[i - 1], true, taken, slot);
        if (outcome == -2) {  // the record ends early: keep what was decoded
            record.setCut(true);
            break;
        }
        if (outcome != 0) {
            if (incident)
                incident->set(-1, "Unknown FieldType[" + std::to_string(fieldTypes[i - 1]) + "]!", VALTRIX_PLACE);
            bytes = running;
            return false;
        }
        // A text or blob that runs past the bytes at hand is kept as far as it goes.
        if ((*slot)->isPartial()) record.setCut(true);
        record.addColumnValue(*slot);
        running += taken;
    }
    bytes = running;
    return true;
}

} // namespace sqlite
} // namespace tarvo
