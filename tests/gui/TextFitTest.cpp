// Every text the program shows fits its widget at each screen resolution: the dialogs with their
// longest texts, and the window's pages through a whole scan (device page, backup list, progress,
// every result view with rows, the account chooser). A label whose text can be long is cut with
// "…" and names itself in full in its tooltip; the category panel's texts are never cut. Under the program's scaling every page is the
// 96-dpi page made larger, so each resolution must give the same verdict.
// gui-test-dpi: 120 144 192
#include "GuiTestSupport.h"

#include "FakeScan.h"

#include "CompleteTipWidget.h"
#include "CompleteWarn.h"
#include "ClickableLabel.h"
#include "DisplayWidget.h"
#include "window/DpiScale.h"
#include "ExportSchedule.h"
#include "FilesWidget.h"
#include "LabelText.h"
#include "MainWindow.h"
#include "scan/ScanFailure.h"
#include "ScheduleWarn.h"
#include "SectionWidget.h"
#include "SelectfileWarn.h"
#include "TipsWidget.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <functional>
#include <memory>

namespace {

using GuiTest::FakeScan;
using GuiTest::FakeScanPlan;

QString describe(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) name += QLatin1Char('#') + widget->objectName();
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        name = QString::fromLatin1(p->metaObject()->className()) + QLatin1Char('/') + name;
    return name;
}

// Whether a widget lies in a scrolled area, where being partly outside its parent is scrolling.
bool scrolled(const QWidget* widget) {
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
    return false;
}

// The room a label's text needs, by its own font and wrapping; empty for rich text.
QSize needed(const QLabel* label, const QRect& room) {
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) return {};
    const QFontMetrics metrics(label->font());
    if (label->wordWrap()) return {room.width(), label->heightForWidth(room.width() + 2 * label->margin()) - 2 * label->margin()};
    QString plain = text;
    plain.remove(QLatin1Char('\r'));
    const QStringList lines = plain.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    return {width, metrics.lineSpacing() * (lines.size() - 1) + metrics.height()};
}

// Every shown text under `root` that is cut: a label's text larger than its room or reaching out
// of its parent, a check box or button narrower than its text; a widget of fixed layout reaching
// out of its parent. One line each.
QStringList cutTexts(QWidget* root) {
    QStringList cut;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(root) && widget != root) continue;
        widget->ensurePolished();
        QWidget* parent = widget->parentWidget();
        const bool inParent = widget == root || !parent || scrolled(widget) || widget->isWindow();
        // A label's box may reach past its parent where its text does not (checked below).
        if (!inParent && !qobject_cast<QLabel*>(widget) && !parent->rect().contains(widget->geometry()) &&
            widget->geometry().intersects(parent->rect()))
            cut << describe(widget) + QStringLiteral(" reaches out of its parent");
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull()) continue;
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            const QSize need = needed(label, room);
            if (need.isEmpty()) continue;
            const QString what = describe(label) + QStringLiteral(" \"") + label->text() + QLatin1Char('"');
            // A line of text may touch its box: one pixel of leading is not part of the glyphs.
            if (need.width() > room.width() || need.height() > room.height() + 1)
                cut << what + QStringLiteral(" needs %1x%2 in %3x%4").arg(need.width()).arg(need.height()).arg(room.width()).arg(room.height());
            const QRect ink = QStyle::alignedRect(label->layoutDirection(), label->alignment(), need.boundedTo(room.size()), room);
            if (!inParent && !parent->rect().contains(ink.translated(label->pos())))
                cut << what + QStringLiteral(" is cut by its parent's edge");
            if (label->text().contains(QChar(0x2026)) && label->toolTip().isEmpty())
                cut << what + QStringLiteral(" is cut without its whole text as tooltip");
        } else if (auto* box = qobject_cast<QAbstractButton*>(widget)) {
            if (box->text().isEmpty()) continue;
            if ((qobject_cast<QCheckBox*>(box) || qobject_cast<QRadioButton*>(box) || box->styleSheet().isEmpty()) &&
                box->sizeHint().width() > box->width())
                cut << describe(box) + QStringLiteral(" \"") + box->text() + QStringLiteral("\" needs %1 in %2")
                                                                   .arg(box->sizeHint().width())
                                                                   .arg(box->width());
        }
    }
    return cut;
}

