#pragma once

#include <valtrix/ValtrixExport.h>

#include <string>

namespace tarvo {
namespace common {

// Stopwatch of the recovery steps. Measures with the monotonic clock, so setting the system
// clock never changes an elapsed time.
class VALTRIX_EXPORT Timer {
public:
    Timer();
    Timer(const Timer& other);
    Timer& operator=(const Timer& other);

    // Restarts the stopwatch.
    void start();
    // Milliseconds since the last start.
    unsigned long long elapsed() const;

    // "0ms", "3s45ms", "1m0s0ms", "25h1m1s1ms": hours are not reduced modulo 24.
    static std::string format(unsigned long long milliseconds);
    // The first maxChars characters of format(milliseconds).
    static std::string format(unsigned long long milliseconds, unsigned short maxChars);

private:
    long long startTime; // nanoseconds of the monotonic clock
};

} // namespace common
} // namespace tarvo
