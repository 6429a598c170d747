#pragma once

#include <string>

namespace tarvo {
namespace sqlite {
namespace iab {

// Which texts of the address book are e-mail addresses, for live and deleted people alike.
class EmailText {
public:
    // Whether `email` is an address: a local part, "@", and a domain of two or more labels
    // separated by dots. The local part is dot-separated runs of any characters but blanks,
    // control characters and ()<>,;:\"[]@ (plus tags, apostrophes and letters of any script
    // pass); each label of the domain is ASCII letters, digits and "-" or characters of any
    // other script, the last of two characters or more and not of digits alone. No blank or
    // control character of any script anywhere. Runs in linear time on any length.
    static bool isWellFormed(const std::string& email);

    // The addresses of an e-mail field, which may hold several separated by blanks or tabs:
    // each checked on its own (isWellFormed), those that pass in their order, joined by one
    // blank; "" when none does.
    static std::string wellFormed(const std::string& field);

    EmailText() = delete;
};

} // namespace iab
} // namespace sqlite
} // namespace tarvo
