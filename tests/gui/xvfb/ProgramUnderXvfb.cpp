// The real program on a private X server, as a person starts it from the run folder.
#include "XvfbSession.h"

#include "FileBytes.h"
#include "LoopbackHttpServer.h"
#include "services/ServiceSettings.h"
#include "TestKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include <sys/wait.h>

namespace {

// Starts the built program on a private X server and judges it from outside: by its top-level
// windows, single screen pixels, its output, its exit status and its entries in /proc. The fixture
// supplies the server, a temporary root and one runtime folder. A test then makes a run folder,
// starts the program in it and waits for the main window by title before it measures or signals
// anything. Throughout, waitExit returning -1 means that the program still runs, so waitExit(0)
// serves as a check that it is alive.
const QString shippedTitle = QStringLiteral("Tesvolo iPhone数据恢复 ");
// The title bar's colour under the shipped configuration. Besides being checked itself, it tells
// that a window has been painted, since a window can be listed before anything is drawn in it.
const QColor shippedStrip(0, 121, 107);
constexpr int startMs = 30000; // generous: sanitizer builds start slowly on a busy machine

class ProgramUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests may use the display
        // and the folders without checking again.
        if (!xvfb.available()) GTEST_SKIP() << "Xvfb is not installed or did not start: the program's X tests are skipped";
        root = QString::fromStdString(dir.path());
        runtime = xtest::makeRuntimeFolder(root);
    }

    // A screenshot for a person to look at.
    void keepScreenshot(const char* name) {
        const QByteArray out = qgetenv("TESVOLO_TEST_OUTPUT");
        // Without the variable no picture is taken, and no test result depends on one.
        if (out.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(out));
        xvfb.grab().save(QString::fromLocal8Bit(out) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }

    // Waits for the main window (with the given title) and returns it.
    xtest::TopLevel mainWindow(const QString& title) {
        xtest::TopLevel window;
        // A function that returns a value can't use ASSERT, so a missing window is recorded as a
        // failure and the test goes on with a default TopLevel.
        EXPECT_TRUE(xvfb.waitForWindow(title, 600, 400, startMs, &window)) << "no main window titled " << title.toStdString();
        return window;
    }

    // Whether the window is above every other viewable top-level that overlaps it.
    bool onTop(uint32_t id) {
        const std::vector<xtest::TopLevel> windows = xvfb.topLevels();
        // The list is walked from its end, where the topmost window stands, and the first viewable
        // one at least 100 pixels wide decides the answer. Narrower ones are passed over, and
        // positions are not compared. With no such window the answer is false.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if (!it->viewable || it->width < 100) continue;
            return it->id == id;
        }
        return false;
    }

    // Run objects are locals of the test bodies, so they are destroyed before these members: the
    // server and the folders outlast the programs that use them.
    xtest::XvfbSession xvfb;
    testkit::TempDir dir;
    QString root;
    QString runtime;
};

// The inode numbers of the process's sockets.
std::set<std::string> socketInodes(pid_t pid) {
    std::set<std::string> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // The links in fd that stand for sockets lead to no real file, and QDir lists such entries
    // only with the System filter.
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        // Qt may put the folder's path before the link's text, hence contains and not a match from
        // the start. From "socket:[48213]" the first section call leaves "48213]" and the second
        // "48213".
        if (target.contains(QStringLiteral("socket:[")))
            inodes.insert(target.section('[', 1).section(']', 0, 0).toStdString());
    }
    return inodes;
}

// The inodes of the network namespace's TCP and UDP sockets (IPv4 and IPv6).
std::set<std::string> internetInodes(pid_t pid) {
    std::set<std::string> inodes;
    for (const char* table : {"tcp", "tcp6", "udp", "udp6"}) {
        const std::string text = testkit::readFile("/proc/" + std::to_string(pid) + "/net/" + table);
        std::istringstream lines(text);
        std::string line;
        std::getline(lines, line); // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string field;
            // The inode is the tenth column of a row. The loop has no body because each read
            // overwrites field, which leaves the tenth value in it.
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            if (!field.empty()) inodes.insert(field);
        }
    }
    return inodes;
}

