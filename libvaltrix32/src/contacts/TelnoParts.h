#pragma once

#include <cstddef>
#include <string>

namespace tarvo {
namespace sqlite {
namespace iab {

// What libphonenumber knows of the parts of a phone number, for the address book's text rules:
// which country calling codes are in use, and which digit of the keypad each letter of a vanity
// number stands for. libphonenumber's tables are read once, on first use, from whichever thread
// comes first; the answers do not depend on the process locale.
class TelnoParts {
public:
    // The length (1 to 3) of the country calling code `text` begins with at `from`: the run of
    // digits there that is a code in use ("1" of "19192084530", "86" of "8613800138000", "261" of
    // "261337193475"); no code is the start of another, so the run is unique. 0 when none is (a
    // 0 first, a character that is no digit, or "801...", which begins no code).
    static std::size_t countryCodeLength(const std::string& text, std::size_t from);

    // `telno` with the letters of a vanity number as the keypad's digits ("1800MYAPPLE" ->
    // "18006927753", "1-800-MY-APPLE" -> "1-800-69-27753"), every other character as it is. Any
    // other text comes back unchanged: one without ASCII letters, one that is no vanity number as
    // libphonenumber tells them (three digits or more first, then three letters or more), and
    // one of other than printable ASCII characters or longer than any phone number written out.
    static std::string withKeypadDigits(const std::string& telno);

    // `text` with every Unicode decimal digit as its ASCII digit, as libphonenumber normalises
    // digits ("１３８" -> "138", "٣" -> "3"), every other character as it is.
    static std::string withAsciiDigits(const std::string& text);

    // Whether `longer` (digits) is `shorter` (digits) behind a country calling code in use, the
    // rest being the national significant number libphonenumber reads in "+" `longer`
    // ("8613800138000" and "13800138000"; not "1023456789" and "23456789": "10" is no code).
    static bool isNationalOf(const std::string& longer, const std::string& shorter);

    // Whether `digits` (a country calling code and a national number) has a length
    // libphonenumber takes for a whole number of that country (not one dialled only locally).
    static bool isPossibleInternational(const std::string& digits);

    TelnoParts() = delete;
};

} // namespace iab
} // namespace sqlite
} // namespace tarvo
