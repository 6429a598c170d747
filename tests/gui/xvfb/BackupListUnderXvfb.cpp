// The backup list of the real program on a private X server, as a person meets it with two
// backups of one device (the same name, date and serial number) and one with a name longer than
// its cell in the run folder: the folder
// button (浏览) answered in the real folder dialog with a folder the list holds already leaves
// one row for it, selected, and the row's tooltip names its folder. At 96, 144 and 192 dpi, each
// step kept as a screenshot for a person to look at.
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

// A backup folder with an Info.plist of one device and no manifest.
void writeBackup(const QString& folder, const std::string& deviceName = "张三的 iPhone") {
    testkit::BackupFixture backup(folder.toStdString());
    backup.manifest = testkit::ManifestChoice::None;
    backup.info.deviceName = deviceName;
    backup.info.lastBackupDate = "2021-06-07T08:09:10Z";
    backup.info.serialNumber = "F2LXK0ABHG7F";
    backup.write();
}

class BackupListUnderXvfb : public ::testing::Test {
protected:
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
    const std::string tag = std::to_string(dpi) + "dpi-";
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
    int dark = 0;
    const QPoint fourthTop = at(4 + 41, 149 + 93 + 144 + 4);
    const QPoint fourthBottom = at(4 + 1018, 149 + 93 + 192 - 4);
    for (int y = fourthTop.y(); y < fourthBottom.y(); ++y)
        for (int x = fourthTop.x(); x < fourthBottom.x(); ++x)
            if (chosen.pixelColor(x, y).lightness() < 160) ++dark;
    EXPECT_EQ(dark, 0) << "a fourth row";

    // A click on the chosen row (without a window manager nothing else gives the window back
    // its focus after the dialog, and Qt shows tooltips in the active window only), then the
    // pointer resting on it: its tooltip names the folder.
    const QPoint onRow = at(4 + 40 + 210, 149 + 93 + 48 + 24);
    ASSERT_TRUE(xvfb.click(onRow.x(), onRow.y()));
    QThread::msleep(300);
    ASSERT_TRUE(xvfb.hover(onRow.x() + 4, onRow.y()));
    EXPECT_TRUE(waitForOthers(window, 10, 1, 5000)) << "no tooltip";
    QThread::msleep(400);
    keep(xvfb.grab(), tag + "5-tooltip");

    program.signal(SIGKILL);
    program.waitExit(5000);
}

TEST_F(BackupListUnderXvfb, AListedBackupChosenAgainAt96Dpi) { chooseAListedBackup(96); }
TEST_F(BackupListUnderXvfb, AListedBackupChosenAgainAt144Dpi) { chooseAListedBackup(144); }
TEST_F(BackupListUnderXvfb, AListedBackupChosenAgainAt192Dpi) { chooseAListedBackup(192); }

} // namespace
