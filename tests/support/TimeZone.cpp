#include "TimeZone.h"

#include <cstdlib>
#include <ctime>

namespace testkit {

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
    if (const char* current = std::getenv("TZ")) {
        hadZone = true;
        previous = current;
    }
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (hadZone)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace testkit
