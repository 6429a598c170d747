// The real program on a private X server, ended from outside: SIGTERM (a logout, kill), SIGINT
// (Ctrl+C) and SIGHUP (a closed terminal) while a scan runs, on the result page with the tip
// after the scan open, and with it closed, end the program as its close button does: exit code 0
// and no scan folder (copies of a person's databases) left in the run folder. A run killed
// outright leaves its folder; the next start removes it and leaves every look-alike as it is,
// and a later start that hands over to a running one touches nothing.
#include "XvfbSession.h"

#include "BackupFixture.h"
#include "FileBytes.h"
#include "TestKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString shippedTitle = QStringLiteral("Tesvolo iPhone数据恢复 ");
constexpr int startMs = 30000;    // generous: sanitizer builds start slowly on a busy machine
constexpr int scanMs = 240000;    // a whole scan of the sample on a loaded machine
constexpr int closeMs = 60000;    // the close joins the scan's workers

// Where the program is when the signal comes.
enum class Moment {
    Scanning,     // the progress page, the scan's folder filled
    TipOpen,      // the result page under the tip after the scan (a dialog's own event loop)
    ResultsShown, // the result page, the tip closed
};

struct EndCase {
    int signal;
    Moment moment;
};

std::string caseName(const ::testing::TestParamInfo<EndCase>& info) {
    const char* signal = info.param.signal == SIGTERM ? "Sigterm" : info.param.signal == SIGINT ? "Sigint" : "Sighup";
    const char* moment = info.param.moment == Moment::Scanning ? "WhileScanning"
                         : info.param.moment == Moment::TipOpen ? "UnderTheTipAfterTheScan"
                                                                 : "OnTheResultPage";
    return std::string(signal) + moment;
}

// The entries of the run folder that begin "scan-".
QStringList scanFolders(const QString& run) {
    return QDir(run).entryList({QStringLiteral("scan-*")}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool exists(const QString& path) {
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void makeFolder(const QString& path, mode_t mode) {
    ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

class EndSignalsUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.available()) GTEST_SKIP() << "Xvfb is not installed or did not start: the program's X tests are skipped";
        root = QString::fromStdString(dir.path());
        runtime = xtest::makeRuntimeFolder(root);
        environment = xtest::deviceServiceEnvironment((root + QStringLiteral("/bin")).toStdString());
    }

    // A run folder holding the sample backup.
    QString runFolderWithSample() {
        const QString run = xtest::makeRunFolder(root, true);
        EXPECT_EQ(xtest::writeSampleBackup(QStringLiteral(MKBACKUP_TOOL), run + QStringLiteral("/SampleBackup")), "");
        return run;
    }

    // Once the window stands: the backup mode, the sample (the list's only row) picked, the
    // start button. Returns the window; the scan runs.
    xtest::TopLevel startTheScan(const xtest::ProgramRun& program) {
        xtest::TopLevel window;
        EXPECT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, startMs, &window)) << program.output();
        QThread::msleep(500);
        const int left = window.x + 4;
        const int listTop = window.y + 149;
        EXPECT_TRUE(xvfb.click(left + 795, window.y + 54 + 47));
        EXPECT_TRUE(xvfb.waitForPixel(left + 40, listTop + 45, QColor(216, 216, 216), 10000)) << program.output();
        QThread::msleep(500);
        EXPECT_TRUE(xvfb.click(left + 40 + 200, listTop + 93 + 24));
        QThread::msleep(300);
        EXPECT_TRUE(xvfb.click(left + 856 + 81, listTop + 502 + 26));
        return window;
    }

    // Waits until the run folder holds a scan folder with something in it (the scan has copied
    // or written a database); its path, empty when none came.
    QString waitForAFilledScanFolder(const QString& run) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < scanMs) {
            for (const QString& name : scanFolders(run)) {
                const QString folder = run + QLatin1Char('/') + name;
                if (!QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) return folder;
            }
            QThread::msleep(20);
        }
        return QString();
    }

    // The tip after the scan: a viewable top-level smaller than the window; null when none.
    xtest::TopLevel theTip(const xtest::TopLevel& window) {
        for (const xtest::TopLevel& tip : xvfb.topLevels())
            if (tip.viewable && tip.id != window.id && tip.width < window.width && tip.width > 100) return tip;
        return xtest::TopLevel();
    }

    // Waits until the tip is shown (wanted) or gone; whether it came to that.
    bool waitForTheTip(const xtest::TopLevel& window, bool wanted) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            if ((theTip(window).id != 0) == wanted) return true;
            QThread::msleep(100);
        }
        return false;
    }

    xtest::XvfbSession xvfb;
    testkit::TempDir dir;
    QString root;
    QString runtime;
    std::map<std::string, std::string> environment;
};

