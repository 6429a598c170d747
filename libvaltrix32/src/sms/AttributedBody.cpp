#include "sms/AttributedBody.h"

#include <algorithm>
#include <cstring>

namespace tarvo {
namespace sqlite {
namespace isms {

namespace {

const unsigned char STREAM_HEAD[] = {0x04, 0x0b, 's', 't', 'r', 'e', 'a', 'm', 't', 'y', 'p', 'e', 'd'};
const unsigned char CLASS_NAME[] = {'N', 'S', 'S', 't', 'r', 'i', 'n', 'g'};
// The class's version and its superclass reference stand between its name and the tag.
const unsigned char STRING_TAG[] = {0x84, 0x01, '+'};
const std::size_t TAG_WINDOW = 8;

template <std::size_t N>
const unsigned char* find(const unsigned char* from, const unsigned char* end, const unsigned char (&what)[N]) {
    const unsigned char* found = std::search(from, end, what, what + N);
    return found == end ? nullptr : found;
}

// The little-endian number of `count` bytes at `p`.
unsigned long long littleEndian(const unsigned char* p, std::size_t count) {
    unsigned long long value = 0;
    for (std::size_t i = count; i > 0; --i) value = (value << 8) | p[i - 1];
    return value;
}

// The byte typedstream writes after an object's last value; never the first byte of a UTF-8
// character.
const unsigned char END_OF_OBJECT = 0x86;

// How many of the `bytes` at `p` are whole UTF-8 characters, from the start on (overlong forms,
// surrogates and code points above U+10FFFF end them).
std::size_t validUtf8Prefix(const unsigned char* p, std::size_t bytes) {
    std::size_t i = 0;
    while (i < bytes) {
        const unsigned char c = p[i];
        std::size_t need;
        unsigned lowest;
        unsigned code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            need = 1, lowest = 0x80, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2, lowest = 0x800, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3, lowest = 0x10000, code = c & 0x07;
        } else {
            return i;
        }
        if (bytes - i <= need) return i;
        for (std::size_t k = 1; k <= need; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return i;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
        i += need + 1;
    }
    return i;
}

} // namespace

bool AttributedBody::plainText(const void* blob, std::size_t bytes, std::string& text) {
    text.clear();
    if (!blob || bytes < sizeof(STREAM_HEAD)) return false;
    const unsigned char* begin = static_cast<const unsigned char*>(blob);
    const unsigned char* end = begin + bytes;
    if (std::memcmp(begin, STREAM_HEAD, sizeof(STREAM_HEAD)) != 0) return false;

    const unsigned char* name = find(begin + sizeof(STREAM_HEAD), end, CLASS_NAME);
    if (!name) return false;
    const unsigned char* after = name + sizeof(CLASS_NAME);
    const unsigned char* windowEnd = after + std::min<std::size_t>(TAG_WINDOW, static_cast<std::size_t>(end - after));
    const unsigned char* tag = find(after, windowEnd, STRING_TAG);
    if (!tag) return false;

    const unsigned char* p = tag + sizeof(STRING_TAG);
    if (p == end) return false;
    std::size_t countBytes = 0;
    unsigned long long length = 0;
    if (*p < 0x80) {
        length = *p;
    } else if (*p == 0x81) {
        countBytes = 2;
    } else if (*p == 0x82) {
        countBytes = 4;
    } else {
        return false;
    }
    ++p;
    if (countBytes) {
        if (static_cast<std::size_t>(end - p) < countBytes) return false;
        length = littleEndian(p, countBytes);
        p += countBytes;
    }
    const std::size_t left = static_cast<std::size_t>(end - p);
    const std::size_t declared = length > left ? left : static_cast<std::size_t>(length);
    const std::size_t valid = validUtf8Prefix(p, declared);
    if (valid < declared && p[valid] == END_OF_OBJECT) {
        // The count runs past the text into the attributes that follow it (and maybe past the
        // blob): the text is what reads as UTF-8 before them.
        if (valid == 0) return false;
        text.assign(reinterpret_cast<const char*>(p), valid);
        return true;
    }
    if (length > left) return false;  // a blob cut inside its text
    text.assign(reinterpret_cast<const char*>(p), declared);
    return true;
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
