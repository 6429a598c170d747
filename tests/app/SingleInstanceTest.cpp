// One instance per user: the lock held by a living process, released when the process ends
// however it ends, and the activation socket that a later start writes its token to.
#include "ActivationListener.h"
#include "SingleInstance.h"

#include "TestKit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The activation socket's path holds at most 107 bytes, and the test build's folder may lie
// deep: the instance folders live under /tmp.
class ShortDir {
public:
    ShortDir() {
        char pattern[] = "/tmp/tvs-XXXXXX";
        if (::mkdtemp(pattern)) dir = pattern;
    }
    ~ShortDir() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    ShortDir(const ShortDir&) = delete;
    ShortDir& operator=(const ShortDir&) = delete;
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

std::string privateFolder(const ShortDir& dir) {
    const std::string path = dir.file("run");
    ::mkdir(path.c_str(), 0700);
    return path;
}

// A child process that claims the lock, reports the claim through a pipe and then waits to be
// ended by the parent.
struct Holder {
    pid_t pid = -1;
    SingleInstance::Claim claim = SingleInstance::Claim::Unchecked;

    explicit Holder(const std::string& folder) {
        int report[2];
        if (::pipe(report) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
            SingleInstance instance(folder);
            const char c = static_cast<char>(instance.claim());
            (void)!::write(report[1], &c, 1);
            for (;;) ::pause();
        }
        ::close(report[1]);
        char c = 0;
        if (::read(report[0], &c, 1) == 1) claim = static_cast<SingleInstance::Claim>(c);
        ::close(report[0]);
    }
    int end(int signal) {
        int status = 0;
        ::kill(pid, signal);
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    ~Holder() {
        if (pid > 0) end(SIGKILL);
    }
};

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "SingleInstanceTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the event loop until done() holds or the time is up.
template <typename Done>
bool spin(Done done, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) app().processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(SingleInstance, SecondClaimFailsWhileTheHolderLives) {
    ShortDir dir;
    const std::string folder = privateFolder(dir);
    Holder first(folder);
    ASSERT_EQ(first.claim, SingleInstance::Claim::First);
    SingleInstance second(folder);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::Running);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::Running);
}

TEST(SingleInstance, LockGoesWithTheProcessHoweverItEnds) {
    for (int signal : {SIGKILL, SIGTERM, SIGSEGV}) {
        ShortDir dir;
        const std::string folder = privateFolder(dir);
        Holder first(folder);
        ASSERT_EQ(first.claim, SingleInstance::Claim::First);
        first.end(signal);
        SingleInstance next(folder);
        EXPECT_EQ(next.claim(), SingleInstance::Claim::First) << "after signal " << signal;
    }
}

TEST(SingleInstance, LockFileIsPrivate) {
    ShortDir dir;
    const std::string folder = privateFolder(dir);
    SingleInstance instance(folder);
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::First);
    struct stat st{};
    ASSERT_EQ(::stat((folder + "/" + SingleInstance::lockName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SingleInstance, WithoutAUsableFolderTheProgramStartsAsFirst) {
    ShortDir dir;
    EXPECT_EQ(SingleInstance("").claim(), SingleInstance::Claim::Unchecked);
    EXPECT_EQ(SingleInstance(dir.file("missing")).claim(), SingleInstance::Claim::Unchecked);
}

TEST(SingleInstance, RuntimeFolderMustBeThisUsersAlone) {
    ShortDir dir;
    const std::string good = privateFolder(dir);
    const std::string open = dir.file("open");
    ::mkdir(open.c_str(), 0755);
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    EXPECT_TRUE(SingleInstance::isPrivateFolder(good));
    EXPECT_FALSE(SingleInstance::isPrivateFolder(open));
    EXPECT_FALSE(SingleInstance::isPrivateFolder(link));
    EXPECT_FALSE(SingleInstance::isPrivateFolder("relative/path"));
    EXPECT_FALSE(SingleInstance::isPrivateFolder(dir.file("missing")));

    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", good.c_str(), 1);
    EXPECT_EQ(SingleInstance::runtimeFolder(), good);
    ::setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
    EXPECT_EQ(SingleInstance::runtimeFolder(), "/tmp/tesvolo-" + std::to_string(::getuid()));
    // A private folder too deep for the socket's path gives way to the short one.
    std::string deep = good;
    while (SingleInstance::fitsSocketPath(deep)) {
        deep += "/deeper-folder";
        ::mkdir(deep.c_str(), 0700);
    }
    ASSERT_TRUE(SingleInstance::isPrivateFolder(deep));
    ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    EXPECT_EQ(SingleInstance::runtimeFolder(), "/tmp/tesvolo-" + std::to_string(::getuid()));
    EXPECT_TRUE(SingleInstance::fitsSocketPath(SingleInstance::runtimeFolder()));
    if (saved) ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, ActivationWithoutListenerEndsAtOnce) {
    ShortDir dir;
    SingleInstance instance(privateFolder(dir));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(instance.activateRunning(200));
    EXPECT_LT(timer.elapsed(), 200);
    EXPECT_FALSE(SingleInstance("").activateRunning(200));
}

TEST(SingleInstance, OneStartDeliversExactlyOneActivation) {
    app();
    ShortDir dir;
    const std::string folder = privateFolder(dir);
    SingleInstance first(folder);
    ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
    int activations = 0;
    ActivationListener listener([&] { ++activations; });
    ASSERT_TRUE(listener.listen(QString::fromStdString(first.socketPath())));

    SingleInstance second(folder);
    ASSERT_EQ(second.claim(), SingleInstance::Claim::Running);
    EXPECT_TRUE(second.activateRunning(200));
    EXPECT_TRUE(spin([&] { return activations == 1; }));
    spin([] { return false; }, 100);
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(second.activateRunning(200));
    EXPECT_TRUE(spin([&] { return activations == 2; }));
}

TEST(SingleInstance, ListenerActsOnlyOnTheExactToken) {
    app();
    ShortDir dir;
    const std::string folder = privateFolder(dir);
    int activations = 0;
    ActivationListener listener([&] { ++activations; });
    const QString path = QString::fromStdString(folder + "/" + SingleInstance::socketName);
    ASSERT_TRUE(listener.listen(path));
    const QByteArray token(SingleInstance::activationToken);
    for (const QByteArray& data : {QByteArray("hello"), token.left(token.size() - 1) + "X", token + "extra",
                                   token.toLower(), QByteArray(4096, 'x')}) {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(data);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
        spin([] { return false; }, 100);
    }
    EXPECT_EQ(activations, 0);
}

TEST(SingleInstance, ListenerReplacesASocketLeftByAnEndedInstance) {
    app();
    ShortDir dir;
    const std::string folder = privateFolder(dir);
    const QString path = QString::fromStdString(folder + "/" + SingleInstance::socketName);
    // A socket file that a killed instance left behind: bound, never unlinked.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.toUtf8().constData());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
    int activations = 0;
    ActivationListener listener([&] { ++activations; });
    ASSERT_TRUE(listener.listen(path));
    EXPECT_TRUE(SingleInstance(folder).activateRunning(200));
    EXPECT_TRUE(spin([&] { return activations == 1; }));
}

} // namespace
