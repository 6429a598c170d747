#include "CrashGuard.h"

#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

const char* const CrashGuard::accessViolationLine = "Access violation exception raised.\n";

namespace {

const int guardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

sigjmp_buf jumpBuffer;
volatile sig_atomic_t guardActive = 0;
volatile pid_t guardedThread = 0;

pid_t currentThread() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void onFault(int signal, siginfo_t*, void*) {
    if (guardActive && currentThread() == guardedThread) {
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
    const int caught = sigsetjmp(jumpBuffer, 1);
    if (caught == 0) {
        guardActive = 1;
        body();
        guardActive = 0;
        for (int i = 0; i < 4; ++i) ::sigaction(guardedSignals[i], &previous[i], nullptr);
        ::sigaltstack(&previousStack, nullptr);
        return 0;
    }
    guardActive = 0;
    resetToDefault();
    return caught;
}
