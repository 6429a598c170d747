#include "format/DdlScanner.h"

namespace tarvo {
namespace sqlite {
namespace schema {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A character that may start a bare word.
bool startsWord(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// A character that may continue a bare word.
bool continuesWord(char c) { return startsWord(c) || isDigit(c) || c == '$'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The end of a quoted text that opens at `open` and closes with `close`; a doubled closing
// character stands for one unless `doubling` is false. npos when it never closes.
std::size_t quotedEnd(const std::string& text, std::size_t open, char close, bool doubling) {
    std::size_t at = open + 1;
    for (;;) {
        at = text.find(close, at);
        if (at == std::string::npos) return std::string::npos;
        if (doubling && at + 1 < text.size() && text[at + 1] == close) {
            at += 2;
            continue;
        }
        return at + 1;
    }
}

} // namespace

DdlScanner::DdlScanner(const std::string& text) : text(text), position(0) {}

bool DdlScanner::isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t DdlScanner::skipBlanks(std::size_t from) const {
    while (from < text.size() && isBlank(text[from])) ++from;
    return from;
}

DdlScanner::Token DdlScanner::scan(std::size_t from) const {
    Token token;
    token.begin = from;
    token.end = from;
    if (from >= text.size()) return token;
    const char c = text[from];
    std::size_t end = std::string::npos;
    if ((c == 'x' || c == 'X') && from + 1 < text.size() && text[from + 1] == '\'') {
        end = quotedEnd(text, from + 1, '\'', false);
        token.kind = BLOB;
    } else if (startsWord(c)) {
        end = from + 1;
        while (end < text.size() && continuesWord(text[end])) ++end;
        token.kind = WORD;
    } else if (c == '"' || c == '`') {
        end = quotedEnd(text, from, c, true);
        token.kind = QUOTED;
    } else if (c == '[') {
        end = quotedEnd(text, from, ']', false);
        token.kind = QUOTED;
    } else if (c == '\'') {
        end = quotedEnd(text, from, '\'', true);
        token.kind = STRING;
    } else if (isDigit(c) || (c == '.' && from + 1 < text.size() && isDigit(text[from + 1]))) {
        end = from;
        if (c == '0' && from + 2 < text.size() && (text[from + 1] == 'x' || text[from + 1] == 'X') &&
            isHexDigit(text[from + 2])) {
            end = from + 2;
            while (end < text.size() && isHexDigit(text[end])) ++end;
        } else {
            while (end < text.size() && isDigit(text[end])) ++end;
            if (end < text.size() && text[end] == '.') {
                ++end;
                while (end < text.size() && isDigit(text[end])) ++end;
            }
            if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
                std::size_t exponent = end + 1;
                if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
                if (exponent < text.size() && isDigit(text[exponent])) {
                    end = exponent;
                    while (end < text.size() && isDigit(text[end])) ++end;
                }
            }
        }
        token.kind = NUMBER;
        // SQLite refuses a number run into a word ("1st").
        if (end < text.size() && continuesWord(text[end])) {
            while (end < text.size() && continuesWord(text[end])) ++end;
            token.kind = BAD;
        }
    } else {
        end = from + 1;
        token.kind = PUNCT;
    }
    if (end == std::string::npos) {
        // An open quote that never closes.
        token.kind = BAD;
        end = text.size();
    }
    token.end = end;
    return token;
}

std::string DdlScanner::rest() const { return text.substr(skipBlanks(position)); }

DdlScanner::Token DdlScanner::peek() const { return scan(skipBlanks(position)); }

DdlScanner::Token DdlScanner::after(const Token& token) const { return scan(skipBlanks(token.end)); }

void DdlScanner::take(const Token& token) { position = skipBlanks(token.end); }

std::string DdlScanner::textOf(const Token& token) const { return text.substr(token.begin, token.end - token.begin); }

std::string DdlScanner::valueOf(const Token& token) const {
    if (token.kind != QUOTED && token.kind != STRING) return textOf(token);
    const char open = text[token.begin];
    const char close = open == '[' ? ']' : open;
    std::string value;
    for (std::size_t at = token.begin + 1; at + 1 < token.end; ++at) {
        value += text[at];
        if (text[at] == close && open != '[') ++at;  // the second half of a doubled quote
    }
    return value;
}

bool DdlScanner::isWord(const Token& token, const char* word) const {
    if (token.kind != WORD) return false;
    std::size_t length = 0;
    while (word[length]) ++length;
    if (token.end - token.begin != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (upper(text[token.begin + i]) != upper(word[i])) return false;
    return true;
}

bool DdlScanner::keyword(const char* word) {
    const Token token = peek();
    if (!isWord(token, word)) return false;
    take(token);
    return true;
}

bool DdlScanner::punct(char c) {
    const Token token = peek();
    if (token.kind != PUNCT || text[token.begin] != c) return false;
    take(token);
    return true;
}

bool DdlScanner::name(std::string& value) {
    const Token token = peek();
    if (token.kind != WORD && token.kind != QUOTED && token.kind != STRING) return false;
    value = valueOf(token);
    take(token);
    return true;
}

bool DdlScanner::group(std::string& inside) {
    const Token open = peek();
    if (open.kind != PUNCT || text[open.begin] != '(') return false;
    unsigned long depth = 1;
    Token token = scan(skipBlanks(open.end));
    for (;;) {
        if (token.kind == END || token.kind == BAD) return false;
        if (token.kind == PUNCT && text[token.begin] == '(') ++depth;
        if (token.kind == PUNCT && text[token.begin] == ')' && --depth == 0) break;
        token = scan(skipBlanks(token.end));
    }
    inside = text.substr(open.end, token.begin - open.end);
    take(token);
    return true;
}

void DdlScanner::onClause() {
    if (keyword("CONFLICT")) {
        const Token resolution = peek();
        if (resolution.kind == WORD) take(resolution);
        return;
    }
    if (!keyword("DELETE") && !keyword("UPDATE") && !keyword("INSERT")) return;
    if (keyword("SET")) {
        // SET NULL or SET DEFAULT: the word belongs to the action, not to a constraint.
        const Token value = peek();
        if (value.kind == WORD) take(value);
    } else if (keyword("NO")) {
        keyword("ACTION");
    } else {
        const Token action = peek();
        if (action.kind == WORD) take(action);
    }
}

void DdlScanner::foreignKeyClauses() {
    std::string ignored;
    for (;;) {
        if (keyword("ON")) {
            onClause();
        } else if (keyword("MATCH")) {
            name(ignored);
        } else if (nextIs("NOT") && isWord(after(peek()), "DEFERRABLE")) {
            keyword("NOT");
            keyword("DEFERRABLE");
        } else if (keyword("DEFERRABLE")) {
        } else if (keyword("INITIALLY")) {
            const Token when = peek();
            if (when.kind == WORD) take(when);
        } else {
            return;
        }
    }
}

std::vector<std::string> DdlScanner::splitTopLevel(const std::string& text) {
    std::vector<std::string> pieces;
    DdlScanner scanner(text);
    unsigned long depth = 0;
    std::size_t pieceStart = 0;
    auto cut = [&](std::size_t end) {
        std::size_t first = pieceStart;
        while (first < end && isBlank(text[first])) ++first;
        std::size_t last = end;
        while (last > first && isBlank(text[last - 1])) --last;
        pieces.push_back(text.substr(first, last - first));
    };
    for (Token token = scanner.peek(); token.kind != END; token = scanner.peek()) {
        if (token.kind == PUNCT) {
            const char c = text[token.begin];
            if (c == '(') ++depth;
            if (c == ')' && depth > 0) --depth;
            if (c == ',' && depth == 0) {
                cut(token.begin);
                pieceStart = token.end;
            }
        }
        scanner.take(token);
    }
    cut(text.size());
    return pieces;
}

std::string DdlScanner::oneLine(const std::string& statement) {
    std::string line;
    line.reserve(statement.size());
    std::size_t at = 0;
    while (at < statement.size()) {
        const char c = statement[at];
        if (c == '-' && at + 1 < statement.size() && statement[at + 1] == '-') {
            const std::size_t end = statement.find('\n', at);
            line += ' ';
            at = end == std::string::npos ? statement.size() : end;
            continue;
        }
        if (c == '/' && at + 1 < statement.size() && statement[at + 1] == '*') {
            const std::size_t end = statement.find("*/", at + 2);
            line += ' ';
            at = end == std::string::npos ? statement.size() : end + 2;
            continue;
        }
        std::size_t end = at + 1;
        if (c == '\'' || c == '"' || c == '`') {
            end = quotedEnd(statement, at, c, true);
        } else if (c == '[') {
            end = quotedEnd(statement, at, ']', false);
        }
        if (end == std::string::npos) end = statement.size();
        line.append(statement, at, end - at);
        at = end;
    }
    for (char& c : line)
        if (c == '\r' || c == '\n' || c == '|') c = ' ';
    return line;
}

} // namespace schema
} // namespace sqlite
} // namespace tarvo
