#include "contacts/TelnoParts.h"

#include <set>

#include <phonenumbers/phonenumberutil.h>

namespace tarvo {
namespace sqlite {
namespace iab {

namespace {

using i18n::phonenumbers::PhoneNumberUtil;

// The longest text taken for a vanity number: a number of 15 digits with its letters, blanks
// and punctuation stays well inside it; longer text (a note's line in the phone column, stray
// bytes) is no number and is not handed to libphonenumber's patterns.
constexpr std::size_t kLongestVanity = 64;

// libphonenumber's one instance, made on first use, once, whichever threads ask at the same
// time. Its methods are thread-safe.
const PhoneNumberUtil& phoneNumberUtil() {
    static const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    return util;
}

// The country calling codes in use, geographic and global ("800"), read from libphonenumber's
// tables once: looked up for every token of every carved phone field.
const std::set<int>& callingCodes() {
    static const std::set<int> codes = [] {
        std::set<int> all;
        phoneNumberUtil().GetSupportedCallingCodes(&all);
        return all;
    }();
    return codes;
}

} // namespace

std::size_t TelnoParts::countryCodeLength(const std::string& text, std::size_t from) {
    // No code begins with a 0 (the international prefix of many countries does).
    if (from >= text.size() || text[from] == '0') return 0;
    int code = 0;
    for (std::size_t length = 1; length <= 3 && from + length <= text.size(); ++length) {
        const char c = text[from + length - 1];
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
        if (callingCodes().count(code) != 0) return length;
    }
    return 0;
}

std::string TelnoParts::withKeypadDigits(const std::string& telno) {
    if (telno.size() > kLongestVanity) return telno;
    // The letters in capitals, ASCII alone: libphonenumber makes its small letters' table with
    // the C library's tolower, in the process's locale when the table is first made (a Turkish
    // one has no small "i" for "I").
    std::string capitals = telno;
    bool letter = false;
    for (char& c : capitals) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) return telno;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        letter = letter || (c >= 'A' && c <= 'Z');
    }
    if (!letter) return telno;
    const PhoneNumberUtil& util = phoneNumberUtil();
    if (!util.IsAlphaNumber(capitals)) return telno;
    util.ConvertAlphaCharactersInNumber(&capitals);
    return capitals;
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
