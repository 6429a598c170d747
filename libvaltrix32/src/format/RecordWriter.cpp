#include "format/RecordWriter.h"

#include "format/PageBytes.h"
#include "format/RecordFormat.h"

#include <cstdint>
#include <cstring>

namespace tarvo {
namespace sqlite {

RecordWriter& RecordWriter::null() {
    types.push_back(0);
    return *this;
}

RecordWriter& RecordWriter::integer(long long value) {
    // The smallest of SQLite's integer serial types that holds the value; 0 and 1 are types of
    // their own with no bytes.
    if (value == 0 || value == 1) {
        types.push_back(value == 0 ? 8 : 9);
        return *this;
    }
    static const unsigned int widths[] = {1, 2, 3, 4, 6, 8};
    unsigned int type = 6;
    for (unsigned int i = 0; i < 6; ++i) {
        const unsigned int bits = widths[i] * 8;
        const long long low = bits == 64 ? 0 : -(1LL << (bits - 1));
        const long long high = bits == 64 ? 0 : (1LL << (bits - 1)) - 1;
        if (bits == 64 || (value >= low && value <= high)) {
            type = i + 1;
            break;
        }
    }
    types.push_back(type);
    const unsigned int width = static_cast<unsigned int>(RecordFormat::valueLength(type));
    const unsigned long long bits = static_cast<unsigned long long>(value);
    for (unsigned int i = width; i > 0; --i) values.push_back(static_cast<unsigned char>(bits >> (8 * (i - 1))));
    return *this;
}

RecordWriter& RecordWriter::real(double value) {
    // An IEEE 754 double, big-endian.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    types.push_back(7);
    for (unsigned int i = 8; i > 0; --i) values.push_back(static_cast<unsigned char>(bits >> (8 * (i - 1))));
    return *this;
}

RecordWriter& RecordWriter::text(const std::string& value) {
    types.push_back(13 + 2ULL * value.size());
    values.insert(values.end(), value.begin(), value.end());
    return *this;
}

RecordWriter& RecordWriter::blob(const std::string& value) {
    types.push_back(12 + 2ULL * value.size());
    values.insert(values.end(), value.begin(), value.end());
    return *this;
}

std::vector<unsigned char> RecordWriter::bytes() const {
    std::vector<unsigned char> typeBytes;
    unsigned char buffer[9];
    for (unsigned long long type : types) {
        const unsigned int length = PageBytes::writeVarint(type, buffer);
        typeBytes.insert(typeBytes.end(), buffer, buffer + length);
    }
    // The header's size counts its own varint, whose length may grow with it.
    unsigned long long headerSize = typeBytes.size() + 1;
    while (RecordFormat::varintLength(headerSize) + typeBytes.size() != headerSize)
        headerSize = RecordFormat::varintLength(headerSize) + typeBytes.size();
    std::vector<unsigned char> record;
    const unsigned int length = PageBytes::writeVarint(headerSize, buffer);
    record.insert(record.end(), buffer, buffer + length);
    record.insert(record.end(), typeBytes.begin(), typeBytes.end());
    record.insert(record.end(), values.begin(), values.end());
    return record;
}

} // namespace sqlite
} // namespace tarvo
