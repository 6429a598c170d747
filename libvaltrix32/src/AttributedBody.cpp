#include "AttributedBody.h"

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
    if (length > static_cast<unsigned long long>(end - p)) return false;
    text.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
    return true;
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
