// The pages of the scan screen one by one: the progress page (layout, bands and time labels
// through its slots, the one-second clock, the animation, the pause button), the interlude page
// (frames, dots, the centred service line), the category panel (layout, reset, selection,
// spinners) and the mode bar (which clicks switch the page).
// gui-test-dpi: 144
// gui-test-config: none branded
#include "GuiTestSupport.h"

#include "BackupWidget.h"
#include "ClickableLabel.h"
#include "services/ConfigPlist.h"
#include "DisplayWidget.h"
#include "FilesWidget.h"
#include "InterludeWidget.h"
#include "MainWindow.h"
#include "Picture.h"
#include "ScheduleWarn.h"
#include "ScheduleWidget.h"
#include "SectionWidget.h"
#include "TcmsgWidget.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>

class ScanPagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

    int sx(double n) const { return static_cast<int>(window->logicalDpiX() / 96.0 * n); }
    int sy(double n) const { return static_cast<int>(window->logicalDpiY() / 96.0 * n); }

    // The page in view, as a person would see it.
    static QImage look(QWidget* page) { return GuiTest::logicalShot(page); }

    // Whether the page shows the image with its top-left corner at `at`: the image laid over
    // what the page shows at that corner (the image's own corner is transparent there).
    // The picture is drawn as the page draws it (from its @2x file where the interface is
    // scaled) at the page's device pixel ratio, and brought back to the interface's pixels the
    // way the shot was.
    static bool shows(const QImage& page, QPoint at, const QString& path) {
        const QPixmap picture = Picture::pixmap(path);
        if (picture.isNull() || qAlpha(picture.toImage().pixel(0, 0)) != 0) return false;
        const QSize size = Picture::size(picture);
        const qreal ratio = qApp->devicePixelRatio();
        QImage drawn(page.size() * ratio, QImage::Format_RGB32);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(page.pixelColor(at));
        QPainter(&drawn).drawPixmap(at, picture);
        const QImage expected = drawn.scaled(page.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return page.copy(QRect(at, size)).convertToFormat(QImage::Format_RGB32) ==
               expected.copy(QRect(at, size)).convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void init() {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { window.reset(); }

    // ---- progress page ----

    void progressPageLayout() {
        ScheduleWidget& page = *window->scheduleWidget;
        page.show();
        QCOMPARE(page.size(), QSize(sx(1060), sy(70)));
        const int w = page.width();
        const int h = page.height();
        const int bar = static_cast<int>(12 * page.logicalDpiX() / 96.0);
        const int band = (h - bar) / 2;
        const QFontMetrics metrics(page.statusLabel->font());
        const int statusWidth = metrics.horizontalAdvance(QStringLiteral("正在扫描iTunes备份文件，请稍后..."));
        const int stepWidth = metrics.horizontalAdvance(QStringLiteral("(3/3)"));
        const int leftWidth = metrics.horizontalAdvance(QStringLiteral("预计剩余时间：00:00:00"));
        const int lastWidth = metrics.horizontalAdvance(QStringLiteral("已使用时间：00:00:00"));
        QCOMPARE(page.animationLabel->geometry(), QRect(60, (h - 44) / 2, 38, 44));
        QCOMPARE(page.statusLabel->geometry(), QRect(160, 0, statusWidth, band));
        QCOMPARE(page.stepLabel->geometry(), QRect(w - 70 - stepWidth, 0, stepWidth, band));
        QCOMPARE(page.progressBar->geometry(), QRect(160, band, w - 230, bar));
        QCOMPARE(page.progressBar->geometry().right(), w - 71);
        QCOMPARE(page.leftTimeLabel->geometry(), QRect(160, (h + bar) / 2, leftWidth, band));
        QCOMPARE(page.lastTimeLabel->geometry(), QRect(160 + leftWidth + 50, (h + bar) / 2, lastWidth, band));
        QCOMPARE(page.pauseButton->geometry(), QRect(w - 192, (h - 30) / 2, 76, 32));
        QCOMPARE(page.stopButton->geometry(), QRect(w - 106, (h - 30) / 2, 76, 32));

        QCOMPARE(page.statusLabel->text(), QStringLiteral("正在扫描iTunes备份文件，请稍后..."));
        QCOMPARE(page.leftTimeLabel->text(), QStringLiteral("预计剩余时间：00:00:00"));
        QCOMPARE(page.lastTimeLabel->text(), QStringLiteral("已使用时间：00:00:00"));
        QCOMPARE(page.statusLabel->font().pointSize(), 9);
        QCOMPARE(page.statusLabel->font().family(), QStringLiteral("微软雅黑"));
        QCOMPARE(page.statusLabel->styleSheet(), QStringLiteral("color: rgb(51, 51, 51);"));
        QCOMPARE(page.leftTimeLabel->styleSheet(),
                 config.styleSheetOr(QStringLiteral("SCHEDULEWIDGET_TIME_TEXT_COLOR"), QStringLiteral("color: rgb(51, 51, 51);")));
        QVERIFY(page.pauseButton->isHidden());
        QVERIFY(page.stopButton->isHidden());
        QVERIFY(page.stepLabel->isHidden());
        QCOMPARE(page.stopButton->toolTip(), QStringLiteral("功能正在开发中"));
        QCOMPARE(page.progressBar->minimum(), 0);
        QCOMPARE(page.progressBar->maximum(), 100);
        QCOMPARE(page.progressBar->value(), 0);
        QVERIFY(!page.secondTimer->isActive());
        QCOMPARE(page.frameIndex, 1);
        QCOMPARE(page.animationMode, 0);
        QVERIFY(page.running);

        const QImage painted = look(&page);
        QCOMPARE(painted.pixelColor(5, 5), config.colorOr(QStringLiteral("SCHEDULEWIDGET_BG_COLOR"), QColor(246, 246, 246)));
        QCOMPARE(painted.pixelColor(5, h - 1), QColor(220, 220, 220));
        QVERIFY(painted.save(GuiTest::outputPath(QStringLiteral("schedule.png"))));
    }

    void indicatorReportsSetTheBarAndTheTimes_data() {
        QTest::addColumn<int>("counter");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("persent");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("bar");
        QTest::addColumn<bool>("times");
        const QString left = QStringLiteral("1970-01-01 00:00:06");
        const QString last = QStringLiteral("1970-01-01 00:00:03");
        QTest::newRow("chat tables of a file, half") << 0 << 4 << 1 << 50 << left << last << 49 << true;
        QTest::newRow("chat tables of account 1 of 1") << 1 << 4 << 1 << 50 << left << last << 42 << false;
        QTest::newRow("friends of account 1 of 1 at 99") << 1 << 3 << 1 << 99 << left << last << 26 << false;
        QTest::newRow("chats of account 2 of 2") << 2 << 5 << 2 << 100 << left << last << 75 << false;
        QTest::newRow("end of a file, texts empty") << 0 << 6 << 1 << 100 << QString() << QString() << 100 << false;
        QTest::newRow("end of a file, with texts") << 0 << 6 << 1 << 100 << left << last << 100 << true;
        QTest::newRow("other photos at 100 computes 101") << 0 << 10 << 0 << 100 << left << last << 17 << false;
        QTest::newRow("SMS carries no times") << 0 << 1 << 0 << 100 << left << last << 25 << false;
        QTest::newRow("unknown kind") << 0 << 40 << 0 << 100 << left << last << 17 << false;
    }

    void indicatorReportsSetTheBarAndTheTimes() {
        QFETCH(int, counter);
        QFETCH(int, kind);
        QFETCH(int, index);
        QFETCH(int, persent);
        QFETCH(QString, left);
        QFETCH(QString, last);
        QFETCH(int, bar);
        QFETCH(bool, times);
        ScheduleWidget& page = *window->scheduleWidget;
        page.progressBar->setValue(17);
        page.leftTimeLabel->setText(QStringLiteral("before"));
        page.lastTimeLabel->setText(QStringLiteral("before"));
        window->wchatFileCounter = counter;
        page.updateIndicator(kind, index, persent, left.toStdString(), last.toStdString());
        QCOMPARE(page.progressBar->value(), bar);
        QCOMPARE(page.leftTimeLabel->text(), times ? QStringLiteral("预计剩余时间：00:00:06") : QStringLiteral("before"));
        QCOMPARE(page.lastTimeLabel->text(), times ? QStringLiteral("已使用时间：00:00:03") : QStringLiteral("before"));
    }

    void statusTextsSetTheStepLabel() {
        ScheduleWidget& page = *window->scheduleWidget;
        const std::pair<const char*, const char*> steps[] = {
            {"正在扫描好友...", "(1/3)"},
            {"正在扫描QQ聊天记录...", "(1/3)"}, // other texts leave it
            {"正在扫描聊天记录...", "(2/3)"},
            {"正在扫描、分析记录...", "(3/3)"},
            {"正在转换语音文件，请稍后...", ""},
        };
        for (const auto& step : steps) {
            page.updateIndicatorState(QString::fromUtf8(step.first));
            QCOMPARE(page.statusLabel->text(), QString::fromUtf8(step.first));
            QCOMPARE(page.stepLabel->text(), QString::fromUtf8(step.second));
        }
    }

    void theClockEstimatesTheRemainingTime() {
        ScheduleWidget& page = *window->scheduleWidget;
        page.StartOrStop();
        QVERIFY(page.secondTimer->isActive());
        QCOMPARE(page.secondTimer->interval(), 1000);
        page.StartOrStop();
        QVERIFY(!page.secondTimer->isActive());
        QCOMPARE(page.elapsedSeconds, 0);

        // With the bar at 0 only the elapsed time moves.
        page.leftTimeLabel->setText(QStringLiteral("unchanged"));
        page.updateCostAndLast();
        QCOMPARE(page.leftTimeLabel->text(), QStringLiteral("unchanged"));
        QCOMPARE(page.lastTimeLabel->text(), QStringLiteral("已使用时间：00:00:01"));
        // The bar at 25 after 30 seconds: 90 seconds to go.
        page.elapsedSeconds = 0;
        page.progressBar->setValue(25);
        for (int tick = 0; tick < 30; ++tick) page.updateCostAndLast();
        QCOMPARE(page.leftTimeLabel->text(), QStringLiteral("预计剩余时间：00:01:30"));
        QCOMPARE(page.lastTimeLabel->text(), QStringLiteral("已使用时间：00:00:30"));
        page.elapsedSeconds = 3660;
        page.updateCostAndLast();
        QCOMPARE(page.lastTimeLabel->text(), QStringLiteral("已使用时间：01:01:01"));
        page.elapsedSeconds = 89999;
        page.updateCostAndLast();
        QCOMPARE(page.lastTimeLabel->text(), QStringLiteral("已使用时间：01:00:00"));

        // The step counter that nothing drives: each step estimates and moves the bar.
        page.updateProg(1000);
        QCOMPARE(page.completedSteps, 1);
        QCOMPARE(page.leftTimeLabel->text(), QStringLiteral("预计剩余时间：00:01:40"));
        QCOMPARE(page.progressBar->value(), 2);
    }

    void animationFrames() {
        ScheduleWidget& page = *window->scheduleWidget;
        const auto shown = [&page] { return page.animationLabel->pixmap(Qt::ReturnByValue).cacheKey(); };
        page.animationMode = 1;
        const int itunes[] = {2, 3, 4, 5, 6, 7, 8, 1};
        for (int frame : itunes) {
            page.animate();
            QCOMPARE(page.frameIndex, frame);
            QCOMPARE(shown(), page.itunesFrames[frame - 1].cacheKey());
        }
        QVERIFY(!page.itunesFrames[0].isNull());
        page.animationMode = 2;
        page.animate();
        QCOMPARE(shown(), page.phoneFrames[1].cacheKey());
        QVERIFY(page.phoneFrames[1].cacheKey() != page.itunesFrames[1].cacheKey());
        // Without a mode the picture stays while the frame moves on.
        page.animationMode = 0;
        const qint64 kept = shown();
        page.animate();
        QCOMPARE(page.frameIndex, 3);
        QCOMPARE(shown(), kept);
    }

    void stoppingAScanAsksFirst() {
        ScheduleWidget& page = *window->scheduleWidget;
        page.show();
        page.stopButton->show();
        window->EnterScheduleImpl();
        // Cancel: nothing changes.
        GuiTest::whenModal([](QWidget* dialog) {
            auto* question = qobject_cast<ScheduleWarn*>(dialog);
            QVERIFY(question);
            question->cancelButton->click();
        });
        page.finishedSearch();
        QVERIFY(page.running);
        QCOMPARE(window->screen, MainWindow::Screen::Scanning);
        // OK: the scan's results are shown.
        GuiTest::whenModal([](QWidget* dialog) {
            auto* question = qobject_cast<ScheduleWarn*>(dialog);
            QVERIFY(question);
            question->okButton->click();
        });
        page.finishedSearch();
        QVERIFY(!page.running);
        QCOMPARE(window->screen, MainWindow::Screen::Results);
        QVERIFY(page.isHidden());
    }

    void pauseButtonToggles() {
        ScheduleWidget& page = *window->scheduleWidget;
        page.pauseSearch();
        QVERIFY(!page.running);
        QVERIFY(page.pauseButton->styleSheet().startsWith(QStringLiteral("QPushButton{border-image: url(res/1.png);}")));
        page.pauseSearch();
        QVERIFY(page.running);
        QVERIFY(page.pauseButton->styleSheet().startsWith(QStringLiteral("QPushButton{border-image: url(res/9.png);}")));
    }

    // ---- interlude page ----

    void interludeFramesAndDots() {
        InterludeWidget& page = *window->interludeWidget;
        page.show();
        QCOMPARE(page.size(), QSize(sx(900), sy(530)));
        QCOMPARE(page.frameIndex, 4);
        const QPoint picture((page.width() - 400) / 2, (page.height() - 280) / 2 - 50);
        const QFontMetrics metrics(page.textFont);
        const int t = metrics.horizontalAdvance(QStringLiteral("正在进行扫描，请稍候"));
        const QRect dots((page.width() - t) / 2 + t, page.height() - 150, 100, 100);
        std::vector<QImage> frames;
        for (int tick = 1; tick <= 4; ++tick) {
            page.animate();
            QCOMPARE(page.frameIndex, tick);
            frames.push_back(look(&page));
        }
        QVERIFY(shows(frames[0], picture, QStringLiteral("res/inter1.png")));
        QVERIFY(shows(frames[1], picture, QStringLiteral("res/inter2.png")));
        QVERIFY(shows(frames[2], picture, QStringLiteral("res/inter3.png")));
        QVERIFY(shows(frames[3], picture, QStringLiteral("res/inter3.png")));
        QVERIFY(!shows(frames[0], picture, QStringLiteral("res/inter2.png")));
        // More dots, more ink beside the text; the text itself stays where it is.
        const auto ink = [&dots](const QImage& image) {
            int count = 0;
            for (int x = dots.left(); x <= dots.right(); ++x)
                for (int y = dots.top(); y <= dots.bottom(); ++y)
                    if (image.pixelColor(x, y) != QColor(255, 255, 255)) ++count;
            return count;
        };
        QVERIFY(ink(frames[0]) > 0);
        QVERIFY(ink(frames[0]) < ink(frames[1]));
        QVERIFY(ink(frames[1]) < ink(frames[2]));
        QVERIFY(ink(frames[2]) < ink(frames[3]));
        const QRect text((page.width() - t) / 2, page.height() - 150, t, 100);
        QCOMPARE(frames[0].copy(text), frames[3].copy(text));
        QCOMPARE(frames[0].pixelColor(2, 2), QColor(255, 255, 255));
        QVERIFY(frames[3].save(GuiTest::outputPath(QStringLiteral("interlude.png"))));
    }

    void interludeServiceLineIsCentred() {
        InterludeWidget& page = *window->interludeWidget;
        struct Line {
            int x0;
            QRect qqIcon, service, phoneIcon, hotline;
        };
        const auto expected = [&page] {
            const QFontMetrics metrics(page.serviceLabel->font());
            const int w1 = metrics.horizontalAdvance(page.serviceLabel->text());
            const int w2 = metrics.horizontalAdvance(page.hotlineLabel->text());
            const int x0 = (page.width() - w1 - w2 - 28) / 2;
            const int top = page.height() - 40;
            return Line{x0, QRect(x0, top, 16, 19), QRect(x0 + 20, top, w1, metrics.height()),
                        QRect(x0 + w1 + 40, top, 16, 19), QRect(x0 + w1 + 60, top, w2, metrics.height())};
        };
        QVERIFY(page.serviceLabel->text().startsWith(QStringLiteral("客服：")));
        QVERIFY(page.hotlineLabel->text().startsWith(QStringLiteral("咨询热线：")));
        QVERIFY(page.hotlineLabel->text().contains(QStringLiteral(" / ")));
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                // A long hotline moves the whole line left, past the page's edge.
                page.hotlineLabel->setText(QStringLiteral("咨询热线：") + QString(200, QLatin1Char('8')));
                page.relayout();
            }
            const Line line = expected();
            QCOMPARE(page.qqIconLabel->geometry(), line.qqIcon);
            QCOMPARE(page.serviceLabel->geometry(), line.service);
            QCOMPARE(page.phoneIconLabel->geometry(), line.phoneIcon);
            QCOMPARE(page.hotlineLabel->geometry(), line.hotline);
            QVERIFY(round == 0 ? line.x0 > 0 : line.x0 < 0);
        }
    }

    void interludeServiceTextOpensTheQqPage() {
        GuiTest::UrlRecorder recorder;
        InterludeWidget& page = *window->interludeWidget;
        page.show();
        QTest::mouseClick(page.hotlineLabel, Qt::LeftButton);
        QVERIFY(recorder.urls.isEmpty());
        QTest::mouseClick(page.serviceLabel, Qt::LeftButton);
        // The configured page; without one the built-in page, which this build has not.
        const QString configured = config.textOr(QStringLiteral("URL_CONTACT_QQ"), QString());
        if (configured.isEmpty()) {
            QVERIFY(recorder.urls.isEmpty());
        } else {
            QCOMPARE(recorder.urls.size(), 1);
            QCOMPARE(recorder.urls.front().toString(), configured);
        }
    }

    // ---- category panel ----

    void categoryPanelLayoutAndReset() {
        DisplayWidget& panel = *window->displayWidget;
        panel.show();
        QCOMPARE(panel.size(), QSize(sx(160), sy(530)));
        const int w = panel.width();
        const char* const texts[] = {"联系人", "短信", "微信", "QQ", "图片", "QQ 图片", "微信图片", "其他"};
        for (int c = 1; c <= 8; ++c) {
            ClickableLabel* item = panel.labelOf(static_cast<ScanCategory>(c));
            // The text reaches from right of the icon to the panel's edge.
            QCOMPARE(item->geometry(), QRect(40, 45 * c, w - 41, 45));
            QCOMPARE(item->text(), QString::fromUtf8(texts[c - 1]));
            QVERIFY(!item->isEnabled());
            QCOMPARE(item->font().pixelSize(), 14);
            QCOMPARE(panel.categoryOf(item), static_cast<ScanCategory>(c));
        }
        QCOMPARE(panel.label_name->geometry(), QRect(static_cast<int>(0.1 * w), 0, static_cast<int>(0.8 * w), 45));
        QVERIFY(panel.label_photo2->isHidden());
        QCOMPARE(panel.categoryOf(panel.label_photo2), ScanCategory::None);
        // The scanned source's name is outside text: shown as it stands.
        QCOMPARE(panel.label_name->textFormat(), Qt::PlainText);

        // reset keeps the name and the spinner frame.
        panel.label_name->setText(QStringLiteral("<b>iPhone</b>"));
        panel.label_sms->setEnabled(true);
        panel.label_sms->setText(QStringLiteral("短信（4）"));
        panel.currentCategory = 2;
        panel.loadingFrame = 5;
        panel.reset();
        QCOMPARE(panel.currentCategory, 0);
        QCOMPARE(panel.label_sms->text(), QStringLiteral("短信"));
        QVERIFY(!panel.label_sms->isEnabled());
        QCOMPARE(panel.label_name->text(), QStringLiteral("<b>iPhone</b>"));
        QCOMPARE(panel.loadingFrame, 5);

        const QImage painted = look(&panel);
        QCOMPARE(painted.pixelColor(w - 3, 20), QColor(240, 247, 253));
        QCOMPARE(painted.pixelColor(w - 3, 60), QColor(255, 255, 255));
        QCOMPARE(painted.pixelColor(w - 3, 45), QColor(220, 220, 220));
        QCOMPARE(painted.pixelColor(w - 1, 300), QColor(220, 220, 220));
        QCOMPARE(painted.pixelColor(w / 2, 420), QColor(240, 247, 253));
        // Every category's icon, whatever its state.
        QVERIFY(shows(painted, {8, 55}, QStringLiteral("res/Contact.png")));
        QVERIFY(shows(painted, {8, 370}, QStringLiteral("res/apppic.png")));
    }

    void clickingACategorySelectsIt() {
        DisplayWidget& panel = *window->displayWidget;
        panel.show();
        panel.label_wchat->setEnabled(true);
        panel.label_sms->setEnabled(true);
        QTest::mouseClick(panel.label_wchat, Qt::LeftButton);
        QCOMPARE(panel.currentCategory, 3);
        QCOMPARE(panel.label_wchat->styleSheet(), QStringLiteral("color: rgb(255, 255, 255)"));
        QCOMPARE(panel.label_sms->styleSheet(), QStringLiteral("color: rgb(53, 53, 53)"));
        QVERIFY(!window->tcmsgWidget->isHidden()); // the window showed the category's view
        const QImage painted = look(&panel);
        const int w = panel.width();
        QCOMPARE(painted.pixelColor(w - 3, 136), QColor(93, 185, 253));
        QCOMPARE(painted.pixelColor(w - 3, 179), QColor(93, 185, 253));
        QCOMPARE(painted.pixelColor(w - 3, 182), QColor(255, 255, 255));
        QVERIFY(painted.save(GuiTest::outputPath(QStringLiteral("category-panel.png"))));

        // A category without data takes no click.
        QTest::mouseClick(panel.label_contact, Qt::LeftButton);
        QCOMPARE(panel.currentCategory, 3);
        QVERIFY(!window->tcmsgWidget->isHidden());
        // A right click is no click.
        QTest::mouseClick(panel.label_sms, Qt::RightButton);
        QCOMPARE(panel.currentCategory, 3);
    }

    void spinnersTurnOnDisabledCategories() {
        DisplayWidget& panel = *window->displayWidget;
        panel.show();
        panel.loadingFrame = 3;
        const QPoint spinner(88, 103);
        QVERIFY(shows(look(&panel), spinner, QStringLiteral("res/jiaza3.png")));
        panel.label_sms->setEnabled(true);
        QVERIFY(!shows(look(&panel), spinner, QStringLiteral("res/jiaza3.png")));
        // The next frames, then the end of loading.
        panel.animate();
        QCOMPARE(panel.loadingFrame, 4);
        QVERIFY(shows(look(&panel), {108, 58}, QStringLiteral("res/jiaza4.png")));
        panel.loadingFrame = 8;
        panel.animate();
        QCOMPARE(panel.loadingFrame, 1);
        panel.loadingFrame = 9;
        QCOMPARE(look(&panel).pixelColor(QPoint(108 + 9, 58 + 9)), QColor(255, 255, 255));
        panel.animate();
        QCOMPARE(panel.loadingFrame, 1);
    }

    // ---- mode bar ----

    void modeBarSwitchesThePage_data() {
        QTest::addColumn<bool>("devicePageShown");
        QTest::addColumn<int>("pageState");
        QTest::addColumn<bool>("clickBackup");
        QTest::addColumn<bool>("backupSelected");
        QTest::addColumn<bool>("devicePageAfter");
        QTest::newRow("to the backup list") << true << int(BackupWidget::Connected) << true << true << false;
        QTest::newRow("device page again") << true << int(BackupWidget::Connected) << false << false << true;
        QTest::newRow("backup running on the device page: backup") << true << int(BackupWidget::BackingUp) << true << false
                                                                  << true;
        QTest::newRow("backup running on the device page: device") << true << int(BackupWidget::BackingUp) << false << false
                                                                  << true;
        QTest::newRow("backup running, list shown: to the device page") << false << int(BackupWidget::BackingUp) << false
                                                                        << false << true;
        QTest::newRow("list shown, list again") << false << int(BackupWidget::Connected) << true << true << false;
    }

    void modeBarSwitchesThePage() {
        QFETCH(bool, devicePageShown);
        QFETCH(int, pageState);
        QFETCH(bool, clickBackup);
        QFETCH(bool, backupSelected);
        QFETCH(bool, devicePageAfter);
        MainWindow& w = *window;
        SectionWidget& bar = *w.sectionWidget;
        if (!devicePageShown) QTest::mouseClick(bar.backupButton, Qt::LeftButton);
        QCOMPARE(w.backupWidget->isHidden(), !devicePageShown);
        w.backupWidget->pageState = pageState;
        QTest::mouseClick(clickBackup ? static_cast<QWidget*>(bar.backupButton) : bar.phoneButton, Qt::LeftButton);
        QCOMPARE(bar.backupButton->selected, backupSelected);
        QCOMPARE(bar.phoneButton->selected, !backupSelected);
        QCOMPARE(w.backupWidget->isHidden(), !devicePageAfter);
        QCOMPARE(w.filesWidget->isHidden(), devicePageAfter);
        // A right-button release over a mode button does nothing.
        QTest::mouseClick(clickBackup ? static_cast<QWidget*>(bar.phoneButton) : bar.backupButton, Qt::RightButton);
        QCOMPARE(bar.backupButton->selected, backupSelected);
    }

    void modeBarColours() {
        SectionWidget& bar = *window->sectionWidget;
        const QImage phone = look(bar.phoneButton);
        const QImage backup = look(bar.backupButton);
        const QColor selectedLine = config.colorOr(QStringLiteral("SECTIONBUTTON_LINE_COLOR_SELECTED"), QColor(0, 195, 73));
        const QColor normalLine = config.colorOr(QStringLiteral("SECTIONBUTTON_LINE_COLOR_NOMORL"), QColor(220, 220, 220));
        const QColor normalBackground =
            config.colorOr(QStringLiteral("SECTIONBUTTON_BG_COLOR_NOMORL"), QColor(244, 244, 244));
        const int h = bar.height();
        // The selected (device) button: a band 2 pixels high; the other a 1-pixel line. Scaled by
        // a fraction, the band's edges blend with the background: its middle is read there.
        const qreal ratio = window->devicePixelRatioF();
        if (ratio != std::floor(ratio)) {
            QCOMPARE(phone.pixelColor(5, h - 2), selectedLine);
            return;
        }
        QCOMPARE(phone.pixelColor(5, h - 1), selectedLine);
        QCOMPARE(phone.pixelColor(5, h - 2), selectedLine);
        QCOMPARE(backup.pixelColor(5, h - 1), normalLine);
        QCOMPARE(backup.pixelColor(5, h - 2), normalBackground);
    }
};

TESVOLO_GUI_TEST_MAIN(ScanPagesTest)
#include "ScanPagesTest.moc"
