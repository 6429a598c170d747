// The frameless windows of the real program on a desktop without a compositing manager (Xvfb, as
// many plain X11 desktops), and on one whose compositing manager starts and stops while the
// program runs; and the WeChat chat header of a chosen database file, across its wide pane.
// A see-through pixel shows black where nothing composites: the windows' shadow margins must
// hold no black pixel there. Screenshots are kept for a person to look at.
// TESVOLO_SCREEN_DPIS ("96 144 192" by default) and TESVOLO_SCREEN_SIZE ("2560x1440") choose the
// runs of the tests that go through the resolutions.
#include "XvfbSession.h"

#include "BackupFixture.h"
#include "TestKit.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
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

// The light grey of the line under the WeChat chat header (rgb(220, 220, 220)), as it lands on
// the screen's pixels at any scale: a neutral grey a little darker than the page's white.
bool headerLineGrey(QRgb pixel) {
    return qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel) && qRed(pixel) >= 200 && qRed(pixel) <= 240;
}
// The header's export button (导出): the accent colour, far from every grey.
bool buttonColour(QRgb pixel) {
    return QColor(pixel).saturation() > 100;
}

// Whether some pixel of the screen rows around row y of the window's 96-dpi layout, at the
// column of its x, matches.
bool foundAround(const QImage& shot, const xtest::TopLevel& window, double scale, double x, double y,
                 bool (*match)(QRgb)) {
    const QPoint at = xtest::layoutPoint(window, scale, x, y);
    for (int dy = -2; dy <= 2; ++dy)
        if (shot.rect().contains(at.x(), at.y() + dy) && match(shot.pixel(at.x(), at.y() + dy))) return true;
    return false;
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
        // Until it is first painted a window shows what the server leaves there: wait for that.
        EXPECT_TRUE(waitForMargin(window, scale, false, 10000)) << "the main window's edge";
        xtest::keepScreenshot(xvfb.grab(), QString::fromStdString(tag + "1-main-window"));

        xtest::TopLevel notice;
        ASSERT_TRUE(openNotice(window, scale, &notice)) << program.output();
        EXPECT_TRUE(waitForMargin(notice, scale, false, 10000)) << "the dialog's edge";
        QThread::msleep(300);
        xtest::keepScreenshot(xvfb.grab(), QString::fromStdString(tag + "2-dialog"));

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
    EXPECT_TRUE(waitForMargin(notice, 1.0, false, 10000)) << "the dialog's edge";
    xtest::keepScreenshot(xvfb.grab(), QStringLiteral("compositing-3-dialog"));

    // It starts again: the window, whose surface has its alpha channel, is see-through again.
    xvfb.pretendCompositing(true);
    EXPECT_TRUE(waitForMargin(window, 1.0, true, 10000)) << "not see-through after the compositing manager started again";
    program.signal(SIGKILL);
    program.waitExit(5000);
}

