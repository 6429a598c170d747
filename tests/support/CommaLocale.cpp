#include "CommaLocale.h"

#include <clocale>

namespace testkit {

CommaLocale::CommaLocale() {
    const char* current = std::setlocale(LC_ALL, nullptr);
    previousC = current ? current : "C";
    for (const char* candidate : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
        if (!std::setlocale(LC_ALL, candidate)) continue;
        const std::lconv* conv = std::localeconv();
        if (!conv || std::string(conv->decimal_point) != ",") continue;
        try {
            previousCpp = std::locale::global(std::locale(candidate));
        } catch (...) {
            continue;
        }
        on = true;
        localeName = candidate;
        return;
    }
    std::setlocale(LC_ALL, previousC.c_str());
}

CommaLocale::~CommaLocale() {
    if (!on) return;
    std::setlocale(LC_ALL, previousC.c_str());
    std::locale::global(previousCpp);
}

} // namespace testkit
