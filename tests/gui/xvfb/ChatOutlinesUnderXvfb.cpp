// The chats of the kit's sample backup as the real program shows them at 96, 144 and 192 dpi,
// scanned as a person does it: an SMS conversation and a WeChat chat with deleted messages, and a
// QQ chat. A scaled view is the 96-dpi view scaled: every bubble keeps its thin border, and a
// deleted message its red outline as well as its red text. The outlines are found on the screen
// (a border is a long straight run of its colour, longer than any stroke of a letter), as is a
// column of the WeChat card that nothing painted; each chat is kept as a screenshot for a person
// to look at.
// TESVOLO_SCREEN_DPIS ("96 144 192" by default) and TESVOLO_SCREEN_SIZE ("2560x1440") choose the runs.
#include "XvfbSession.h"

#include "TestKit.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <csignal>

namespace {

const QString shippedTitle = QStringLiteral("Tesvolo iPhone数据恢复 ");

// A pixel of a deleted message's red outline (#dc0000), drawn whole or in part over the page.
bool outlineRed(QRgb pixel) {
    return qRed(pixel) >= 200 && qRed(pixel) - qGreen(pixel) >= 60 && std::abs(qGreen(pixel) - qBlue(pixel)) <= 10;
}
// A pixel of a white bubble's light grey border (#e0e0e0) over the grey page (#f2f2f2): a grey
// between the two.
bool borderGrey(QRgb pixel) {
    return qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel) && qRed(pixel) >= 222 && qRed(pixel) <= 238;
}

// How many columns and rows of `area` of the screenshot hold a straight run of pixels that
// `match`, at least `length` long: the sides and the tops and bottoms of the bubbles.
struct Edges {
    int columns = 0;
    int rows = 0;
};
Edges edgesOf(const QImage& shot, const QRect& area, bool (*match)(QRgb), int length) {
    Edges edges;
    const QRect inside = area.intersected(shot.rect());
    for (int x = inside.left(); x <= inside.right(); ++x) {
        int run = 0;
        for (int y = inside.top(); y <= inside.bottom() && run < length; ++y) run = match(shot.pixel(x, y)) ? run + 1 : 0;
        if (run >= length) ++edges.columns;
    }
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int run = 0;
        for (int x = inside.left(); x <= inside.right() && run < length; ++x) run = match(shot.pixel(x, y)) ? run + 1 : 0;
        if (run >= length) ++edges.rows;
    }
    return edges;
}

// Columns of `area` that hold a vertical run of pure black at least `length` long: pixels that
// nothing painted (a see-through window shows black where no compositor runs). The WeChat
// view's card draws nothing pure black.
int unpaintedColumns(const QImage& shot, const QRect& area, int length) {
    return edgesOf(shot, area, [](QRgb pixel) { return (pixel & 0xffffff) == 0; }, length).columns;
}

// A bubble's outline: at least one side (the arrow of a chat bubble breaks the other), its top
// and its bottom.
void expectOutline(const QImage& shot, const QRect& area, bool (*match)(QRgb), int length, const char* what) {
    const Edges edges = edgesOf(shot, area, match, length);
    EXPECT_GE(edges.columns, 1) << what;
    EXPECT_GE(edges.rows, 2) << what;
}

class ChatOutlinesUnderXvfb : public ::testing::Test {
protected:
    // A screen where 144 and 192 dpi scale the window by fractions (1.5; 1.98, fitted to the
    // screen's height).
    ChatOutlinesUnderXvfb() : xvfb(xtest::envOr("TESVOLO_SCREEN_SIZE", "2560x1440") + "x24") {}

    void SetUp() override {
        if (!xvfb.available()) GTEST_SKIP() << "Xvfb is not installed or did not start: the program's X tests are skipped";
        root = QString::fromStdString(dir.path());
        runtime = xtest::makeRuntimeFolder(root);
    }

    static QPoint at(const xtest::TopLevel& window, double scale, double x, double y) {
        return xtest::layoutPoint(window, scale, x, y);
    }
    void clickAt(const xtest::TopLevel& window, double scale, double x, double y) {
        ASSERT_TRUE(xvfb.clickIn(window, scale, x, y));
    }
    // The screen pixels of a rectangle of the 96-dpi window.
    static QRect area(const xtest::TopLevel& window, double scale, double x, double y, double w, double h) {
        return QRect(at(window, scale, x, y), at(window, scale, x + w, y + h) - QPoint(1, 1));
    }

