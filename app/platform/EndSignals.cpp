#include "EndSignals.h"

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

const int EndSignals::caught[3] = {SIGTERM, SIGINT, SIGHUP};

namespace {

// [0] read by the GUI thread, [1] written by the handler; both non-blocking.
int requestSockets[2] = {-1, -1};

// Runs on whichever thread the signal lands: send() alone, which is async-signal-safe; errno
// is kept for the code the signal interrupted. A full socket drops the byte, and one is enough.
void onEndSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!::send(requestSockets[1], &number, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = savedErrno;
}

} // namespace

int EndSignals::install() {
    if (requestSockets[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, requestSockets) != 0) {
        requestSockets[0] = requestSockets[1] = -1;
        return -1;
    }
    struct sigaction action{};
    action.sa_handler = onEndSignal;
    // SA_RESTART: a worker's read or wait that the signal interrupts goes on. SA_RESETHAND: the
    // second signal of a kind is not caught, so a close that hangs can still be ended.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : caught) ::sigaction(signal, &action, nullptr);
    return requestSockets[0];
}

int EndSignals::take() {
    int first = 0;
    unsigned char buffer[16];
    ssize_t got;
    while ((got = ::read(requestSockets[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0 && first == 0) first = buffer[0];
    }
    return first;
}
