// The frameless windows of the real program on a desktop without a compositing manager (Xvfb, as
// many plain X11 desktops), and on one whose compositing manager starts and stops while the
// program runs.
// A see-through pixel shows black where nothing composites: the windows' shadow margins must
// hold no black pixel there. Screenshots are kept for a person to look at.
// TESVOLO_SCREEN_DPIS ("96 144 192" by default) and TESVOLO_SCREEN_SIZE ("2560x1440") choose the
// runs of the tests that go through the resolutions.
#include "XvfbSession.h"

#include "TestKit.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

namespace {

const QString shippedTitle = QStringLiteral("Tesvolo iPhone数据恢复 ");

// The pure black pixels of the shadow margin of a window on the screen: the ring along its
// inside edges, 4 pixels of its 96-dpi layout wide, corners included.
int blackInMargin(const QImage& shot, const xtest::TopLevel& window, double scale) {
    const int ring = static_cast<int>(std::ceil(4 * scale));
    const QRect outer = QRect(window.x, window.y, window.width, window.height).intersected(shot.rect());
    const QRect inner = outer.adjusted(ring, ring, -ring, -ring);
    int black = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!inner.contains(x, y) && (shot.pixel(x, y) & 0xffffff) == 0) ++black;
    return black;
}

class WindowEdgesUnderXvfb : public ::testing::Test {
protected:
    WindowEdgesUnderXvfb() : xvfb(xtest::envOr("TESVOLO_SCREEN_SIZE", "2560x1440") + "x24") {}

    void SetUp() override {
        if (!xvfb.available()) GTEST_SKIP() << "Xvfb is not installed or did not start: the program's X tests are skipped";
        root = QString::fromStdString(dir.path());
        runtime = xtest::makeRuntimeFolder(root);
    }

    std::map<std::string, std::string> environment(int dpi) {
        std::map<std::string, std::string> env = xtest::deviceServiceEnvironment(dir.file("bin"));
        env["QT_FONT_DPI"] = std::to_string(dpi);
        return env;
    }

    // Waits until the window's margin holds black pixels (`black`) or none.
    bool waitForMargin(const xtest::TopLevel& window, double scale, bool black, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        do {
            if ((blackInMargin(xvfb.grab(), window, scale) > 0) == black) return true;
            QThread::msleep(100);
        } while (clock.elapsed() < timeoutMs);
        return false;
    }

    // On the backup list page of a run folder without backups: the start button with no row
    // chosen brings the notice "select a backup", a frameless dialog.
    bool openNotice(const xtest::TopLevel& window, double scale, xtest::TopLevel* notice) {
        if (!xvfb.clickIn(window, scale, 4 + 795, 54 + 47)) return false;
        QThread::msleep(800);
        if (!xvfb.clickIn(window, scale, 4 + 856 + 81, 149 + 502 + 26)) return false;
        return xvfb.waitForDialog(window, 10000, notice);
    }

    xtest::XvfbSession xvfb;
    testkit::TempDir dir;
    QString root;
    QString runtime;
};

TEST_F(WindowEdgesUnderXvfb, WithoutACompositingManagerNoEdgeIsBlack) {
    const std::string size = xtest::envOr("TESVOLO_SCREEN_SIZE", "2560x1440");
    for (const QString& dpiText : xtest::screenDpis("96 144 192")) {
        SCOPED_TRACE(dpiText.toStdString() + " dpi");
        const std::string tag = dpiText.toStdString() + "dpi-" + size + "-";
        const QString run = xtest::makeRunFolder(root + QLatin1Char('/') + dpiText, true);
        xtest::ProgramRun program(run, runtime, xvfb.display(), environment(dpiText.toInt()));
        xtest::TopLevel window;
        ASSERT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, 30000, &window)) << program.output();
        const double scale = window.width / 1068.0;
        QThread::msleep(800);
        QImage shot = xvfb.grab();
        xtest::keepScreenshot(shot, QString::fromStdString(tag + "1-main-window"));
        EXPECT_EQ(blackInMargin(shot, window, scale), 0) << "the main window's edge";

        xtest::TopLevel notice;
        ASSERT_TRUE(openNotice(window, scale, &notice)) << program.output();
        QThread::msleep(500);
        shot = xvfb.grab();
        xtest::keepScreenshot(shot, QString::fromStdString(tag + "2-dialog"));
        EXPECT_EQ(blackInMargin(shot, notice, scale), 0) << "the dialog's edge";

        // A compositing manager that starts now finds the window made opaque: it stays so.
        xvfb.pretendCompositing(true);
        QThread::msleep(500);
        EXPECT_EQ(blackInMargin(xvfb.grab(), window, scale), 0) << "the main window's edge, a compositor started";
        xvfb.pretendCompositing(false);
        program.signal(SIGKILL);
        program.waitExit(5000);
    }
}

TEST_F(WindowEdgesUnderXvfb, FollowsACompositingManagerThatStopsAndStarts) {
    // At a whole ratio the window is see-through where a compositing manager runs at its start;
    // Xvfb composites nothing, so its see-through margin shows black.
    xvfb.pretendCompositing(true);
    const QString run = xtest::makeRunFolder(root, true);
    xtest::ProgramRun program(run, runtime, xvfb.display(), environment(96));
    xtest::TopLevel window;
    ASSERT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, 30000, &window)) << program.output();
    ASSERT_TRUE(waitForMargin(window, 1.0, true, 10000)) << "not see-through with a compositing manager";
    xtest::keepScreenshot(xvfb.grab(), QStringLiteral("compositing-1-see-through"));

    // It stops: the window is drawn opaque, its shadow over its own background.
    xvfb.pretendCompositing(false);
    EXPECT_TRUE(waitForMargin(window, 1.0, false, 10000)) << "still see-through after the compositing manager stopped";
    xtest::keepScreenshot(xvfb.grab(), QStringLiteral("compositing-2-stopped"));
    // A dialog opened now is opaque from its start.
    xtest::TopLevel notice;
    ASSERT_TRUE(openNotice(window, 1.0, &notice)) << program.output();
    QThread::msleep(500);
    EXPECT_EQ(blackInMargin(xvfb.grab(), notice, 1.0), 0) << "the dialog's edge";
    xtest::keepScreenshot(xvfb.grab(), QStringLiteral("compositing-3-dialog"));

    // It starts again: the window, whose surface has its alpha channel, is see-through again.
    xvfb.pretendCompositing(true);
    EXPECT_TRUE(waitForMargin(window, 1.0, true, 10000)) << "not see-through after the compositing manager started again";
    program.signal(SIGKILL);
    program.waitExit(5000);
}

} // namespace
