// The frameless dialogs: the notice, the two confirmations, the export progress, the stop-scan
// question and the select-file notice. Their texts, fonts and geometry at each resolution, the
// shared frame, who may drag them and where, and how each modal one ends.
// gui-test-dpi: 120 144
#include "GuiTestSupport.h"

#include "CompleteTipWidget.h"
#include "CompleteWarn.h"
#include "services/ConfigPlist.h"
#include "ExportSchedule.h"
#include "MainWindow.h"
#include "Prompts.h"
#include "QtTranslation.h"
#include "ScheduleWarn.h"
#include "SelectfileWarn.h"
#include "TipsWidget.h"

#include "TestKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <thread>

namespace {

using GuiTest::buttonStyle;
using GuiTest::checkPlaces;
using GuiTest::Placed;

// The fixed-pixel dialogs scale only what their layouts write as n·s: computed in floating point,
// truncated toward zero.
double scaleOf(const QWidget* w) {
    // The ratio is 1.0 at 96 dpi, 1.25 at 120 and 1.5 at 144, so one formula gives the expected
    // places at every resolution the test runs at.
    return w->logicalDpiX() / 96.0;
}
// 70 * 1.25 = 87.5 has to come out as 87. A rounding conversion would give 88 and put the expected
// title one pixel off.
int trunc(double v) {
    return static_cast<int>(v);
}

// Every label of a dialog that shows text shows it as plain text, whatever the text holds.
void checkPlainText(const QWidget* dialog) {
    // The search goes through nested children too. Qt's default label format guesses between plain
    // and rich text, so a label left at that default fails here even when its present text holds
    // no markup. Empty labels are skipped, so a text set later needs a further call.
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->text().isEmpty()) QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
}

// The header layout: the logo and the program's title in the top strip.
std::vector<Placed> header(FramelessDialog* d) {
    // The logo keeps its fixed pixels, while the title's left edge and width scale. The width is
    // capped so that the title ends 8 pixels before the right edge. A dialog 380 wide gives
    // min(302, 302) = 302 at 96 dpi, and min(453, 380 - 105 - 8) = 267 at 144 dpi.
    const double s = scaleOf(d);
    return {{"logo", d->logoLabel, QRect(21, 9, 40, 40)},
            {"title", d->titleLabel, QRect(trunc(70 * s), 17, std::min(trunc(302 * s), d->width() - trunc(70 * s) - 8), 24)}};
}