    xtest::XvfbSession xvfb;
    testkit::TempDir dir;
    QString root;
    QString runtime;
};

TEST_F(ChatOutlinesUnderXvfb, BubblesKeepTheirOutlinesAtEachResolution) {
    for (const QString& dpiText : xtest::screenDpis("96 144 192")) {
        const std::string dpi = dpiText.toStdString();
        SCOPED_TRACE(dpi + " dpi");
        const std::string tag = dpi + "dpi-";
        const QString run = xtest::makeRunFolder(root + QLatin1Char('/') + dpiText, true);
        const QString backup = run + QStringLiteral("/SampleBackup");
        ASSERT_EQ(xtest::writeSampleBackup(QStringLiteral(MKBACKUP_TOOL), backup), "");

        std::map<std::string, std::string> environment = xtest::deviceServiceEnvironment(dir.file("bin"));
        environment["QT_FONT_DPI"] = dpi;
        xtest::ProgramRun program(run, runtime, xvfb.display(), environment);
        xtest::TopLevel window;
        ASSERT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, 30000, &window)) << program.output();
        const double scale = window.width / 1068.0;
        QThread::msleep(800);

        // The backup list, the sample's row, the start button; the notice at the end, closed.
        ASSERT_TRUE(xtest::startScanOfFirstBackup(xvfb, window, scale));
        ASSERT_TRUE(program.waitForOutput("Scan: results shown", 150000)) << program.output();
        xtest::TopLevel notice;
        if (xvfb.waitForDialog(window, 10000, &notice)) {
            QThread::msleep(500);
            ASSERT_TRUE(xvfb.click(notice.x + notice.width / 2, notice.y + notice.height - static_cast<int>(42 * scale)));
            QThread::msleep(800);
        }

        // A border is at least this long on the screen: the straight part of the side of a
        // one-line bubble (39 pixels at 96 dpi, less its rounded corners), and less than its
        // top; no letter has a stroke that long.
        const int outline = static_cast<int>(24 * scale);
        // The chat pages, without the scroll bar at their right.
        const QRect smsPage = area(window, scale, 164 + 381, 124, 900 - 381 - 20, 530);
        const QRect chatPage = area(window, scale, 164 + 381, 124 + 64, 900 - 381 - 20, 466);

        // The SMS view opens at its first conversation, which has deleted messages.
        clickAt(window, scale, 4 + 90, 124 + 45 * 2 + 22);
        QThread::msleep(2000);
        QImage shot = xvfb.grab();
        xtest::keepScreenshot(shot, QString::fromStdString(tag + "1-sms-chat"));
        expectOutline(shot, smsPage, outlineRed, outline, "SMS, deleted");
        expectOutline(shot, smsPage, borderGrey, outline, "SMS, live");

        // WeChat: the chooser's first account, then Bob, whose chat has a deleted message.
        clickAt(window, scale, 4 + 90, 124 + 45 * 3 + 22);
        QThread::msleep(1200);
        clickAt(window, scale, 164 + 450, 124 + 140 + 50 + 25);
        QThread::msleep(300);
        clickAt(window, scale, 164 + 450, 124 + 450 + 26);
        QThread::msleep(3000);
        clickAt(window, scale, 164 + 200, 124 + 200 + 36 + 18);
        QThread::msleep(2500);
        shot = xvfb.grab();
        xtest::keepScreenshot(shot, QString::fromStdString(tag + "2-wechat-chat"));
        expectOutline(shot, chatPage, outlineRed, outline, "WeChat, deleted");
        expectOutline(shot, chatPage, borderGrey, outline, "WeChat, live");
        // Bob's card follows Alice's, whose labels stood elsewhere: no bar is left after "性别：男".
        EXPECT_EQ(unpaintedColumns(shot, area(window, scale, 164 + 381, 124, 519, 64), outline / 3), 0);

        // QQ: the one account's first friend, two live messages.
        clickAt(window, scale, 4 + 90, 124 + 45 * 4 + 22);
        QThread::msleep(2000);
        shot = xvfb.grab();
        xtest::keepScreenshot(shot, QString::fromStdString(tag + "3-qq-chat"));
        expectOutline(shot, chatPage, borderGrey, outline, "QQ, live");

        program.signal(SIGKILL);
        program.waitExit(5000);
    }
}

} // namespace
