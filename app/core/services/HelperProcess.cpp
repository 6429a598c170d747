#include "services/HelperProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the stop flag, and how often it looks for the child's end when the
// kernel offers no process descriptor.
constexpr int stopPollMs = 20;
constexpr int exitPollMs = 20;

bool isExecutableFile(const QByteArray& path) {
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0;
}

std::uint64_t millisSince(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class FileActions {
public:
    FileActions() { ok = ::posix_spawn_file_actions_init(&actions) == 0; }
    ~FileActions() {
        if (ok) ::posix_spawn_file_actions_destroy(&actions);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t actions;
    bool ok = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok = ::posix_spawnattr_init(&attributes) == 0; }
    ~SpawnAttributes() {
        if (ok) ::posix_spawnattr_destroy(&attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t attributes;
    bool ok = false;
};

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int other = -1) {
        if (fd >= 0) ::close(fd);
        fd = other;
    }
    int fd;
};

// Reads what the pipe holds now into `kept` (its tail only); false once the pipe is at its end.
bool drain(int fd, std::string& kept) {
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            kept.append(buffer, static_cast<std::size_t>(n));
            if (kept.size() > 2 * HelperProcess::keptOutputBytes)
                kept.erase(0, kept.size() - HelperProcess::keptOutputBytes);
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void reap(pid_t pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Ends the helper and everything it started, then reaps the helper.
void killGroup(pid_t pid, int& status) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    reap(pid, status);
}

void removeOutputs(const QStringList& outputs) {
    for (const QString& path : outputs) ::unlink(QFile::encodeName(path).constData());
}

std::string lastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return std::string();
    std::size_t begin = text.find_last_of('\n', end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(begin, end + 1 - begin);
}

} // namespace

std::string HelperResult::describe() const {
    std::string text;
    switch (outcome) {
    case Outcome::NotFound: text = "helper not found"; break;
    case Outcome::NotStarted: text = std::string("could not start: ") + std::strerror(errorNumber); break;
    case Outcome::Exited: text = "exited with code " + std::to_string(exitCode); break;
    case Outcome::Crashed: text = "killed by signal " + std::to_string(signalNumber); break;
    case Outcome::TimedOut: text = "timed out after " + std::to_string(elapsedMs) + " ms"; break;
    case Outcome::Stopped: text = "stopped"; break;
    }
    std::string line = lastLine(output);
    if (!line.empty()) text += ": " + line;
    return text;
}

QByteArray HelperProcess::absoluteSearchPath(const QByteArray& searchPath) {
    QByteArray kept;
    for (const QByteArray& entry : searchPath.split(':')) {
        if (!entry.startsWith('/')) continue;
        if (!kept.isEmpty()) kept += ':';
        kept += entry;
    }
    return kept;
}

QString HelperProcess::locate(const QString& name, const QString& besideDir) {
    return locate(name, besideDir, qgetenv("PATH"));
}

QString HelperProcess::locate(const QString& name, const QString& besideDir, const QByteArray& searchPath) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return QString();
    if (!besideDir.isEmpty() && QDir::isAbsolutePath(besideDir)) {
        QString candidate = QDir::cleanPath(besideDir + QLatin1Char('/') + name);
        if (isExecutableFile(QFile::encodeName(candidate))) return candidate;
    }
    for (const QByteArray& folder : absoluteSearchPath(searchPath).split(':')) {
        if (folder.isEmpty()) continue;
        QString candidate = QDir::cleanPath(QFile::decodeName(folder) + QLatin1Char('/') + name);
        if (isExecutableFile(QFile::encodeName(candidate))) return candidate;
    }
    return QString();
}

QString HelperProcess::programDir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