TEST_F(ProgramUnderXvfb, DefaultBuildMakesNoNetworkRequestAtStart) {
    const ServiceSettings built = ServiceSettings::builtIn();
    if (!built.serviceBase.isEmpty() || !built.downloadBase.isEmpty())
        GTEST_SKIP() << "this build points its services somewhere; the check is for the default build";
    // Everything that could ask the network at start is given a reason to: a proxy that is our
    // loopback server, and a service manager without the device service, so the driver
    // installation runs too.
    testkit::LoopbackHttpServer server;
    const std::string bin = dir.file("bin");
    ::mkdir(bin.c_str(), 0700);
    // This folder comes first in PATH, so a lookup of systemctl finds this script, which reports
    // the service as not found whatever the machine really has.
    testkit::writeFile(bin + "/systemctl", "#!/bin/sh\nprintf 'LoadState=not-found\\nActiveState=inactive\\n'\n");
    ::chmod((bin + "/systemctl").c_str(), 0755);
    const char* path = std::getenv("PATH");
    const std::map<std::string, std::string> env = {
        {"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")},
        {"http_proxy", server.url()}, {"https_proxy", server.url()}, {"all_proxy", server.url()},
        {"HTTP_PROXY", server.url()}, {"HTTPS_PROXY", server.url()}, {"no_proxy", ""}};
    const QString run = xtest::makeRunFolder(root, true);
    xtest::ProgramRun program(run, runtime, xvfb.display(), env);
    mainWindow(shippedTitle);

    // Watch the process's sockets until the start-up service check has opened the driver
    // dialog (in its failure state: there is no download address) and a while after.
    std::set<std::string> internet;
    bool dialog = false;
    QElapsedTimer clock;
    clock.start();
    qint64 dialogAt = -1;
    // With the dialog first seen at 2000 ms the watch goes on until 2500 ms, which catches sockets
    // opened just after it. Without a dialog it ends at startMs and the check below fails.
    while (clock.elapsed() < startMs && (dialogAt < 0 || clock.elapsed() < dialogAt + 500)) {
        const std::set<std::string> own = socketInodes(program.pid());
        for (const std::string& inode : internetInodes(program.pid()))
            if (own.count(inode)) internet.insert(inode);
        if (dialogAt < 0) {
            // The dialog is known by its exact size alone, which holds for the unscaled layout.
            for (const xtest::TopLevel& window : xvfb.topLevels())
                if (window.viewable && window.width == 548 && window.height == 328) dialog = true;
            if (dialog) dialogAt = clock.elapsed();
        }
        QThread::msleep(20);
    }
    EXPECT_TRUE(dialog) << "the driver dialog did not open: " << program.output();
    keepScreenshot("driver-dialog-without-address");
    EXPECT_TRUE(internet.empty()) << internet.size() << " internet sockets opened";
    // This complements the socket watch: a connection that opened and closed between two polls
    // would escape the watch, but a request sent through the proxy is still counted.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(program.waitExit(0), -1) << "the program ended: " << program.output();
}

TEST_F(ProgramUnderXvfb, StartsOnTheDevicePageWithTitleBarAndModeBar) {
    const QString run = xtest::makeRunFolder(root, true);
    xtest::ProgramRun program(run, runtime, xvfb.display());
    const xtest::TopLevel window = mainWindow(shippedTitle);
    EXPECT_EQ(window.width, 1068);
    EXPECT_EQ(window.height, 728);
    // Title bar in the shipped colour, the mode bar's light grey, the device page white.
    EXPECT_TRUE(xvfb.waitForPixel(window.x + 500, window.y + 6, shippedStrip, startMs));
    const QImage screen = xvfb.grab();
    EXPECT_EQ(screen.pixelColor(window.x + 520, window.y + 60), QColor(242, 245, 247));
    EXPECT_EQ(screen.pixelColor(window.x + 500, window.y + 400), QColor(255, 255, 255));
    keepScreenshot("device-page");
    EXPECT_EQ(program.waitExit(0), -1) << "the program ended: " << program.output();
}

struct ConfigCase {
    const char* name;
    // The text written to configplist before the start; title and strip are what the window must
    // then show.
    const char* file; // nullptr: no configplist
    const char* title;
    QColor strip;
};

