#pragma once

namespace tarvo {
namespace sqlite {

// Numbers as SQLite writes them in a page: big-endian integers and varints, read as unsigned
// bytes and never past a limit.
struct PageBytes {
    static unsigned int bigEndian16(const unsigned char* p) { return (static_cast<unsigned int>(p[0]) << 8) | p[1]; }

    static unsigned int bigEndian32(const unsigned char* p) {
        return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
               (static_cast<unsigned int>(p[2]) << 8) | static_cast<unsigned int>(p[3]);
    }

    // The varint at `position` that ends before `limit`: its value and length; false when it
    // does not end there.
    static bool varint(const unsigned char* page, unsigned int position, unsigned int limit,
                       unsigned long long& value, unsigned int& length) {
        value = 0;
        for (unsigned int i = 0; i < 9; ++i) {
            if (position + i >= limit) return false;
            const unsigned char b = page[position + i];
            if (i == 8) {
                value = (value << 8) | b;
                length = 9;
                return true;
            }
            value = (value << 7) | (b & 0x7F);
            if (b < 0x80) {
                length = i + 1;
                return true;
            }
        }
        return false;
    }
};

} // namespace sqlite
} // namespace tarvo