class EndedBySignal : public EndSignalsUnderXvfb, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndedBySignal, EndsAsTheCloseButtonDoesAndLeavesNoScanFolder) {
    const EndCase c = GetParam();
    const QString run = runFolderWithSample();
    const auto before = testkit::treeDigest((run + QStringLiteral("/SampleBackup")).toStdString());
    xtest::ProgramRun program(run, runtime, xvfb.display(), environment);
    const xtest::TopLevel window = startTheScan(program);
    ASSERT_FALSE(HasFailure());

    const QString scratch = waitForAFilledScanFolder(run);
    ASSERT_FALSE(scratch.isEmpty()) << "no scan folder in the run folder: " << program.output();
    if (c.moment != Moment::Scanning) {
        ASSERT_TRUE(program.waitForOutput("Scan: results shown", scanMs)) << program.output();
        ASSERT_TRUE(waitForTheTip(window, true)) << "no tip after the scan";
        QThread::msleep(500);
        if (c.moment == Moment::ResultsShown) {
            const xtest::TopLevel tip = theTip(window);
            ASSERT_TRUE(xvfb.click(tip.x + tip.width / 2, tip.y + tip.height - 42));  // its OK button
            ASSERT_TRUE(waitForTheTip(window, false)) << "the tip stayed";
            QThread::msleep(300);
        }
        ASSERT_TRUE(exists(scratch)) << "the results' folder went while they are shown";
    }

    ASSERT_TRUE(program.signal(c.signal));
    const int status = program.waitExit(closeMs);
    ASSERT_NE(status, -1) << "the program did not end: " << program.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << " (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "): " << program.output();
    EXPECT_NE(program.output().find("Ending on signal " + std::to_string(c.signal)), std::string::npos) << program.output();
    if (c.moment == Moment::Scanning) {
        EXPECT_EQ(program.output().find("Scan: results shown"), std::string::npos) << "the scan ended before the signal";
    }
    EXPECT_EQ(scanFolders(run), QStringList()) << program.output();
    EXPECT_TRUE(testkit::treeDigest((run + QStringLiteral("/SampleBackup")).toStdString()) == before)
        << "the scan changed the backup";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal,
                         ::testing::Values(EndCase{SIGTERM, Moment::Scanning}, EndCase{SIGINT, Moment::Scanning},
                                           EndCase{SIGHUP, Moment::Scanning}, EndCase{SIGTERM, Moment::TipOpen},
                                           EndCase{SIGINT, Moment::ResultsShown}, EndCase{SIGHUP, Moment::TipOpen}),
                         caseName);