HelperResult HelperProcess::run(const HelperCall& call) {
    const Clock::time_point start = Clock::now();
    HelperResult result;
    auto finish = [&]() {
        result.elapsedMs = millisSince(start);
        if (!result.succeeded()) removeOutputs(call.outputs);
        return result;
    };

    if (call.program.isEmpty()) {
        result.outcome = HelperResult::Outcome::NotFound;
        return finish();
    }
    if (!QDir::isAbsolutePath(call.program)) {
        result.outcome = HelperResult::Outcome::NotStarted;
        result.errorNumber = ENOENT;
        return finish();
    }
    if (call.stop && call.stop->load()) {
        result.outcome = HelperResult::Outcome::Stopped;
        return finish();
    }

    // The argument vector and the environment, as bytes that live until the spawn returns.
    const QByteArray program = QFile::encodeName(call.program);
    std::vector<QByteArray> argBytes;
    argBytes.reserve(static_cast<std::size_t>(call.arguments.size()) + 1);
    argBytes.push_back(program);
    for (const QString& argument : call.arguments) argBytes.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envBytes;
    for (char** e = environ; e && *e; ++e) {
        QByteArray entry(*e);
        if (entry.startsWith("PATH=")) entry = "PATH=" + absoluteSearchPath(entry.mid(5));
        envBytes.push_back(entry);
    }
    std::vector<char*> envp;
    for (QByteArray& e : envBytes) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.outcome = HelperResult::Outcome::NotStarted;
        result.errorNumber = errno;
        return finish();
    }
    Descriptor readEnd(pipeFds[0]);
    Descriptor writeEnd(pipeFds[1]);

    FileActions actions;
    SpawnAttributes attributes;
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    int rc = (!actions.ok || !attributes.ok) ? ENOMEM : 0;
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions.actions, writeEnd.fd, 1);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions.actions, writeEnd.fd, 2);
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
    if (rc == 0)
        rc = ::posix_spawnattr_setflags(&attributes.attributes,
                                        POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(&attributes.attributes, 0);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attributes.attributes, &noSignals);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attributes.attributes, &allSignals);

    pid_t pid = -1;
    if (rc == 0) rc = ::posix_spawn(&pid, program.constData(), &actions.actions, &attributes.attributes,
                                    argv.data(), envp.data());
    if (rc != 0) {
        result.outcome = HelperResult::Outcome::NotStarted;
        result.errorNumber = rc;
        return finish();
    }
    writeEnd.reset();
    ::fcntl(readEnd.fd, F_SETFL, ::fcntl(readEnd.fd, F_GETFL) | O_NONBLOCK);

    // A descriptor that becomes readable when the child ends; without one (old kernels) the wait
    // looks at the child every few milliseconds.
    Descriptor exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    const Clock::time_point deadline = start + std::chrono::milliseconds(call.timeoutMs < 0 ? 0 : call.timeoutMs);
    int status = 0;
    for (;;) {
        pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) {
            // The child is no longer ours to wait for (a SIGCHLD handler reaped it): treat as a crash.
            status = SIGKILL;
            break;
        }
        if (call.stop && call.stop->load()) {
            killGroup(pid, status);
            result.outcome = HelperResult::Outcome::Stopped;
            return finish();
        }
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining <= 0) {
            killGroup(pid, status);
            if (readEnd.fd >= 0) drain(readEnd.fd, result.output);
            result.outcome = HelperResult::Outcome::TimedOut;
            return finish();
        }
        int slice = static_cast<int>(remaining > 1000000 ? 1000000 : remaining);
        if (call.stop && slice > stopPollMs) slice = stopPollMs;
        if (exitFd.fd < 0 && slice > exitPollMs) slice = exitPollMs;

        pollfd fds[2];
        nfds_t count = 0;
        if (readEnd.fd >= 0) fds[count++] = pollfd{readEnd.fd, POLLIN, 0};
        if (exitFd.fd >= 0) fds[count++] = pollfd{exitFd.fd, POLLIN, 0};
        if (count == 0) {
            struct timespec pause{0, static_cast<long>(slice) * 1000000L};
            ::nanosleep(&pause, nullptr);
            continue;
        }
        if (::poll(fds, count, slice) < 0 && errno != EINTR) {
            struct timespec pause{0, 1000000L};
            ::nanosleep(&pause, nullptr);
        }
        if (readEnd.fd >= 0 && !drain(readEnd.fd, result.output)) readEnd.reset();
    }
    if (readEnd.fd >= 0) drain(readEnd.fd, result.output);
    if (result.output.size() > HelperProcess::keptOutputBytes)
        result.output.erase(0, result.output.size() - HelperProcess::keptOutputBytes);

    if (WIFEXITED(status)) {
        result.outcome = HelperResult::Outcome::Exited;
        result.exitCode = WEXITSTATUS(status);
    } else {
        result.outcome = HelperResult::Outcome::Crashed;
        result.signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    }
    return finish();
}