TEST_F(WindowEdgesUnderXvfb, ChatHeaderOfAChosenDatabaseSpansItsPane) {
    // The first WeChat account's database of the sample backup, beside the run folder, where the
    // database chooser opens.
    const QString sample = root + QStringLiteral("/sample");
    ASSERT_EQ(xtest::writeSampleBackup(QStringLiteral(MKBACKUP_TOOL), sample), "");
    const QByteArray account =
        QCryptographicHash::hash("wxid_self01", QCryptographicHash::Md5).toHex();
    const std::string stored =
        testkit::BackupFixture::storedName("AppDomain-com.tencent.xin", "Documents/" + account.toStdString() + "/DB/MM.sqlite");
    const QString database = sample + QLatin1Char('/') + QString::fromStdString(stored.substr(0, 2)) + QLatin1Char('/') +
                             QString::fromStdString(stored);
    ASSERT_TRUE(QFile::exists(database)) << database.toStdString();

    const std::string size = xtest::envOr("TESVOLO_SCREEN_SIZE", "2560x1440");
    for (const QString& dpiText : xtest::screenDpis("96 144 192")) {
        SCOPED_TRACE(dpiText.toStdString() + " dpi");
        const std::string tag = dpiText.toStdString() + "dpi-" + size + "-";
        const QString folder = root + QLatin1Char('/') + dpiText;
        const QString run = xtest::makeRunFolder(folder, true);
        ASSERT_TRUE(QFile::copy(database, folder + QStringLiteral("/mm.sqlite")));
        xtest::ProgramRun program(run, runtime, xvfb.display(), environment(dpiText.toInt()));
        xtest::TopLevel window;
        ASSERT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, 30000, &window)) << program.output();
        const double scale = window.width / 1068.0;
        QThread::msleep(800);

        // 选择数据库 on the backup list page; the file typed into the chooser.
        ASSERT_TRUE(xvfb.clickIn(window, scale, 4 + 795, 54 + 47));
        QThread::msleep(800);
        ASSERT_TRUE(xvfb.clickIn(window, scale, 4 + 40 + 60, 149 + 575 - 140 + 15));
        xtest::TopLevel chooser;
        ASSERT_TRUE(xvfb.waitForDialog(window, 10000, &chooser)) << "no database chooser";
        QThread::msleep(800);
        for (const char c : std::string("mm.sqlite")) ASSERT_TRUE(xvfb.pressKey(static_cast<unsigned char>(c)));
        ASSERT_TRUE(xvfb.pressKey(0xff0d));  // Return

        // The scan ends with its notice; its button closes it.
        QElapsedTimer clock;
        clock.start();
        xtest::TopLevel notice;
        bool noticeShown = false;
        while (!noticeShown && clock.elapsed() < 120000) {
            QThread::msleep(300);
            for (const xtest::TopLevel& other : xvfb.topLevels())
                if (other.viewable && other.id != window.id && other.id != chooser.id && other.width > 100) {
                    notice = other;
                    noticeShown = true;
                }
        }
        ASSERT_TRUE(noticeShown) << program.output();
        QThread::msleep(500);
        ASSERT_TRUE(xvfb.click(notice.x + notice.width / 2, notice.y + notice.height - static_cast<int>(47 * scale)));
        QThread::msleep(800);

        // Bob, the second friend of the list (the view without the account's header), with his
        // card above his chat.
        ASSERT_TRUE(xvfb.clickIn(window, scale, 4 + 200, 124 + 128 + 36 + 18));
        QThread::msleep(2500);
        const QImage shot = xvfb.grab();
        xtest::keepScreenshot(shot, QString::fromStdString(tag + "chat-header-of-a-database"));
        // The pane is the window's whole width (4 to 1063): the line under the header reaches
        // its right edge, and 导出 stands at its right end, 12 pixels in.
        EXPECT_TRUE(foundAround(shot, window, scale, 1060, 124 + 63, headerLineGrey)) << "the line stops short";
        EXPECT_TRUE(foundAround(shot, window, scale, 1040, 124 + 48, buttonColour)) << "导出 is not at the right end";
        EXPECT_FALSE(foundAround(shot, window, scale, 880, 124 + 48, buttonColour)) << "导出 mid-header";
        // The first row of the header right of Bob's texts ("昵称：Bob", "性别：男") is blank to
        // the pane's edge: no bar stands at its end.
        const QRect blank(xtest::layoutPoint(window, scale, 700, 124 + 8),
                          xtest::layoutPoint(window, scale, 1064, 124 + 30) - QPoint(1, 1));
        int marks = 0;
        for (int y = blank.top(); y <= blank.bottom(); ++y)
            for (int x = blank.left(); x <= blank.right(); ++x) marks += QColor(shot.pixel(x, y)).lightness() < 200;
        EXPECT_EQ(marks, 0) << "marks right of the header's texts";
        EXPECT_EQ(blackInMargin(shot, window, scale), 0);
        program.signal(SIGKILL);
        program.waitExit(5000);
    }
}

} // namespace
