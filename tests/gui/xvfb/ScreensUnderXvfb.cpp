// The real program's screens at several resolutions, as a person meets them: the device page, the
// backup list, the scan's progress, the notice at its end, every result view, the WeChat account
// chooser and a chat, and the return question, each kept as a screenshot for a person to look
// at. The window always lies inside the screen and keeps the proportions of the 96-dpi window;
// clicks land where the 96-dpi places are, multiplied by the window's scale.
// TESVOLO_SCREEN_DPIS ("96 144" by default) and TESVOLO_SCREEN_SIZE ("1920x1080") choose the runs.
#include "XvfbSession.h"

#include "FileBytes.h"
#include "TestKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

#include <sys/stat.h>

namespace {

const QString shippedTitle = QStringLiteral("Tesvolo iPhone数据恢复 ");

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

class ScreensUnderXvfb : public ::testing::Test {
protected:
    ScreensUnderXvfb() : xvfb(envOr("TESVOLO_SCREEN_SIZE", "1920x1080") + "x24") {}

    void SetUp() override {
        if (!xvfb.available()) GTEST_SKIP() << "Xvfb is not installed or did not start: the program's X tests are skipped";
        root = QString::fromStdString(dir.path());
        runtime = xtest::makeRuntimeFolder(root);
    }

    void keep(const std::string& name) {
        const QByteArray out = qgetenv("TESVOLO_TEST_OUTPUT");
        if (out.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(out));
        xvfb.grab().save(QString::fromLocal8Bit(out) + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png"));
    }

    // A click at a place of the 96-dpi window.
    void clickAt(const xtest::TopLevel& window, double scale, int x, int y) {
        ASSERT_TRUE(xvfb.click(window.x + static_cast<int>(std::lround(x * scale)),
                               window.y + static_cast<int>(std::lround(y * scale))));
    }

    static bool waitForOutput(const xtest::ProgramRun& program, const std::string& text, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (program.output().find(text) != std::string::npos) return true;
            QThread::msleep(50);
        }
        return false;
    }

    // The top-level other than the window, when one shows within the time.
    bool waitForDialog(const xtest::TopLevel& window, int timeoutMs, xtest::TopLevel* found) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            for (const xtest::TopLevel& other : xvfb.topLevels())
                if (other.viewable && other.id != window.id && other.width > 100 && other.height > 100) {
                    *found = other;
                    return true;
                }
            QThread::msleep(100);
        }
        return false;
    }

    xtest::XvfbSession xvfb;
    testkit::TempDir dir;
    QString root;
    QString runtime;
};

TEST_F(ScreensUnderXvfb, EveryScreenAtEachResolution) {
    const QStringList size = QString::fromStdString(envOr("TESVOLO_SCREEN_SIZE", "1920x1080")).split(QLatin1Char('x'));
    const int screenWidth = size.value(0).toInt();
    const int screenHeight = size.value(1).toInt();
    for (const QString& dpiText : QString::fromStdString(envOr("TESVOLO_SCREEN_DPIS", "96 144")).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const std::string dpi = dpiText.toStdString();
        SCOPED_TRACE(dpi + " dpi");
        const std::string tag = dpi + "dpi-" + envOr("TESVOLO_SCREEN_SIZE", "1920x1080") + "-";
        const QString run = xtest::makeRunFolder(root + QLatin1Char('/') + dpiText, true);
        const QString backup = run + QStringLiteral("/SampleBackup");
        QProcess tool;
        tool.start(QStringLiteral(MKBACKUP_TOOL), {backup});
        ASSERT_TRUE(tool.waitForFinished(180000));
        ASSERT_TRUE(QFileInfo(backup + QStringLiteral("/Info.plist")).isFile());

        const std::string bin = dir.file("bin");
        ::mkdir(bin.c_str(), 0700);
        testkit::writeFile(bin + "/systemctl", "#!/bin/sh\nprintf 'LoadState=loaded\\nActiveState=active\\n'\n");
        ::chmod((bin + "/systemctl").c_str(), 0755);
        const char* path = std::getenv("PATH");
        xtest::ProgramRun program(run, runtime, xvfb.display(),
                                  {{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}, {"AppData", ""}, {"QT_FONT_DPI", dpi}});
        xtest::TopLevel window;
        ASSERT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, 30000, &window)) << program.output();
        // Inside the screen, in the proportions of the 96-dpi window.
        EXPECT_GE(window.x, 0);
        EXPECT_GE(window.y, 0);
        EXPECT_LE(window.x + window.width, screenWidth);
        EXPECT_LE(window.y + window.height, screenHeight);
        EXPECT_NEAR(double(window.width) / window.height, 1068.0 / 728, 0.01);
        const double scale = window.width / 1068.0;
        QThread::msleep(800);
        keep(tag + "01-device-page");

        // The backup list, its sample row chosen.
        clickAt(window, scale, 4 + 795, 54 + 47);
        QThread::msleep(800);
        clickAt(window, scale, 4 + 240, 149 + 93 + 24);
        QThread::msleep(500);
        keep(tag + "02-backup-list");
        clickAt(window, scale, 4 + 856 + 81, 149 + 502 + 26);
        QThread::msleep(600);
        keep(tag + "03-scan-progress");

        ASSERT_TRUE(waitForOutput(program, "Scan: results shown", 150000)) << program.output();
        xtest::TopLevel tip;
        if (waitForDialog(window, 10000, &tip)) {
            QThread::msleep(500);
            keep(tag + "04-end-of-scan-notice");
            // Its OK button: centred, 60 pixels above its lower edge.
            const double tipScale = scale;
            ASSERT_TRUE(xvfb.click(tip.x + tip.width / 2, tip.y + tip.height - static_cast<int>(42 * tipScale)));
            QThread::msleep(800);
        } else {
            ADD_FAILURE() << "no notice at the end of the scan";
        }
        // Every category of the panel (WeChat last: its chooser leads on to a chat).
        for (const int category : {1, 2, 4, 5, 6, 7, 8}) {
            clickAt(window, scale, 4 + 90, 124 + 45 * category + 22);
            QThread::msleep(1200);
            // QQ with several accounts shows its chooser first: its first row, then its button.
            keep(tag + "05-view-" + std::to_string(category));
        }
        clickAt(window, scale, 4 + 90, 124 + 45 * 3 + 22);
        QThread::msleep(1200);
        keep(tag + "06-wechat-chooser");
        clickAt(window, scale, 164 + 450, 124 + 140 + 50 + 25);
        QThread::msleep(300);
        clickAt(window, scale, 164 + 450, 124 + 450 + 26);
        QThread::msleep(4000);
        keep(tag + "07-wechat-chat");

        // The return button at the export bar's left: the question.
        clickAt(window, scale, 4 + 30 + 82, 654 + 35);
        xtest::TopLevel question;
        EXPECT_TRUE(waitForDialog(window, 5000, &question));
        QThread::msleep(500);
        keep(tag + "08-return-question");
        program.signal(SIGKILL);
        program.waitExit(5000);
    }
}

} // namespace
