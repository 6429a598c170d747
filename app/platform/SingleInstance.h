#pragma once
// One running instance per user: a lock file held with flock() names the running instance,
// a local socket beside it carries the activation request of a later start. The check runs
// before any Qt application object exists, so it works without a display.

#include <string>

class SingleInstance {
public:
    // Name of the lock file and of the activation socket, and the one token the socket takes.
    static const char* const lockName;
    static const char* const socketName;
    static const char* const activationToken;

    enum class Claim {
        First,     // this process holds the lock for as long as it lives
        Running,   // another process holds it
        Unchecked, // the lock could not be made; the program starts as the first instance
    };

    // folder: the user's private runtime folder (see runtimeFolder()); empty: nothing to check.
    explicit SingleInstance(std::string folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock. The descriptor stays open (close-on-exec) until the process ends; the
    // kernel drops the lock with the process, however it ends.
    Claim claim();

    // Sends the activation token to the running instance: connects with the time-out, writes
    // the token and closes. Returns whether the token was written; a refused or missing
    // listener is no error for the caller (the instance may be starting or shutting down).
    bool activateRunning(int timeoutMs) const;

    const std::string& folder() const { return runtimeDir; }
    std::string socketPath() const;

    // The user's private runtime folder: $XDG_RUNTIME_DIR when it is a folder of this user that
    // no one else may enter and short enough for the socket's path, else /tmp/tesvolo-<uid>,
    // made with mode 0700 when missing and accepted under the same rule. Empty when neither
    // qualifies.
    static std::string runtimeFolder();
    // Whether path is a real folder (no symbolic link) owned by this user without group or
    // other access.
    static bool isPrivateFolder(const std::string& path);
    // Whether the activation socket's path in folder fits a Unix socket address.
    static bool fitsSocketPath(const std::string& folder);

private:
    std::string runtimeDir;
    int lockFd = -1;
};