TEST_F(EndSignalsUnderXvfb, AKilledRunsScanFolderGoesAtTheNextStartLookAlikesStay) {
    const QString run = runFolderWithSample();
    QString left;
    {
        // Killed outright while it scans: nothing of it runs to remove its folder.
        xtest::ProgramRun killed(run, runtime, xvfb.display(), environment);
        startTheScan(killed);
        ASSERT_FALSE(HasFailure());
        left = waitForAFilledScanFolder(run);
        ASSERT_FALSE(left.isEmpty()) << killed.output();
        ASSERT_TRUE(killed.signal(SIGKILL));
        ASSERT_NE(killed.waitExit(closeMs), -1);
        ASSERT_TRUE(exists(left));
    }

    // Look-alikes: other names, a file, folders others may enter, symbolic links to folders of
    // the shape (outside the run folder, with something in them) and to nowhere.
    const QString outside = root + QStringLiteral("/outside");
    QDir().mkpath(outside);
    makeFolder(outside + QStringLiteral("/scan-Target"), 0700);
    testkit::writeFile((outside + QStringLiteral("/scan-Target/kept")).toStdString(), "kept");
    const QStringList folders = {QStringLiteral("scan-abcde"), QStringLiteral("scan-abcdefg"),
                                 QStringLiteral("scan-abc1ef"), QStringLiteral("Scan-abcdef"),
                                 QStringLiteral("export-abcde")};
    for (const QString& name : folders) makeFolder(run + QLatin1Char('/') + name, 0700);
    makeFolder(run + QStringLiteral("/scan-OpenTo"), 0755);
    testkit::writeFile((run + QStringLiteral("/scan-aFile")).toStdString(), "a file");
    ::chmod(QFile::encodeName(run + QStringLiteral("/scan-aFile")).constData(), 0700);
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/scan-Target"), run + QStringLiteral("/scan-LinkTo")));
    ASSERT_TRUE(QFile::link(run + QStringLiteral("/nowhere"), run + QStringLiteral("/scan-Broken")));
    // An export's staging folder a killed run left goes with the scan's.
    const QString staged = run + QStringLiteral("/export-QwErTy");
    makeFolder(staged, 0700);
    testkit::writeFile((staged + QStringLiteral("/sms.db")).toStdString(), "a copy of a person's messages");
    const QStringList kept = folders + QStringList{QStringLiteral("scan-OpenTo"), QStringLiteral("scan-aFile"),
                                                   QStringLiteral("scan-LinkTo"), QStringLiteral("scan-Broken")};

    const auto before = testkit::treeDigest((run + QStringLiteral("/SampleBackup")).toStdString());
    xtest::ProgramRun next(run, runtime, xvfb.display(), environment);
    ASSERT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, startMs)) << next.output();
    EXPECT_FALSE(exists(left)) << next.output();
    EXPECT_FALSE(exists(staged)) << next.output();
    EXPECT_NE(next.output().find("Scan folder of an earlier run removed: " + QFileInfo(left).fileName().toStdString()),
              std::string::npos)
        << next.output();
    for (const QString& name : kept) EXPECT_TRUE(exists(run + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_EQ(testkit::readFile((outside + QStringLiteral("/scan-Target/kept")).toStdString()), "kept");
    EXPECT_TRUE(testkit::treeDigest((run + QStringLiteral("/SampleBackup")).toStdString()) == before);

    // A later start hands over to the running one and removes nothing: not a folder of the
    // shape that appeared meanwhile (it could be the running one's).
    const QString meanwhile = run + QStringLiteral("/scan-Mwhile");
    makeFolder(meanwhile, 0700);
    testkit::writeFile((meanwhile + QStringLiteral("/sms.db")).toStdString(), "in use");
    {
        xtest::ProgramRun later(run, runtime, xvfb.display(), environment);
        const int status = later.waitExit(startMs);
        ASSERT_NE(status, -1) << "a later start kept running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << later.output();
    }
    EXPECT_TRUE(exists(meanwhile + QStringLiteral("/sms.db")));
    for (const QString& name : kept) EXPECT_TRUE(exists(run + QLatin1Char('/') + name)) << name.toStdString();

    // The running one ends normally and leaves what it did not make.
    ASSERT_TRUE(next.signal(SIGTERM));
    const int status = next.waitExit(closeMs);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << next.output();
    EXPECT_TRUE(exists(meanwhile + QStringLiteral("/sms.db")));
}

} // namespace
