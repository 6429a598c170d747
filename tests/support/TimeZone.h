#pragma once

#include <string>

namespace testkit {

// Sets the process's time zone (the TZ variable, read again by tzset) for its lifetime and
// restores the one before on destruction. POSIX zone texts need no zone database: "UTC0",
// "CST-8" (China, 8 hours east), "EST5" (5 hours west).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool hadZone = false;
    std::string previous;
};

} // namespace testkit
