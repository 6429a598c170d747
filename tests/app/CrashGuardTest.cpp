// The fault guard of the GUI thread: a fault on the guarded thread comes back to the guard with
// its signal; a fault on another thread ends the process; the handlers do not outlive the guard.
#include "CrashGuard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

// An address no mapping covers (not null, which the sanitizers check before the store).
volatile uintptr_t badAddress = 16;

void faultingStore() {
    volatile int* bad = reinterpret_cast<volatile int*>(badAddress);
    *bad = 1;
}

struct SignalCase {
    const char* name;
    std::function<void()> fault;
    int signal;
    bool accessViolation;
};

TEST(CrashGuard, FaultOnTheGuardedThreadReturnsItsSignal) {
    const SignalCase cases[] = {
        {"store to a bad address", faultingStore, SIGSEGV, true},
        {"SIGSEGV", [] { std::raise(SIGSEGV); }, SIGSEGV, true},
        {"SIGBUS", [] { std::raise(SIGBUS); }, SIGBUS, true},
        {"SIGFPE", [] { std::raise(SIGFPE); }, SIGFPE, false},
        {"SIGILL", [] { std::raise(SIGILL); }, SIGILL, false},
    };
    for (const SignalCase& c : cases) {
        bool after = false;
        const int caught = CrashGuard::run([&] {
            c.fault();
            after = true;
        });
        EXPECT_EQ(caught, c.signal) << c.name;
        EXPECT_FALSE(after) << c.name;
        EXPECT_EQ(CrashGuard::isAccessViolation(caught), c.accessViolation) << c.name;
    }
}

TEST(CrashGuard, NormalEndReturnsZeroAndTheGuardCanRunAgain) {
    int runs = 0;
    EXPECT_EQ(CrashGuard::run([&] { ++runs; }), 0);
    EXPECT_EQ(CrashGuard::run([&] { std::raise(SIGFPE); }), SIGFPE);
    EXPECT_EQ(CrashGuard::run([&] { ++runs; }), 0);
    EXPECT_EQ(runs, 2);
}

TEST(CrashGuard, StackOverflowIsCaught) {
    std::function<int(int)> deep = [&](int n) -> int {
        volatile char frame[4096];
        frame[0] = static_cast<char>(n);
        return deep(n + 1) + frame[0];
    };
    EXPECT_EQ(CrashGuard::run([&] { deep(0); }), SIGSEGV);
}

// With sent signals deferred, a kill or raise on the guarded thread lets the body go on and
// shows on the descriptor; raisePending() then jumps back with it. A second sent signal and a
// fault of the thread's own still jump at once.
TEST(CrashGuard, SentSignalsWaitForRaisePending) {
    struct DeferCase {
        const char* name;
        std::function<void()> afterTheFirst; // runs once the first sent signal is noted
        int signal;                          // what run() returns
        bool reachesRaisePending;
    };
    const DeferCase cases[] = {
        {"raise, then raisePending", [] {}, SIGFPE, true},
        {"a second sent signal", [] { std::raise(SIGSEGV); }, SIGSEGV, false},
        {"a fault of its own", faultingStore, SIGSEGV, false},
    };
    for (const DeferCase& c : cases) {
        bool noted = false;
        bool readable = false;
        bool reached = false;
        bool after = false;
        const int caught = CrashGuard::run([&] {
            const int fd = CrashGuard::deferSentSignals();
            ASSERT_GE(fd, 0);
            CrashGuard::raisePending(); // nothing noted: returns
            std::raise(SIGFPE);
            noted = true;
            char byte = 0;
            readable = ::read(fd, &byte, 1) == 1;
            c.afterTheFirst();
            reached = true;
            CrashGuard::raisePending();
            after = true;
        });
        EXPECT_EQ(caught, c.signal) << c.name;
        EXPECT_TRUE(noted) << c.name;
        EXPECT_TRUE(readable) << c.name;
        EXPECT_EQ(reached, c.reachesRaisePending) << c.name;
        EXPECT_FALSE(after) << c.name;
    }
    // A later guard jumps at once again until it defers.
    EXPECT_EQ(CrashGuard::run([] { std::raise(SIGFPE); }), SIGFPE);
}

TEST(CrashGuardDeathTest, FaultOnAnotherThreadEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CrashGuard::run([] { std::thread(faultingStore).join(); }), ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(CrashGuardDeathTest, AfterAFaultTheHandlersAreDefaultAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CrashGuard::run([] { std::raise(SIGFPE); });
            std::raise(SIGFPE);
        },
        ::testing::KilledBySignal(SIGFPE), "");
}

} // namespace
