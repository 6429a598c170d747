// The definition readers accept exactly what the whole-text patterns accept: checked against
// std::regex on many short random texts (short, so std::regex's recursion stays shallow).
#include "DdlScanner.h"

#include <gtest/gtest.h>

#include <random>
// g++ 12 reports a false -Wmaybe-uninitialized inside <regex> (std::function in the
// automaton's states) under the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

using tarvo::sqlite::schema::DdlScanner;

namespace {

const std::regex::flag_type ECMA = std::regex::ECMAScript;
const std::regex::flag_type ICASE = std::regex::ECMAScript | std::regex::icase;

// Texts built from the characters that matter to the patterns, with keywords mixed in.
class Texts {
public:
    explicit Texts(unsigned seed) : random(seed) {}

    std::string next() {
        static const char* const pieces[] = {
            " ", "  ", "\t", "\n", "\r", "\v", "\f", "a", "Z", "0", "7", "_", "(", ")", ",", "-", "+", "|", ".",
            ";", "'", "\"", "x", "\xC3\xA9", "\x80", "create", "CREATE", "Table", "table", "int", "NULL", "1.5",
            "[", "`", "*"};
        std::string text;
        size_t count = random() % 12;
        for (size_t i = 0; i < count; ++i) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        return text;
    }

private:
    std::mt19937 random;
};

TEST(DdlScanner, TokenMatchesItsPattern) {
    std::regex pattern("^\\s*([\\w\\d]+)\\s*(.*)", ICASE);
    Texts texts(1);
    for (int i = 0; i < 20000; ++i) {
        std::string text = texts.next();
        std::smatch match;
        bool expected = std::regex_match(text, match, pattern);
        DdlScanner scanner(text);
        std::string word;
        ASSERT_EQ(scanner.token(word), expected) << "[" << text << "]";
        if (expected) {
            EXPECT_EQ(word, match[1].str()) << "[" << text << "]";
            EXPECT_EQ(scanner.rest(), match[2].str()) << "[" << text << "]";
        } else {
            EXPECT_EQ(scanner.rest(), text);
        }
    }
}

TEST(DdlScanner, ParametersMatchTheirPattern) {
    std::regex pattern("^\\s*\\(\\s*([\\s\\d\\w,]+)\\s*\\)\\s*(.*)", ICASE);
    Texts texts(2);
    for (int i = 0; i < 20000; ++i) {
        std::string text = texts.next();
        if (i % 2) text = "(" + text;  // more texts that get past the first test
        std::smatch match;
        bool expected = std::regex_match(text, match, pattern);
        DdlScanner scanner(text);
        std::string group;
        ASSERT_EQ(scanner.parameters(group), expected) << "[" << text << "]";
        if (expected) {
            EXPECT_EQ(group, match[1].str()) << "[" << text << "]";
            EXPECT_EQ(scanner.rest(), match[2].str()) << "[" << text << "]";
        }
    }
}

TEST(DdlScanner, BlankCommaNumberMatchTheirPatterns) {
    std::regex blank("^\\s*$", ECMA);
    std::regex comma("^\\s*,\\s*(.*)", ICASE);
    std::regex number("^\\s*([-|\\+]?[\\.\\d]+)\\s*(.*)", ECMA);
    Texts texts(3);
    for (int i = 0; i < 20000; ++i) {
        std::string text = texts.next();
        EXPECT_EQ(DdlScanner(text).blank(), std::regex_match(text, blank)) << "[" << text << "]";

        std::smatch match;
        bool expected = std::regex_match(text, match, comma);
        DdlScanner afterComma(text);
        ASSERT_EQ(afterComma.comma(), expected) << "[" << text << "]";
        if (expected) {
            EXPECT_EQ(afterComma.rest(), match[1].str()) << "[" << text << "]";
        }

        expected = std::regex_match(text, match, number);
        DdlScanner afterNumber(text);
        std::string value;
        ASSERT_EQ(afterNumber.number(value), expected) << "[" << text << "]";
        if (expected) {
            EXPECT_EQ(value, match[1].str()) << "[" << text << "]";
            EXPECT_EQ(afterNumber.rest(), match[2].str()) << "[" << text << "]";
        }
    }
}

TEST(DdlScanner, TableHeadMatchesItsPattern) {
    std::regex pattern("^\\s*CREATE\\s+TABLE\\s+(\\w+)\\s*\\((.*)\\);*\\s*", ICASE);
    Texts texts(4);
    std::mt19937 random(5);
    static const char* const heads[] = {"CREATE TABLE t", "create table T1 ", " Create\tTABLE  x_y", "CREATE TABLEt",
                                        "CREATE  TABLE a", "CREATE TABLE \"q\""};
    for (int i = 0; i < 20000; ++i) {
        std::string text = texts.next();
        if (i % 3) text = std::string(heads[random() % 6]) + texts.next() + "(" + texts.next() + ")" + texts.next();
        std::smatch match;
        bool expected = std::regex_match(text, match, pattern);
        std::string name, body;
        ASSERT_EQ(DdlScanner::tableHead(text, name, body), expected) << "[" << text << "]";
        if (expected) {
            EXPECT_EQ(name, match[1].str()) << "[" << text << "]";
            EXPECT_EQ(body, match[2].str()) << "[" << text << "]";
        }
    }
}

TEST(DdlScanner, TrimKeepsTrackOfLineBreaks) {
    std::string text = "abc\n \n";
    DdlScanner scanner(text);
    std::string word;
    EXPECT_TRUE(scanner.token(word));  // the breaks follow the word: \s* takes them
    EXPECT_EQ(word, "abc");
    EXPECT_TRUE(scanner.atEnd());

    std::string quoted = " 'a\nb' x \r\n";
    DdlScanner other(quoted);
    other.trim(" \t\r\n");
    EXPECT_EQ(other.rest(), "'a\nb' x");
    std::string value;
    EXPECT_TRUE(other.quoted('\'', value));
    EXPECT_EQ(value, "'a\nb'");
    EXPECT_TRUE(other.token(word));  // the break left is behind the front now
    EXPECT_EQ(word, "x");
}

} // namespace
