// The scan screen on a real X server: the window driven through a scan by the stand-in for the
// scan stages, with screenshots of the progress page and of the result page as the X server
// shows them.
#include "XvfbSession.h"

#include "FakeScan.h"
#include "GuiTestSupport.h"

#include "ClickableLabel.h"
#include "DisplayWidget.h"
#include "MainWindow.h"
#include "ScheduleWidget.h"

#include "TestKit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ScanScreenUnderXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        xvfb = new xtest::XvfbSession();
        if (!xvfb->available()) return;
        ::setenv("DISPLAY", xvfb->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The widgets draw without OpenGL. Qt's probe for it would load Mesa's software driver and
        // unload it again, and an allocation the driver keeps is then reported as lost from a
        // library LeakSanitizer can no longer name (so no suppression can match it).
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
        ::setenv("QT_FONT_DPI", "96", 1);
        static int argc = 1;
        static char name[] = "ScanScreenUnderXvfb";
        static char* argv[] = {name, nullptr};
        application = GuiTest::makeApplication(argc, argv).release();
    }
    static void TearDownTestSuite() {
        delete application;
        application = nullptr;
        delete xvfb;
        xvfb = nullptr;
    }

    void SetUp() override {
        if (!xvfb->available()) GTEST_SKIP() << "Xvfb is not installed or did not start: the X tests are skipped";
        // A private copy of the run folder: the pages read their images from "res" there.
        QDir::setCurrent(xtest::makeRunFolder(QString::fromStdString(dir.path()), true));
    }

    // Waits until the screen pixel at (x, y) has the colour, letting the window paint meanwhile.
    static bool screenShows(int x, int y, const QColor& colour) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            QTest::qWait(20);
            if (xvfb->pixel(x, y) == colour) return true;
        }
        return false;
    }

    static void keepScreenshot(const QRect& window, const char* file) {
        const QByteArray out = qgetenv("TESVOLO_TEST_OUTPUT");
        if (out.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(out));
        xvfb->grab().copy(window).save(QString::fromLocal8Bit(out) + QLatin1Char('/') + QLatin1String(file));
    }

    static xtest::XvfbSession* xvfb;
    static QApplication* application;
    testkit::TempDir dir;
};

xtest::XvfbSession* ScanScreenUnderXvfb::xvfb = nullptr;
QApplication* ScanScreenUnderXvfb::application = nullptr;

TEST_F(ScanScreenUnderXvfb, ProgressPageThenResultPage) {
    MainWindow window;
    window.move(100, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    GuiTest::FakeScan scan(window, dir.file("db"));
    GuiTest::FakeScanPlan plan;
    plan.contacts = 12;
    plan.thumbnails = 40;
    plan.conversations = 7;
    plan.qqAccounts = 1;
    plan.qqPhotos = 120;
    plan.otherPhotos = 30;
    plan.voiceReports = 0;
    plan.holdAfter = GuiTest::FakeScanPlan::Stage::Sms;
    scan.startBackupScan(plan, "张三的 iPhone");

    // The progress page, with the contacts, photos and SMS in and the rest still loading.
    QElapsedTimer waited;
    waited.start();
    while (!window.displayWidget->label_sms->isEnabled() && waited.elapsed() < 20000) QTest::qWait(20);
    ASSERT_TRUE(window.displayWidget->label_sms->isEnabled());
    while (window.scheduleWidget->progressBar->value() != 25 && waited.elapsed() < 20000) QTest::qWait(20);
    EXPECT_EQ(window.scheduleWidget->progressBar->value(), 25);
    const QRect frame = window.frameGeometry();
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    // The progress strip's background, its bar (a quarter green), the selected contacts row.
    const QColor strip = QColor(246, 246, 246);
    EXPECT_TRUE(screenShows(origin.x() + 1000, origin.y() + 60, strip));
    const QRect bar = window.scheduleWidget->progressBar->geometry().translated(window.scheduleWidget->pos());
    EXPECT_EQ(xvfb->pixel(origin.x() + bar.left() + bar.width() / 8, origin.y() + bar.center().y()), QColor(0x4e, 0xce, 0x45));
    EXPECT_EQ(xvfb->pixel(origin.x() + bar.right() - 10, origin.y() + bar.center().y()), QColor(220, 220, 220));
    const QPoint panel = window.displayWidget->pos();
    EXPECT_EQ(xvfb->pixel(origin.x() + panel.x() + window.displayWidget->width() - 4, origin.y() + panel.y() + 50),
              QColor(93, 185, 253));
    keepScreenshot(frame, "progress-page.png");

    scan.release();
    waited.restart();
    while (window.screen != MainWindow::Screen::Results && waited.elapsed() < 20000) QTest::qWait(20);
    ASSERT_EQ(window.screen, MainWindow::Screen::Results);
    // The result page: no progress strip, the panel without spinners, the contacts still selected.
    EXPECT_TRUE(screenShows(origin.x() + panel.x() + window.displayWidget->width() - 4, origin.y() + panel.y() + 50,
                            QColor(93, 185, 253)));
    EXPECT_FALSE(xvfb->pixel(origin.x() + 1000, origin.y() + 60) == strip && window.scheduleWidget->isVisible());
    keepScreenshot(frame, "result-page.png");
}

} // namespace
