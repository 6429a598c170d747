// The tokenizer under the table-definition parser: tokens cut as SQLite cuts them, names read
// in every quoting, groups and lists that respect strings and nesting, comments removed, and
// texts of any length or depth read without recursion.
#include "format/DdlScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tarvo::sqlite::schema::DdlScanner;

namespace {

// One input and what is expected of its first token alone. Whatever follows that token shows up in
// rest.
struct TokenCase {
    const char* text;
    DdlScanner::Kind kind;
    const char* token;  // its text as written
    // For QUOTED and STRING tokens the outer quotes are gone and a doubled quote counts once, so
    // 'it''s' gives it's. The other kinds in the table give their text unchanged, blobs and BAD
    // tokens included.
    const char* value;  // valueOf
    // Begins at the next token, not at the blank before it: "  word rest" leaves "rest".
    const char* rest;   // after taking it
};

TEST(DdlScanner, CutsTokensAsSqliteDoes) {
    // The rows fix where a token ends. Brackets know no doubling, so [a ]] b] stops at its first
    // closing bracket. A $ may continue a word but not begin one. A letter run directly after a
    // number spoils the whole run (1st is one BAD token), and an unclosed quote takes the text to
    // its end.
    const TokenCase cases[] = {
        {"  word rest", DdlScanner::WORD, "word", "word", "rest"},
        {"_a1$b(", DdlScanner::WORD, "_a1$b", "_a1$b", "("},
        {"名字 TEXT", DdlScanner::WORD, "名字", "名字", "TEXT"},
        {"\"a \"\"b\"\"\" x", DdlScanner::QUOTED, "\"a \"\"b\"\"\"", "a \"b\"", "x"},
        {"`a``b`", DdlScanner::QUOTED, "`a``b`", "a`b", ""},
        {"[a ]] b]", DdlScanner::QUOTED, "[a ]", "a ", "] b]"},
        {"'it''s' ,", DdlScanner::STRING, "'it''s'", "it's", ","},
        {"x'00ff')", DdlScanner::BLOB, "x'00ff'", "x'00ff'", ")"},
        {"X'' y", DdlScanner::BLOB, "X''", "X''", "y"},
        {"xy'z'", DdlScanner::WORD, "xy", "xy", "'z'"},
        {"12.5e-3,", DdlScanner::NUMBER, "12.5e-3", "12.5e-3", ","},
        {".5 x", DdlScanner::NUMBER, ".5", ".5", "x"},
        {"0x1Fz", DdlScanner::BAD, "0x1Fz", "0x1Fz", ""},
        {"1e", DdlScanner::BAD, "1e", "1e", ""},
        {"1st", DdlScanner::BAD, "1st", "1st", ""},
        {"'open", DdlScanner::BAD, "'open", "'open", ""},
        {"\"open", DdlScanner::BAD, "\"open", "\"open", ""},
        {"[open", DdlScanner::BAD, "[open", "[open", ""},
        {"$x", DdlScanner::PUNCT, "$", "$", "x"},
        {"\t\r\n\v\f", DdlScanner::END, "", "", ""},
        {"", DdlScanner::END, "", "", ""},
    };
    for (const TokenCase& c : cases) {
        const std::string text = c.text;
        DdlScanner scanner(text);
        const DdlScanner::Token token = scanner.peek();
        EXPECT_EQ(token.kind, c.kind) << c.text;
        EXPECT_EQ(scanner.textOf(token), c.token) << c.text;
        EXPECT_EQ(scanner.valueOf(token), c.value) << c.text;
        // The END rows come through here too, so taking the end token must be harmless and leave
        // an empty rest.
        scanner.take(token);
        EXPECT_EQ(scanner.rest(), c.rest) << c.text;
    }
}

TEST(DdlScanner, KeywordsNamesAndPunctuation) {
    const std::string text = "create Table IF not exists [main].\"t\" (";
    DdlScanner scanner(text);
    // A keyword has to match the whole word, and a failed attempt must leave the position alone,
    // or the next line would no longer find CREATE.
    EXPECT_FALSE(scanner.keyword("CREATED"));
    // nextIs looks without taking, which is why keyword can still take the same word afterwards.
    EXPECT_TRUE(scanner.nextIs("CREATE"));
    EXPECT_TRUE(scanner.keyword("CREATE"));
    EXPECT_TRUE(scanner.keyword("TABLE"));
    EXPECT_FALSE(scanner.keyword("TEMP"));
    EXPECT_TRUE(scanner.keyword("if") && scanner.keyword("NOT") && scanner.keyword("EXISTS"));
    std::string name;
    EXPECT_TRUE(scanner.name(name));
    EXPECT_EQ(name, "main");
    EXPECT_FALSE(scanner.punct('('));
    EXPECT_TRUE(scanner.punct('.'));
    EXPECT_TRUE(scanner.name(name));
    EXPECT_EQ(name, "t");
    EXPECT_FALSE(scanner.name(name));  // "(" is no name, and nothing moved
    EXPECT_EQ(name, "t");
    EXPECT_TRUE(scanner.punct('('));
    EXPECT_TRUE(scanner.atEnd());
    // A quoted keyword is a name, not the keyword.
    const std::string quoted = "\"CREATE\"";
    EXPECT_FALSE(DdlScanner(quoted).nextIs("CREATE"));
}

TEST(DdlScanner, GroupsRespectNestingStringsAndQuotes) {
    struct Case {
        const char* text;
        bool found;
        const char* inside;
        const char* rest;
    };
    // Closing brackets inside any of the four quotings do not count: the third row holds four of
    // them before the one that ends the group. In "(a ')" the open string swallows the bracket, so
    // no group is found and the text stays where it was.
    const Case cases[] = {
        {"(a, b) x", true, "a, b", "x"},
        {"( (1 + (2)) * 3 ),", true, " (1 + (2)) * 3 ", ","},
        {"(')' || \")\" || [)] || `)`) y", true, "')' || \")\" || [)] || `)`", "y"},
        {"()", true, "", ""},
        {"(a", false, "", "(a"},
        {"(a ')", false, "", "(a ')"},
        {"a (b)", false, "", "a (b)"},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        DdlScanner scanner(text);
        std::string inside;
        // The string starts empty for each row, so the failing rows also show that nothing is
        // written to it on failure.
        EXPECT_EQ(scanner.group(inside), c.found) << c.text;
        EXPECT_EQ(inside, c.inside) << c.text;
        EXPECT_EQ(scanner.rest(), c.rest) << c.text;
    }
    // Pieces are trimmed, and commas within brackets or quotes do not split.
    EXPECT_EQ(DdlScanner::splitTopLevel(" a , f(b, c) ,'x,y' ,\"p,q\" DESC"),
              (std::vector<std::string>{"a", "f(b, c)", "'x,y'", "\"p,q\" DESC"}));
    // The number of pieces is the number of top-level commas plus one, so an empty text gives one
    // empty piece, not none.
    EXPECT_EQ(DdlScanner::splitTopLevel(""), (std::vector<std::string>{""}));
}

TEST(DdlScanner, ClausesAfterOnAndReferences) {
    struct Case {
        const char* text;
        bool foreignKey;  // foreignKeyClauses, else "ON" then onClause
        const char* rest;
    };
    // A word can belong to the clause or to what follows it. In "SET DEFAULT DEFAULT 1" the first
    // DEFAULT ends the action and the second starts a column constraint. NOT belongs here only
    // before DEFERRABLE, so "NOT NULL" must be handed back whole.
    const Case cases[] = {
        {"ON CONFLICT REPLACE NOT NULL", false, "NOT NULL"},
        {"ON DELETE SET DEFAULT DEFAULT 1", false, "DEFAULT 1"},
        {"ON UPDATE NO ACTION x", false, "x"},
        {"ON DELETE CASCADE, b", false, ", b"},
        {"ON DELETE SET NULL ON UPDATE RESTRICT MATCH SIMPLE DEFERRABLE INITIALLY DEFERRED NOT NULL", true,
         "NOT NULL"},
        {"NOT DEFERRABLE INITIALLY IMMEDIATE UNIQUE", true, "UNIQUE"},
        {"NOT NULL", true, "NOT NULL"},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        DdlScanner scanner(text);
        if (c.foreignKey) {
            scanner.foreignKeyClauses();
        } else {
            // onClause expects ON to be taken already, whereas foreignKeyClauses reads the ON
            // itself.
            ASSERT_TRUE(scanner.keyword("ON"));
            scanner.onClause();
        }
        EXPECT_EQ(scanner.rest(), c.rest) << c.text;
    }
}

TEST(DdlScanner, OneLineRemovesCommentsOutsideQuotes) {
    // A comment becomes one blank, and so does each line break character and each |, even inside a
    // string. In the first row the blank before the comment, the comment and the newline add up to
    // three blanks.
    const std::pair<const char*, const char*> cases[] = {
        {"a INT, -- the key\nb TEXT", "a INT,   b TEXT"},
        {"a /* x */INT", "a  INT"},
        {"a /* never closed", "a  "},
        {"a -- to the end", "a  "},
        {"'--not' \"/*x*/\" [--] `--`", "'--not' \"/*x*/\" [--] `--`"},
        {"'it''s -- in' -- out", "'it''s -- in'  "},
        {"a\r\nb|c", "a  b c"},
        {"'a|b\nc'", "'a b c'"},
    };
    for (const auto& c : cases) EXPECT_EQ(DdlScanner::oneLine(c.first), c.second) << c.first;
}

// Definitions are outside input: deep nesting, long strings and long runs of anything are read
// in one pass without recursion.
TEST(DdlScanner, LongAndDeepTextsAreSafe) {
    const std::size_t n = 1 << 20;
    const std::string deep = std::string(n, '(') + std::string(n, ')') + " x";
    DdlScanner nested(deep);
    std::string inside;
    ASSERT_TRUE(nested.group(inside));
    // Of n opening and n closing brackets just the outer pair is removed.
    EXPECT_EQ(inside.size(), 2 * n - 2);
    EXPECT_EQ(nested.rest(), "x");

    const std::string open = std::string(n, '(');
    std::string ignored;
    EXPECT_FALSE(DdlScanner(open).group(ignored));

    const std::string string = "'" + std::string(n, 'a') + "''" + std::string(n, 'b') + "'";
    DdlScanner literal(string);
    // Both runs of n letters plus one quote for the doubled pair; the outer quotes do not count.
    EXPECT_EQ(literal.valueOf(literal.peek()).size(), 2 * n + 1);

    EXPECT_EQ(DdlScanner::splitTopLevel(std::string(n, ',')).size(), n + 1);
    // The first two dashes open a comment that runs to the end, and the whole of it becomes a
    // single blank.
    EXPECT_EQ(DdlScanner::oneLine(std::string(n, '-')).size(), 1u);
}

} // namespace
