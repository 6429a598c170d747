#include "contacts/TelnoText.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "contacts/TelnoParts.h"

namespace tarvo {
namespace sqlite {
namespace iab {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// The digits of `text` from `from` up to `end` (or its end), in order.
std::string digitsOf(const std::string& text, std::size_t from = 0, std::size_t end = std::string::npos) {
    end = std::min(end, text.size());
    if (from >= end) return std::string();
    // Copied whole, then the digits moved to the front in place.
    std::string digits(text, from, end - from);
    std::size_t count = 0;
    for (char c : digits)
        if (isDigit(c)) digits[count++] = c;
    digits.resize(count);
    return digits;
}

// Whether `text` from `from` up to `end` (or its end) is one digit or more and nothing else.
bool allDigits(const std::string& text, std::size_t from = 0, std::size_t end = std::string::npos) {
    end = std::min(end, text.size());
    if (from >= end) return false;
    for (std::size_t i = from; i < end; ++i)
        if (!isDigit(text[i])) return false;
    return true;
}

// Whether `text` up to `end` holds a digit.
bool hasDigit(const std::string& text, std::size_t end = std::string::npos) {
    end = std::min(end, text.size());
    for (std::size_t i = 0; i < end; ++i)
        if (isDigit(text[i])) return true;
    return false;
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isServiceCode(const std::string& text) {
    return std::memchr(text.data(), '*', text.size()) != nullptr || std::memchr(text.data(), '#', text.size()) != nullptr;
}

// `text` with every script's digits as ASCII digits and a full-width plus as "+".
std::string normalised(const std::string& text) {
    // ASCII text holds no other script's digit and no full-width plus.
    if (isAscii(text)) return text;
    std::string out = TelnoParts::withAsciiDigits(text);
    for (std::size_t at = out.find("\xEF\xBC\x8B"); at != std::string::npos; at = out.find("\xEF\xBC\x8B", at))
        out.replace(at, 3, "+");
    return out;
}

std::string trimmed(const std::string& text) {
    std::size_t first = 0, end = text.size();
    while (first < end && isBlank(text[first])) ++first;
    while (end > first && isBlank(text[end - 1])) --end;
    return text.substr(first, end - first);
}

// `text` with ASCII digits (see normalised), without the blanks around it.
std::string trimmedNormalised(const std::string& text) {
    // ASCII text is trimmed as it is, without a copy first.
    return isAscii(text) ? trimmed(text) : trimmed(normalised(text));
}

// The length of the international lead ("+", "00", "011") `text` begins with, 0 for none.
std::size_t leadLength(const std::string& text) {
    if (text.empty()) return 0;
    if (text[0] == '+') return 1;
    if (text.size() >= 3 && text[0] == '0' && text[1] == '1' && text[2] == '1') return 3;
    if (text.size() >= 2 && text[0] == '0' && text[1] == '0') return 2;
    return 0;
}

// What one written number is shown as.
struct Reading {
    bool ok = false;
    bool service = false;
    std::string shown;
    std::string national;  // the national number's digits
};

// Reads one number as written. `wholeValue`: a value of the multi-value table, which may hold
// blanks and words after the number and be as short as an emergency number; else one token
// (or joined tokens) of the full-text copy.
Reading readNumber(const std::string& written, bool wholeValue) {
    Reading reading;
    const std::string text = trimmedNormalised(written);
    if (text.empty()) return reading;
    if (isServiceCode(text)) {
        // A service code ("*21#", "*106*0330125826#") is dialled as it is written: digits,
        // "*", "#" and "+" (between blanks or dashes, as a person writes it). Other text with a
        // "*" or "#" is no number.
        if (!hasDigit(text)) return reading;
        for (char c : text)
            if (!isDigit(c) && c != '*' && c != '#' && c != '+' && !(wholeValue && (isBlank(c) || c == '-')))
                return reading;
        reading.ok = true;
        reading.service = true;
        reading.shown = trimmed(written);
        return reading;
    }
    std::size_t markLength = 0;
    const std::size_t mark = TelnoText::findMark(text, markLength);
    // The number is read from the text before the mark, up to `headEnd`.
    std::size_t headEnd = std::min(mark, text.size());
    if (wholeValue) {
        // A word after a blank ("13800138000 home") is no part of the number.
        for (std::size_t i = 0; i + 1 < headEnd; ++i) {
            if (!isBlank(text[i])) continue;
            const std::size_t next = text.find_first_not_of(" \t", i);
            if (next < headEnd && (isAsciiLetter(text[next]) || static_cast<unsigned char>(text[next]) >= 0x80)) {
                headEnd = i;
                break;
            }
        }
    }
    // The head without its blanks and punctuation, moved together in place.
    std::string compact(text, 0, headEnd);
    std::size_t kept = 0;
    for (char c : compact)
        if (!isBlank(c) && c != '-' && c != '.' && c != '(' && c != ')' && c != '/') compact[kept++] = c;
    compact.resize(kept);
    if (compact.empty()) return reading;
    std::string prefix, number;
    if (!TelnoText::anatomise(compact, prefix, number)) {
        if (!wholeValue) return reading;
        prefix.clear();
        number = compact;
    }
    const std::size_t lead = leadLength(prefix);
    const std::size_t codeDigits = prefix.size() > lead && prefix != "0" ? prefix.size() - lead : 0;
    reading.national = digitsOf(number);
    if (reading.national.empty() || codeDigits + reading.national.size() > TelnoText::kMostDigits) return reading;
    reading.ok = true;
    reading.shown = reading.national;
    if (mark != std::string::npos) {
        // The pause, wait or extension stays after its mark, as written.
        std::string extension;
        for (std::size_t i = mark + markLength; i < text.size(); ++i)
            if (isDigit(text[i]) || text[i] == ',' || text[i] == ';') extension.push_back(text[i]);
        if (hasDigit(extension)) {
            for (std::size_t i = mark; i < mark + markLength; ++i)
                if (!isBlank(text[i])) reading.shown.push_back(text[i]);
            reading.shown += extension;
        }
    }
    return reading;
}

// The length of the number part of a shown number (its digits); what follows is its extension.
std::size_t numberLength(const std::string& shown) {
    std::size_t end = 0;
    while (end < shown.size() && isDigit(shown[end])) ++end;
    return end;
}

// One token of the full-text copy, or several joined: as written and with ASCII digits.
struct Piece {
    std::string written;
    std::string text;
};

// Whether `text` from `from` on is digits in brackets.
bool isBracketGroup(const std::string& text, std::size_t from = 0) {
    if (from > text.size()) return false;
    const std::size_t size = text.size() - from;
    return size >= 3 && size <= 7 && text[from] == '(' && text.back() == ')' &&
           allDigits(text, from + 1, text.size() - 1);
}

// An international lead alone ("+", "00", "011"), with a country calling code ("+1", "0086"),
// or with the code and the number's first group ("+86138", "+1(650)"): no whole number.
bool isLeadAndCode(const std::string& text) {
    const std::size_t lead = leadLength(text);
    if (lead == 0) return false;
    if (text.size() == lead) return true;
    const std::size_t code = TelnoParts::countryCodeLength(text, lead);
    if (code == 0) return false;
    // The group after the code, from `group` on.
    const std::size_t group = lead + code;
    return group >= text.size() || (text.size() - group <= 4 && allDigits(text, group)) ||
           isBracketGroup(text, group);
}

bool isShortGroup(const std::string& text) {
    return (text.size() <= 4 && allDigits(text)) || isBracketGroup(text);
}

// A trunk prefix and an area code, as a number is begun ("020", "0337").
bool isTrunkGroup(const std::string& text) {
    return text.size() >= 2 && text.size() <= 4 && text[0] == '0' && text[1] != '0' && allDigits(text);
}

// Whether `text` may end a number written with blanks: digits and brackets, then perhaps a
// pause, wait or extension.
bool mayEndNumber(const std::string& text) {
    if (text.empty() || text[0] == '+' || isServiceCode(text)) return false;
    std::size_t markLength = 0;
    const std::size_t headEnd = std::min(TelnoText::findMark(text, markLength), text.size());
    if (!hasDigit(text, headEnd)) return false;
    for (std::size_t i = 0; i < headEnd; ++i)
        if (!isDigit(text[i]) && text[i] != '(' && text[i] != ')') return false;
    return true;
}

// Whether `text` is an extension mark written as a word of its own ("ext.", "x", "分机").
bool isMarkWord(const std::string& text) {
    // "extension." is the longest; none begins with a digit.
    if (text.empty() || text.size() > 10 || isDigit(text[0])) return false;
    std::string word;
    for (char c : text) word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (!word.empty() && word.back() == '.') word.pop_back();
    return word == "x" || word == "ext" || word == "extn" || word == "extension" || word == "\xE8\xBD\xAC" ||
           word == "\xE5\x88\x86\xE6\x9C\xBA";
}

// The tokens in the field's order, a number written with blanks put back together: a lead and
// its code alone ("+1", "0086"), an area code in brackets or a trunk group ("(650)", "020"),
// then groups of up to four digits and a last piece, up to 15 digits in all ("+1 (650)
// 253-0000;123" -> "+1(650)2530000;123"; "+852 2345 6789" -> "+85223456789"); and an
// extension written as words of its own after a number ("6502530000 ext. 123"), which is no
// number of its own.
std::vector<Piece> joinedPieces(const std::vector<std::string>& tokens) {
    std::vector<Piece> pieces;
    pieces.reserve(tokens.size());
    for (const std::string& token : tokens) pieces.push_back({token, normalised(token)});
    // Which pieces are a group of up to four digits: asked of the piece before each, which may
    // have been moved on by then.
    std::vector<bool> shortGroup(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        shortGroup[i] = pieces[i].text.size() <= 4 && allDigits(pieces[i].text);
    std::vector<Piece> joined;
    joined.reserve(pieces.size());
    // Whether the last piece joined is an international number libphonenumber takes for whole.
    bool afterWhole = false;
    for (std::size_t i = 0; i < pieces.size();) {
        // A group of digits alone after another ("130 3063 0692", "138 0013 8000") is the next
        // group of the number being written, not a trunk group or an "00" lead beginning one;
        // after a whole number ("+1 650 253 0000 0039 ...") it may begin the next.
        const bool afterGroup = i > 0 && !afterWhole && shortGroup[i - 1];
        afterWhole = false;
        Piece piece = std::move(pieces[i++]);
        const bool digitsAlone = allDigits(piece.text);
        if ((isLeadAndCode(piece.text) || isBracketGroup(piece.text) || isTrunkGroup(piece.text)) &&
            !(afterGroup && digitsAlone)) {
            // The digits of the number: an international lead's are none of them.
            const bool international = leadLength(piece.text) > 0;
            std::string digits = digitsOf(piece.text, leadLength(piece.text));
            bool open = true;
            while (open && i < pieces.size() && mayEndNumber(pieces[i].text)) {
                std::size_t markLength = 0;
                const std::size_t mark = TelnoText::findMark(pieces[i].text, markLength);
                const std::string more = digitsOf(pieces[i].text, 0, mark);
                if (digits.size() + more.size() > TelnoText::kMostDigits) break;
                // A piece that is a whole number by itself ("0692 13030630692") is no group of
                // this one: joined, it would make a number of digits taken across it.
                if (!international && !isShortGroup(pieces[i].text) && more.size() >= 9 &&
                    TelnoParts::isPossibleInternational(more))
                    break;
                // A number of its country's length followed by the lead of another, or by groups
                // that make it too long for one: the next number ("+1 650 253 0000 0039 333 ...").
                if (international && TelnoParts::isPossibleInternational(digits) &&
                    ((leadLength(pieces[i].text) > 1 && isLeadAndCode(pieces[i].text)) ||
                     !TelnoParts::isPossibleInternational(digits + more)))
                    break;
                open = mark == std::string::npos && isShortGroup(pieces[i].text);
                digits += more;
                piece.written += pieces[i].written;
                piece.text += pieces[i].text;
                ++i;
            }
            afterWhole = international && TelnoParts::isPossibleInternational(digits);
        }
        std::size_t markLength = 0;
        if (i + 1 < pieces.size() && isMarkWord(pieces[i].text) && allDigits(pieces[i + 1].text) &&
            hasDigit(piece.text) && TelnoText::findMark(piece.text, markLength) == std::string::npos) {
            for (std::size_t k = i; k < i + 2; ++k) {
                piece.written += pieces[k].written;
                piece.text += pieces[k].text;
            }
            i += 2;
        }
        joined.push_back(std::move(piece));
    }
    return joined;
}

// Whether `text` holds `first` followed by `second`, without joining them.
bool holdsJoined(const std::string& text, const std::string& first, const std::string& second) {
    const std::size_t length = first.size() + second.size();
    for (std::size_t at = text.find(first); at != std::string::npos && at + length <= text.size();
         at = text.find(first, at + 1))
        if (text.compare(at + first.size(), second.size(), second) == 0) return true;
    return false;
}

// The digits a piece is written with before its mark (its code and prefix included).
std::string headDigits(const Piece& piece) {
    std::size_t markLength = 0;
    return digitsOf(piece.text, 0, TelnoText::findMark(piece.text, markLength));
}

} // namespace

std::size_t TelnoText::findMark(const std::string& text, std::size_t& markLength) {
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (isDigit(c) || c == '+') {  // the most of a number, no mark
            ++i;
            continue;
        }
        if (c == ',' || c == ';') {
            markLength = 1;
            while (i + markLength < text.size() && (text[i + markLength] == ',' || text[i + markLength] == ';'))
                ++markLength;
            return i;
        }
        if (c == '\xE8' && text.compare(i, 3, "\xE8\xBD\xAC") == 0) {  // 转
            markLength = 3;
            return i;
        }
        if (c == '\xE5' && text.compare(i, 6, "\xE5\x88\x86\xE6\x9C\xBA") == 0) {  // 分机
            markLength = 6;
            return i;
        }
        if (isAsciiLetter(c)) {
            std::size_t end = i;
            std::string word;
            while (end < text.size() && isAsciiLetter(text[end])) {
                word.push_back(static_cast<char>(text[end] >= 'A' && text[end] <= 'Z' ? text[end] - 'A' + 'a' : text[end]));
                ++end;
            }
            std::size_t after = end < text.size() && text[end] == '.' ? end + 1 : end;
            if (word == "ext" || word == "extn" || word == "extension") {
                markLength = after - i;
                return i;
            }
            if (word == "x") {
                // An "x" marks an extension only before its digits (a vanity number may hold one).
                const std::size_t next = text.find_first_not_of(" \t", after);
                if (next != std::string::npos && isDigit(text[next])) {
                    markLength = after - i;
                    return i;
                }
            }
            i = end;
            continue;
        }
        ++i;
    }
    markLength = 0;
    return std::string::npos;
}

bool TelnoText::anatomise(const std::string& token, std::string& prefix, std::string& number) {
    if (token.size() <= 3) return false;
    // Only a token with letters can be a vanity number; the token itself is read otherwise,
    // unless it is also where the parts go.
    const bool copied = std::any_of(token.begin(), token.end(), isAsciiLetter) || &token == &prefix || &token == &number;
    const std::string keypad = copied ? TelnoParts::withKeypadDigits(token) : std::string();
    const std::string& telno = copied ? keypad : token;
    // An international form: the lead, the country calling code (1 to 3 digits), then at least
    // one character, none of them a line break. After a lead that no code in use follows the
    // number keeps every digit: the "+" alone is dropped, an "00" or "011" (digits of the number
    // too, for all that is known) stays.
    auto international = [&](std::size_t lead) {
        for (std::size_t i = lead; i < telno.size(); ++i)
            if (isLineBreak(telno[i])) return false;
        const std::size_t codeLength = TelnoParts::countryCodeLength(telno, lead);
        const std::size_t codeEnd = codeLength > 0 || lead == 1 ? lead + codeLength : 0;
        if (telno.size() <= codeEnd) return false;
        prefix = telno.substr(0, codeEnd);
        number = telno.substr(codeEnd);
        return true;
    };
    const std::size_t lead = leadLength(telno);
    if (lead > 0) return international(lead);
    if (telno[0] == '0') {
        prefix = "0";
        number = telno.substr(1);
        return true;
    }
    prefix.clear();
    number = telno;
    return true;
}

std::vector<std::string> TelnoText::split(const std::string& phone) {
    // The tokens are the runs of text between blanks, their dashes dropped; a run of dashes
    // alone is none. The runs are counted first, so that the tokens are not moved as the list
    // grows.
    std::size_t runs = 0;
    bool afterBlank = true;
    for (char c : phone) {
        const bool blank = isBlank(c);
        runs += afterBlank && !blank ? 1 : 0;
        afterBlank = blank;
    }
    std::vector<std::string> tokens;
    tokens.reserve(runs);
    for (std::size_t i = 0; i < phone.size();) {
        while (i < phone.size() && isBlank(phone[i])) ++i;
        const std::size_t first = i;
        while (i < phone.size() && !isBlank(phone[i])) ++i;
        if (first == i) break;
        std::string token(phone, first, i - first);
        token.erase(std::remove(token.begin(), token.end(), '-'), token.end());
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    return tokens;
}

std::vector<std::string> TelnoText::tidy(const std::vector<std::string>& tokens) {
    const std::vector<Piece> pieces = joinedPieces(tokens);
    std::vector<std::string> digits;
    std::vector<Reading> readings;
    digits.reserve(pieces.size());
    readings.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        digits.push_back(headDigits(piece));
        // A piece of 5 bytes or fewer holds 5 digits or fewer (none is made of two, a letter
        // of a vanity number makes one): too short to be taken below, so left unread.
        readings.push_back(piece.written.size() > 5 ? readNumber(piece.written, false) : Reading());
    }
    // A piece of a number written with blanks whose other pieces were not joined to it ("650
    // 2530000" before "16502530000"): it and a neighbour stand together inside a piece near it
    // (iOS spells a number's other forms right after it).
    constexpr std::size_t kNear = 8;
    auto fragment = [&](std::size_t at) {
        for (std::size_t other : {at - 1, at + 1}) {
            if (other >= pieces.size() || digits[other].empty()) continue;
            const std::string& first = other < at ? digits[other] : digits[at];
            const std::string& second = other < at ? digits[at] : digits[other];
            const std::size_t from = at > kNear ? at - kNear : 0;
            for (std::size_t k = from; k < pieces.size() && k <= at + kNear; ++k)
                if (k != at && k != other && holdsJoined(digits[k], first, second)) return true;
        }
        return false;
    };
    std::vector<std::size_t> order(pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Longer tokens first: a number's fullest spelling comes before its shorter ones; of equal
    // length, in the field's order.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::size_t sizeA = pieces[a].written.size(), sizeB = pieces[b].written.size();
        return sizeA != sizeB ? sizeA > sizeB : a < b;
    });
    std::vector<std::string> tidy;
    // The numbers taken, by their digits and by their digits without the first one to three
    // (a country calling code): where a number that is one with a later one must be.
    std::unordered_multimap<std::string, std::size_t> byNumber, byRest;
    auto index = [&](std::size_t at) {
        const std::string number = tidy[at].substr(0, numberLength(tidy[at]));
        byNumber.emplace(number.empty() ? tidy[at] : number, at);
        for (std::size_t k = 1; k <= 3 && k < number.size(); ++k) byRest.emplace(number.substr(k), at);
    };
    auto heldAs = [&](const std::string& shown) -> std::size_t {
        const std::string number = shown.substr(0, numberLength(shown));
        auto check = [&](std::unordered_multimap<std::string, std::size_t>& map, const std::string& key) {
            for (auto range = map.equal_range(key); range.first != range.second; ++range.first)
                if (same(tidy[range.first->second], shown)) return range.first->second;
            return tidy.size();
        };
        std::size_t held = check(byNumber, number.empty() ? shown : number);
        if (held == tidy.size()) held = check(byRest, number);
        for (std::size_t k = 1; held == tidy.size() && k <= 3 && k < number.size(); ++k)
            held = check(byNumber, number.substr(k));
        return held;
    };
    for (std::size_t at : order) {
        const Reading& reading = readings[at];
        if (!reading.ok) continue;
        // Too short to be told from stray text: a number of 5 digits or fewer, a code of 5
        // characters or fewer.
        if (reading.service ? pieces[at].written.size() <= 5 : reading.national.size() <= 5) continue;
        const std::size_t held = heldAs(reading.shown);
        if (held != tidy.size()) {
            const std::string shown = merged(tidy[held], reading.shown);
            if (shown != tidy[held]) {
                tidy[held] = shown;
                index(held);
            }
            continue;
        }
        if (!reading.service && fragment(at)) continue;
        tidy.push_back(reading.shown);
        index(tidy.size() - 1);
    }
    return tidy;
}

std::string TelnoText::asWritten(const std::string& value) {
    const Reading reading = readNumber(value, true);
    return reading.ok ? reading.shown : std::string();
}

bool TelnoText::same(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (isServiceCode(a) || isServiceCode(b)) return false;
    const std::size_t lengthA = numberLength(a), lengthB = numberLength(b);
    if (lengthA == 0 || lengthB == 0) return false;
    if (lengthA < a.size() && lengthB < b.size() && digitsOf(a, lengthA) != digitsOf(b, lengthB))
        return false;
    if (lengthA == lengthB) return a.compare(0, lengthA, b, 0, lengthB) == 0;
    // One may be the other behind a country calling code (1 to 3 digits): the longer one ends
    // with the shorter.
    const std::string& longer = lengthA > lengthB ? a : b;
    const std::string& shorter = lengthA > lengthB ? b : a;
    const std::size_t longerLength = std::max(lengthA, lengthB), shorterLength = std::min(lengthA, lengthB);
    if (longerLength - shorterLength > 3 ||
        longer.compare(longerLength - shorterLength, shorterLength, shorter, 0, shorterLength) != 0)
        return false;
    return TelnoParts::isNationalOf(longer.substr(0, longerLength), shorter.substr(0, shorterLength));
}

std::string TelnoText::merged(const std::string& a, const std::string& b) {
    if (isServiceCode(a) || isServiceCode(b)) return a;
    const std::size_t lengthA = numberLength(a), lengthB = numberLength(b);
    // The shorter number, with the extension of the first that has one.
    std::string shown = lengthB < lengthA ? b.substr(0, lengthB) : a.substr(0, lengthA);
    if (lengthA < a.size()) shown.append(a, lengthA, std::string::npos);
    else shown.append(b, lengthB, std::string::npos);
    return shown;
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
