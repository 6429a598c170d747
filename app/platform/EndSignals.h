#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C, a closed terminal) end the program as its
// close button does instead of where they land. install() catches them with a handler that only
// writes the signal's number to a socket pair; the GUI thread watches the other end (a
// QSocketNotifier on descriptor()) and closes the window from its event loop, where no lock is
// held. Each handler catches once: the same signal again while the program closes ends it as
// without the handler. The fault signals stay with CrashGuard.

class EndSignals {
public:
    // The signals taken.
    static const int caught[3];

    // Installs the handlers (restarting interrupted calls on every thread). Returns the
    // descriptor that becomes readable when one of the signals arrived, or -1 when the socket
    // pair cannot be made: the signals then end the program as without this.
    static int install();

    // Empties the descriptor; the number of the first signal read, 0 when none was there.
    static int take();
};
