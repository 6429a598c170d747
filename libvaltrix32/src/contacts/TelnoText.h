#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {
namespace iab {

// How the address book's phone texts become the numbers a person is shown: a value of the
// multi-value table as the person wrote it, and the blank-separated spellings of the full-text
// copy's phone field. A number is shown as its national number's digits (every script's
// digits read as ASCII digits), followed by the pause, wait or extension the person wrote
// after it ("6502530000;123", "13800138000,,5"); a service code ("*21#", "#204#5*1#") is
// shown as written. No answer depends on the process locale.
class TelnoText {
public:
    // E.164's limit: a longer run of digits is no phone number.
    static constexpr std::size_t kMostDigits = 15;

    // Splits one token into its international or trunk prefix and the number, the letters of a
    // vanity number first turned into the keypad's digits (see
    // IosAddressBookSeeker::anatomiseTelno).
    static bool anatomise(const std::string& token, std::string& prefix, std::string& number);

    // The tokens of a phone field: every "-" removed, then split at runs of blanks and tabs.
    static std::vector<std::string> split(const std::string& phone);

    // The numbers of a phone field's tokens (in the field's order), as shown: see
    // IosAddressBookSeeker::tidyTelnos.
    static std::vector<std::string> tidy(const std::vector<std::string>& tokens);

    // One value of the multi-value table as shown, "" when it holds no number.
    static std::string asWritten(const std::string& value);

    // Whether two shown numbers are one: the same service code, or national numbers equal or
    // the one the other behind its country calling code (as libphonenumber reads it), their
    // extensions equal or only one written.
    static bool same(const std::string& a, const std::string& b);
    // Of two shown numbers that are one (see same), the one to show: the national number with
    // the extension either has.
    static std::string merged(const std::string& a, const std::string& b);

    // Where the first pause (","), wait (";") or extension mark ("ext", "x", "转", "分机", as a
    // word of their own, in either case) of `text` begins, and its length; npos when none.
    static std::size_t findMark(const std::string& text, std::size_t& markLength);

    TelnoText() = delete;
};

} // namespace iab
} // namespace sqlite
} // namespace tarvo
