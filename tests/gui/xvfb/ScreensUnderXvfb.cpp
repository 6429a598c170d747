// The real program's screens at several resolutions, as a person meets them: the device page, the
// backup list, the scan's progress, the notice at its end, every result view, the WeChat account
// chooser and a chat, and the return question, each kept as a screenshot for a person to look
// at. The window always lies inside the screen and keeps the proportions of the 96-dpi window;
// clicks land where the 96-dpi places are, multiplied by the window's scale.
// TESVOLO_SCREEN_DPIS ("96 144" by default) and TESVOLO_SCREEN_SIZE ("1920x1080") choose the runs.
#include "XvfbSession.h"

#include "TestKit.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>


namespace {

const QString shippedTitle = QStringLiteral("Tesvolo iPhone数据恢复 ");

class ScreensUnderXvfb : public ::testing::Test {
protected:
    ScreensUnderXvfb() : xvfb(xtest::envOr("TESVOLO_SCREEN_SIZE", "1920x1080") + "x24") {}

    void SetUp() override {
        if (!xvfb.available()) GTEST_SKIP() << "Xvfb is not installed or did not start: the program's X tests are skipped";
        root = QString::fromStdString(dir.path());
        runtime = xtest::makeRuntimeFolder(root);
    }

    void keep(const std::string& name) { xtest::keepScreenshot(xvfb.grab(), QString::fromStdString(name)); }

    // A click at a place of the 96-dpi window.
    void clickAt(const xtest::TopLevel& window, double scale, int x, int y) {
        ASSERT_TRUE(xvfb.clickIn(window, scale, x, y));
    }

    xtest::XvfbSession xvfb;
    testkit::TempDir dir;
    QString root;
    QString runtime;
};

TEST_F(ScreensUnderXvfb, EveryScreenAtEachResolution) {
    const QStringList size = QString::fromStdString(xtest::envOr("TESVOLO_SCREEN_SIZE", "1920x1080")).split(QLatin1Char('x'));
    const int screenWidth = size.value(0).toInt();
    const int screenHeight = size.value(1).toInt();
    for (const QString& dpiText : xtest::screenDpis("96 144")) {
        const std::string dpi = dpiText.toStdString();
        SCOPED_TRACE(dpi + " dpi");
        const std::string tag = dpi + "dpi-" + xtest::envOr("TESVOLO_SCREEN_SIZE", "1920x1080") + "-";
        const QString run = xtest::makeRunFolder(root + QLatin1Char('/') + dpiText, true);
        const QString backup = run + QStringLiteral("/SampleBackup");
        ASSERT_EQ(xtest::writeSampleBackup(QStringLiteral(MKBACKUP_TOOL), backup), "");

        std::map<std::string, std::string> environment = xtest::deviceServiceEnvironment(dir.file("bin"));
        environment["QT_FONT_DPI"] = dpi;
        xtest::ProgramRun program(run, runtime, xvfb.display(), environment);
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

        ASSERT_TRUE(program.waitForOutput("Scan: results shown", 150000)) << program.output();
        xtest::TopLevel tip;
        if (xvfb.waitForDialog(window, 10000, &tip)) {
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
        EXPECT_TRUE(xvfb.waitForDialog(window, 5000, &question));
        QThread::msleep(500);
        keep(tag + "08-return-question");
        program.signal(SIGKILL);
        program.waitExit(5000);
    }
}

} // namespace
