#pragma once
// The fault guard of the GUI thread. run() calls its body with handlers for SIGSEGV, SIGBUS,
// SIGFPE and SIGILL installed on an alternate stack; a fault on the calling thread jumps back
// into run(), which returns the signal number. Nothing between the fault and run() is unwound:
// objects that the body built stay alive (and must live outside the body's own frames).
// A fault on any other thread ends the process by that signal, as without the guard.

#include <functional>

class CrashGuard {
public:
    // The console line written after an access violation (SIGSEGV or SIGBUS).
    static const char* const accessViolationLine;

    // Runs body under the guard on the calling thread. Returns 0 when body returned, else the
    // number of the signal that ended it; the handlers are then back at their defaults, so a
    // second fault while the caller reports the first ends the process.
    static int run(const std::function<void()>& body);

    // A signal sent from outside (kill, or raise on this thread) can arrive while the guarded
    // thread is inside a library call that holds a lock, the X connection's say; the report
    // after the jump would then wait on that lock for ever. From this call to the end of run(),
    // such a signal on the guarded thread is only noted, and the returned descriptor becomes
    // readable: the thread's event loop then calls raisePending(), where it holds no lock, and
    // that jumps back as the signal would have. A second sent signal before that, and every
    // fault the thread causes itself, jump at once. Call it on the guarded thread, inside
    // run(). Returns -1 when the descriptor cannot be made; sent signals then jump at once.
    static int deferSentSignals();

    // Jumps back into run() with the noted signal, if one is noted; otherwise returns. Call it
    // on the guarded thread.
    static void raisePending();

    // SIGSEGV and SIGBUS, the forms of an access violation here.
    static bool isAccessViolation(int signal);
};