TEST_F(ProgramUnderXvfb, TitleAndColoursFollowTheConfiguration) {
    const ConfigCase cases[] = {
        {"none", nullptr, "Tesvolo", QColor(25, 130, 208)},
        {"own",
         "<plist><dict><key>STRING_MAINWINDOW_TITLE</key><string>Probe</string>"
         "<key>STRING_BUILD_VERSION</key><string>2.0.2.1</string>"
         "<key>UPPERWIDGET_BG_COLOR</key><c r=\"200\" g=\"0\" b=\"0\" a=\"255\"/></dict></plist>",
         "Probe", QColor(200, 0, 0)},
        {"malformed", "<plist><dict><key>STRING_MAINWINDOW_TITLE</key><string>Probe", "Tesvolo", QColor(25, 130, 208)},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString run = xtest::makeRunFolder(root + QLatin1Char('/') + QLatin1String(c.name), false);
        if (c.file) std::ofstream((run + QStringLiteral("/configplist")).toStdString()) << c.file;
        xtest::ProgramRun program(run, runtime, xvfb.display());
        const xtest::TopLevel window = mainWindow(QString::fromUtf8(c.title));
        EXPECT_TRUE(xvfb.waitForPixel(window.x + 500, window.y + 6, c.strip, startMs));
        keepScreenshot((std::string("config-") + c.name).c_str());
        // The display and the runtime folder are shared by the cases, so this program has to be
        // gone before the next one starts.
        program.signal(SIGKILL);
        program.waitExit(5000);
    }
}

