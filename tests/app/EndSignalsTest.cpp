// The end signals' handlers: each of SIGTERM, SIGINT and SIGHUP is noted on the descriptor that
// the GUI thread watches instead of ending the process; the same signal a second time ends the
// process as without the handler, so a close that hangs can still be ended. Each case runs in a
// child process of its own, whose signal dispositions it changes.
#include "EndSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit codes of the child's checks.
enum Step { NoDescriptor = 10, NotReadable, WrongSignal, NotEmptied, NotRestarted, Survived };

// In the child: installs, takes the signal twice, and reports the first step that failed.
[[noreturn]] void child(int signal) {
    const int fd = EndSignals::install();
    if (fd < 0) ::_exit(NoDescriptor);
    if (EndSignals::take() != 0) ::_exit(WrongSignal);  // nothing yet

    // The signal lands on a worker blocked in a read: the read goes on (SA_RESTART) and takes
    // the byte written after the signal, instead of failing with EINTR. (Should the signal come
    // before the read starts, the read takes the byte all the same.)
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) ::_exit(NotRestarted);
    std::atomic<ssize_t> got{-2};
    std::thread reader([&] {
        char byte = 0;
        got = ::read(pipeFds[0], &byte, 1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::pthread_kill(reader.native_handle(), signal);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1) ::_exit(NotReadable);
    if (::write(pipeFds[1], "x", 1) != 1) ::_exit(NotRestarted);
    reader.join();
    if (got != 1) ::_exit(NotRestarted);

    if (EndSignals::take() != signal) ::_exit(WrongSignal);
    if (EndSignals::take() != 0) ::_exit(NotEmptied);
    ::raise(signal);  // the second: as without the handler
    ::_exit(Survived);
}

TEST(EndSignals, EachSignalIsNotedOnceThenEndsTheProcess) {
    for (const int signal : EndSignals::caught) {
        SCOPED_TRACE(signal);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) child(signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
        }
    }
}

TEST(EndSignals, TheCaughtSignalsAreTheEndingOnes) {
    EXPECT_EQ(std::vector<int>(std::begin(EndSignals::caught), std::end(EndSignals::caught)),
              (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
}

} // namespace
