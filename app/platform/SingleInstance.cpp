#include "SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

const char* const SingleInstance::lockName = "{1AB792D6-EAF2-3267-9A84-9135681127B6}";
const char* const SingleInstance::socketName = "{D48CA993-4925-41cb-8F59-ABAAAFCEF791}";
const char* const SingleInstance::activationToken = "{D48CA993-4925-41cb-8F59-ABAAAFCEF791}";

SingleInstance::SingleInstance(std::string folder) : runtimeDir(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    // Only a test ever destroys a holder; the program keeps it until the process ends.
    if (lockFd >= 0) ::close(lockFd);
}

std::string SingleInstance::socketPath() const {
    return runtimeDir.empty() ? std::string() : runtimeDir + "/" + socketName;
}

SingleInstance::Claim SingleInstance::claim() {
    if (lockFd >= 0) return Claim::First;
    if (runtimeDir.empty()) return Claim::Unchecked;
    const std::string path = runtimeDir + "/" + lockName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Claim::Unchecked;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        lockFd = fd;
        return Claim::First;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Claim::Running : Claim::Unchecked;
}

bool SingleInstance::activateRunning(int timeoutMs) const {
    const std::string path = socketPath();
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool sent = false;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    if (rc != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
        // The listener's backlog is full: wait for room, at most the time-out.
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof(err);
        if (::poll(&p, 1, timeoutMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            rc = 0;
    }
    if (rc == 0) {
        const size_t length = std::strlen(activationToken);
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) == 1)
            sent = ::send(fd, activationToken, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
    }
    ::close(fd);
    return sent;
}

bool SingleInstance::isPrivateFolder(const std::string& path) {
    struct stat st{};
    if (path.empty() || path[0] != '/' || ::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool SingleInstance::fitsSocketPath(const std::string& folder) {
    return folder.size() + 1 + std::strlen(socketName) < sizeof(sockaddr_un{}.sun_path);
}

std::string SingleInstance::runtimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // The activation socket lies in the folder, and a socket's path holds at most 107 bytes:
    // a runtime folder too deep for it gives way to the short fallback.
    if (xdg && isPrivateFolder(xdg) && fitsSocketPath(xdg)) return xdg;
    const std::string fallback = "/tmp/tesvolo-" + std::to_string(::getuid());
    ::mkdir(fallback.c_str(), 0700);
    return isPrivateFolder(fallback) ? fallback : std::string();
}
