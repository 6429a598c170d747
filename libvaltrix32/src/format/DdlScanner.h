#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {
namespace schema {

// Reads the text of a CREATE TABLE statement token by token, the way SQLite's tokenizer cuts
// it: bare words (ASCII letters, digits, "_", "$" and every byte from 0x80 on, not starting
// with a digit or "$"), identifiers in double quotes, backquotes or square brackets, string
// literals in single quotes (a doubled quote stands for one inside all but brackets), numbers,
// blob literals (x'..') and single punctuation characters. Blanks are space, tab, line feed,
// vertical tab, form feed and carriage return.
//
// Every reader works in place, in time proportional to what it reads, and never recurses, so a
// definition of any length or nesting is safe. A reader that does not match moves nothing.
class DdlScanner {
public:
    enum Kind { END, WORD, QUOTED, STRING, NUMBER, BLOB, PUNCT, BAD };

    struct Token {
        Kind kind = END;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    // The text must outlive the scanner.
    explicit DdlScanner(const std::string& text);

    // The unread text from the next token on.
    std::string rest() const;
    // Nothing but blanks left.
    bool atEnd() const { return peek().kind == END; }

    Token peek() const;
    // The token after `token`.
    Token after(const Token& token) const;
    // Moves past `token` (a token peek() gave) and the blanks after it.
    void take(const Token& token);
    // The token's text as written.
    std::string textOf(const Token& token) const;
    // The text of a word, or the inside of a quoted identifier or string with doubled quotes
    // made single.
    std::string valueOf(const Token& token) const;
    // Whether the token is the bare word `word` (ASCII letters compared without case).
    bool isWord(const Token& token, const char* word) const;

    // Reads the bare word `word` when it comes next.
    bool keyword(const char* word);
    // Whether the bare word `word` comes next, without reading it.
    bool nextIs(const char* word) const { return isWord(peek(), word); }
    // Reads the punctuation character `c` when it comes next.
    bool punct(char c);
    // Reads a name: a bare word, a quoted identifier or a string literal (SQLite takes all
    // three as names), without its quotes.
    bool name(std::string& value);
    // Reads a parenthesised group up to its matching ")", with strings and quoted names inside
    // read as such; `inside` receives the text between the parentheses as written. False, with
    // nothing read, when no "(" comes next or it is never closed.
    bool group(std::string& inside);
    // Reads what may follow "ON" in a column or table definition: CONFLICT and its resolution,
    // or DELETE, UPDATE or INSERT and the action (SET NULL, SET DEFAULT, NO ACTION, CASCADE,
    // RESTRICT). Call it after reading "ON".
    void onClause();
    // Reads the clauses that may follow "REFERENCES table (columns)": ON DELETE / ON UPDATE
    // actions, MATCH and its name, [NOT] DEFERRABLE [INITIALLY DEFERRED | IMMEDIATE].
    void foreignKeyClauses();
    // Splits the text of a group at its top-level commas (commas inside nested parentheses,
    // strings or quoted names do not count); each piece is trimmed of blanks.
    static std::vector<std::string> splitTopLevel(const std::string& text);

    // The statement as one line: comments ("--" to the end of the line, "/* ... */") outside
    // strings and quoted names become a blank each, then every line feed, carriage return and
    // vertical bar becomes a blank.
    static std::string oneLine(const std::string& statement);

    static bool isBlank(char c);

private:
    std::size_t skipBlanks(std::size_t from) const;
    Token scan(std::size_t from) const;

    const std::string& text;
    std::size_t position;
};

} // namespace schema
} // namespace sqlite
} // namespace tarvo