#define VERIFY_FITS(root, where)                                                                                        \
    do {                                                                                                               \
        const QStringList cut = cutTexts(root);                                                                        \
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral(where) + QStringLiteral(": ") + cut.join(QStringLiteral("; ")))); \
    } while (false)

// Makes the dialog, shows it without entering its loop, checks it, closes it.
void checkDialog(const std::function<FramelessDialog*()>& make, const char* where) {
    FramelessDialog* dialog = make();
    QPointer<QDialog> guard(dialog);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QStringList cut = cutTexts(dialog);
    QVERIFY(dialog->grab().save(GuiTest::outputPath(QString::fromLatin1(where) + QStringLiteral(".png"))));
    dialog->close();
    QTRY_VERIFY(guard.isNull());
    QVERIFY2(cut.isEmpty(), qPrintable(QString::fromLatin1(where) + QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
}

} // namespace

class TextFitTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<FakeScan> scan;

    void clickCategory(ScanCategory category) {
        ClickableLabel* label = window->displayWidget->labelOf(category);
        QVERIFY(label->isEnabled());
        window->showCategory(label);
        QApplication::processEvents();
    }

private slots:
    void init() {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        scan = std::make_unique<FakeScan>(*window, GuiTest::outputPath(QStringLiteral("fixtures")).toStdString());
    }
    void cleanup() {
        scan.reset();
        window.reset();
    }

    void theInterfaceScalesAsOne() {
        // Qt scales everything by the screen's resolution: the pages see 96 dpi, so the pages'
        // own factor is 1 and nothing is scaled twice.
        const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
        QCOMPARE(window->logicalDpiX(), 96);
        QCOMPARE(window->logicalDpiY(), 96);
        QCOMPARE(DpiScale::of(*window).sx, 1.0);
        QVERIFY(qAbs(window->devicePixelRatioF() - dpi / 96.0) < 0.01);
        QCOMPARE(window->size(), QSize(1068, 728));
    }

    void dialogsFitTheirLongestTexts() {
        checkDialog([] { return new CompleteWarn(nullptr); }, "return-question");
        checkDialog(
            [] {
                auto* warn = new CompleteWarn(nullptr);
                warn->messageLabel->setText(QStringLiteral("微信帐号扫描中，\n请耐心等待..."));
                warn->cancelButton->hide();
                warn->iconLabel->show();
                warn->relayout();
                return warn;
            },
            "wait-notice");
        for (const int type : {1, 2, 3, 4, 5, 6, 7}) {
            const QByteArray where = "notice-" + QByteArray::number(type);
            checkDialog(
                [type] {
                    auto* tips = new TipsWidget(nullptr);
                    tips->tipType = type;
                    tips->relayout();
                    if (type == 6)
                        tips->messageLabel->setText(
                            QStringLiteral("导出失败：无法写入所选文件夹，请检查磁盘空间和写入权限后再试。"));
                    if (type == 7)
                        tips->listView->setPlainText(QStringLiteral("微信 — 帐号 wxid_0123456789abcdef 的聊天记录未能读取"));
                    return tips;
                },
                where.constData());
        }
        checkDialog(
            [] {
                auto* tip = new CompleteTipWidget(nullptr);
                tip->messageLabel->setText(QStringLiteral("共成功恢复 1234567 条已删除聊天记录。"));
                return tip;
            },
            "deleted-chats-notice");
        checkDialog([] { return new ScheduleWarn(nullptr); }, "stop-question");
        checkDialog([] { return new SelectfileWarn(nullptr); }, "choose-file");
        checkDialog([] { return new ExportSchedule(nullptr); }, "export-progress");
    }

    // Every category's text is whole, never cut, with the longest counts it shows, complete or
    // marked incomplete, and the mark lies clear of it: the counts up to six digits (the photo
    // categories stop at 9999) keep the panel's 14-pixel font, a longer count takes a smaller one.
    void categoryLabelsAreWholeWithTheLongestCounts() {
        DisplayWidget* panel = window->displayWidget;
        panel->relayout();
        const struct {
            ScanCategory category;
            std::size_t count;
            bool ownSize;
        } cases[] = {
            {ScanCategory::Contacts, 999999, true},        {ScanCategory::Contacts, 1234567, false},
            {ScanCategory::Contacts, 4294967295u, false},  {ScanCategory::Sms, 999999, true},
            {ScanCategory::Wchat, 99, true},                {ScanCategory::Mqq, 99, true},
            {ScanCategory::Photos, 5000, true},             {ScanCategory::Photos, 999999, true},
            {ScanCategory::MqqPhotos, 10000, true},         {ScanCategory::WchatPhotos, 10000, true},
            {ScanCategory::OtherPhotos, 10000, true},       {ScanCategory::OtherPhotos, 9999, true},
        };
        for (const auto& c : cases) {
            for (const bool incomplete : {false, true}) {
                const QString text = categoryCountText(c.category, c.count);
                const QByteArray where = text.toUtf8() + (incomplete ? " incomplete" : " complete");
                panel->setCategoryText(c.category, text);
                panel->setIncomplete(c.category, incomplete);
                ClickableLabel* label = panel->labelOf(c.category);
                QCOMPARE(label->text(), text);
                QVERIFY2(label->toolTip().isEmpty(), where.constData());
                QVERIFY2((label->font().pixelSize() == 14) == c.ownSize, where.constData());
                QVERIFY2(label->font().pixelSize() >= 10, where.constData());
                const QSize need = needed(label, label->contentsRect());
                QVERIFY2(need.width() <= label->contentsRect().width(),
                         qPrintable(QStringLiteral("%1 needs %2 in %3").arg(QString::fromUtf8(where)).arg(need.width()).arg(label->contentsRect().width())));
                QVERIFY2(panel->rect().contains(label->geometry()), where.constData());
                // The mark stands left of the text, over the icon's corner, inside the row.
                const QRect mark = DisplayWidget::markRect(c.category);
                QVERIFY2(mark.right() < label->x(), where.constData());
                QVERIFY2(mark.top() >= 45 * static_cast<int>(c.category) && mark.bottom() < 45 * (static_cast<int>(c.category) + 1),
                         where.constData());
                QCOMPARE(panel->isIncomplete(c.category), incomplete);
            }
        }
        // Drawn where it stands: the marked panel differs from the unmarked one there only.
        panel->setCategoryText(ScanCategory::Sms, categoryCountText(ScanCategory::Sms, 28));
        panel->setIncomplete(ScanCategory::Sms, false);
        const QImage plain = panel->grab().toImage();
        panel->setIncomplete(ScanCategory::Sms, true);
        const QImage marked = panel->grab().toImage();
        QVERIFY(marked.save(GuiTest::outputPath(QStringLiteral("category-panel-marked.png"))));
        const qreal ratio = marked.devicePixelRatio();
        QRect changed;
        for (int y = 0; y < marked.height(); ++y)
            for (int x = 0; x < marked.width(); ++x)
                if (marked.pixel(x, y) != plain.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        const QRect mark = DisplayWidget::markRect(ScanCategory::Sms);
        QVERIFY(!changed.isEmpty());
        QVERIFY2(QRectF(mark).adjusted(-1, -1, 1, 1).contains(QRectF(changed.x() / ratio, changed.y() / ratio,
                                                                     changed.width() / ratio, changed.height() / ratio)),
                 qPrintable(QStringLiteral("changed %1,%2 %3x%4").arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())));
        // Pointing at the mark shows its category's reasons.
        panel->labelOf(ScanCategory::Sms)->setToolTip(QStringLiteral("短信：短信数据库有1处损坏，只读出了一部分，短信可能不完整。"));
        window->show();
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QHelpEvent pointing(QEvent::ToolTip, mark.center(), panel->mapToGlobal(mark.center()));
        QApplication::sendEvent(panel, &pointing);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), panel->labelOf(ScanCategory::Sms)->toolTip());
        QToolTip::hideText();
        panel->reset();
        QVERIFY(!panel->isIncomplete(ScanCategory::Sms));
        QCOMPARE(panel->labelOf(ScanCategory::Sms)->text(), categoryPlainText(ScanCategory::Sms));
        QCOMPARE(panel->labelOf(ScanCategory::Contacts)->font().pixelSize(), 14);
    }

    void everyPageFitsThroughAScan() {
        VERIFY_FITS(window.get(), "device page");
        QTest::mouseClick(window->sectionWidget->backupButton, Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(!window->filesWidget->isHidden());
        VERIFY_FITS(window.get(), "backup list");

        FakeScanPlan plan;
        plan.contacts = 30;
        plan.thumbnails = 2;
        plan.conversations = 12;
        plan.qqAccounts = 2;
        plan.qqPhotos = 5;
        plan.otherPhotos = 10001;
        plan.wchatAccounts = 2;
        plan.failure = FakeScanPlan::Failure::StageFails;
        plan.holdAfter = FakeScanPlan::Stage::Contacts;
        scan->startBackupScan(plan, "张小明的 iPhone 14 Pro Max（工作用，公司配发）");
        QTRY_VERIFY_WITH_TIMEOUT(scan->log()->held.load(), 20000);
        VERIFY_FITS(window.get(), "scan progress");
        scan->release();
        QTRY_VERIFY_WITH_TIMEOUT(window->screen == MainWindow::Screen::Results, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(scan->log()->chainEnded.load(), 30000);
        // A category left incomplete reads the longest label the panel shows.
        ScanFailure failure;
        failure.category = ScanCategory::Wchat;
        failure.reason = QStringLiteral("no such table: Friend_Ext");
        window->adoptScanFailure(failure);
        QApplication::processEvents();
        VERIFY_FITS(window.get(), "results");
        for (const ScanCategory category : {ScanCategory::Contacts, ScanCategory::Sms, ScanCategory::Mqq,
                                            ScanCategory::Photos, ScanCategory::MqqPhotos, ScanCategory::OtherPhotos}) {
            clickCategory(category);
            const QByteArray where = "category " + QByteArray::number(static_cast<int>(category));
            const QStringList cut = cutTexts(window.get());
            QVERIFY(window->grab().save(GuiTest::outputPath(QStringLiteral("page-%1.png").arg(static_cast<int>(category)))));
            QVERIFY2(cut.isEmpty(), qPrintable(QString::fromLatin1(where) + QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
        }
        // The incomplete WeChat category keeps its count text whole and carries the mark; the
        // reasons are told in plain words in its tooltip, the technical one stays in the log.
        ClickableLabel* wchat = window->displayWidget->labelOf(ScanCategory::Wchat);
        QCOMPARE(wchat->text(), categoryPlainText(ScanCategory::Wchat));
        QVERIFY(window->displayWidget->isIncomplete(ScanCategory::Wchat));
        QVERIFY(wchat->toolTip().contains(QStringLiteral("微信")));
        QVERIFY(!wchat->toolTip().contains(QStringLiteral("Friend_Ext")));
        // The device's name in the panel likewise.
        QCOMPARE(LabelText::wholeText(window->displayWidget->label_name),
                 QStringLiteral("张小明的 iPhone 14 Pro Max（工作用，公司配发）"));
    }
};

TESVOLO_GUI_TEST_MAIN(TextFitTest)

#include "TextFitTest.moc"
