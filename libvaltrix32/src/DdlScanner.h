#pragma once

#include <cstddef>
#include <string>

namespace tarvo {
namespace sqlite {
namespace schema {

// Reads a CREATE TABLE text piece by piece from the front. Each reader accepts exactly what
// the whole-text ECMAScript pattern named above it accepts (classes as in the "C" locale:
// \s is space, tab, line feed, vertical tab, form feed, carriage return; \w is an ASCII
// letter, digit or underscore; "." is anything but a line feed or carriage return), and on a
// match moves the front to where the pattern's last "(.*)" group begins. The readers work in
// place, in time proportional to what they consume, and never recurse, so definitions of any
// length are safe; on no match nothing moves.
class DdlScanner {
public:
    explicit DdlScanner(const std::string& text);

    // The unread text.
    std::string rest() const { return text.substr(position, end - position); }
    bool atEnd() const { return position >= end; }

    // ^\s*([\w\d]+)\s*(.*)
    bool token(std::string& word);
    // ^\s*\(\s*([\s\d\w,]+)\s*\)\s*(.*) ; `group` receives the first group.
    bool parameters(std::string& group);
    // ^\s*$
    bool blank() const;
    // ^\s*,\s*(.*)
    bool comma();
    // ^\s*([-|\+]?[\.\d]+)\s*(.*) ; `number` receives the first group.
    bool number(std::string& number);
    // Removes the characters of `characters` from both ends of the unread text.
    void trim(const std::string& characters);
    // The first unread character, or 0 at the end.
    char peek() const { return atEnd() ? '\0' : text[position]; }
    // Whether the unread text starts with `prefix`, ASCII letters compared without case.
    bool startsWithNoCase(const std::string& prefix) const;
    // Reads through the next occurrence of the character `quote` after the first unread
    // character; `quoted` receives both ends. False (and nothing read) when there is none.
    bool quoted(char quote, std::string& value);
    void skip(std::size_t count);

    // ^\s*CREATE\s+TABLE\s+(\w+)\s*\((.*)\);*\s* (case-insensitive) on a whole text: `name`
    // and `body` receive the two groups.
    static bool tableHead(const std::string& text, std::string& name, std::string& body);

    static bool isSpace(char c);
    static bool isWord(char c);

private:
    // Whether [from, end) holds no line feed and no carriage return ("(.*)" can take it).
    bool lineFrom(std::size_t from) const;
    std::size_t skipSpace(std::size_t from) const;

    const std::string& text;
    std::size_t position;
    std::size_t end;
    // Position of the last line break before `end`, or npos when none lies at or after
    // `position` (those before it can never matter again).
    std::size_t lastBreak;
};

} // namespace schema
} // namespace sqlite
} // namespace tarvo
