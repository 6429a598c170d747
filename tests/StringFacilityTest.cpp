/*
 * Checks the text helpers of StringFacility, mostly by running tables of inputs against results
 * written out by hand. The UTF-8 tests build on one another: encoder and decoder are pinned with
 * raw bytes first, and the printable test is then measured over the whole code space. The washing,
 * which drops undecodable bytes and unprintable characters, is held against a plain decode, filter
 * and encode chain made of those three. Two tests feed it pseudo-random texts from a fixed seed,
 * so a failing text comes up again on the next run. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "CommaLocale.h"
#include <valtrix/base/StringFacility.h>

using tarvo::common::StringFacility;

namespace {

// Takes the byte values as numbers, so a table can hold 0x00 and values above 0x7F without casts.
// A letter may also follow a byte, where in a literal "\x80A" would be read as one longer hex
// escape.
std::string bytes(std::initializer_list<unsigned int> list) {
    std::string s;
    for (unsigned int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// The three trims edit their argument in place, so each works on its own copy. Characters inside
// the text stay: "xaxbx" with "x" gives "axb" from both ends, and the middle x survives. A text
// made up of trimmed characters becomes empty, and an empty character set trims nothing.
TEST(StringFacilityTest, Trim) {
    struct Case { std::string in; std::string chars; std::string l, r, both; };
    const Case cases[] = {
        {"  \tab\r\n", StringFacility::WHITESPACE, "ab\r\n", "  \tab", "ab"},
        {"xxx", "x", "", "", ""},
        {"", " ", "", "", ""},
        {"a b", " ", "a b", "a b", "a b"},
        {"xaxbx", "x", "axbx", "xaxb", "axb"},
        {" a ", "", " a ", " a ", " a "},
    };
    for (const auto& c : cases) {
        std::string l = c.in, r = c.in, both = c.in;
        StringFacility::ltrim(l, c.chars);
        StringFacility::rtrim(r, c.chars);
        StringFacility::trim(both, c.chars);
        EXPECT_EQ(l, c.l) << c.in;
        EXPECT_EQ(r, c.r) << c.in;
        EXPECT_EQ(both, c.both) << c.in;
    }
    EXPECT_EQ(StringFacility::WHITESPACE, " \t\r\n");
}

// The bytes C3 A4 and C3 84 are a small and a capital a-umlaut in UTF-8. Both come through either
// mapping unchanged, because bytes above 0x7F are not letters here; changing single bytes of a
// sequence would break the encoding.
TEST(StringFacilityTest, CaseMappingIsAsciiOnly) {
    std::string text = "Hello, World! 123 \xC3\xA4\xC3\x84 i";
    std::string upper = text, lower = text;
    StringFacility::toupper(upper);
    StringFacility::tolower(lower);
    EXPECT_EQ(upper, "HELLO, WORLD! 123 \xC3\xA4\xC3\x84 I");
    EXPECT_EQ(lower, "hello, world! 123 \xC3\xA4\xC3\x84 i");

    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string mapped = all;
    StringFacility::toupper(mapped);
    // Goes through the 256 byte values: 'a' to 'z' (97 to 122) must drop by 32, the others must
    // stay. The cast to unsigned char matters where char is signed, since byte 0xE4 would
    // otherwise compare as -28 instead of 228.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(static_cast<unsigned char>(mapped[b]), b >= 'a' && b <= 'z' ? b - 32 : b) << b;
}

// In a single-byte locale the C library's own toupper may map bytes above 0x7F, in Latin-1 for
// example 0xE4 to 0xC4, which would damage UTF-8. The mapping must therefore give the same 256
// results whatever locale the process has set. Without a second locale there is nothing to
// compare, so the test is skipped.
TEST(StringFacilityTest, CaseMappingIgnoresProcessLocale) {
    testkit::CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no other locale is installed";
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string upper = all, lower = all;
    StringFacility::toupper(upper);
    StringFacility::tolower(lower);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(static_cast<unsigned char>(upper[b]), b >= 'a' && b <= 'z' ? b - 32 : b) << b;
        EXPECT_EQ(static_cast<unsigned char>(lower[b]), b >= 'A' && b <= 'Z' ? b + 32 : b) << b;
    }
    EXPECT_TRUE(StringFacility::startsWith("INTEGER PRIMARY", "integer", true));
}

// An empty affix starts and ends every text, even an empty one, and an affix longer than the text
// never matches. Ignoring case covers ASCII letters only: the last row compares C3 A4 with C3 84,
// the two cases of one letter, and expects no match.
TEST(StringFacilityTest, StartsAndEndsWith) {
    struct Case { std::string text, affix; bool ignoreCase, starts, ends; };
    const Case cases[] = {
        {"Hello", "he", true, true, false},
        {"Hello", "he", false, false, false},
        {"Hello", "He", false, true, false},
        {"Hello", "LO", true, false, true},
        {"Hello", "lo", false, false, true},
        {"a", "ab", false, false, false},
        {"a", "ab", true, false, false},
        {"abc", "", false, true, true},
        {"", "", true, true, true},
        {"", "a", false, false, false},
        {"\xC3\xA4x", "\xC3\x84", true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringFacility::startsWith(c.text, c.affix, c.ignoreCase), c.starts) << c.text << "/" << c.affix;
        EXPECT_EQ(StringFacility::endsWith(c.text, c.affix, c.ignoreCase), c.ends) << c.text << "/" << c.affix;
    }
}

// The search goes on behind the text just inserted and does not look at it again. So "aaa" with
// "a" to "aa" ends after 3 replacements with six letters, and "aaaa" with "aa" to "a" gives "aa"
// with a count of 2, not a single "a". An empty search text replaces nothing and returns 0.
TEST(StringFacilityTest, FindAndReplace) {
    struct Case { std::string text, what, with, result; unsigned int count; };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa", 3},
        {"aaa", "", "x", "aaa", 0},
        {"aaaa", "aa", "a", "aa", 2},
        {"abcabc", "bc", "", "aa", 2},
        {"it's 'q'", "'", "''", "it''s ''q''", 3},
        {"none", "x", "y", "none", 0},
        {"", "a", "b", "", 0},
        {"xyx", "x", "xx", "xxyxx", 2},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(StringFacility::findAndReplace(text, c.what, c.with), c.count) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}

// The separators are a set of single characters, not one string, and empty parts are left out:
// "a,,b," gives two parts and ",,," none. With no separators the whole text is one part.
TEST(StringFacilityTest, Split) {
    struct Case { std::string text, separators; std::vector<std::string> parts; };
    const Case cases[] = {
        {"a,,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {" a\tb  c ", " \t", {"a", "b", "c"}},
        {"abc", "", {"abc"}},
        {"abc", ",", {"abc"}},
    };
    for (const auto& c : cases) {
        // The old entry shows that split replaces what the vector held; if it appended, "stale"
        // would still be there in front of the parts.
        std::vector<std::string> parts = {"stale"};
        StringFacility::split(c.text, parts, c.separators);
        EXPECT_EQ(parts, c.parts) << c.text;
    }
}

// The rows sit on the borders where the length changes: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
// 0x10000. As an example, 0x4E2D splits into the bits 0100, 111000 and 101101, which gives E4 B8
// AD. A lone surrogate is encoded like any three-byte value, while 0x110000 is left out and its
// neighbours stay.
TEST(StringFacilityTest, EncodeUtf8) {
    struct Case { std::vector<unsigned int> codePoints; std::string utf8; };
    const Case cases[] = {
        {{}, ""},
        {{0x41, 0x7F}, "A\x7F"},
        {{0x80, 0x7FF}, bytes({0xC2, 0x80, 0xDF, 0xBF})},
        {{0x800, 0x4E2D, 0xFFFF}, bytes({0xE0, 0xA0, 0x80, 0xE4, 0xB8, 0xAD, 0xEF, 0xBF, 0xBF})},
        {{0xD800}, bytes({0xED, 0xA0, 0x80})},
        {{0x10000, 0x10FFFF}, bytes({0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF})},
        {{0x110000}, ""},
        {{0x41, 0x110000, 0x42}, "AB"},
        {{0x0}, std::string(1, '\0')},
    };
    for (const auto& c : cases) EXPECT_EQ(StringFacility::transformFromUnicodeToUtf8(c.codePoints), c.utf8);

    // Long input crosses the encoder's internal chunk boundary.
    std::vector<unsigned int> many(5000, 0x4E2D);
    // A last code point of another length shows that what follows the long run is neither lost nor
    // moved: 5000 times three bytes plus one makes 15001 bytes.
    many.push_back(0x41);
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "\xE4\xB8\xAD";
    expected += "A";
    EXPECT_EQ(StringFacility::transformFromUnicodeToUtf8(many), expected);
}

// The third field counts bad bytes, not bad sequences: an overlong C0 80 counts 2, and E4 B8
// before a letter counts 2 with the letter still decoded. The decoder reaches past Unicode: F4 90
// 80 80 is 4 << 18 plus 0x10 << 12, that is 0x110000, and counts as valid. Dropping such values is
// left to the encoder and the printable test.
TEST(StringFacilityTest, DecodeUtf8) {
    struct Case { std::string utf8; std::vector<unsigned int> codePoints; unsigned int invalid; };
    const Case cases[] = {
        {"", {}, 0},
        {"AB", {0x41, 0x42}, 0},
        {bytes({0x80, 0x41}), {0x41}, 1},
        {bytes({0xE4, 0x41}), {0x41}, 1},
        {bytes({0xF4, 0x90, 0x80, 0x80}), {0x110000}, 0},
        {bytes({0xE4, 0xB8, 0xAD}), {0x4E2D}, 0},
        {bytes({0xC0, 0x80}), {}, 2},                       // overlong NUL
        {bytes({0xE0, 0x80, 0x80, 0x41}), {0x41}, 3},       // overlong three-byte
        {bytes({0xF0, 0x80, 0x80, 0x80}), {}, 4},           // overlong four-byte
        {bytes({0xED, 0xA0, 0x80}), {0xD800}, 0},           // surrogate kept
        {bytes({0x41, 0xE4, 0xB8}), {0x41}, 2},             // cut off at the end
        {bytes({0xE4, 0xB8, 0x41}), {0x41}, 2},
        {bytes({0xF0, 0x9F, 0x98, 0x41}), {0x41}, 3},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), {0x1F600}, 0},
        {bytes({0xF7, 0xBF, 0xBF, 0xBF}), {0x1FFFFF}, 0},
        {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), {}, 5},     // 4 skipped, then a stray continuation
        {bytes({0xFF, 0x80, 0x80, 0x80, 0x41}), {0x41}, 4},
        {bytes({0xFF}), {}, 1},
        {bytes({0xC3}), {}, 1},
        {std::string("a\0b", 3), {0x61, 0x00, 0x62}, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so a call that left the count alone, or added to it,
        // would fail even in the rows that expect 0.
        unsigned int invalid = 99;
        auto decoded = StringFacility::transformFromUtf8ToUnicode(c.utf8.data(),
                                                                  static_cast<unsigned int>(c.utf8.size()), invalid);
        EXPECT_EQ(decoded, c.codePoints) << testing::PrintToString(c.utf8);
        EXPECT_EQ(invalid, c.invalid) << testing::PrintToString(c.utf8);
    }
    // Only `length` bytes are read: the sequence is cut off even though the buffer continues.
    const unsigned char buffer[] = {0xE4, 0xB8, 0xAD};
    // Both bytes handed over count as bad, as for a text that ends there. The buffer is of
    // unsigned char while the rows above pass char, so the decoder has to take either pointer.
    unsigned int invalid = 0;
    EXPECT_TRUE(StringFacility::transformFromUtf8ToUnicode(buffer, 2, invalid).empty());
    EXPECT_EQ(invalid, 2u);
}

// Non-printable code points from `first` to `last`, gathered into ranges.
std::vector<std::pair<unsigned int, unsigned int>> nonPrintableRanges(unsigned int first, unsigned int last) {
    std::vector<std::pair<unsigned int, unsigned int>> ranges;
    // The last code point is included, so it must stay below 0xFFFFFFFF; there the counter would
    // wrap to 0 and the loop would not end. The callers go up to 0x10FFFF.
    for (unsigned int c = first; c <= last; ++c) {
        if (StringFacility::isPrintable(c)) continue;
        // A gap opens a new range, and the next line then moves the end of the newest one. Code
        // points 0 to 9 grow {0, 0} into {0, 9}; 0xA is printable and skipped, so 0xB finds an end
        // of 9 instead of 0xA and opens {0xB, 0xB}.
        if (ranges.empty() || ranges.back().second != c - 1) ranges.push_back({c, c});
        ranges.back().second = c;
    }
    return ranges;
}

// Both ends belong to a range, hence the 1 added: {0x0, 0x9} and {0xB, 0x1F} count 10 + 21 = 31.
unsigned int countOf(const std::vector<std::pair<unsigned int, unsigned int>>& ranges) {
    unsigned int count = 0;
    for (const auto& r : ranges) count += r.second - r.first + 1;
    return count;
}

std::string utf8(std::vector<unsigned int> codePoints) { return StringFacility::transformFromUnicodeToUtf8(codePoints); }

// The washing as it is defined: decode, keep the printable code points, encode.
std::string washOneByOne(const std::string& text) {
    // The count of bad bytes is not needed, because the decoder has already left those bytes out
    // of its result.
    unsigned int invalid = 0;
    std::vector<unsigned int> kept;
    for (unsigned int c : StringFacility::transformFromUtf8ToUnicode(text.data(), static_cast<unsigned int>(text.size()),
                                                                     invalid))
        if (StringFacility::isPrintable(c)) kept.push_back(c);
    return StringFacility::transformFromUnicodeToUtf8(kept);
}

} // namespace

TEST(StringFacilityTest, PrintableTableFollowsUnicode15) {
    // The number of code points and the number of ranges together notice a change anywhere in the
    // table, also one that keeps only one of them equal. Moving to another Unicode version changes
    // these figures and the range ends below. Since 0x10000 is printable, no range crosses the end
    // of the first plane, and 715 - 348 = 367 ranges lie above it.
    const auto all = nonPrintableRanges(0, 0x10FFFF);
    EXPECT_EQ(countOf(all), 964998u);
    EXPECT_EQ(all.size(), 715u);
    const auto bmp = nonPrintableRanges(0, 0xFFFF);
    EXPECT_EQ(countOf(bmp), 10008u);
    EXPECT_EQ(bmp.size(), 348u);
    // Stops the test here if the list is too short, because the lines below index its first five
    // and its last two entries.
    ASSERT_GE(bmp.size(), 5u);
    // The gaps between these ranges are the printable part: 0x0A alone among the control
    // characters, so neither tab nor carriage return, then 0x20 to 0x7E, 0xA0 to 0xAC and 0xAE to
    // 0x377.
    const std::pair<unsigned int, unsigned int> first[] = {
        {0x0000, 0x0009}, {0x000B, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0378, 0x0379}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bmp[i], first[i]) << i;
    EXPECT_EQ(bmp[bmp.size() - 2], std::make_pair(0xFFEFu, 0xFFFBu));
    EXPECT_EQ(bmp.back(), std::make_pair(0xFFFEu, 0xFFFFu));
    // Beyond the last ideographs: unassigned up to the tags, then the variation selectors, then
    // unassigned and the private-use planes to the end.
    ASSERT_GE(all.size(), 4u);
    const std::pair<unsigned int, unsigned int> last[] = {
        {0x3134B, 0x3134F}, {0x323B0, 0xE001F}, {0xE0080, 0xE00FF}, {0xE01F0, 0x10FFFF}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(all[all.size() - 4 + i], last[i]) << i;

    struct Case { unsigned int codePoint; bool printable; };
    const Case cases[] = {
        {0x000A, true},     {0x0009, false},    {0x000D, false},    {0x0020, true},     {0x0041, true},
        {0x00A0, true},     {0x2028, true},     {0x2029, true},     {0xFFFC, true},     {0xFFFD, true},
        {0x4E2D, true},     {0x9FCC, true},     {0xF900, true},     {0xFE0F, true},     {0x20E3, true},
        {0x200D, true},     // joins emoji
        {0x061C, false},    {0x180E, false},    // format characters today (U+180E was a space in 6.2)
        {0x08A1, true},     {0x20BB, true},     {0x9FCD, true},     {0x9FFF, true},     // assigned after 6.2
        {0xFEFF, false},    {0x200B, false},    {0x200C, false},    {0x200E, false},    {0x2060, false},
        {0xD800, false},    {0xDFFF, false},    {0xE000, false},    {0xF8FF, false},    {0xFDD0, false},
        {0x10000, true},    {0x1F600, true},    {0x1F3FB, true},    {0x1F1E6, true},    {0x1F3F4, true},
        {0x1F92A, true},    {0x1FAE8, true},    {0x1FAF9, false},   {0x1D173, false},   {0x1FFFE, false},
        {0x20000, true},    {0x2A6DF, true},    {0x2A6E0, false},   {0x31350, true},    {0x323AF, true},
        {0xE0001, false},   {0xE0020, true},    {0xE0067, true},    {0xE007F, true},    {0xE0080, false},
        {0xE0100, true},    {0xF0000, false},   {0x10FFFD, false},  {0x10FFFF, false},  {0x110000, false},
        {0x1FFFFF, false},  {0xFFFFFFFF, false},
    };
    for (const auto& c : cases) EXPECT_EQ(StringFacility::isPrintable(c.codePoint), c.printable) << std::hex << c.codePoint;
    // Surrogates (to 0xDFFF) and private use (from 0xE000) adjoin, so one loop covers both. ASSERT
    // ends at the first miss instead of printing thousands.
    for (unsigned int c = 0xD800; c <= 0xF8FF; ++c) ASSERT_FALSE(StringFacility::isPrintable(c)) << std::hex << c;
    // The 16-bit variant must agree with the general one on all 65536 values. The counter is wider
    // than the argument on purpose: an unsigned short would wrap after 0xFFFF and loop for ever.
    for (unsigned int c = 0; c <= 0xFFFF; ++c)
        ASSERT_EQ(StringFacility::isUcs2Printable(static_cast<unsigned short>(c)), StringFacility::isPrintable(c))
            << std::hex << c;
}

// What is dropped leaves no replacement character behind, so the neighbours close up: "a\tb\r\nc"
// becomes "ab\nc". Surrogates are judged one at a time, so a pair of them is not joined into the
// emoji it stands for but disappears.
TEST(StringFacilityTest, WashUtf8) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"a\tb\r\nc", "ab\nc"},
        {bytes({0x41, 0xE4, 0xB8}), "A"},
        {bytes({0xC0, 0x80}), ""},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), bytes({0xF0, 0x9F, 0x98, 0x80})}, // U+1F600 is kept
        {bytes({0xEF, 0xBB, 0xBF}), ""},
        {"\xE4\xB8\xAD\xE6\x96\x87\xE7\x9F\xAD\xE4\xBF\xA1", "\xE4\xB8\xAD\xE6\x96\x87\xE7\x9F\xAD\xE4\xBF\xA1"},
        {std::string("x\0y", 3), "xy"},
        {bytes({0xED, 0xA0, 0x80, 0x42}), "B"},             // lone surrogate
        {bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), ""},  // U+1F600 as a surrogate pair (CESU-8)
        {bytes({0xEE, 0x80, 0x80, 0x42}), "B"},             // private use
        {bytes({0xF3, 0xB0, 0x80, 0x80, 0x42}), "B"},       // private use, plane 15
        {bytes({0xE1, 0xA0, 0x8E}), ""},                    // U+180E, a format character today
        {bytes({0xEF, 0xBF, 0xBD}), bytes({0xEF, 0xBF, 0xBD})}, // U+FFFD
        {bytes({0xC2, 0x85, 0x41}), "A"},                   // C1 control
        {bytes({0xF0, 0x80, 0x80, 0x80, 0x41}), "A"},       // overlong four-byte
        {bytes({0xF0, 0x9F, 0x98, 0x41}), "A"},             // four-byte cut off by a letter
        {bytes({0x41, 0xF0, 0x9F, 0x98}), "A"},             // four-byte cut off at the end
        {bytes({0xF4, 0x90, 0x80, 0x80, 0x41}), "A"},       // beyond U+10FFFF
        {bytes({0xF7, 0xBF, 0xBF, 0xBF}), ""},
        {bytes({0xF8, 0x88, 0x80, 0x80, 0x80, 0x41}), "A"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(StringFacility::washUtf8(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(StringFacilityTest, WashKeepsEmojiAndEveryAssignedCharacter) {
    // Each text passes unchanged, byte for byte.
    const std::string kept[] = {
        "call me when you land \xF0\x9F\x91\x8D",                                  // thumbs up
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                                        // with a skin tone
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", // family (ZWJ)
        utf8({0x1F469, 0x1F3FD, 0x200D, 0x1F4BB}),                                 // woman technologist
        "\xE2\x9D\xA4\xEF\xB8\x8F",                                                // heart with VS16
        utf8({0x1F3F3, 0xFE0F, 0x200D, 0x1F308}),                                  // rainbow flag
        "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3",                                        // flag CN
        utf8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}),     // flag of England
        utf8({0x0031, 0xFE0F, 0x20E3}),                                            // keycap one
        utf8({0x1FAE8, 0x1F92A}),                                                  // Unicode 15 and 10
        utf8({0x20000, 0x2A6DF, 0x2B740, 0x31350}),                                // CJK extensions B, D, H
        utf8({0x08A1, 0x20BB, 0x9FCD, 0x9FFF}),                                    // BMP, after 6.2
        utf8({0x10000, 0x1D11E, 0x1F000}),                                         // Linear B, music, mahjong
        utf8({0x0915, 0x094D, 0x0937}),                                            // Devanagari conjunct
        "\xE4\xBD\xA0\xE5\xA5\xBD\xF0\x9F\x98\x80\n\xE5\x86\x8D\xE8\xA7\x81",       // Chinese, emoji, line
    };
    // Joiner 0x200D, selector 0xFE0F and the tags 0xE0020 to 0xE007F show nothing by themselves
    // but must count as printable. Without the joiners the family would fall apart into three
    // separate people.
    for (const auto& text : kept) EXPECT_EQ(StringFacility::washUtf8(text), text) << testing::PrintToString(text);

    // These inputs are well-formed UTF-8, so the decoder accepts them whole and each loss comes
    // from the printable test.
    struct Case { std::string in, out; };
    const Case dropped[] = {
        {utf8({0x41, 0x1FAF9, 0x42}), "AB"},                 // unassigned in plane 1
        {utf8({0x41, 0x1FFFE, 0x10FFFF, 0x42}), "AB"},       // noncharacters
        {utf8({0x41, 0x2A6E0, 0x42}), "AB"},                 // unassigned after extension B
        {utf8({0x41, 0x1D173, 0x42}), "AB"},                 // musical format character
        {utf8({0xE0001, 0x41}), "A"},                        // language tag
        {utf8({0x41, 0x200B, 0x2060, 0xFEFF, 0x42}), "AB"},  // zero-width space, word joiner, BOM
        {utf8({0x1F44D, 0x09, 0x1F44D}), utf8({0x1F44D, 0x1F44D})},
    };
    for (const auto& c : dropped) EXPECT_EQ(StringFacility::washUtf8(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(StringFacilityTest, WashedTextIsCleanAndStable) {
    // Random bytes, as a carved column overwritten by other data: the washed text must decode
    // without invalid bytes, hold only printable characters and stay as it is when washed again.
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        std::string text(random() % 200, '\0');
        for (char& ch : text) {
            unsigned int r = random() % 10;
            // Weighted so that sequences, whole and broken, turn up often: three draws in ten give
            // a continuation byte (0x80 to 0xBF), two a three-byte lead (0xE0 to 0xEF), and five
            // any byte.
            ch = static_cast<char>(r < 3 ? 0x80 | (random() & 0x3F) : r < 5 ? 0xE0 | (random() & 0x0F) : random() & 0xFF);
        }
        std::string washed = StringFacility::washUtf8(text);
        unsigned int invalid = 0;
        auto decoded = StringFacility::transformFromUtf8ToUnicode(washed.data(),
                                                                  static_cast<unsigned int>(washed.size()), invalid);
        EXPECT_EQ(invalid, 0u);
        for (unsigned int c : decoded) ASSERT_TRUE(StringFacility::isPrintable(c)) << std::hex << c;
        // Holds only if the washed text uses the shortest form throughout, as the encoder writes
        // no other.
        EXPECT_EQ(StringFacility::transformFromUnicodeToUtf8(decoded), washed);
        // Removing bytes must not let the rest close up into a new character. If just the FF went
        // from E4 FF B8 AD, the remainder would read as 0x4E2D; washing again would also show
        // leftovers of that kind.
        EXPECT_EQ(StringFacility::washUtf8(washed), washed);
    }
}

TEST(StringFacilityTest, WashMatchesCharacterByCharacterFilter) {
    // Texts of every make-up, as carved columns are: clean runs longer and shorter than the
    // eight-byte ASCII steps, emoji, controls, cut-off and stray bytes. The washing must equal
    // decoding, filtering each code point and encoding again, and come out clean and stable.
    const std::string pieces[] = {
        "a", "hello world, ", "0123456789abcdefghij", "\n", "\t", "\r\n", std::string(1, '\0'), "\x7F",
        "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x91\x8D", "\xE2\x80\x8D", "\xEF\xB8\x8F", "\xEF\xBB\xBF",
        "\xED\xA0\x80", "\xE4\xB8", "\xF0\x9F", "\x80", "\xBF\xBF", "\xC0\x80", "\xFF", "\xF4\x90\x80\x80",
        "\xF3\xB0\x80\x80", "\xC2\x85", std::string(40, 'x'),
    };
    std::mt19937 random(1234);
    for (int round = 0; round < 600; ++round) {
        std::string text;
        const unsigned int count = random() % 40;
        for (unsigned int k = 0; k < count; ++k) {
            if (round % 3 == 0) {
                text.push_back(static_cast<char>(random() & 0xFF)); // plain random bytes
            } else {
                // Pieces can complete each other: "\xE4\xB8" followed by "\x80" is the valid
                // character 0x4E00 and must be kept, though each piece alone is dropped.
                text += pieces[random() % (sizeof pieces / sizeof *pieces)];
            }
        }
        const std::string washed = StringFacility::washUtf8(text);
        // Compares with the slow filter first; the checks after it look at the result on its own,
        // without leaning on that filter.
        ASSERT_EQ(washed, washOneByOne(text)) << testing::PrintToString(text);
        unsigned int invalid = 0;
        auto decoded = StringFacility::transformFromUtf8ToUnicode(washed.data(),
                                                                  static_cast<unsigned int>(washed.size()), invalid);
        EXPECT_EQ(invalid, 0u);
        for (unsigned int c : decoded) ASSERT_TRUE(StringFacility::isPrintable(c)) << std::hex << c;
        EXPECT_EQ(StringFacility::washUtf8(washed), washed);
    }
}

// The pattern has to cover the whole text: "b" does not match "abc", and "a.c" does not match
// "abcx". A search for a part needs a pattern such as ".*b.*".
TEST(StringFacilityTest, MatchWholeText) {
    struct Case { std::string text, pattern; bool ignoreCase, matches; };
    const Case cases[] = {
        {"abc", "b", false, false},
        {"abc", "abc", false, true},
        {"ABC", "a.c", true, true},
        {"ABC", "a.c", false, false},
        {"abcx", "a.c", true, false},
        {"", "", false, true},
        {"123", "\\d+", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringFacility::match(c.text, c.pattern, c.ignoreCase), c.matches) << c.text << " ~ " << c.pattern;
    // A malformed pattern is not reported as "no match": the exception of std::regex reaches the
    // caller, who must be ready for it when the pattern is not fixed.
    EXPECT_THROW(StringFacility::match("a", "(", false), std::regex_error);
}
