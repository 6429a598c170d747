#pragma once

#include <valtrix/ValtrixExport.h>

#include <string>
#include <vector>

namespace tarvo {
namespace common {

// Byte-string helpers (UTF-8 by convention): trimming, ASCII case changes, prefix and suffix
// tests, replacing, splitting, UTF-8 encoding and decoding, whole-text matching and washing of
// carved text into clean, displayable UTF-8. Static operations only; no locale is consulted.
class VALTRIX_EXPORT StringFacility {
public:
    StringFacility() = delete;

    // Space, tab, carriage return, line feed.
    static const std::string WHITESPACE;

    static void ltrim(std::string& text, const std::string& characters);
    static void rtrim(std::string& text, const std::string& characters);
    static void trim(std::string& text, const std::string& characters);

    // ASCII letters only; every other byte is left as it is.
    static void toupper(std::string& text);
    static void tolower(std::string& text);

    static bool startsWith(const std::string& text, const std::string& prefix, bool ignoreCase);
    static bool endsWith(const std::string& text, const std::string& suffix, bool ignoreCase);

    // Replaces every occurrence of `what` left to right, never searching inserted text again;
    // returns the number of replacements. An empty `what` replaces nothing.
    static unsigned int findAndReplace(std::string& text, const std::string& what, const std::string& with);

    // Clears `parts` and appends each non-empty run of bytes not in `separators`.
    static void split(std::string text, std::vector<std::string>& parts, const std::string& separators);

    // UTF-8 of the code points; values above U+10FFFF are left out, surrogates are encoded as is.
    static std::string transformFromUnicodeToUtf8(const std::vector<unsigned int>& codePoints);
    // Decodes UTF-8, skipping malformed and overlong sequences; `invalidBytes` counts the bytes
    // skipped.
    static std::vector<unsigned int> transformFromUtf8ToUnicode(const char* data, unsigned int length,
                                                                unsigned int& invalidBytes);
    static std::vector<unsigned int> transformFromUtf8ToUnicode(const unsigned char* data, unsigned int length,
                                                                unsigned int& invalidBytes);

    // Printable in the Unicode database the table was generated from (15.0): not a control,
    // format, surrogate, private-use or unassigned code point. LINE FEED, ZERO WIDTH JOINER and
    // the tag characters U+E0020-U+E007F (which compose emoji) count as printable. Nothing above
    // U+10FFFF is printable.
    static bool isPrintable(unsigned int codePoint);
    // The same for a UCS-2 code unit (surrogates are never printable).
    static bool isUcs2Printable(unsigned short codeUnit);

    // Keeps the printable characters of the decodable part of `text`, emoji and every other
    // plane included; tabs, carriage returns, malformed bytes and the rest are dropped.
    static std::string washUtf8(std::string text);

    // Whether the ECMAScript `pattern` matches the whole of `text`. A malformed pattern throws
    // std::regex_error. std::regex recurses per character: pass only texts of bounded length.
    static bool match(const std::string& text, const std::string& pattern, bool ignoreCase);
};

} // namespace common
} // namespace tarvo
