#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "CommaLocale.h"
#include "StringFacility.h"

using tarvo::common::StringFacility;

namespace {

std::string bytes(std::initializer_list<unsigned int> list) {
    std::string s;
    for (unsigned int b : list) s.push_back(static_cast<char>(b));
    return s;
}

} // namespace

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
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(static_cast<unsigned char>(mapped[b]), b >= 'a' && b <= 'z' ? b - 32 : b) << b;
}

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
        std::vector<std::string> parts = {"stale"};
        StringFacility::split(c.text, parts, c.separators);
        EXPECT_EQ(parts, c.parts) << c.text;
    }
}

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
    many.push_back(0x41);
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "\xE4\xB8\xAD";
    expected += "A";
    EXPECT_EQ(StringFacility::transformFromUnicodeToUtf8(many), expected);
}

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
        unsigned int invalid = 99;
        auto decoded = StringFacility::transformFromUtf8ToUnicode(c.utf8.data(),
                                                                  static_cast<unsigned int>(c.utf8.size()), invalid);
        EXPECT_EQ(decoded, c.codePoints) << testing::PrintToString(c.utf8);
        EXPECT_EQ(invalid, c.invalid) << testing::PrintToString(c.utf8);
    }
    // Only `length` bytes are read: the sequence is cut off even though the buffer continues.
    const unsigned char buffer[] = {0xE4, 0xB8, 0xAD};
    unsigned int invalid = 0;
    EXPECT_TRUE(StringFacility::transformFromUtf8ToUnicode(buffer, 2, invalid).empty());
    EXPECT_EQ(invalid, 2u);
}

TEST(StringFacilityTest, PrintableTableFollowsUnicode62) {
    unsigned int nonPrintable = 0, ranges = 0;
    std::vector<std::pair<unsigned int, unsigned int>> list;
    for (unsigned int c = 0; c < 0x10000; ++c) {
        if (StringFacility::isUcs2Printable(static_cast<unsigned short>(c))) continue;
        ++nonPrintable;
        if (c == 0 || StringFacility::isUcs2Printable(static_cast<unsigned short>(c - 1))) {
            ++ranges;
            list.push_back({c, c});
        }
        list.back().second = c;
    }
    EXPECT_EQ(nonPrintable, 10909u);
    EXPECT_EQ(ranges, 373u);
    ASSERT_GE(list.size(), 5u);
    const std::pair<unsigned int, unsigned int> first[] = {
        {0x0000, 0x0009}, {0x000B, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0378, 0x0379}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list[i], first[i]) << i;
    EXPECT_EQ(list[list.size() - 2], std::make_pair(0xFFEFu, 0xFFFBu));
    EXPECT_EQ(list.back(), std::make_pair(0xFFFEu, 0xFFFFu));

    struct Case { unsigned int unit; bool printable; };
    const Case cases[] = {
        {0x000A, true},  {0x0009, false}, {0x000D, false}, {0x0020, true},  {0x0041, true},
        {0x00A0, true},  {0x180E, true},  {0x2028, true},  {0x2029, true},  {0xFFFC, true},
        {0xFFFD, true},  {0x4E2D, true},  {0x9FCC, true},  {0x061C, false}, {0x08A1, false},
        {0x20BB, false}, {0x9FCD, false}, {0xFEFF, false}, {0x200B, false}, {0x200E, false},
        {0xD800, false}, {0xDFFF, false}, {0xE000, false}, {0xF8FF, false}, {0xF900, true},
        {0xFDD0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringFacility::isUcs2Printable(static_cast<unsigned short>(c.unit)), c.printable) << std::hex
                                                                                                   << c.unit;
    for (unsigned int c = 0xD800; c <= 0xF8FF; ++c)
        ASSERT_FALSE(StringFacility::isUcs2Printable(static_cast<unsigned short>(c))) << std::hex << c;
}

TEST(StringFacilityTest, WashUtf8) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"a\tb\r\nc", "ab\nc"},
        {bytes({0x41, 0xE4, 0xB8}), "A"},
        {bytes({0xC0, 0x80}), ""},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), ""},
        {bytes({0xEF, 0xBB, 0xBF}), ""},
        {"\xE4\xB8\xAD\xE6\x96\x87\xE7\x9F\xAD\xE4\xBF\xA1", "\xE4\xB8\xAD\xE6\x96\x87\xE7\x9F\xAD\xE4\xBF\xA1"},
        {std::string("x\0y", 3), "xy"},
        {bytes({0xED, 0xA0, 0x80, 0x42}), "B"},             // lone surrogate
        {bytes({0xEE, 0x80, 0x80, 0x42}), "B"},             // private use
        {bytes({0xE1, 0xA0, 0x8E}), bytes({0xE1, 0xA0, 0x8E})}, // U+180E
        {bytes({0xEF, 0xBF, 0xBD}), bytes({0xEF, 0xBF, 0xBD})}, // U+FFFD
        {bytes({0xC2, 0x85, 0x41}), "A"},                   // C1 control
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(StringFacility::washUtf8(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(StringFacilityTest, WashedTextIsCleanAndStable) {
    // Random bytes, as a carved column overwritten by other data: the washed text must decode
    // without invalid bytes, hold only printable BMP characters and stay as it is when washed again.
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        std::string text(random() % 200, '\0');
        for (char& ch : text) {
            unsigned int r = random() % 10;
            ch = static_cast<char>(r < 3 ? 0x80 | (random() & 0x3F) : r < 5 ? 0xE0 | (random() & 0x0F) : random() & 0xFF);
        }
        std::string washed = StringFacility::washUtf8(text);
        unsigned int invalid = 0;
        auto decoded = StringFacility::transformFromUtf8ToUnicode(washed.data(),
                                                                  static_cast<unsigned int>(washed.size()), invalid);
        EXPECT_EQ(invalid, 0u);
        for (unsigned int c : decoded) {
            ASSERT_LE(c, 0xFFFFu);
            ASSERT_TRUE(StringFacility::isUcs2Printable(static_cast<unsigned short>(c))) << std::hex << c;
        }
        EXPECT_EQ(StringFacility::transformFromUnicodeToUtf8(decoded), washed);
        EXPECT_EQ(StringFacility::washUtf8(washed), washed);
    }
}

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
    EXPECT_THROW(StringFacility::match("a", "(", false), std::regex_error);
}
