#include "DdlScanner.h"

namespace tarvo {
namespace sqlite {
namespace schema {

namespace {

bool isBreak(char c) { return c == '\n' || c == '\r'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

DdlScanner::DdlScanner(const std::string& text)
    : text(text), position(0), end(text.size()), lastBreak(text.find_last_of("\r\n")) {}

bool DdlScanner::isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool DdlScanner::isWord(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool DdlScanner::lineFrom(std::size_t from) const { return lastBreak == std::string::npos || lastBreak < from; }

std::size_t DdlScanner::skipSpace(std::size_t from) const {
    while (from < end && isSpace(text[from])) ++from;
    return from;
}

bool DdlScanner::token(std::string& word) {
    std::size_t start = skipSpace(position);
    std::size_t stop = start;
    while (stop < end && isWord(text[stop])) ++stop;
    if (stop == start) return false;
    std::size_t next = skipSpace(stop);
    if (!lineFrom(next)) return false;
    word.assign(text, start, stop - start);
    position = next;
    return true;
}

bool DdlScanner::parameters(std::string& group) {
    std::size_t open = skipSpace(position);
    if (open >= end || text[open] != '(') return false;
    std::size_t first = skipSpace(open + 1);
    std::size_t stop = first;
    while (stop < end && (isSpace(text[stop]) || isWord(text[stop]) || text[stop] == ',')) ++stop;
    if (stop == first) {
        // Only blanks inside: the group takes the last of them back from the leading \s*.
        if (first == open + 1) return false;
        --first;
    }
    if (stop >= end || text[stop] != ')') return false;
    std::size_t next = skipSpace(stop + 1);
    if (!lineFrom(next)) return false;
    group.assign(text, first, stop - first);
    position = next;
    return true;
}

bool DdlScanner::blank() const { return skipSpace(position) == end; }

bool DdlScanner::comma() {
    std::size_t at = skipSpace(position);
    if (at >= end || text[at] != ',') return false;
    std::size_t next = skipSpace(at + 1);
    if (!lineFrom(next)) return false;
    position = next;
    return true;
}

bool DdlScanner::number(std::string& value) {
    std::size_t start = skipSpace(position);
    std::size_t at = start;
    if (at < end && (text[at] == '-' || text[at] == '|' || text[at] == '+')) ++at;
    std::size_t digits = at;
    while (at < end && (text[at] == '.' || (text[at] >= '0' && text[at] <= '9'))) ++at;
    if (at == digits) return false;
    std::size_t next = skipSpace(at);
    if (!lineFrom(next)) return false;
    value.assign(text, start, at - start);
    position = next;
    return true;
}

void DdlScanner::trim(const std::string& characters) {
    while (position < end && characters.find(text[position]) != std::string::npos) ++position;
    while (end > position && characters.find(text[end - 1]) != std::string::npos) --end;
    if (lastBreak != std::string::npos && lastBreak >= end) {
        // The last break was cut off: look for an earlier one, but not before `position`.
        lastBreak = std::string::npos;
        for (std::size_t at = end; at > position; --at)
            if (isBreak(text[at - 1])) {
                lastBreak = at - 1;
                break;
            }
    }
}

bool DdlScanner::startsWithNoCase(const std::string& prefix) const {
    if (end - position < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[position + i]) != lower(prefix[i])) return false;
    return true;
}

bool DdlScanner::quoted(char quote, std::string& value) {
    if (atEnd()) return false;
    std::size_t close = text.find(quote, position + 1);
    if (close == std::string::npos || close >= end) return false;
    value.assign(text, position, close + 1 - position);
    position = close + 1;
    return true;
}

void DdlScanner::skip(std::size_t count) { position = count < end - position ? position + count : end; }

bool DdlScanner::tableHead(const std::string& text, std::string& name, std::string& body) {
    DdlScanner scanner(text);
    auto keyword = [&scanner](const char* word) {
        std::size_t at = scanner.skipSpace(scanner.position);
        std::size_t length = std::char_traits<char>::length(word);
        scanner.position = at;
        if (!scanner.startsWithNoCase(word)) return false;
        scanner.position = at + length;
        return true;
    };
    auto someSpace = [&scanner]() {
        if (scanner.atEnd() || !isSpace(scanner.text[scanner.position])) return false;
        scanner.position = scanner.skipSpace(scanner.position);
        return true;
    };
    if (!keyword("CREATE") || !someSpace() || !keyword("TABLE") || !someSpace()) return false;
    std::size_t nameStart = scanner.position;
    std::size_t nameStop = nameStart;
    while (nameStop < scanner.end && isWord(text[nameStop])) ++nameStop;
    if (nameStop == nameStart) return false;
    std::size_t open = scanner.skipSpace(nameStop);
    if (open >= scanner.end || text[open] != '(') return false;
    // The body runs to the last ')' that only semicolons and then blanks follow; any earlier
    // ')' would leave that last one in its tail.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos || close <= open) return false;
    std::size_t tail = close + 1;
    while (tail < scanner.end && text[tail] == ';') ++tail;
    if (scanner.skipSpace(tail) != scanner.end) return false;
    std::size_t breakInBody = text.find_first_of("\r\n", open + 1);
    if (breakInBody != std::string::npos && breakInBody < close) return false;
    name.assign(text, nameStart, nameStop - nameStart);
    body.assign(text, open + 1, close - open - 1);
    return true;
}

} // namespace schema
} // namespace sqlite
} // namespace tarvo
