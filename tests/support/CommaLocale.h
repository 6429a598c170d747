#pragma once

#include <locale>
#include <string>

namespace testkit {

// Switches the process (C and C++ global locale) to a locale whose decimal separator is a
// comma and whose thousands separator is a dot, as a program does after setlocale(LC_ALL, "");
// restores both on destruction. active() is false when no such locale is installed.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return on; }
    const std::string& name() const { return localeName; }

private:
    bool on = false;
    std::string localeName;
    std::string previousC;
    std::locale previousCpp;
};

} // namespace testkit
