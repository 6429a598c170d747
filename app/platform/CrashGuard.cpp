#include "CrashGuard.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

const char* const CrashGuard::accessViolationLine = "Access violation exception raised.\n";

namespace {

const int guardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

sigjmp_buf jumpBuffer;
volatile sig_atomic_t guardActive = 0;
volatile pid_t guardedThread = 0;
// Sent signals wait for raisePending() while deferSent is set; the pipe tells the event loop.
volatile sig_atomic_t deferSent = 0;
volatile sig_atomic_t pendingSignal = 0;
int pendingPipe[2] = {-1, -1};

pid_t currentThread() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Signals sent by a process (kill, raise, sigqueue) carry a code of zero or less; the
// kernel's own faults a positive one.
bool wasSent(const siginfo_t* info) {
    return info && info->si_code <= 0;
}

void drainPending() {
    char sink[64];
    while (pendingPipe[0] >= 0 && ::read(pendingPipe[0], sink, sizeof sink) > 0) {
    }
}

void onFault(int signal, siginfo_t* info, void*) {
    if (guardActive && currentThread() == guardedThread) {
        if (deferSent && pendingSignal == 0 && wasSent(info)) {
            const int savedErrno = errno;
            pendingSignal = signal;
            const char note = 1;
            (void)!::write(pendingPipe[1], &note, 1);
            errno = savedErrno;
            return;
        }
        guardActive = 0;
        siglongjmp(jumpBuffer, signal);
    }
    // Another thread: end the process by the same signal.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

void resetToDefault() {
    for (int signal : guardedSignals) std::signal(signal, SIG_DFL);
}

} // namespace

int CrashGuard::deferSentSignals() {
    if (pendingPipe[0] < 0 && ::pipe2(pendingPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        pendingPipe[0] = pendingPipe[1] = -1;
        return -1;
    }
    deferSent = 1;
    return pendingPipe[0];
}

void CrashGuard::raisePending() {
    if (currentThread() != guardedThread) return;
    drainPending();
    const int signal = pendingSignal;
    if (signal == 0 || !guardActive) return;
    guardActive = 0;
    siglongjmp(jumpBuffer, signal);
}

bool CrashGuard::isAccessViolation(int signal) {
    return signal == SIGSEGV || signal == SIGBUS;
}

int CrashGuard::run(const std::function<void()>& body) {
    // The handlers run on a stack of their own, so that a stack overflow is caught too.
    static std::vector<char> alternateStack(static_cast<size_t>(SIGSTKSZ) + 64 * 1024);
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    stack_t previousStack{};
    ::sigaltstack(&stack, &previousStack);

    struct sigaction action{};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    struct sigaction previous[4];
    for (int i = 0; i < 4; ++i) ::sigaction(guardedSignals[i], &action, &previous[i]);

    guardedThread = currentThread();
    pendingSignal = 0;
    drainPending();
    const int caught = sigsetjmp(jumpBuffer, 1);
    if (caught == 0) {
        guardActive = 1;
        body();
        guardActive = 0;
        deferSent = 0;
        for (int i = 0; i < 4; ++i) ::sigaction(guardedSignals[i], &previous[i], nullptr);
        ::sigaltstack(&previousStack, nullptr);
        return 0;
    }
    guardActive = 0;
    deferSent = 0;
    resetToDefault();
    return caught;
}