TEST_F(ProgramUnderXvfb, WindowScalesWithTheFontResolutionAndFitsTheScreen) {
    // The 96-dpi window (1068 x 728) made larger by the resolution, on the 1920 x 1080 screen: at
    // 144 and 192 dpi it would be taller than the screen, so it shrinks to the screen's height,
    // keeping its proportions, and opens centred.
    struct Case {
        const char* dpi;
        QSize size;
    };
    // At 120 dpi the factor is 120 / 96 = 1.25, giving 1335 x 910. At 144 dpi it is 1.5 and the
    // height would be 1092, so the factor becomes 1080 / 728, about 1.4835, and the width 1584. At
    // 192 dpi the same limit gives the same size.
    const Case cases[] = {{"96", {1068, 728}}, {"120", {1335, 910}}, {"144", {1584, 1080}}, {"192", {1584, 1080}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        const QString run = xtest::makeRunFolder(root + QLatin1Char('/') + QLatin1String(c.dpi), true);
        xtest::ProgramRun program(run, runtime, xvfb.display(), {{"QT_FONT_DPI", c.dpi}});
        const xtest::TopLevel window = mainWindow(shippedTitle);
        EXPECT_NEAR(window.width, c.size.width(), 2);
        // The tolerance of 2 allows for rounding, but would let 1082 pass at the limit; the next
        // check rules that out.
        EXPECT_NEAR(window.height, c.size.height(), 2);
        EXPECT_LE(window.height, 1080);
        EXPECT_NEAR(window.x, (1920 - window.width) / 2, 2);
        EXPECT_NEAR(window.y, (1080 - window.height) / 2, 2);
        // The strip is sampled at half the width, so the point moves with the window's size.
        EXPECT_TRUE(xvfb.waitForPixel(window.x + window.width / 2, window.y + 6, shippedStrip, startMs));
        keepScreenshot((std::string("start-") + c.dpi + "dpi").c_str());
        // All four cases use the same title, so a window left over from this one could be taken
        // for the next one's.
        program.signal(SIGKILL);
        program.waitExit(5000);
    }
}

TEST_F(ProgramUnderXvfb, LaterStartsHandOverAndRaiseTheRunningWindow) {
    const QString run = xtest::makeRunFolder(root, true);
    xtest::ProgramRun first(run, runtime, xvfb.display());
    const xtest::TopLevel window = mainWindow(shippedTitle);
    ASSERT_TRUE(xvfb.waitForPixel(window.x + 500, window.y + 6, shippedStrip, startMs));
    xvfb.cover(window.x, window.y, window.width, window.height, 0x336699);
    // Shows that the cover really lies above the window; without this the check for the raised
    // window at the end would prove nothing.
    ASSERT_FALSE(onTop(window.id));

    for (const char* display : {"set", "unset"}) {
        SCOPED_TRACE(display);
        QElapsedTimer timer;
        timer.start();
        // The second round passes an empty display name, and that start too must exit with 0:
        // handing over may not depend on reaching the X server.
        xtest::ProgramRun later(run, runtime, std::string(display) == "set" ? xvfb.display() : std::string());
        const int status = later.waitExit(10000);
        // -1 is no wait status, so it has to be ruled out before the macros below take the value
        // apart.
        ASSERT_NE(status, -1) << "a later start kept running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << later.output();
        // Within a second on a normal build; sanitizer builds load slower.
        EXPECT_LT(timer.elapsed(), 5000);
    }
    // The running window came back to the top.
    QElapsedTimer timer;
    timer.start();
    while (!onTop(window.id) && timer.elapsed() < 5000) QThread::msleep(20);
    EXPECT_TRUE(onTop(window.id));
    EXPECT_TRUE(xvfb.waitForPixel(window.x + 500, window.y + 6, shippedStrip, 5000));
    EXPECT_EQ(first.waitExit(0), -1) << "the first instance ended";
}

TEST_F(ProgramUnderXvfb, StartsNormallyAfterTheRunningOneWasKilled) {
    const QString run = xtest::makeRunFolder(root, true);
    {
        xtest::ProgramRun first(run, runtime, xvfb.display());
        mainWindow(shippedTitle);
        // SIGKILL can't be handled, so the first program gets no chance to clear up what marks it
        // as running. The next start uses the same run and runtime folders and meets whatever is
        // left there.
        first.signal(SIGKILL);
        ASSERT_NE(first.waitExit(5000), -1);
    }
    xtest::ProgramRun next(run, runtime, xvfb.display());
    mainWindow(shippedTitle);
    EXPECT_EQ(next.waitExit(0), -1) << "the new start handed over to a dead instance: " << next.output();
}

TEST_F(ProgramUnderXvfb, FaultOnTheGuiThreadShowsTheApology) {
    // The second value tells whether the access violation line must be in the output: the apology
    // is shown for both signals, the line for SIGSEGV alone.
    const std::pair<int, bool> cases[] = {{SIGSEGV, true}, {SIGFPE, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const QString run = xtest::makeRunFolder(root + QStringLiteral("/") + QString::number(c.first), true);
        xtest::ProgramRun program(run, runtime, xvfb.display());
        const xtest::TopLevel window = mainWindow(shippedTitle);
        ASSERT_TRUE(xvfb.waitForPixel(window.x + 500, window.y + 6, shippedStrip, startMs));
        // The signal goes to the main thread in particular, as a fault in GUI code would; one sent
        // to the process could be taken by another thread.
        ASSERT_TRUE(program.signalMainThread(c.first));
        xtest::TopLevel notice;
        ASSERT_TRUE(xvfb.waitForWindow(QString(), 380, 224, startMs, &notice));
        ASSERT_TRUE(xvfb.waitForWindow(QStringLiteral("Tesvolo"), 380, 224, startMs, &notice))
            << "no notice; the program " << (program.waitExit(0) == -1 ? "still runs" : "has ended")
            << ", its output: " << program.output();
        // The sizes given to waitForWindow are lower bounds, as 600 x 400 is for the main window,
        // so the exact size is checked separately.
        EXPECT_EQ(QSize(notice.width, notice.height), QSize(380, 224));
        EXPECT_TRUE(xvfb.waitForPixel(notice.x + 190, notice.y + 10, shippedStrip, startMs));
        keepScreenshot(c.second ? "apology-segv" : "apology-fpe");
        // Read once the notice stands, so the absence of the line after SIGFPE is judged when the
        // fault has already been handled.
        const bool line = program.output().find("Access violation exception raised.\n\n") != std::string::npos;
        EXPECT_EQ(line, c.second) << program.output();
        EXPECT_EQ(program.waitExit(0), -1) << "the notice should wait for the user";
    }
}

} // namespace
