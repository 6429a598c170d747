#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CommaLocale.h"
#include <valtrix/base/Timer.h>

using tarvo::common::Timer;

namespace {

struct FormatCase { unsigned long long ms; const char* text; };
const FormatCase formatCases[] = {
    {0, "0ms"},
    {45, "45ms"},
    {999, "999ms"},
    {1000, "1s0ms"},
    {3045, "3s45ms"},
    {59999, "59s999ms"},
    {60000, "1m0s0ms"},
    {61001, "1m1s1ms"},
    {3599999, "59m59s999ms"},
    {3600000, "1h0m0s0ms"},
    {3600000 + 1000, "1h0m1s0ms"},
    {25ULL * 3600000 + 60000 + 1000 + 1, "25h1m1s1ms"},
    {1234567890123ULL, "342935h31m30s123ms"},
    // Beyond 2^32 seconds the hours keep counting.
    {4294967296ULL * 1000 + 5, "1193046h28m16s5ms"},
};

} // namespace

TEST(TimerTest, Format) {
    for (const auto& c : formatCases) EXPECT_EQ(Timer::format(c.ms), c.text) << c.ms;
}

TEST(TimerTest, FormatIgnoresProcessLocale) {
    testkit::CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no other locale is installed";
    for (const auto& c : formatCases) EXPECT_EQ(Timer::format(c.ms), c.text) << c.ms;
}

TEST(TimerTest, FormatWithMaxChars) {
    struct Case { unsigned long long ms; unsigned short maxChars; const char* text; };
    const Case cases[] = {
        {3600000, 2, "1h"},
        {45, 10, "45ms"},
        {45, 4, "45ms"},
        {45, 3, "45m"},
        {45, 0, ""},
        {61001, 65535, "1m1s1ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(Timer::format(c.ms, c.maxChars), c.text) << c.ms << "/" << c.maxChars;
}

TEST(TimerTest, ElapsedAndCopies) {
    Timer timer;
    timer.start();
    EXPECT_LT(timer.elapsed(), 1000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Timer copy(timer);
    Timer assigned;
    assigned = timer;
    const unsigned long long a = timer.elapsed(), b = copy.elapsed(), c = assigned.elapsed();
    EXPECT_GE(a, 30u);
    EXPECT_LE(b > a ? b - a : a - b, 5u);
    EXPECT_LE(c > a ? c - a : a - c, 5u);
    timer.start();
    EXPECT_LT(timer.elapsed(), 30u);
    EXPECT_GE(copy.elapsed(), 30u);
    Timer& self = assigned;
    assigned = self;
    EXPECT_GE(assigned.elapsed(), 30u);
}
