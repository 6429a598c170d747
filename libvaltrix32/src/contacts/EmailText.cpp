#include "contacts/EmailText.h"

#include <cstring>
#include <vector>

#include <valtrix/base/StringFacility.h>

namespace tarvo {
namespace sqlite {
namespace iab {

namespace {

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the characters of `text` beyond ASCII are whole UTF-8 characters, none of them a
// control character or a blank (no-break, ideographic and the other spaces of Unicode).
bool wideCharactersPrintable(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned long code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return false;
        if (code >= 0xD800 && code <= 0xDFFF) return false;
        if (code <= 0x9F || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200B) ||
            code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000 || code == 0xFEFF)
            return false;
        i += length;
    }
    return true;
}

} // namespace

bool EmailText::isWellFormed(const std::string& email) {
    const std::size_t at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) return false;
    // The local part: runs between dots, none empty.
    for (std::size_t i = 0; i < at; ++i) {
        const char c = email[i];
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '.') {
            if (i == 0 || i + 1 == at || email[i + 1] == '.') return false;
        } else if (byte <= 0x20 || byte == 0x7F || std::strchr("()<>,;:\\\"[]", c) != nullptr) {
            return false;
        }
    }
    // The domain: two labels or more.
    std::size_t labelStart = at + 1;
    std::size_t labels = 0;
    for (std::size_t i = at + 1; i <= email.size(); ++i) {
        if (i < email.size() && email[i] != '.') {
            const char c = email[i];
            if (!isAsciiLetterOrDigit(c) && c != '-' && static_cast<unsigned char>(c) < 0x80) return false;
            continue;
        }
        if (i == labelStart) return false;
        ++labels;
        if (i == email.size()) {
            if (labels < 2 || i - labelStart < 2) return false;
            bool digitsAlone = true;
            for (std::size_t k = labelStart; k < i; ++k) digitsAlone = digitsAlone && email[k] >= '0' && email[k] <= '9';
            if (digitsAlone) return false;
        }
        labelStart = i + 1;
    }
    return wideCharactersPrintable(email);
}

std::string EmailText::wellFormed(const std::string& field) {
    std::vector<std::string> words;
    tarvo::common::StringFacility::split(field, words, " \t");
    std::string kept;
    for (const std::string& word : words) {
        if (!isWellFormed(word)) continue;
        if (!kept.empty()) kept += ' ';
        kept += word;
    }
    return kept;
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
