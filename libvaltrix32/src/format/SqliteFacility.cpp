#include "format/SqliteFacility.h"

#include <cstdint>
#include <cstring>

#include "base/CommonFacility.h"

namespace tarvo {
namespace sqlite {

namespace {

std::string fieldTypeMessage(long long fieldType, const char* className) {
    return "FieldType[" + std::to_string(fieldType) + "] not " + className + "!";
}

unsigned int byteAt(const char* data, unsigned int index) {
    return static_cast<unsigned char>(data[index]);
}

// (N - 12) / 2 is also (N - 13) / 2 for an odd TEXT type N.
// The bytes a TEXT or BLOB value takes from a buffer of `buffLength`: all it announces, or with
// `partialOk` what the buffer holds.
bool sizeValue(long long fieldType, unsigned int buffLength, bool partialOk, bool& partial, unsigned int& bytes,
               tarvo::common::Incident& incident, const char* className, const char* function) {
    unsigned long long required = static_cast<unsigned long long>(fieldType - 12) / 2;
    if (buffLength >= required) {
        partial = false;
        bytes = static_cast<unsigned int>(required);
    } else if (partialOk) {
        partial = true;
        bytes = buffLength;
    } else {
        incident.set(-2,
                     std::string(className) + " required wholeValueBytes[" + std::to_string(required) +
                         "] overflow to buffLength[" + std::to_string(buffLength) + "]!",
                     __FILE__, function, __LINE__);
        return false;
    }
    incident.reset();
    return true;
}

} // namespace

long long SqliteFacility::parseVarint(const char* data, unsigned int buffLength, unsigned int& bytes,
                                      tarvo::common::Incident& incident) {
    if (buffLength == 0) {
        incident.set(-2, "parse varint overflow!", VALTRIX_PLACE);
        return 0;
    }
    unsigned int first = byteAt(data, 0);
    if (first < 0x80) {
        bytes = 1;
        incident.reset();
        return static_cast<long long>(first);
    }
    // Unsigned arithmetic: the ninth byte shifts bits into the sign position.
    std::uint64_t value = first & 0x7F;
    for (unsigned int i = 1; i < buffLength && i < 9; ++i) {
        unsigned int byte = byteAt(data, i);
        if (i == 8) {
            value = (value << 8) | byte;
            bytes = 9;
            incident.reset();
            return static_cast<long long>(value);
        }
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) {
            bytes = i + 1;
            incident.reset();
            return static_cast<long long>(value);
        }
    }
    incident.set(-2, "parse varint overflow!", VALTRIX_PLACE);
    return 0;
}

void SqliteFacility::serializeVarint(long long value, char* buffer, unsigned int& bytes) {
    std::uint64_t v = static_cast<std::uint64_t>(value);
    if (v & 0xFF00000000000000ull) {
        // Nine bytes: eight groups of 7 bits, then a last byte of 8.
        buffer[8] = static_cast<char>(v & 0xFF);
        v >>= 8;
        for (int i = 7; i >= 0; --i) {
            buffer[i] = static_cast<char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        bytes = 9;
        return;
    }
    unsigned char groups[9];
    unsigned int n = 0;
    do {
        groups[n++] = static_cast<unsigned char>((v & 0x7F) | 0x80);
        v >>= 7;
    } while (v != 0);
    groups[0] &= 0x7F;  // the last byte written has its high bit clear
    for (unsigned int i = 0; i < n; ++i) buffer[i] = static_cast<char>(groups[n - 1 - i]);
    bytes = n;
}

std::vector<long long> SqliteFacility::parseVarints(const char* data, unsigned int buffLength, unsigned int count,
                                                    unsigned int& bytes, tarvo::common::Incident& incident) {
    incident.reset();
    bytes = 0;
    std::vector<long long> values;
    while (bytes < buffLength && values.size() < count) {
        unsigned int length = 0;
        long long value = parseVarint(data + bytes, buffLength - bytes, length, incident);
        if (!incident.succeeded()) break;
        values.push_back(value);
        bytes += length;
    }
    return values;
}

bool SqliteFacility::isFieldTypeInteger(long long fieldType) {
    return (fieldType >= 1 && fieldType <= 6) || fieldType == 8 || fieldType == 9;
}

bool SqliteFacility::isFieldTypeReal(long long fieldType) { return fieldType == 7; }

bool SqliteFacility::isFieldTypeText(long long fieldType) { return fieldType >= 13 && fieldType % 2 == 1; }

bool SqliteFacility::isFieldTypeBlob(long long fieldType) { return fieldType >= 12 && fieldType % 2 == 0; }

unsigned long long SqliteFacility::parseUnsignedIntegerValue(char* data, unsigned int buffLength) {
    if (buffLength < 2) return byteAt(data, 0);
    unsigned long long value = 0;
    for (unsigned int i = 0; i < buffLength; ++i) value = (value << 8) | byteAt(data, i);
    return value;
}

long long SqliteFacility::parseIntegerValue(char* data, unsigned int buffLength, long long fieldType,
                                            unsigned int& bytes, tarvo::common::Incident& incident) {
    incident.reset();
    static const unsigned int WIDTHS[7] = {0, 1, 2, 3, 4, 6, 8};
    if (fieldType == 0) {
        bytes = 0;
        return 0;
    }
    if (fieldType >= 1 && fieldType <= 6) {
        bytes = WIDTHS[fieldType];
        if (buffLength < bytes) {
            incident.set(-2,
                         "INTEGER required valueBytes[" + std::to_string(bytes) + "] overflow to buffLength[" +
                             std::to_string(buffLength) + "]!",
                         VALTRIX_PLACE);
            return 0;
        }
        std::uint64_t value = parseUnsignedIntegerValue(data, bytes);
        unsigned int bits = bytes * 8;
        if (bits < 64 && (value >> (bits - 1)) & 1) value |= ~0ull << bits;  // sign extension
        return static_cast<long long>(value);
    }
    if (fieldType == 8 || fieldType == 9) {
        bytes = 0;
        return fieldType == 9 ? 1 : 0;
    }
    incident.set(-1, fieldTypeMessage(fieldType, "INTEGER"), VALTRIX_PLACE);
    return 0;
}

double SqliteFacility::parseRealValue(char* data, unsigned int buffLength, unsigned int& bytes,
                                      tarvo::common::Incident& incident) {
    if (buffLength < 8) {
        incident.set(-2, "REAL required valueBytes[8] overflow to buffLength[" + std::to_string(buffLength) + "]!",
                     VALTRIX_PLACE);
        return 0;
    }
    unsigned long long raw;
    std::memcpy(&raw, data, 8);
    raw = tarvo::common::CommonFacility::be64toh(raw);
    double value;
    std::memcpy(&value, &raw, 8);
    bytes = 8;
    incident.reset();
    return value;
}

std::string SqliteFacility::parseTextValue(char* data, unsigned int buffLength, long long fieldType, bool partialOk,
                                           bool& partial, unsigned int& bytes, tarvo::common::Incident& incident) {
    if (!isFieldTypeText(fieldType)) {
        incident.set(-1, fieldTypeMessage(fieldType, "TEXT"), VALTRIX_PLACE);
        return std::string();
    }
    if (!sizeValue(fieldType, buffLength, partialOk, partial, bytes, incident, "TEXT", VALTRIX_FUNCTION))
        return std::string();
    return std::string(data, bytes);
}

std::shared_ptr<char> SqliteFacility::parseBlobValue(char* data, unsigned int buffLength, long long fieldType,
                                                     bool partialOk, bool& partial, unsigned int& bytes,
                                                     tarvo::common::Incident& incident) {
    if (!isFieldTypeBlob(fieldType)) {
        incident.set(-1, fieldTypeMessage(fieldType, "BLOB"), VALTRIX_PLACE);
        return std::shared_ptr<char>();
    }
    if (!sizeValue(fieldType, buffLength, partialOk, partial, bytes, incident, "BLOB", VALTRIX_FUNCTION))
        return std::shared_ptr<char>();
    std::shared_ptr<char> blob(new char[bytes], std::default_delete<char[]>());
    if (bytes) std::memcpy(blob.get(), data, bytes);
    return blob;
}

std::vector<unsigned int> SqliteFacility::parseCellOffsetArrayInBtreeTablePage(const char* page,
                                                                               unsigned int pageLength,
                                                                               tarvo::common::Incident& incident) {
    // Bytes past `pageLength` are never read; a page too short to hold a header fails below.
    auto be16At = [&](unsigned int offset) -> unsigned int {
        return offset + 1 < pageLength ? (byteAt(page, offset) << 8) | byteAt(page, offset + 1) : 0;
    };
    unsigned int flag = pageLength > 0 ? byteAt(page, 0) : 0;
    if (flag != 0x0D) {
        incident.set(-1,
                     "PageFlag[" + tarvo::common::CommonFacility::toHexString(static_cast<long long>(flag)) +
                         "] not BtreeTablePage flag '0x0d'!",
                     VALTRIX_PLACE);
        return std::vector<unsigned int>();
    }
    unsigned int cells = be16At(3);
    if (!(2ull * cells + 8 < pageLength)) {
        incident.set(-1, "cells[" + std::to_string(cells) + "] too big!", VALTRIX_PLACE);
        return std::vector<unsigned int>();
    }
    unsigned int contentOffset = be16At(5);
    if (!(10 < contentOffset && contentOffset < pageLength)) {
        incident.set(-1, "contentOffset[" + std::to_string(contentOffset) + "] invalid!", VALTRIX_PLACE);
        return std::vector<unsigned int>();
    }
    std::vector<unsigned int> offsets;
    offsets.reserve(cells);
    for (unsigned int i = 0; i < cells; ++i) {
        unsigned int offset = be16At(8 + 2 * i);
        if (offset < contentOffset || offset >= pageLength) {
            incident.set(-1,
                         "offset[" + std::to_string(offset) + "] not in[" + std::to_string(contentOffset) + ", " +
                             std::to_string(pageLength) + ")!",
                         VALTRIX_PLACE);
            return std::vector<unsigned int>();
        }
        offsets.push_back(offset);
    }
    incident.reset();
    return offsets;
}

} // namespace sqlite
} // namespace tarvo