// For the dialogs whose heading is the configured program title. The notice and the return
// question show a heading of their own, so their tests check it themselves.
void checkHeaderLook(FramelessDialog* d) {
    QCOMPARE(d->logoLabel->styleSheet(), QStringLiteral("QLabel{image: url(res/logo.png);}"));
    QCOMPARE(d->titleLabel->text(), config.titleLabelText());
    QCOMPARE(d->titleLabel->font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(d->titleLabel->font().pointSize(), 12);
    QCOMPARE(d->titleLabel->styleSheet(), QStringLiteral("color: rgb(255, 255, 255)"));
    QCOMPARE(d->titleLabel->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

// Equal minimum and maximum sizes are what stop the user or a window manager from resizing the
// dialog, so all three sizes must agree.
void checkFrameless(QDialog* d, const QSize& size) {
    QCOMPARE(d->size(), size);
    QCOMPARE(d->minimumSize(), size);
    QCOMPARE(d->maximumSize(), size);
    // The mask picks out the four hints that matter. Other bits, such as the window type, may
    // differ without failing the check.
    QCOMPARE(d->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                 Qt::WindowMaximizeButtonHint),
             Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint);
    // Opaque: no compositing manager runs in the tests (SeeThroughWindowsTest has the rule).
    QVERIFY(!d->testAttribute(Qt::WA_TranslucentBackground));
    // dispose() and the modal tests rely on this attribute: closing the dialog is what frees it,
    // and no test deletes one by hand.
    QVERIFY(d->testAttribute(Qt::WA_DeleteOnClose));
}

// Shows the dialog without a modal loop and saves what it looks like for a person.
void render(QDialog* d, const QString& name) {
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QVERIFY(d->grab().save(GuiTest::outputPath(name + QStringLiteral(".png"))));
}

// Ends a dialog by closing it and lets the deferred deletion run.
void dispose(QPointer<QDialog> d) {
    // The pointer is null if the dialog has already been destroyed, and closing one that is merely
    // hidden does no harm.
    if (d) d->close();
    // Deletion on close is only posted as an event, and no event loop is running here to handle
    // it. Asking for this event type by name makes it happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The guard turns null when the object is destroyed, so a dialog that was merely hidden, or
    // that lost its delete-on-close attribute, fails here.
    QVERIFY(d.isNull());
}

} // namespace

// Qt Test runs the private slots in the order they are declared and takes the rows for a test from
// the slot of the same name ending in _data. The order matters for the last test, which changes
// the state of the whole application.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Numbers 1 to 7 have a layout. 0 and 8 lie just outside on either side and check the
    // fallback.
    void noticeLaysOutEachNumber_data() {
        QTest::addColumn<int>("number");
        for (int n = 0; n <= 8; ++n) QTest::newRow(qPrintable(QStringLiteral("number %1").arg(n))) << n;
    }

    // Works on one notice without a modal loop: sets the number, lays it out, compares every part
    // with the expected row, then saves a picture and closes it. The expected values here are
    // plain pixels and do not use the dpi ratio.
    void noticeLaysOutEachNumber() {
        QFETCH(int, number);
        auto* tips = new TipsWidget(nullptr);
        QPointer<QDialog> guard(tips);
        // Taken before the layout runs, because number 6 must leave the message as it was and
        // there is no fixed text to compare it with.
        const QString before = tips->messageLabel->text();
        // The number has to be set first, since relayout() arranges the notice for the number it
        // finds there.
        tips->tipType = number;
        tips->relayout();

        const bool known = number >= 1 && number <= 7;
        // Numbers 4 and 7 have sizes of their own. The rest, 0 and 8 included, share 380 x 224.
        const QSize size = number == 4 ? QSize(448, 258) : number == 7 ? QSize(520, 360) : QSize(380, 224);
        checkFrameless(tips, size);
        const int w = size.width();
        const int h = size.height();
        QCOMPARE(tips->titleLabel->text(), QStringLiteral("温馨提示"));
        QCOMPARE(tips->titleLabel->font().pixelSize(), 18);
        QCOMPARE(tips->okButton->styleSheet(), buttonStyle("4.png", "16.png", "28.png"));
        QVERIFY(tips->okButton->text().isEmpty());
        // An unknown number still shows the logo, the heading and OK in their places.
        checkPlaces({{"logo", tips->logoLabel, {21, 9, 40, 40}},
                     {"heading", tips->titleLabel, {70, 17, 128, 24}},
                     {"ok", tips->okButton, {(w - 100) / 2, h - 60, 100, 36}}});

        // What the message label must look like for one number. The pixel size is the font's, and
        // the box is in dialog coordinates.
        struct Row {
            const char* text; // nullptr: unchanged
            int pixelSize;
            QRect box;
            Qt::Alignment alignment;
        };
        // The message box most numbers share: a tenth of the width left free on each side, and 144
        // pixels of height kept for the heading and the button. For 380 x 224 this is (38, 74,
        // 304, 80).
        const QRect wide(trunc(w * 0.1), 74, trunc(w * 0.8), h - 144);
        const Qt::Alignment leftCentred = Qt::AlignLeft | Qt::AlignVCenter;
        // Number 2 starts right of the middle to leave room for the done mark: 380 / 2 + 10 = 200.
        // Number 4 uses fractions of its wider dialog: 448 * 0.3 = 134.4 gives 134, and 448 * 0.6
        // = 268.8 gives 268.
        const std::map<int, Row> rows = {
            {1, {"扫描完成后，红色字体表示软件恢复出的记录，褐色字体表示设备原有记录，请您根据需要查看和导出。", 16, wide, leftCentred}},
            {2, {"导出完成！", 16, {w / 2 + 10, 64, trunc(w * 0.3), h - 144}, leftCentred}},
            {3,
             {"若从iPhone设备恢复无法使用，可能是由于手机iOS版本过低。请升级iOS到9.2或以上确保正常使用本软件。或者使用“从iTunes备份恢复”功能恢复您的数据。",
              15, wide, leftCentred}},
            {4, {"扫描失败，连接被中断！", 21, {trunc(w * 0.3), 74, trunc(w * 0.6), 30}, leftCentred}},
            {5, {"当前备份目录可用控件小于5GB，若备份失败请清理存储空间后重新备份！", 15, wide, leftCentred}},
            {6, {nullptr, 18, wide, Qt::AlignTop | Qt::AlignHCenter}},
            {7, {"扫描已完成，但以下数据未能完整读取，相应分类的结果不完整：", 15, {24, 60, w - 48, 44}, leftCentred}},
        };
        // The table has no row for 0 or 8 and at() throws on a missing key, so the lookup must
        // stay behind this test.
        if (known) {
            const Row& row = rows.at(number);
            QCOMPARE(tips->messageLabel->text(), row.text ? QString::fromUtf8(row.text) : before);
            QCOMPARE(tips->messageLabel->font().pixelSize(), row.pixelSize);
            QCOMPARE(tips->messageLabel->geometry(), row.box);
            QCOMPARE(tips->messageLabel->alignment(), row.alignment);
            QVERIFY(tips->messageLabel->wordWrap());
        } else {
            // Outside 1 to 7 nothing is laid out: an empty message, the pictures hidden.
            QVERIFY(tips->messageLabel->text().isEmpty());
        }
        // The picture: the done mark for 2, the unplugged cable for 4; the detail text for 4 only.
        QCOMPARE(tips->imageLabel->isHidden(), number != 2 && number != 4);
        // isHidden() tells whether the label itself was hidden. isVisible() would be false for
        // every child here, because the dialog has not been shown yet.
        QCOMPARE(tips->detailLabel->isHidden(), number != 4);
        // The list of number 7 below its heading.
        QCOMPARE(tips->listView->isHidden(), number != 7);
        // For 520 x 360 the list is (24, 108, 472, 180). It starts 4 pixels below the heading
        // text, which ends at 104, and ends at 288, 12 pixels above the OK button at 300.
        if (number == 7) QCOMPARE(tips->listView->geometry(), QRect(24, 108, w - 48, h - 180));
        if (number == 2) {
            // With a width of 380 the mark covers x 138 to 180, which leaves 20 pixels before the
            // message at 200.
            QCOMPARE(tips->imageLabel->geometry(), QRect(w / 2 - 52, 84, 42, 42));
            QCOMPARE(tips->imageLabel->styleSheet(), QStringLiteral("QLabel{image: url(res/icon_wancheng.png);}"));
        }
        if (number == 4) {
            QCOMPARE(tips->imageLabel->geometry(), QRect(60, 74, 56, 56));
            QCOMPARE(tips->imageLabel->styleSheet(), QStringLiteral("QLabel{image: url(res/disconnect.png);}"));
            QCOMPARE(tips->detailLabel->geometry(), QRect(134, 100, 313, 80));
            QCOMPARE(tips->detailLabel->font().pixelSize(), 14);
            QCOMPARE(tips->detailLabel->text(),
                     QStringLiteral("温馨提示：\n请重新连接手机，扫描过程中请勿移动\n手机以免接触不良导致扫描失败。"));
            // The same box as in the table, written as plain numbers, so that a slip in the
            // table's own arithmetic shows up as well. The checks for numbers 1 and 2 below do the
            // same.
            QCOMPARE(tips->messageLabel->geometry(), QRect(134, 74, 268, 30));
        }
        if (number == 1) QCOMPARE(tips->messageLabel->geometry(), QRect(38, 74, 304, 80));
        if (number == 2) QCOMPARE(tips->messageLabel->geometry(), QRect(200, 64, 114, 80));
        // Set only after the comparisons, which need the untouched message. It gives the
        // plain-text check and the saved picture a real text for number 6.
        if (number == 6) tips->messageLabel->setText(QStringLiteral("请勾选您需要导出的聊天记录！\r\n\r\n"));
        checkPlainText(tips);
        render(tips, QStringLiteral("tips-%1").arg(number));
        dispose(guard);
    }

    // showTip() blocks until the notice ends, so the handler that inspects and answers it is
    // arranged beforehand. What the handler sees is copied into a variable outside, because the
    // notice is gone by the time showTip() returns.
    void noticeKeepsTheCallersTextAndDrawsTheApology() {
        const QString ticked = QStringLiteral("请勾选您需要导出的图片！\r\n\r\n");
        QString shown;
        GuiTest::whenModal([&](QWidget* modal) {
            auto* tips = qobject_cast<TipsWidget*>(modal);
            QVERIFY(tips);
            shown = tips->messageLabel->text();
            QCOMPARE(tips->messageLabel->alignment(), Qt::AlignTop | Qt::AlignHCenter);
            QVERIFY(modal->grab().save(GuiTest::outputPath(QStringLiteral("tips-6-caller.png"))));
            tips->okButton->click();
        });
        // The text must arrive unchanged, its trailing line breaks included. With top alignment
        // those breaks do not shift the visible line.
        QCOMPARE(TipsWidget::showTip(nullptr, 6, ticked), int(QDialog::Accepted));
        QCOMPARE(shown, ticked);

        // The apology after a fault: number 5's layout with the caller's own text.
        const QString apology = QStringLiteral("非常抱歉，软件在扫描过程中开小差，需要您重启再次扫描，给您带来的不便深表歉意。");
        // The font size of 15 and the 380 x 224 frame identify number 5's layout, while the text
        // must be the caller's and not the backup-space warning that number 5 shows by itself.
        GuiTest::whenModal([&](QWidget* modal) {
            auto* tips = qobject_cast<TipsWidget*>(modal);
            shown = tips->messageLabel->text();
            QCOMPARE(tips->messageLabel->font().pixelSize(), 15);
            QCOMPARE(tips->size(), QSize(380, 224));
            tips->okButton->click();
        });
        TipsWidget::showTip(nullptr, 5, apology);
        QCOMPARE(shown, apology);
    }

    void failureListIsPlainTextAndScrolls() {
        // Paths and reasons come from the backup: markup in them is shown as it stands.
        QStringList lines;
        // The first two lines carry the awkward content: colons, and a path with a bold tag inside
        // it.
        lines << QStringLiteral("短信 — Library/SMS/sms.db: the recovery could not read it: no such table: Handle")
              << QStringLiteral("联系人 — Library/AddressBook/<b>AddressBook</b>.sqlitedb: the stored file cannot be "
                                "read: a pipe (FIFO), not a file");
        // Thirty more lines, IMG_0000 to IMG_0029, make 32 in total, far more than the 180-pixel
        // list can show at once.
        for (int i = 0; i < 30; ++i)
            lines << QStringLiteral("其他图片 — Media/DCIM/100APPLE/IMG_%1.JPG: the stored file cannot be read: missing "
                                    "from the backup folder").arg(i, 4, 10, QLatin1Char('0'));
        QString shown;
        bool scrolls = false;
        GuiTest::whenModal([&](QWidget* modal) {
            auto* tips = qobject_cast<TipsWidget*>(modal);
            QVERIFY(tips);
            // Had the list read its text as HTML, the bold tags would be missing from this copy,
            // and the comparison with the joined lines below would fail.
            shown = tips->listView->toPlainText();
            // A scroll bar's maximum stays 0 while everything fits, so a value above 0 means that
            // there are lines out of view to scroll to.
            scrolls = tips->listView->verticalScrollBar()->maximum() > 0;
            QVERIFY(tips->listView->isReadOnly());
            QVERIFY(modal->grab().save(GuiTest::outputPath(QStringLiteral("tips-7-failures.png"))));
            tips->okButton->click();
        });
        QCOMPARE(TipsWidget::showTip(nullptr, 7, lines.join(QLatin1Char('\n'))), int(QDialog::Accepted));
        QCOMPARE(shown, lines.join(QLatin1Char('\n')));
        QVERIFY(scrolls);
    }

    // Checks the layout on a dialog of its own first, then opens a second one through showResult()
    // to check the sentence and the answer.
    void completionTipPutsTheLineAboveThePicture() {
        auto* tip = new CompleteTipWidget(nullptr);
        QPointer<QDialog> guard(tip);
        checkFrameless(tip, QSize(498, 328));
        checkHeaderLook(tip);
        // The expected places are worked out from the real picture's size, so replacing the
        // picture does not break the test. The path is relative, so the working directory must
        // hold the res folder.
        const QImage picture(QStringLiteral("res/completetip.png"));
        QVERIFY(!picture.isNull());
        const int iw = picture.width();
        const int ih = picture.height();
        const double s = scaleOf(tip);
        std::vector<Placed> table = header(tip);
        // The halves are integer divisions, and only then is the scaled offset added. For a
        // picture 300 wide at 96 dpi, (498 - 300 - 8) / 2 + 4 = 99, which is the picture's own
        // left edge, and the 30-pixel line ends where the picture begins.
        table.push_back({"message", tip->messageLabel,
                         {trunc((498 - iw - 8) / 2 + 4 * s), trunc((328 - ih) / 2 - 30 * s), iw, trunc(30 * s)}});
        table.push_back({"ok", tip->okButton, {179, 258, 140, 46}});
        checkPlaces(table);
        QCOMPARE(tip->okButton->styleSheet(), buttonStyle("onok.png", "onokh.png", "onokd.png"));
        QCOMPARE(tip->messageLabel->font().pointSize(), 9);
        QCOMPARE(tip->messageLabel->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QVERIFY(tip->messageLabel->wordWrap());
        // The constructor leaves the line empty. The sentence with the count is there when the
        // dialog is opened through showResult().
        QVERIFY(tip->messageLabel->text().isEmpty());

        // The picture is drawn centred over the frame.
        tip->show();
        QVERIFY(QTest::qWaitForWindowExposed(tip));
        const QImage shot = GuiTest::logicalShot(tip);
        const QPoint corner((498 - iw) / 2, (328 - ih) / 2);
        // A point in the middle of the picture's width, three rows above its bottom edge, well
        // away from the message line above the picture.
        const QPoint probe = corner + QPoint(iw / 2, ih - 3);
        // The same point is read in both images, once in dialog coordinates and once relative to
        // the picture's corner. A match shows the picture at the expected offset with nothing
        // drawn over it there.
        QCOMPARE(shot.pixelColor(probe), picture.pixelColor(probe - corner));
        dispose(guard);

        QString shown;
        GuiTest::whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<CompleteTipWidget*>(modal);
            QVERIFY(dialog);
            QVERIFY(dialog->isModal());
            shown = dialog->messageLabel->text();
            QVERIFY(modal->grab().save(GuiTest::outputPath(QStringLiteral("completetip.png"))));
            dialog->okButton->click();
        });
        // The count appears as bare digits, with no thousands separator.
        QCOMPARE(CompleteTipWidget::showResult(nullptr, 1234), int(QDialog::Accepted));
        QCOMPARE(shown, QStringLiteral("共成功恢复 1234 条已删除聊天记录。"));
    }

    // Takes one dialog through both layouts, without the icon and then with it, and afterwards
    // checks the wait notice, which uses the icon layout with a single button.
    void returnQuestionHasTwoLayouts() {
        auto* warn = new CompleteWarn(nullptr);
        QPointer<QDialog> guard(warn);
        // The dialog grows with its text: two lines need no more than the room they have.
        const int extra = std::max(0, warn->messageLabel->heightForWidth(270) - 48);
        QCOMPARE(extra, 0);
        checkFrameless(warn, QSize(380, 204));
        QCOMPARE(warn->titleLabel->text(), QStringLiteral("温馨提示"));
        QCOMPARE(warn->titleLabel->font().pointSize(), 12);
        QCOMPARE(warn->messageLabel->text(), QStringLiteral("你确认要返回吗？\n如果返回了，扫描的结果将不会保存"));
        QCOMPARE(warn->messageLabel->font().pointSize(), 12);
        QCOMPARE(warn->messageLabel->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
        QVERIFY(warn->messageLabel->wordWrap());
        QCOMPARE(warn->okButton->styleSheet(), buttonStyle("4.png", "16.png", "28.png"));
        QCOMPARE(warn->cancelButton->styleSheet(), buttonStyle("5.png", "17.png", "29.png"));
        QCOMPARE(warn->iconLabel->styleSheet(), QStringLiteral("QLabel{image: url(res/dengdaiicon.png);}"));
        // Hidden at first. Whether this icon is shown is what separates the two layouts.
        QVERIFY(warn->iconLabel->isHidden());
        std::vector<Placed> plain = header(warn);
        plain.push_back({"message", warn->messageLabel, {55, 74, 270, 48}});
        plain.push_back({"ok", warn->okButton, {60, 154, 100, 36}});
        plain.push_back({"cancel", warn->cancelButton, {216, 154, 100, 36}});
        checkPlaces(plain);
        checkPlainText(warn);
        render(warn, QStringLiteral("completewarn"));

        // Showing the icon changes nothing until the caller lays the dialog out again.
        warn->iconLabel->show();
        checkPlaces(plain);
        // The new layout takes effect at this call: the message narrows from 270 to 180 and the
        // dialog's height follows the text.
        warn->relayout();
        // Beside the icon the question takes three lines: the dialog grows by the third.
        const int grown = warn->messageLabel->heightForWidth(180) - 48;
        QVERIFY(grown > 0);
        QCOMPARE(warn->size(), QSize(380, 204 + grown));
        // The message gets the full growth, the buttons move down by it, and the icon moves by
        // half to stay centred beside the text. A growth of 20 would give a message 68 high, the
        // icon at y 87, the buttons at 174 and a dialog 224 high.
        std::vector<Placed> withIcon = header(warn);
        withIcon.push_back({"message", warn->messageLabel, {130, 74, 180, 48 + grown}});
        withIcon.push_back({"icon", warn->iconLabel, {70, 77 + grown / 2, 43, 43}});
        withIcon.push_back({"ok", warn->okButton, {140, 154 + grown, 100, 36}});
        withIcon.push_back({"cancel", warn->cancelButton, {216, 154 + grown, 100, 36}});
        checkPlaces(withIcon);
        QCOMPARE(warn->messageLabel->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        dispose(guard);

        // The WeChat account chooser's wait notice.
        GuiTest::whenModal([&](QWidget* modal) {
            auto* wait = qobject_cast<CompleteWarn*>(modal);
            QVERIFY(wait);
            QCOMPARE(wait->messageLabel->text(), QStringLiteral("微信帐号扫描中，\n请耐心等待..."));
            QVERIFY(wait->cancelButton->isHidden());
            QVERIFY(!wait->iconLabel->isHidden());
            // This text fits the 48-pixel box even at the narrower width, so the icon layout
            // appears with no growth: the icon stays at 77 and the button at 154.
            QCOMPARE(wait->iconLabel->geometry(), QRect(70, 77, 43, 43));
            QCOMPARE(wait->okButton->geometry(), QRect(140, 154, 100, 36));
            QVERIFY(modal->grab().save(GuiTest::outputPath(QStringLiteral("completewarn-wait.png"))));
            wait->okButton->click();
        });
        QCOMPARE(CompleteWarn::showWaitNotice(nullptr), int(QDialog::Accepted));
    }

    // Checks the layout at the current resolution, then feeds reports straight into the dialog,
    // with no worker and no modal loop.
    void exportProgressLayout() {
        auto* schedule = new ExportSchedule(nullptr);
        QPointer<QDialog> guard(schedule);
        checkFrameless(schedule, QSize(548, 328));
        checkHeaderLook(schedule);
        const double s = scaleOf(schedule);
        std::vector<Placed> table = header(schedule);
        // The side margins and widths are fixed, while the vertical distances scale around y 164,
        // where the progress line starts. The bar is at y 138 and 12 high at 96 dpi, and at y 125
        // and 18 high at 144 dpi.
        table.push_back({"bar", schedule->progressBar, {54, trunc(164 - 26 * s), 438, trunc(12 * s)}});
        table.push_back({"heading", schedule->headingLabel, {54, trunc(164 - 64 * s), 438, trunc(24 * s)}});
        table.push_back({"progress", schedule->progressLabel, {54, 164, 438, trunc(24 * s)}});
        // The button scales in both directions and stays centred. At 120 dpi x is (548 - 180) / 2
        // = 184, y is 328 - 81.25 = 246.75, cut to 246, and the size is 180 x 62, cut from 62.5.
        table.push_back(
            {"stop", schedule->stopButton, {trunc((548 - 144 * s) / 2), trunc(328 - 65 * s), trunc(144 * s), trunc(50 * s)}});
        checkPlaces(table);
        // Plain numbers for two resolutions keep a check on the formula itself. At 144 dpi y is
        // 328 - 97.5 = 230.5, cut to 230.
        if (schedule->logicalDpiX() == 144) QCOMPARE(schedule->stopButton->geometry(), QRect(166, 230, 216, 75));
        if (schedule->logicalDpiX() == 96) QCOMPARE(schedule->stopButton->geometry(), QRect(202, 263, 144, 50));
        for (QLabel* label : {schedule->headingLabel, schedule->progressLabel}) {
            QCOMPARE(label->text(), QStringLiteral("正在恢复到电脑，请稍后..."));
            QCOMPARE(label->font().pointSize(), 11);
            QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
            QVERIFY(label->wordWrap());
            QCOMPARE(label->styleSheet(), QStringLiteral("color: rgb(73, 73, 73)"));
        }
        QCOMPARE(schedule->progressBar->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
        QCOMPARE(schedule->progressBar->minimum(), 0);
        QCOMPARE(schedule->progressBar->maximum(), 100);
        // Looks at the end of the style sheet alone: the rule for the disabled button has to come
        // last.
        QVERIFY(schedule->stopButton->styleSheet().endsWith(
            QStringLiteral("QPushButton:!enabled{border-image: url(res/stopexportdis.png); }")));

        // Reports move the bar; one above the maximum is ignored by the bar; the final one
        // closes the dialog whatever the bar shows.
        schedule->progressBar->setRange(0, 1);
        schedule->applyReport(QStringLiteral("剩余时间：00:00:05"), 1, false);
        QCOMPARE(schedule->progressBar->value(), 1);
        QCOMPARE(schedule->progressLabel->text(), QStringLiteral("剩余时间：00:00:05"));
        schedule->applyReport(QStringLiteral("剩余时间：00:00:04"), 2, false);
        QCOMPARE(schedule->progressBar->value(), 1);
        schedule->progressBar->setRange(0, 10);
        schedule->applyReport(QStringLiteral("剩余时间：00:00:03"), 3, false);
        checkPlainText(schedule);
        render(schedule, QStringLiteral("exportschedule"));
        QVERIFY(schedule->isVisible());
        // The final flag alone ends the dialog: the bar stands at 3 of 10 and the text is empty,
        // yet the result is Accepted.
        schedule->applyReport(QString(), 3, true);
        // Reading the dialog is still allowed here, because closing it only schedules the
        // deletion. dispose() below carries it out.
        QVERIFY(!schedule->isVisible());
        QCOMPARE(schedule->result(), int(QDialog::Accepted));
        dispose(guard);
    }

    // Follows reports along their whole path: a worker thread emits the window's signal, the open
    // dialog shows them, and the final one ends runExport().
    void exportReportsArriveFromTheWorkerUntilTheEnd() {
        MainWindow window(nullptr);
        auto* schedule = new ExportSchedule(&window);
        QPointer<QDialog> guard(schedule);
        schedule->progressBar->setRange(0, 4);
        QStringList seen;
        // Records the bar's value together with the label's text at that very moment. The expected
        // list pairs each value with its own text, so the dialog has to set the label before it
        // moves the bar.
        connect(schedule->progressBar, &QProgressBar::valueChanged, schedule,
                [&](int value) { seen << QStringLiteral("%1 %2").arg(value).arg(schedule->progressLabel->text()); });
        std::thread worker;
        bool openWhileRunning = false;
        // runExport() starts the work through this callback and returns once the dialog has ended,
        // so the worker must be started inside the callback and not before the call.
        const int result = schedule->runExport([&] {
            // The shared pointer must already name this dialog when the work starts, or a fast
            // worker's first report would find nobody to receive it.
            openWhileRunning = currentExportSchedule.load() == schedule;
            // Widgets belong to the GUI thread, so the worker reports through the window's signal
            // and does not touch the dialog.
            worker = std::thread([&window] {
                emit window.updateExport(QStringLiteral("剩余时间：00:00:02"), 1, false);
                emit window.updateExport(QStringLiteral("剩余时间：00:00:01"), 2, false);
                // Finished below the maximum.
                emit window.updateExport(QString(), 2, true);
            });
        });
        // Joined before anything else can leave the function: the worker refers to the local
        // window, and destroying a thread object that is still joinable ends the program.
        worker.join();
        QVERIFY(openWhileRunning);
        QCOMPARE(result, int(QDialog::Accepted));
        // Two entries for three reports: the final one repeats the value 2, so the bar has no
        // change to announce.
        QCOMPARE(seen, QStringList({QStringLiteral("1 剩余时间：00:00:02"), QStringLiteral("2 剩余时间：00:00:01")}));
        // Cleared by the time runExport() returns, so that a later report cannot reach a dialog
        // that is about to be destroyed.
        QCOMPARE(currentExportSchedule.load(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());

        // A report after the dialog has gone finds no dialog and is dropped.
        std::thread late([&window] { emit window.updateExport(QStringLiteral("late"), 3, false); });
        late.join();
        // Delivers whatever the late signal left in the event queue. Without this the test could
        // end before the report had been handled at all.
        QCoreApplication::processEvents();
        QCOMPARE(currentExportSchedule.load(), nullptr);
    }

    // This is the narrowest dialog here, so the title's cap takes effect even at 96 dpi: min(302,
    // 340 - 70 - 8) = 262.
    void stopScanQuestionLayout() {
        auto* warn = new ScheduleWarn(nullptr);
        QPointer<QDialog> guard(warn);
        checkFrameless(warn, QSize(340, 204));
        checkHeaderLook(warn);
        std::vector<Placed> table = header(warn);
        table.push_back({"icon", warn->iconLabel, {30, 74, 40, 48}});
        table.push_back({"message", warn->messageLabel, {88, 74, 230, 48}});
        table.push_back({"ok", warn->okButton, {40, 154, 100, 36}});
        table.push_back({"cancel", warn->cancelButton, {196, 154, 100, 36}});
        checkPlaces(table);
        QCOMPARE(warn->messageLabel->text(), QStringLiteral("扫描进度不能被更新，你确定要停止扫描吗？"));
        QCOMPARE(warn->messageLabel->font().pointSize(), 13);
        // Left alone, with no vertical flag, unlike the select-file notice. The constant is
        // wrapped in Qt::Alignment because QCOMPARE needs both sides to have the same type.
        QCOMPARE(warn->messageLabel->alignment(), Qt::Alignment(Qt::AlignLeft));
        QVERIFY(warn->messageLabel->wordWrap());
        QCOMPARE(warn->iconLabel->styleSheet(), QStringLiteral("QLabel{image: url(res/logo.png);}"));
        QVERIFY(!warn->iconLabel->isHidden());
        QCOMPARE(warn->okButton->styleSheet(), buttonStyle("6.png", "18.png", "30.png"));
        QCOMPARE(warn->cancelButton->styleSheet(), buttonStyle("5.png", "17.png", "29.png"));
        checkPlainText(warn);
        render(warn, QStringLiteral("schedulewarn"));
        dispose(guard);
    }

    void selectFileNoticeLayout() {
        auto* warn = new SelectfileWarn(nullptr);
        QPointer<QDialog> guard(warn);
        checkFrameless(warn, QSize(380, 204));
        checkHeaderLook(warn);
        std::vector<Placed> table = header(warn);
        table.push_back({"icon", warn->iconLabel, {30, 74, 40, 48}});
        table.push_back({"message", warn->messageLabel, {88, 74, 230, 48}});
        table.push_back({"ok", warn->okButton, {140, 154, 100, 36}});
        checkPlaces(table);
        // The icon is hidden but still has its place, and the message starts at x 88 as if the
        // icon were there.
        QVERIFY(warn->iconLabel->isHidden());
        QCOMPARE(warn->messageLabel->text(), QStringLiteral("请先选择你需要扫描的iTunes备份文件再进行扫描"));
        QCOMPARE(warn->messageLabel->font().pointSize(), 13);
        QCOMPARE(warn->messageLabel->alignment(), Qt::AlignLeft | Qt::AlignTop);
        QVERIFY(warn->messageLabel->wordWrap());
        QCOMPARE(warn->okButton->styleSheet(), buttonStyle("3.png", "15.png", "27.png"));
        checkPlainText(warn);
        render(warn, QStringLiteral("selectfilewarn"));
        dispose(guard);

        // A replaced message keeps the size and the layout; a long one wraps in its box and is
        // cut off below it.
        const QString longText = QStringLiteral("当前备份中没有找到微信数据，请确认手机上已经安装并登录过微信，"
                                                "然后重新备份再进行扫描。<b>这不是粗体</b>");
        GuiTest::whenModal([&](QWidget* modal) {
            auto* notice = qobject_cast<SelectfileWarn*>(modal);
            QVERIFY(notice);
            QVERIFY(notice->isModal());
            QCOMPARE(notice->messageLabel->text(), longText);
            QCOMPARE(notice->size(), QSize(380, 204));
            QCOMPARE(notice->messageLabel->geometry(), QRect(88, 74, 230, 48));
            // Makes sure the sample really needs more than the box's 48 pixels. With a shorter
            // text the checks on the unchanged size and box would show nothing.
            QVERIFY(notice->messageLabel->heightForWidth(230) > 48);
            QVERIFY(modal->grab().save(GuiTest::outputPath(QStringLiteral("selectfilewarn-long.png"))));
            notice->okButton->click();
        });
        SelectfileWarn::showNotice(nullptr, longText);
    }

    // How each modal dialog ends: its buttons, Escape, and that it is gone afterwards.
    void modalDialogsEndThroughTheirButtonsAndEscape() {
        enum class Press { Ok, Cancel, Escape };
        // One way to end one kind of dialog. The buttons are fetched through functions because the
        // dialogs share no common button member. The casts inside those functions are right only
        // if a row pairs them with the matching maker.
        struct Case {
            const char* name;
            std::function<QDialog*()> make;
            std::function<QAbstractButton*(QDialog*)> ok;
            std::function<QAbstractButton*(QDialog*)> cancel;
            Press press;
            int result;
        };
        // The number is set and laid out here because the dialog is run by exec() and not through
        // showTip().
        const auto tips = [] {
            auto* d = new TipsWidget(nullptr);
            d->tipType = 1;
            d->relayout();
            return d;
        };
        const auto tipsOk = [](QDialog* d) { return static_cast<TipsWidget*>(d)->okButton; };
        const auto tipOk = [](QDialog* d) { return static_cast<CompleteTipWidget*>(d)->okButton; };
        const auto warnOk = [](QDialog* d) { return static_cast<CompleteWarn*>(d)->okButton; };
        const auto warnCancel = [](QDialog* d) { return static_cast<CompleteWarn*>(d)->cancelButton; };
        const auto exportStop = [](QDialog* d) { return static_cast<ExportSchedule*>(d)->stopButton; };
        const auto stopOk = [](QDialog* d) { return static_cast<ScheduleWarn*>(d)->okButton; };
        const auto stopCancel = [](QDialog* d) { return static_cast<ScheduleWarn*>(d)->cancelButton; };
        const auto fileOk = [](QDialog* d) { return static_cast<SelectfileWarn*>(d)->okButton; };
        // Stands in for a Cancel button where a dialog has none. No row that uses it presses
        // Cancel, so the null pointer is never clicked; keep it that way when adding rows.
        const auto none = [](QDialog*) -> QAbstractButton* { return nullptr; };
        const auto makeTip = [] { return new CompleteTipWidget(nullptr); };
        const auto makeWarn = [] { return new CompleteWarn(nullptr); };
        const auto makeExport = [] { return new ExportSchedule(nullptr); };
        const auto makeStop = [] { return new ScheduleWarn(nullptr); };
        const auto makeFile = [] { return new SelectfileWarn(nullptr); };
        const int yes = QDialog::Accepted;
        const int no = QDialog::Rejected;
        // Escape gives Rejected for every dialog, including those whose one button gives Accepted.
        const Case cases[] = {
            {"notice OK", tips, tipsOk, none, Press::Ok, yes},
            {"notice Esc", tips, tipsOk, none, Press::Escape, no},
            {"completion tip OK", makeTip, tipOk, none, Press::Ok, yes},
            {"completion tip Esc", makeTip, tipOk, none, Press::Escape, no},
            {"return question OK", makeWarn, warnOk, warnCancel, Press::Ok, yes},
            {"return question Cancel", makeWarn, warnOk, warnCancel, Press::Cancel, no},
            {"return question Esc", makeWarn, warnOk, warnCancel, Press::Escape, no},
            // Stopping an export and its normal end give the same answer.
            {"export stop", makeExport, exportStop, none, Press::Ok, yes},
            {"export Esc", makeExport, exportStop, none, Press::Escape, no},
            {"stop-scan OK", makeStop, stopOk, stopCancel, Press::Ok, yes},
            {"stop-scan Cancel", makeStop, stopOk, stopCancel, Press::Cancel, no},
            {"stop-scan Esc", makeStop, stopOk, stopCancel, Press::Escape, no},
            {"select-file OK", makeFile, fileOk, none, Press::Ok, yes},
            {"select-file Esc", makeFile, fileOk, none, Press::Escape, no},
        };
        for (const Case& c : cases) {
            QDialog* dialog = c.make();
            QPointer<QDialog> guard(dialog);
            // Set by the handler, so a dialog that ended without being answered, or a different
            // modal window, is not mistaken for a pass.
            bool reached = false;
            GuiTest::whenModal([&](QWidget* modal) {
                reached = modal == dialog;
                switch (c.press) {
                case Press::Ok:
                    // A real mouse press and release on the button, so a hidden, disabled or
                    // unconnected button shows up as a failure.
                    QTest::mouseClick(c.ok(dialog), Qt::LeftButton);
                    break;
                case Press::Cancel:
                    QTest::mouseClick(c.cancel(dialog), Qt::LeftButton);
                    break;
                case Press::Escape:
                    QTest::keyClick(modal, Qt::Key_Escape);
                    break;
                }
            });
            // After this call the dialog may already be destroyed, so the checks below use the
            // returned value, the flag, the guard and the row, not the dialog pointer.
            const int result = dialog->exec();
            QVERIFY2(reached, c.name);
            QVERIFY2(result == c.result, c.name);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(guard.isNull(), c.name); // each dialog deletes itself once closed
        }

        // The one-step helpers answer the same way.
        GuiTest::whenModal([](QWidget* modal) { static_cast<CompleteWarn*>(modal)->okButton->click(); });
        // The helpers turn the dialog's result into a bool: OK gives true, while Escape or Cancel
        // gives false.
        QVERIFY(CompleteWarn::confirmReturn(nullptr));
        GuiTest::whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        QVERIFY(!CompleteWarn::confirmReturn(nullptr));
        GuiTest::whenModal([](QWidget* modal) { static_cast<ScheduleWarn*>(modal)->okButton->click(); });
        QVERIFY(ScheduleWarn::confirmStop(nullptr));
        GuiTest::whenModal([](QWidget* modal) { static_cast<ScheduleWarn*>(modal)->cancelButton->click(); });
        QVERIFY(!ScheduleWarn::confirmStop(nullptr));
    }

    // Who may drag each dialog, and where: a press in the top strip (on the heading or the logo
    // too) moves it, a press below does not, the export dialog keeps its right-hand corner out,
    // and the stop-scan question never moves.
    void dialogsMoveByTheirTopStrip() {
        // The press point is in the dialog's own coordinates, and the flag says whether dragging
        // from there must move the window.
        struct Case {
            const char* name;
            std::function<QDialog*()> make;
            QPoint press;
            bool moves;
        };
        const auto tips = [] {
            auto* d = new TipsWidget(nullptr);
            d->tipType = 1;
            d->relayout();
            return d;
        };
        const auto makeTip = [] { return new CompleteTipWidget(nullptr); };
        const auto makeWarn = [] { return new CompleteWarn(nullptr); };
        const auto makeExport = [] { return new ExportSchedule(nullptr); };
        const auto makeStop = [] { return new ScheduleWarn(nullptr); };
        const auto makeFile = [] { return new SelectfileWarn(nullptr); };
        // The pairs of neighbouring points fix the borders exactly. Row 50 still drags and row 51
        // does not, and in the export dialog x 487 drags and 488 does not, which keeps 548 - 488 =
        // 60 pixels on the right out.
        const Case cases[] = {
            {"notice, strip", tips, {300, 30}, true},
            {"notice, heading", tips, {80, 25}, true},
            {"notice, logo", tips, {30, 20}, true},
            {"notice, last strip row", tips, {200, 50}, true},
            {"notice, first row below", tips, {200, 51}, false},
            {"notice, body", tips, {200, 180}, false},
            {"completion tip, strip", makeTip, {480, 10}, true},
            {"completion tip, body", makeTip, {480, 120}, false},
            {"return question, strip right end", makeWarn, {370, 40}, true},
            {"return question, message", makeWarn, {190, 100}, false},
            {"export, strip", makeExport, {300, 30}, true},
            {"export, title", makeExport, {100, 25}, true},
            {"export, left of the corner", makeExport, {487, 30}, true},
            {"export, corner", makeExport, {488, 30}, false},
            {"export, corner's right end", makeExport, {540, 10}, false},
            {"export, body", makeExport, {300, 120}, false},
            {"stop-scan, strip", makeStop, {200, 30}, false},
            {"stop-scan, title", makeStop, {100, 25}, false},
            {"stop-scan, body", makeStop, {200, 130}, false},
            {"select-file, strip", makeFile, {250, 30}, true},
            {"select-file, message", makeFile, {150, 90}, false},
        };
        // Different distances across and down, so that mixing up the two axes cannot go unnoticed.
        const QPoint delta(37, 23);
        for (const Case& c : cases) {
            QDialog* dialog = c.make();
            QPointer<QDialog> guard(dialog);
            dialog->move(100, 100);
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            // Read back once the window is up and not assumed to be (100, 100), because a window
            // manager may have placed it elsewhere.
            const QPoint start = dialog->pos();
            GuiTest::dragBy(dialog, c.press, delta);
            const QPoint expected = c.moves ? start + delta : start;
            QVERIFY2(dialog->pos() == expected, c.name);
            // The button is up: a further move with no button held moves nothing.
            QMouseEvent stray(QEvent::MouseMove, QPoint(200, 20), dialog->mapToGlobal(QPoint(200, 20)), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
            // The point (200, 20) lies in the strip, where a drag could start, so the missing
            // button is what must keep the window still. A dialog that went on dragging after the
            // release would jump here.
            QApplication::sendEvent(dialog, &stray);
            QVERIFY2(dialog->pos() == expected, c.name);
            dispose(guard);
        }
    }

    // Last: the translation stays installed for the rest of the run.
    void folderChooserSpeaksChineseAndReopensWhereItWasLeft() {
        // Installed before any chooser opens, so that the chooser's texts are looked up in the
        // translation.
        QVERIFY2(QtTranslation::install(*QCoreApplication::instance()), "Qt's Chinese translation is not installed");
        testkit::TempDir dir;
        const QString chosen = QString::fromStdString(dir.path());
        QString lookIn;
        QStringList buttons;
        QString shownFolder;
        // Prepares the reply to the next chooser: note what it shows, then pick the folder or
        // cancel. It has to be called before each chooser opens. The flag is captured by value,
        // because the handler runs after this function has returned and its parameter is gone.
        const auto answer = [&](bool pickChosen) {
            GuiTest::whenModal([&, pickChosen](QWidget* widget) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                QVERIFY(dialog);
                // This label is found by the name it has in Qt's own file dialog. If the chooser
                // has no such label, the text stays empty and the comparison below fails.
                if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))) lookIn = label->text();
                buttons.clear();
                for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) buttons << button->text();
                shownFolder = dialog->directory().absolutePath();
                if (!pickChosen) {
                    dialog->reject();
                    return;
                }
                dialog->setDirectory(chosen);
                dialog->selectFile(chosen);
                // QFileDialog's accept() is protected, so it is called by name through the
                // meta-object. The direct connection runs it at once, inside the handler.
                QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            });
        };
        DialogPrompts prompts;
        answer(true);
        QCOMPARE(prompts.chooseFolderFor(Prompts::FolderUse::Export, nullptr, QStringLiteral("选择保存联系人目录")), chosen);
        QCOMPARE(lookIn, QCoreApplication::translate("QFileDialog", "Look in:"));
        // Needed beside the comparison above: if the translation lacked this text, both sides
        // would be the same English string and that comparison would still pass.
        QVERIFY2(lookIn != QLatin1String("Look in:"), qPrintable(lookIn));
        // Both spellings are tried, since a button's text may carry the ampersand that marks its
        // shortcut key.
        QVERIFY2(!buttons.contains(QStringLiteral("Cancel")) && !buttons.contains(QStringLiteral("&Cancel")),
                 qPrintable(buttons.join(QLatin1Char('|'))));
        // Another export's chooser opens where the last export went; the backup chooser keeps
        // its own folder.
        answer(false);
        // A cancelled chooser returns an empty string. The same prompts object is used for all
        // three calls, so a folder remembered from the first can show up in the second.
        QVERIFY(prompts.chooseFolderFor(Prompts::FolderUse::Export, nullptr, QStringLiteral("选择保存短信目录")).isEmpty());
        QCOMPARE(shownFolder, chosen);
        answer(false);
        QVERIFY(prompts.chooseFolderFor(Prompts::FolderUse::Backup, nullptr, QStringLiteral("选择备份文件目录")).isEmpty());
        // The backup chooser has not been answered before, so it opens at its starting folder, the
        // parent of the working directory. Had the two uses shared one memory, it would show the
        // export folder.
        QCOMPARE(shownFolder, QDir(QStringLiteral("..")).absolutePath());
    }
};

TESVOLO_GUI_TEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
