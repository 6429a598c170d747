// The backup list of the real program on a private X server, as a person meets it with two
// backups of one device (the same name, date and serial number) and one with a name longer than
// its cell in the run folder: the folder
// button (浏览) answered in the real folder dialog with a folder the list holds already leaves
// one row for it, selected, and the row's tooltip names its folder. The refresh button (刷新),
// with a backup made meanwhile, and the return (返回首页) from that backup's scan keep it the
// selected row. At 96, 144 and 192 dpi, each step kept as a screenshot for a person to look at.
#include "XvfbSession.h"

#include "BackupFixture.h"
#include "TestKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

namespace {

const QString shippedTitle = QStringLiteral("Tesvolo iPhone数据恢复 ");

// A backup folder with an Info.plist of one device and a manifest that lists no file.
void writeBackup(const QString& folder, const std::string& deviceName = "张三的 iPhone") {
    testkit::BackupFixture backup(folder.toStdString());
    backup.info.deviceName = deviceName;
    backup.info.lastBackupDate = "2021-06-07T08:09:10Z";
    backup.info.serialNumber = "F2LXK0ABHG7F";
    backup.write();
}

class BackupListUnderXvfb : public ::testing::Test {
protected:
    // On a screen of `screen` ("<w>x<h>x<depth>").
    explicit BackupListUnderXvfb(const std::string& screen = "1920x1080x24") : xvfb(screen) {}

    void SetUp() override {
        if (!xvfb.available()) GTEST_SKIP() << "Xvfb is not installed or did not start: the program's X tests are skipped";
        root = QString::fromStdString(dir.path());
        runtime = xtest::makeRuntimeFolder(root);
    }

    void keep(const QImage& shot, const std::string& name) {
        const QByteArray out = qgetenv("TESVOLO_TEST_OUTPUT");
        if (out.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(out));
        shot.save(QString::fromLocal8Bit(out) + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png"));
    }

    // Types lower-case letters, digits, "/" and "-" (their X key symbols are their codes).
    bool type(const std::string& text) {
        for (const char c : text)
            if (!xvfb.pressKey(static_cast<unsigned char>(c))) return false;
        return true;
    }

    // The viewable top-levels other than the window, at least minSize on each side.
    std::vector<xtest::TopLevel> others(const xtest::TopLevel& window, int minSize) {
        std::vector<xtest::TopLevel> found;
        for (const xtest::TopLevel& other : xvfb.topLevels())
            if (other.viewable && other.id != window.id && other.width >= minSize && other.height >= minSize)
                found.push_back(other);
        return found;
    }

    // The dark (text) pixels of the shot between two corners.
    static int darkIn(const QImage& shot, QPoint topLeft, QPoint bottomRight) {
        int dark = 0;
        for (int y = topLeft.y(); y < bottomRight.y(); ++y)
            for (int x = topLeft.x(); x < bottomRight.x(); ++x)
                if (shot.pixelColor(x, y).lightness() < 160) ++dark;
        return dark;
    }

    bool waitForOthers(const xtest::TopLevel& window, int minSize, std::size_t count, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (others(window, minSize).size() == count) return true;
            QThread::msleep(100);
        }
        return false;
    }

    void chooseAListedBackup(int dpi);

