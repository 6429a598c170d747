#include <valtrix/base/Timer.h>

#include <chrono>

namespace tarvo {
namespace common {

namespace {

long long nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Timer::Timer() : startTime(nowNanoseconds()) {}

Timer::Timer(const Timer& other) : startTime(other.startTime) {}

Timer& Timer::operator=(const Timer& other) {
    startTime = other.startTime;
    return *this;
}

void Timer::start() { startTime = nowNanoseconds(); }

unsigned long long Timer::elapsed() const {
    const long long difference = nowNanoseconds() - startTime;
    return difference <= 0 ? 0ULL : static_cast<unsigned long long>(difference / 1000000);
}

std::string Timer::format(unsigned long long milliseconds) {
    const unsigned long long millis = milliseconds % 1000;
    const unsigned long long seconds = milliseconds / 1000;
    const unsigned long long s = seconds % 60;
    const unsigned long long m = (seconds / 60) % 60;
    const unsigned long long h = seconds / 3600;
    std::string text;
    if (h != 0) text += std::to_string(h) + "h";
    if (h != 0 || m != 0) text += std::to_string(m) + "m";
    if (h != 0 || m != 0 || s != 0) text += std::to_string(s) + "s";
    text += std::to_string(millis) + "ms";
    return text;
}

std::string Timer::format(unsigned long long milliseconds, unsigned short maxChars) {
    std::string text = format(milliseconds);
    if (text.size() > maxChars) text.resize(maxChars);
    return text;
}

} // namespace common
} // namespace tarvo
