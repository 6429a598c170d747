#pragma once

#include <cstddef>

namespace tarvo {
namespace sqlite {

// The parts of SQLite's record format a carver reads bytes by: varints, serial types and the
// lengths of their values. Inline: the carving loops call them for every candidate.
namespace RecordFormat {

// A varint as SQLite writes it, read within `available` bytes.
inline bool readVarint(const unsigned char* p, unsigned int available, long long& value, unsigned int& length) {
    if (available == 0) return false;
    unsigned char b = p[0];
    if (b < 0x80) {
        value = b;
        length = 1;
        return true;
    }
    unsigned long long v = b & 0x7F;
    for (unsigned int i = 1; i < available; ++i) {
        b = p[i];
        if (i == 8) {
            value = static_cast<long long>((v << 8) | b);
            length = 9;
            return true;
        }
        v = (v << 7) | (b & 0x7F);
        if (b < 0x80) {
            value = static_cast<long long>(v);
            length = i + 1;
            return true;
        }
    }
    return false;
}

inline unsigned int varintLength(unsigned long long value) {
    unsigned int length = 1;
    if (value > 0x00FFFFFFFFFFFFFFULL) return 9;
    while (value > 0x7F) {
        value >>= 7;
        ++length;
    }
    return length;
}

// Longest cell head: payload size, rowid, header size and first serial type of the sizes a
// record on one page can have.
const unsigned int MAX_HEAD_BYTES = 22;

inline bool isIntegerType(long long t) { return (t >= 1 && t <= 6) || t == 8 || t == 9; }

// Bytes a value of serial type `t` takes; -1 for 10, 11 and negatives.
inline long long valueLength(long long t) {
    static const unsigned char fixed[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (t < 0 || t == 10 || t == 11) return -1;
    if (t < 12) return fixed[t];
    return (t - 12) / 2;
}

// How many of the first `length` bytes of a UTF-8 text cut short there are whole characters:
// `length` less the bytes of a last character the cut split (its lead byte and the
// continuation bytes after it), so that a text cut short never ends in half a character.
inline std::size_t wholeCharacters(const unsigned char* text, std::size_t length) {
    // Back over the continuation bytes of a character the cut split, and its lead byte.
    std::size_t lead = length;
    while (lead > 0 && (text[lead - 1] & 0xC0) == 0x80 && length - lead < 3) --lead;
    if (lead == 0) return length;
    const unsigned char first = text[lead - 1];
    const std::size_t needs = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return needs > 1 && length - (lead - 1) < needs ? lead - 1 : length;
}

} // namespace RecordFormat
} // namespace sqlite
} // namespace tarvo
