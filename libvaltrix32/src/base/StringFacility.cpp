#include <valtrix/base/StringFacility.h>

#include <cstdint>
#include <cstring>

// g++ 12 reports a false -Wmaybe-uninitialized inside <regex> (std::function in the
// compiler's states) when optimising with the sanitizers on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace tarvo {
namespace common {

namespace {

#include "base/StringFacilityPrintable.inc"

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalBytes(const char* a, const char* b, std::size_t length, bool ignoreCase) {
    for (std::size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (ignoreCase) {
            x = asciiLower(x);
            y = asciiLower(y);
        }
        if (x != y) return false;
    }
    return true;
}

inline bool isContinuation(const unsigned char* data, std::size_t length, std::size_t at) {
    return at < length && (data[at] & 0xC0) == 0x80;
}

// Decodes the sequence at `i`. Returns the number of bytes it takes; `valid` tells whether
// `codePoint` holds a value or the bytes are to be skipped as invalid.
inline std::size_t decodeOne(const unsigned char* data, std::size_t length, std::size_t i, unsigned int& codePoint,
                             bool& valid) {
    const unsigned int b0 = data[i];
    valid = false;
    if (b0 < 0x80) {
        codePoint = b0;
        valid = true;
        return 1;
    }
    if (b0 < 0xC0 || !isContinuation(data, length, i + 1)) return 1;
    const unsigned int b1 = data[i + 1] & 0x3F;
    if (b0 < 0xE0) {
        codePoint = ((b0 & 0x1F) << 6) | b1;
        valid = codePoint >= 0x80;
        return 2;
    }
    if (!isContinuation(data, length, i + 2)) return 2;
    const unsigned int b2 = data[i + 2] & 0x3F;
    if (b0 < 0xF0) {
        codePoint = ((b0 & 0x0F) << 12) | (b1 << 6) | b2;
        valid = codePoint >= 0x800;
        return 3;
    }
    if (!isContinuation(data, length, i + 3)) return 3;
    const unsigned int b3 = data[i + 3] & 0x3F;
    if (b0 < 0xF8) {
        codePoint = ((b0 & 0x07) << 18) | (b1 << 12) | (b2 << 6) | b3;
        valid = codePoint >= 0x10000;
        return 4;
    }
    return 4;
}

inline bool printable(unsigned int c) {
    return c <= 0x10FFFF && (kPrintableBlocks[kPrintableIndex[c >> 8]][(c >> 5) & 7] >> (c & 31)) & 1u;
}

// How many of the eight bytes at `p`, from the first, are space to tilde (8 when all are).
inline unsigned int printableAsciiPrefix8(const unsigned char* p) {
    const std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w); // byte k of the text in bits 8k to 8k+7
#endif
    // High bit set in each byte >= 0x80, < 0x20 or == 0x7F. A borrow can also mark a byte above
    // a marked one, never below it, so the lowest mark is exact.
    const std::uint64_t del = w ^ (0x7F * ones);
    const std::uint64_t marks = (w | ((w - 0x20 * ones) & ~w) | ((del - ones) & ~del)) & highs;
    return marks == 0 ? 8 : static_cast<unsigned int>(__builtin_ctzll(marks)) / 8;
}

// The length of the sequence at `i` and whether it is kept: a printable code point (LINE FEED
// included) in a well-formed sequence.
inline std::size_t scanOne(const unsigned char* data, std::size_t length, std::size_t i, bool& keep) {
    const unsigned int b0 = data[i];
    if (b0 < 0x80) {
        keep = (b0 >= 0x20 && b0 < 0x7F) || b0 == 0x0A;
        return 1;
    }
    unsigned int c = 0;
    bool valid = false;
    const std::size_t n = decodeOne(data, length, i, c, valid);
    keep = valid && printable(c);
    return n;
}

// Moves the `n` bytes at `from` down to `to`. Up to `writable` bytes from `to` and `readable`
// bytes from `from` may be touched: short runs, as between the dropped bytes of carved garbage,
// move as one block of 16 bytes.
inline void moveDown(char* to, const unsigned char* from, std::size_t n, std::size_t writable, std::size_t readable) {
    if (n <= 16 && writable >= 16 && readable >= 16) {
        unsigned char block[16];
        std::memcpy(block, from, 16);
        std::memcpy(to, block, 16);
        return;
    }
    std::memmove(to, from, n);
}

// Appends UTF-8 through a small buffer so that the text grows in chunks.
class Utf8Writer {
public:
    explicit Utf8Writer(std::string& out) : out(out) {}
    ~Utf8Writer() { flush(); }