    xtest::XvfbSession xvfb;
    testkit::TempDir dir;
    QString root;
    QString runtime;
};

void BackupListUnderXvfb::chooseAListedBackup(int dpi) {
    const std::string tag = std::to_string(dpi) + "dpi-" + std::to_string(xvfb.grab().width()) + "-";
    const QString run = xtest::makeRunFolder(root, true);
    writeBackup(run + QStringLiteral("/iphone-a"));
    writeBackup(run + QStringLiteral("/iphone-b"));
    writeBackup(run + QStringLiteral("/iphone-c"), "李四的工作用 iPhone，" + std::string(60, 'x'));

    std::map<std::string, std::string> environment = xtest::deviceServiceEnvironment((root + QStringLiteral("/bin")).toStdString());
    environment["QT_FONT_DPI"] = std::to_string(dpi);
    xtest::ProgramRun program(run, runtime, xvfb.display(), environment);
    xtest::TopLevel window;
    ASSERT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, 30000, &window)) << program.output();
    // Places of the 96-dpi window, multiplied by the window's scale.
    const double scale = window.width / 1068.0;
    const auto at = [&](int x, int y) {
        return QPoint(window.x + static_cast<int>(std::lround(x * scale)), window.y + static_cast<int>(std::lround(y * scale)));
    };
    const auto clickAt = [&](int x, int y) {
        const QPoint p = at(x, y);
        return xvfb.click(p.x(), p.y());
    };

    // The backup mode: the list's grid shows, with its three rows.
    ASSERT_TRUE(clickAt(4 + 795, 54 + 47));
    const QPoint grid = at(4 + 40, 149 + 45);
    ASSERT_TRUE(xvfb.waitForPixel(grid.x(), grid.y(), QColor(216, 216, 216), 10000)) << program.output();
    QThread::msleep(500);
    keep(xvfb.grab(), tag + "1-backup-list");

    // 浏览: the folder dialog opens in the run folder's parent; the second backup is typed in.
    ASSERT_TRUE(clickAt(4 + 250 + 25, 149 + 575 - 140 + 15));
    ASSERT_TRUE(waitForOthers(window, 200, 1, 10000)) << "no folder dialog";
    QThread::msleep(800);
    keep(xvfb.grab(), tag + "2-folder-dialog");
    ASSERT_TRUE(type("run/iphone-b"));
    QThread::msleep(300);
    keep(xvfb.grab(), tag + "3-folder-typed");
    ASSERT_TRUE(xvfb.pressKey(0xff0d));  // Return
    if (!waitForOthers(window, 200, 0, 3000)) {
        // A completion list may take the first Return.
        ASSERT_TRUE(xvfb.pressKey(0xff0d));
        ASSERT_TRUE(waitForOthers(window, 200, 0, 5000)) << "the folder dialog stayed";
    }
    QThread::msleep(600);
    const QImage chosen = xvfb.grab();
    keep(chosen, tag + "4-after-browse");

    // Still three rows: the fourth row's band holds no text; the second row is the selected one
    // (its background differs from the page's white, which the other rows keep).
    const auto rowColour = [&](const QImage& shot, int row) {
        const QPoint p = at(4 + 40 + 5, 149 + 93 + 48 * row + 5);
        return shot.pixelColor(p);
    };
    EXPECT_EQ(rowColour(chosen, 0), QColor(Qt::white));
    EXPECT_NE(rowColour(chosen, 1), QColor(Qt::white));
    EXPECT_EQ(rowColour(chosen, 2), QColor(Qt::white));
    const QPoint fourthTop = at(4 + 41, 149 + 93 + 144 + 4);
    const QPoint fourthBottom = at(4 + 1018, 149 + 93 + 192 - 4);
    EXPECT_EQ(darkIn(chosen, fourthTop, fourthBottom), 0) << "a fourth row";

    // 刷新 with a backup made meanwhile: it is listed as a fourth row, and the chosen backup is
    // still the selected row.
    writeBackup(run + QStringLiteral("/iphone-0"), "王五的 iPhone");
    ASSERT_TRUE(clickAt(4 + 180 + 25, 149 + 575 - 140 + 15));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000 && darkIn(xvfb.grab(), fourthTop, fourthBottom) == 0) QThread::msleep(100);
    QThread::msleep(500);
    const QImage refreshed = xvfb.grab();
    keep(refreshed, tag + "5-after-refresh");
    EXPECT_GT(darkIn(refreshed, fourthTop, fourthBottom), 0) << "the refresh did not list the new backup";
    EXPECT_EQ(rowColour(refreshed, 0), QColor(Qt::white));
    EXPECT_NE(rowColour(refreshed, 1), QColor(Qt::white));
    EXPECT_EQ(rowColour(refreshed, 2), QColor(Qt::white));
    EXPECT_EQ(rowColour(refreshed, 3), QColor(Qt::white));

    // A click on the chosen row (without a window manager nothing else gives the window back
    // its focus after the dialog, and Qt shows tooltips in the active window only), then the
    // pointer resting on it: its tooltip names the folder.
    const QPoint onRow = at(4 + 40 + 210, 149 + 93 + 48 + 24);
    ASSERT_TRUE(xvfb.click(onRow.x(), onRow.y()));
    QThread::msleep(300);
    ASSERT_TRUE(xvfb.hover(onRow.x() + 4, onRow.y()));
    EXPECT_TRUE(waitForOthers(window, 10, 1, 5000)) << "no tooltip";
    QThread::msleep(400);
    keep(xvfb.grab(), tag + "6-tooltip");

    // Its scan (no manifest: an empty result, without a notice), then 返回首页 and the
    // question's OK: the list is back with the scanned backup still the selected row.
    ASSERT_TRUE(clickAt(4 + 856 + 81, 149 + 502 + 26));
    ASSERT_TRUE(program.waitForOutput("Scan: results shown", 120000)) << program.output();
    QThread::msleep(500);
    keep(xvfb.grab(), tag + "7-scan-results");
    ASSERT_TRUE(clickAt(4 + 30 + 82, 654 + 35));
    ASSERT_TRUE(waitForOthers(window, 100, 1, 10000)) << "no question on return";
    const xtest::TopLevel question = others(window, 100).front();
    QThread::msleep(300);
    const double questionScale = question.width / 380.0;
    ASSERT_TRUE(xvfb.click(question.x + static_cast<int>(std::lround(110 * questionScale)),
                           question.y + question.height - static_cast<int>(std::lround(32 * questionScale))));
    ASSERT_TRUE(waitForOthers(window, 100, 0, 5000)) << "the question stayed";
    ASSERT_TRUE(xvfb.waitForPixel(grid.x(), grid.y(), QColor(216, 216, 216), 10000)) << program.output();
    QThread::msleep(800);
    const QImage returned = xvfb.grab();
    keep(returned, tag + "8-after-return");
    EXPECT_EQ(rowColour(returned, 0), QColor(Qt::white));
    EXPECT_NE(rowColour(returned, 1), QColor(Qt::white));
    EXPECT_EQ(rowColour(returned, 2), QColor(Qt::white));
    EXPECT_EQ(rowColour(returned, 3), QColor(Qt::white));

    program.signal(SIGKILL);
    program.waitExit(5000);
}

TEST_F(BackupListUnderXvfb, AListedBackupChosenAgainAt96Dpi) { chooseAListedBackup(96); }
TEST_F(BackupListUnderXvfb, AListedBackupChosenAgainAt144Dpi) { chooseAListedBackup(144); }
TEST_F(BackupListUnderXvfb, AListedBackupChosenAgainAt192Dpi) { chooseAListedBackup(192); }  // the window fitted

// The screens those resolutions come with, where the window takes its whole scale.
class BackupListOnA2560Screen : public BackupListUnderXvfb {
protected:
    BackupListOnA2560Screen() : BackupListUnderXvfb("2560x1440x24") {}
};
class BackupListOnA3840Screen : public BackupListUnderXvfb {
protected:
    BackupListOnA3840Screen() : BackupListUnderXvfb("3840x2160x24") {}
};
TEST_F(BackupListOnA2560Screen, AListedBackupChosenAgainAt144Dpi) { chooseAListedBackup(144); }
TEST_F(BackupListOnA3840Screen, AListedBackupChosenAgainAt192Dpi) { chooseAListedBackup(192); }

} // namespace