    void put(unsigned int c) {
        if (used + 4 > sizeof buffer) flush();
        if (c < 0x80) {
            buffer[used++] = static_cast<char>(c);
        } else if (c < 0x800) {
            buffer[used++] = static_cast<char>(0xC0 | (c >> 6));
            buffer[used++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            buffer[used++] = static_cast<char>(0xE0 | (c >> 12));
            buffer[used++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buffer[used++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            buffer[used++] = static_cast<char>(0xF0 | (c >> 18));
            buffer[used++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            buffer[used++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buffer[used++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    void flush() {
        out.append(buffer, used);
        used = 0;
    }

private:
    std::string& out;
    char buffer[2048];
    std::size_t used = 0;
};

} // namespace

const std::string StringFacility::WHITESPACE = " \t\r\n";

void StringFacility::ltrim(std::string& text, const std::string& characters) {
    text.erase(0, text.find_first_not_of(characters));
}

void StringFacility::rtrim(std::string& text, const std::string& characters) {
    std::size_t last = text.find_last_not_of(characters);
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void StringFacility::trim(std::string& text, const std::string& characters) {
    ltrim(text, characters);
    rtrim(text, characters);
}

void StringFacility::toupper(std::string& text) {
    for (char& c : text) c = asciiUpper(c);
}

void StringFacility::tolower(std::string& text) {
    for (char& c : text) c = asciiLower(c);
}

bool StringFacility::startsWith(const std::string& text, const std::string& prefix, bool ignoreCase) {
    return text.size() >= prefix.size() && equalBytes(text.data(), prefix.data(), prefix.size(), ignoreCase);
}

bool StringFacility::endsWith(const std::string& text, const std::string& suffix, bool ignoreCase) {
    return text.size() >= suffix.size() &&
           equalBytes(text.data() + (text.size() - suffix.size()), suffix.data(), suffix.size(), ignoreCase);
}

unsigned int StringFacility::findAndReplace(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return 0;
    unsigned int count = 0;
    std::size_t at = text.find(what);
    if (at == std::string::npos) return 0;
    std::string result;
    std::size_t from = 0;
    while (at != std::string::npos) {
        result.append(text, from, at - from);
        result += with;
        from = at + what.size();
        ++count;
        at = text.find(what, from);
    }
    result.append(text, from, std::string::npos);
    text.swap(result);
    return count;
}

void StringFacility::split(std::string text, std::vector<std::string>& parts, const std::string& separators) {
    parts.clear();
    std::size_t start = text.find_first_not_of(separators);
    while (start != std::string::npos) {
        std::size_t end = text.find_first_of(separators, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = text.find_first_not_of(separators, end);
    }
}

std::string StringFacility::transformFromUnicodeToUtf8(const std::vector<unsigned int>& codePoints) {
    std::string text;
    Utf8Writer writer(text);
    for (unsigned int c : codePoints) writer.put(c);
    writer.flush();
    return text;
}

std::vector<unsigned int> StringFacility::transformFromUtf8ToUnicode(const unsigned char* data, unsigned int length,
                                                                     unsigned int& invalidBytes) {
    std::vector<unsigned int> codePoints;
    codePoints.reserve(length);
    invalidBytes = 0;
    std::size_t i = 0;
    while (i < length) {
        unsigned int c = 0;
        bool valid = false;
        std::size_t n = decodeOne(data, length, i, c, valid);
        if (valid)
            codePoints.push_back(c);
        else
            invalidBytes += static_cast<unsigned int>(n);
        i += n;
    }
    return codePoints;
}

std::vector<unsigned int> StringFacility::transformFromUtf8ToUnicode(const char* data, unsigned int length,
                                                                     unsigned int& invalidBytes) {
    return transformFromUtf8ToUnicode(reinterpret_cast<const unsigned char*>(data), length, invalidBytes);
}

bool StringFacility::isPrintable(unsigned int codePoint) { return printable(codePoint); }

bool StringFacility::isUcs2Printable(unsigned short codeUnit) { return printable(codeUnit); }

std::string StringFacility::washUtf8(std::string text) {
    // A sequence that decodes to a printable code point is canonical UTF-8 (the decoder refuses
    // overlong forms, and nothing above U+10FFFF is printable), so kept characters keep the bytes
    // they came in. The text is compacted in place: runs of kept bytes move down over the dropped
    // ones, and a text with nothing to drop is returned as it is.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();
    std::size_t i = 0, out = 0, run = 0; // run: start of the kept bytes not yet moved to `out`
    bool dropped = false;
    while (i < length) {
        if (data[i] < 0x80 && length - i >= 8) {
            const unsigned int ascii = printableAsciiPrefix8(data + i);
            i += ascii;
            if (ascii == 8) continue;
        }
        bool keep = true;
        const std::size_t n = scanOne(data, length, i, keep);
        if (!keep) {
            if (dropped) {
                moveDown(&text[out], data + run, i - run, i + n - out, length - run);
                out += i - run;
            } else {
                out = i;
                dropped = true;
            }
            run = i + n;
        }
        i += n;
    }
    if (!dropped) return text;
    std::memmove(&text[out], data + run, length - run);
    text.resize(out + (length - run));
    return text;
}

bool StringFacility::match(const std::string& text, const std::string& pattern, bool ignoreCase) {
    std::regex::flag_type flags = std::regex::ECMAScript;
    if (ignoreCase) flags |= std::regex::icase;
    const std::regex expression(pattern, flags);
    return std::regex_match(text, expression);
}

} // namespace common
} // namespace tarvo
