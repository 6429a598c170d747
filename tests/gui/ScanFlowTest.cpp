// A whole scan in the window, driven by the stand-in for the scan stages: the progress page with
// the interlude and the category panel, the categories as their stages report, the result page,
// the database-file page with its timed fill, maximising and dragging, failures, and the return
// to the start page, after which every list, seeker, handle and descriptor of the scan is gone.
#include "GuiTestSupport.h"

#include "FakeScan.h"

#include "BackupWidget.h"
#include "ClickableLabel.h"
#include "CompleteTipWidget.h"
#include "CompleteWarn.h"
#include "CompleteWidget.h"
#include "ContactWidget.h"
#include "CoveryWidget.h"
#include "DisplayWidget.h"
#include "FilesWidget.h"
#include "InterludeWidget.h"
#include "LabelText.h"
#include "MainWindow.h"
#include "MqqSelect.h"
#include "MqqWidget.h"
#include "PhotoMqqWidget.h"
#include "PhotoOtherWidget.h"
#include "PhotoWchatWidget.h"
#include "PhotoWidget.h"
#include "scan/ProgressCoalescer.h"
#include "ScheduleWidget.h"
#include "SectionWidget.h"
#include "TcmsgViewParts.h"
#include "TcmsgWidget.h"
#include "TextmsgWidget.h"
#include "TipsWidget.h"
#include "UpperWidget.h"
#include "WchatSelect.h"

#include "TestKit.h"

#include <valtrix/sms/SmsSeeker.h>

#include <QApplication>
#include <QLabel>
#include <QMediaPlaylist>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <thread>

using GuiTest::FakeDatabasePlan;
using GuiTest::FakeScan;
using GuiTest::FakeScanPlan;

class ScanFlowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testkit::TempDir> fixtures;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<FakeScan> scan;
    int baselineDescriptors = 0;

    int x(double n, double a = 0) const { return static_cast<int>(window->logicalDpiX() / 96.0 * n + a); }
    int y(double n, double a = 0) const { return static_cast<int>(window->logicalDpiY() / 96.0 * n + a); }

    // The item's whole text (a long one is shown cut, whole in its tooltip).
    QString itemText(ScanCategory category) const {
        return LabelText::wholeText(window->displayWidget->labelOf(category));
    }
    bool itemEnabled(ScanCategory category) const { return window->displayWidget->labelOf(category)->isEnabled(); }

    // Which result views are on screen (not hidden).
    std::vector<QWidget*> shownViews() const {
        std::vector<QWidget*> shown;
        for (QWidget* view : {static_cast<QWidget*>(window->tcmsgWidget), static_cast<QWidget*>(window->wchatSelect),
                              static_cast<QWidget*>(window->contactWidget), static_cast<QWidget*>(window->textmsgWidget),
                              static_cast<QWidget*>(window->mqqWidget), static_cast<QWidget*>(window->mqqSelect),
                              static_cast<QWidget*>(window->photoWidget), static_cast<QWidget*>(window->photoMqqWidget),
                              static_cast<QWidget*>(window->photoWchatWidget),
                              static_cast<QWidget*>(window->photoOtherWidget)})
            if (!view->isHidden()) shown.push_back(view);
        return shown;
    }

    std::vector<QPushButton*> shownExportButtons() const {
        std::vector<QPushButton*> shown;
        const CoveryWidget& bar = *window->coveryWidget;
        for (QPushButton* button : {bar.exportAllWchatButton, bar.exportSelectedWchatButton, bar.exportAllPhotoButton,
                                    bar.exportSelectedPhotoButton, bar.exportAllContactButton,
                                    bar.exportSelectedContactButton, bar.exportAllTextmsgButton,
                                    bar.exportSelectedTextmsgButton})
            if (!button->isHidden()) shown.push_back(button);
        return shown;
    }

    FakeScanPlan fullPlan() const {
        FakeScanPlan plan;
        plan.contacts = 3;
        plan.thumbnails = 2;
        plan.conversations = 4;
        plan.qqAccounts = 2;
        plan.qqPhotos = 5;
        plan.wchatPhotos = 0;
        plan.otherPhotos = 10001;
        plan.wchatAccounts = 2;
        return plan;
    }

    // The same holding what a real scan holds: the seekers' databases, the QQ handles.
    FakeScanPlan planWithSeekers() const {
        FakeScanPlan plan = fullPlan();
        plan.smsSeeker = true;
        plan.wchatSeekers = true;
        return plan;
    }

    // The WeChat view's chat header (its card) spans the view from the lists' edge to its right
    // edge, 导出 at its right end: the view `width` wide, as the window placed it.
    void verifyChatHeaderSpans(int width) {
        const TcmsgWidget& view = *window->tcmsgWidget;
        QCOMPARE(view.width(), width);
        QCOMPARE(view.detailCard->geometry(), QRect(381, 0, width - 381, 64));
        QCOMPARE(view.detailCard->exportButton->geometry().right(), width - 381 - 13);
    }

    void waitForResults() {
        QTRY_VERIFY_WITH_TIMEOUT(window->screen == MainWindow::Screen::Results, 30000);
    }

    // A mouse event at a point of the window.
    void sendMouse(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        sendMouseAt(type, window->mapToGlobal(local), button, buttons);
    }
    // A mouse event at a point of the screen: where it lies in the window follows the window.
    void sendMouseAt(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, window->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    }

    // Returns to the start page, answering the confirmation with its OK or Cancel button.
    void returnToStart(bool confirm = true) {
        bool asked = false;
        GuiTest::whenModal([&](QWidget* dialog) {
            auto* question = qobject_cast<CompleteWarn*>(dialog);
            QVERIFY(question);
            asked = true;
            QCOMPARE(question->messageLabel->text(), QStringLiteral("你确认要返回吗？\n如果返回了，扫描的结果将不会保存"));
            (confirm ? question->okButton : question->cancelButton)->click();
        });
        window->return_main();
        QVERIFY(asked);
    }

    // Everything a scan fills is empty again, with its memory given back.
    void verifyReleased() {
        MainWindow& w = *window;
        QVERIFY(!w.session.smsSeeker);
        QVERIFY(!w.wchatSeeker);
        QVERIFY(w.session.wchatSeekers.empty());
        QVERIFY(w.session.mqqAccounts.empty());
        QVERIFY(w.session.mqqFriends.empty());
        QVERIFY(w.session.mqqTroops.empty());
        QVERIFY(w.session.smsConversations.empty());
        QCOMPARE(w.session.smsConversations.max_load_factor(), 1.0f);
        QVERIFY(w.session.smsHandleIds.empty() && w.session.smsHandleIds.capacity() == 0);
        QVERIFY(w.session.smsHandleCounts.empty());
        QVERIFY(w.session.contacts.empty() && w.session.contacts.capacity() == 0);
        QVERIFY(w.session.ithmbPixmaps.empty() && w.session.ithmbPixmaps.capacity() == 0);
        QVERIFY(w.session.mqqPhotoPaths.empty() && w.session.mqqPhotoPaths.capacity() == 0);
        QVERIFY(w.session.wchatPhotoPaths.empty() && w.session.otherPhotoPaths.empty() && w.session.otherPhotoPaths.capacity() == 0);
        QVERIFY(w.session.mqqPhotoExtensions.empty() && w.session.wchatPhotoExtensions.empty() && w.session.otherPhotoExtensions.empty());
        QVERIFY(w.wchatFriends.empty() && w.wchatFriends.capacity() == 0);
        QVERIFY(w.wchatFriendsById.empty() && w.lostChats.empty() && w.lostChatGroups.empty());
        QVERIFY(w.session.wchatFriendIndexByAccount.empty() && w.session.wchatFriendsByAccount.empty());
        QVERIFY(w.session.wchatChatsByFriend.empty() && w.session.lostChatGroupsByAccount.empty() && w.session.deletedChatCounts.empty());
        QVERIFY(w.headImageFriends.empty());
        QVERIFY(w.backupIndex->wchatMessageDbs.empty() && w.backupIndex->wchatAccounts.empty());
        QVERIFY(w.backupIndex->wchatSettingArchives.empty() && w.backupIndex->mqqDatabases.empty());
        QVERIFY(w.backupIndex->mqqPhotos.empty() && w.backupIndex->wchatPhotos.empty() && w.backupIndex->otherPhotos.empty());
        QCOMPARE(w.wchatFileCounter.load(), 0);
        QCOMPARE(w.friendsFill.friendCursor, std::size_t(0));
        QCOMPARE(w.friendsFill.groupCursor, std::size_t(0));
        // On a loaded machine a web view may still be reading a page's style sheets and pictures
        // when the window returns; those close once it has read them. A file the scan kept open
        // never closes.
        QTRY_COMPARE_WITH_TIMEOUT(GuiTest::openDescriptors(), baselineDescriptors, 20000);
    }

    // The start page, with nothing of the scan on screen and nothing of it running.
    void verifyStartPage() {
        MainWindow& w = *window;
        QCOMPARE(w.screen, MainWindow::Screen::Start);
        QVERIFY(!w.sectionWidget->isHidden());
        QCOMPARE(w.filesWidget->isHidden(), !w.sectionWidget->backupButton->selected);
        QCOMPARE(w.backupWidget->isHidden(), w.sectionWidget->backupButton->selected);
        for (QWidget* page : {static_cast<QWidget*>(w.scheduleWidget), static_cast<QWidget*>(w.interludeWidget),
                              static_cast<QWidget*>(w.displayWidget), static_cast<QWidget*>(w.coveryWidget),
                              static_cast<QWidget*>(w.completeWidget)})
            QVERIFY2(page->isHidden(), page->metaObject()->className());
        QVERIFY(shownViews().empty());
        QVERIFY(w.upperWidget->closeButton->isEnabled());
        QVERIFY(w.upperWidget->maxButton->isHidden());
        for (QTimer* timer : {w.interludeTimer, w.scheduleTimer, w.displayTimer, w.friendsTimer, w.scheduleWidget->secondTimer})
            QVERIFY(!timer->isActive());
        QVERIFY(!w.scanWorker.running());
        // The progress page starts the next scan from nothing.
        QCOMPARE(w.scheduleWidget->progressBar->value(), 0);
        QCOMPARE(w.scheduleWidget->completedSteps, 0);
        QVERIFY(w.scheduleWidget->leftTimeLabel->text().isEmpty());
        QVERIFY(w.scheduleWidget->lastTimeLabel->text().isEmpty());
        QVERIFY(w.scheduleWidget->statusLabel->text().isEmpty());
        // The category panel is back to its texts without counts, every item disabled.
        for (int c = 1; c <= 8; ++c) {
            const auto category = static_cast<ScanCategory>(c);
            QCOMPARE(itemText(category), categoryPlainText(category));
            QVERIFY(!itemEnabled(category));
        }
        QCOMPARE(w.displayWidget->currentCategory, 0);
        QCOMPARE(w.wchatSelect->titleLabel->text(), QStringLiteral("iPhone文件中未找到微信数据，请选择其他文件扫描"));
        QCOMPARE(w.mqqSelect->promptLabel->text(), QStringLiteral("iPhone文件中未找到QQ数据，请选择其他文件扫描"));
    }

private slots:
    void initTestCase() {
        fixtures = std::make_unique<testkit::TempDir>();
        // The fixture databases are made once, before any descriptor is counted.
        MainWindow probe;
        const FakeScan maker(probe, fixtures->file("db"));
    }

    void init() {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        scan = std::make_unique<FakeScan>(*window, fixtures->file("db"));
        // Whatever the constructor's workers hand over has arrived.
        QTest::qWait(20);
        QCoreApplication::sendPostedEvents();
        baselineDescriptors = GuiTest::openDescriptors();
    }

    void cleanup() {
        scan.reset();
        window.reset();
    }

    void scanPageWhileTheFirstStageRuns() {
        FakeScanPlan plan = fullPlan();
        plan.holdAfter = FakeScanPlan::Stage::Contacts;
        scan->startBackupScan(plan);
        MainWindow& w = *window;

        // Right after the start: the progress page, the interlude and the panel with the name.
        QCOMPARE(w.screen, MainWindow::Screen::Scanning);
        QVERIFY(w.sectionWidget->isHidden());
        QVERIFY(w.filesWidget->isHidden());
        QVERIFY(!w.scheduleWidget->isHidden());
        QVERIFY(!w.interludeWidget->isHidden());
        QCOMPARE(w.interludeWidget->geometry(), QRect(x(160, 4), y(120, 4), x(900), y(530)));
        QVERIFY(!w.displayWidget->isHidden());
        QCOMPARE(w.displayWidget->label_name->text(), QStringLiteral("测试的 iPhone"));
        QVERIFY(!w.coveryWidget->isHidden());
        QVERIFY(!w.coveryWidget->returnButton->isEnabled());
        for (QPushButton* button : shownExportButtons()) QVERIFY(!button->isEnabled());
        // The export bar shows the WeChat pair until a category is chosen (its other pairs are
        // built hidden).
        QCOMPARE(shownExportButtons().size(), std::size_t(2));
        QVERIFY(!w.upperWidget->closeButton->isEnabled());
        QVERIFY(!w.scheduleWidget->pauseButton->isEnabled() && !w.scheduleWidget->stopButton->isEnabled());
        QCOMPARE(w.interludeTimer->interval(), 2000);
        QCOMPARE(w.scheduleTimer->interval(), 200);
        QCOMPARE(w.displayTimer->interval(), 200);
        QVERIFY(w.interludeTimer->isActive() && w.scheduleTimer->isActive() && w.displayTimer->isActive());
        QVERIFY(w.scheduleWidget->secondTimer->isActive());
        QCOMPARE(w.scheduleWidget->animationMode, 1);

        // The contacts stage has reported: its category ends the interlude.
        QTRY_VERIFY_WITH_TIMEOUT(scan->log()->held.load(), 10000);
        QTRY_VERIFY(itemEnabled(ScanCategory::Contacts));
        QCOMPARE(itemText(ScanCategory::Contacts), QStringLiteral("联系人（3）"));
        QVERIFY(w.interludeWidget->isHidden());
        QCOMPARE(shownViews(), std::vector<QWidget*>{w.contactWidget});
        QCOMPARE(w.displayWidget->currentCategory, 1);
        QVERIFY(w.coveryWidget->exportAllContactButton->isEnabled());
        QVERIFY(w.coveryWidget->exportSelectedContactButton->isEnabled());
        QCOMPARE(shownExportButtons(),
                 (std::vector<QPushButton*>{w.coveryWidget->exportAllContactButton, w.coveryWidget->exportSelectedContactButton}));
        for (ScanCategory later : {ScanCategory::Sms, ScanCategory::Photos, ScanCategory::Mqq, ScanCategory::Wchat})
            QVERIFY(!itemEnabled(later));
        // The bar is in the contacts' band, the status names the stage; the scan still runs.
        QTRY_COMPARE(w.scheduleWidget->progressBar->value(), 10);
        QCOMPARE(w.scheduleWidget->statusLabel->text(), QStringLiteral("正在扫描联系人，请稍后..."));
        QVERIFY(!w.scheduleWidget->isHidden());
        QVERIFY(!w.upperWidget->closeButton->isEnabled());
        QVERIFY(!w.coveryWidget->returnButton->isEnabled());
        QVERIFY(w.scheduleWidget->grab().save(GuiTest::outputPath(QStringLiteral("progress-page.png"))));
        QVERIFY(w.grab().save(GuiTest::outputPath(QStringLiteral("scan-window.png"))));

        scan->release();
        waitForResults();
    }

    void resultPageShowsEveryCategory() {
        scan->startBackupScan(fullPlan());
        waitForResults();
        QTRY_VERIFY(scan->log()->chainEnded.load());
        MainWindow& w = *window;

        const std::pair<ScanCategory, const char*> items[] = {
            {ScanCategory::Contacts, "联系人（3）"},     {ScanCategory::Photos, "图片（2）"},
            {ScanCategory::Sms, "短信（4）"},            {ScanCategory::Mqq, "QQ（2）"},
            {ScanCategory::MqqPhotos, "QQ 图片（5）"},  {ScanCategory::OtherPhotos, "其他图片（ 9999）"},
        };
        for (const auto& item : items) {
            QCOMPARE(itemText(item.first), QString::fromUtf8(item.second));
            QVERIFY(itemEnabled(item.first));
        }
        // No WeChat photo, and the WeChat category waits for the account chooser's stage.
        QCOMPARE(itemText(ScanCategory::WchatPhotos), QStringLiteral("微信图片"));
        QVERIFY(!itemEnabled(ScanCategory::WchatPhotos));
        QVERIFY(w.displayWidget->label_photo2->isEnabled());
        // Two QQ accounts: the chooser comes first.
        QVERIFY(w.mqqSelectPending);
        QCOMPARE(w.mqqSelect->promptLabel->text(), QStringLiteral("已检测到手机登录过的QQ号，请选择需要查看的QQ号："));
        QVERIFY(!w.mqqWidget->switchAccountButton->isHidden());

        // The result page: header, panel, the first view, the export bar.
        QVERIFY(w.scheduleWidget->isHidden());
        QVERIFY(w.interludeWidget->isHidden());
        QVERIFY(!w.completeWidget->isHidden());
        QVERIFY(!w.coveryWidget->isHidden());
        QVERIFY(w.coveryWidget->returnButton->isEnabled());
        QVERIFY(!w.displayWidget->isHidden());
        QCOMPARE(w.displayWidget->loadingFrame, 9);
        QCOMPARE(shownViews(), std::vector<QWidget*>{w.contactWidget});
        QVERIFY(w.upperWidget->closeButton->isEnabled());
        QVERIFY(!w.upperWidget->maxButton->isHidden());
        QCOMPARE(w.upperWidget->maxButton->styleSheet(), QString::fromUtf8(MainWindow::maximiseButtonStyle));
        for (QTimer* timer : {w.interludeTimer, w.scheduleTimer, w.displayTimer, w.scheduleWidget->secondTimer})
            QVERIFY(!timer->isActive());
        QVERIFY(w.coveryWidget->exportAllWchatButton->isHidden());
        // The voice conversion after the scan reports on the hidden progress page.
        QTRY_COMPARE(w.scheduleWidget->progressBar->value(), 100);
        QCOMPARE(w.scheduleWidget->statusLabel->text(), QStringLiteral("正在转换语音文件，请稍后..."));
        QVERIFY(w.scheduleWidget->stepLabel->text().isEmpty());
        QVERIFY(w.grab().save(GuiTest::outputPath(QStringLiteral("result-page.png"))));

        // The categories switch the view and the export buttons.
        QTest::mouseClick(w.displayWidget->label_sms, Qt::LeftButton);
        QCOMPARE(shownViews(), std::vector<QWidget*>{w.textmsgWidget});
        QCOMPARE(w.displayWidget->currentCategory, 2);
        QCOMPARE(shownExportButtons(),
                 (std::vector<QPushButton*>{w.coveryWidget->exportAllTextmsgButton, w.coveryWidget->exportSelectedTextmsgButton}));
        QTest::mouseClick(w.displayWidget->label_mqq, Qt::LeftButton);
        QCOMPARE(shownViews(), std::vector<QWidget*>{w.mqqSelect});
        QVERIFY(shownExportButtons().empty());
        QTest::mouseClick(w.displayWidget->label_other, Qt::LeftButton);
        QCOMPARE(shownViews(), std::vector<QWidget*>{w.photoOtherWidget});
        QCOMPARE(shownExportButtons(),
                 (std::vector<QPushButton*>{w.coveryWidget->exportAllPhotoButton, w.coveryWidget->exportSelectedPhotoButton}));
        QVERIFY(w.coveryWidget->exportAllPhotoButton->isEnabled());
        // A category without data takes no click.
        QTest::mouseClick(w.displayWidget->label_wchatphoto, Qt::LeftButton);
        QCOMPARE(shownViews(), std::vector<QWidget*>{w.photoOtherWidget});
        QCOMPARE(w.displayWidget->currentCategory, 8);
    }

    void returnReleasesEverythingTheScanHeld() {
        // Twice: the second scan starts from empty lists and is released the same way.
        for (int round = 0; round < 2; ++round) {
            FakeScanPlan plan = planWithSeekers();
            plan.voiceReports = 200; // still converting when the user returns
            plan.voicePause = std::chrono::milliseconds(50);
            scan->startBackupScan(plan);
            waitForResults();
            QCOMPARE(window->session.contacts.size(), std::size_t(3));
            QCOMPARE(window->session.smsConversations.size(), std::size_t(4));
            QVERIFY(window->session.smsSeeker && window->session.smsSeeker->getTargetDb());
            QCOMPARE(window->session.wchatSeekers.size(), std::size_t(2));
            QCOMPARE(window->session.mqqAccounts.size(), std::size_t(2));
            QVERIFY(GuiTest::openDescriptors() > baselineDescriptors);
            QTRY_VERIFY(scan->log()->voiceStarted.load());

            returnToStart();
            QVERIFY(scan->log()->voiceStopped.load());
            verifyStartPage();
            verifyReleased();
            // Nothing the stopped chain left behind arrives later.
            QTest::qWait(50);
            verifyStartPage();
            verifyReleased();
        }
    }

    void decliningTheReturnChangesNothing() {
        FakeScanPlan plan = planWithSeekers();
        plan.voiceReports = 0;
        scan->startBackupScan(plan);
        waitForResults();
        QTRY_VERIFY(scan->log()->chainEnded.load());
        MainWindow& w = *window;
        const std::vector<QWidget*> views = shownViews();
        const int descriptors = GuiTest::openDescriptors();
        returnToStart(false);
        QCOMPARE(w.screen, MainWindow::Screen::Results);
        QCOMPARE(shownViews(), views);
        QVERIFY(!w.coveryWidget->isHidden() && !w.completeWidget->isHidden() && !w.displayWidget->isHidden());
        QVERIFY(w.sectionWidget->isHidden());
        QCOMPARE(w.session.contacts.size(), std::size_t(3));
        QCOMPARE(w.session.mqqAccounts.size(), std::size_t(2));
        QVERIFY(w.session.smsSeeker && w.session.smsSeeker->getTargetDb());
        QCOMPARE(w.session.wchatSeekers.size(), std::size_t(2));
        QCOMPARE(itemText(ScanCategory::Sms), QStringLiteral("短信（4）"));
        QCOMPARE(GuiTest::openDescriptors(), descriptors);
        // Escape declines as well.
        GuiTest::whenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
        w.return_main();
        QCOMPARE(w.screen, MainWindow::Screen::Results);
        QCOMPARE(w.session.contacts.size(), std::size_t(3));
    }

    void failuresReturnToTheStartPageWithANotice_data() {
        QTest::addColumn<int>("failure");
        QTest::newRow("backup vanished") << int(FakeScanPlan::Failure::BackupVanished);
        QTest::newRow("chain broke off") << int(FakeScanPlan::Failure::ChainEnds);
    }

    void failuresReturnToTheStartPageWithANotice() {
        QFETCH(int, failure);
        FakeScanPlan plan = planWithSeekers();
        plan.failure = static_cast<FakeScanPlan::Failure>(failure);
        QString shown;
        bool startPageBehind = false;
        GuiTest::whenModal([&](QWidget* dialog) {
            auto* tip = qobject_cast<TipsWidget*>(dialog);
            QVERIFY(tip);
            shown = tip->messageLabel->text();
            startPageBehind = window->screen == MainWindow::Screen::Start && window->scheduleWidget->isHidden();
            tip->okButton->click();
        }, 20000);
        scan->startBackupScan(plan);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
        QCOMPARE(shown, QStringLiteral("扫描失败，请重新选择备份文件后再扫描。"));
        QVERIFY(startPageBehind);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        verifyStartPage();
        verifyReleased();
    }

    void aFailedStageLeavesTheOthersToFinishAndEndsWithItsNotice() {
        FakeScanPlan plan = fullPlan();
        plan.failure = FakeScanPlan::Failure::StageFails;
        plan.voiceReports = 0;
        scan->startBackupScan(plan);
        waitForResults();
        QTRY_VERIFY(!window->scanRunning);
        // One notice, over the result page, telling each kind of failure in a sentence that names
        // the data, not its file; the 150 missing photos are one line with their count. The
        // paths and the technical reasons stay in the log.
        const QString contactsLine = QStringLiteral("联系人：通讯录已损坏或格式无法识别，其中的联系人没有恢复。");
        const QString photosLine = QStringLiteral("其他图片：150个图片文件在备份中缺失或无法读取，其中的图片没有恢复。");
        std::vector<QString> lists;
        for (const RecordingPrompts::Notice& notice : scan->viewNotices().notices)
            if (notice.tipType == 7) lists.push_back(notice.message);
        QCOMPARE(lists, std::vector<QString>{contactsLine + QLatin1Char('\n') + photosLine});
        // The failed category keeps its count text whole, carries the mark and says why in its
        // tooltip; the others are as they were.
        QCOMPARE(itemText(ScanCategory::Contacts), QStringLiteral("联系人（3）"));
        const ClickableLabel* contacts = window->displayWidget->labelOf(ScanCategory::Contacts);
        QCOMPARE(contacts->text(), itemText(ScanCategory::Contacts));
        QVERIFY(window->displayWidget->isIncomplete(ScanCategory::Contacts));
        QCOMPARE(contacts->toolTip(), LabelText::plainTooltip({contactsLine}));
        QCOMPARE(window->displayWidget->labelOf(ScanCategory::OtherPhotos)->toolTip(), LabelText::plainTooltip({photosLine}));
        QVERIFY(!window->displayWidget->isIncomplete(ScanCategory::Sms));
        QCOMPARE(itemText(ScanCategory::Sms), QStringLiteral("短信（4）"));
        QCOMPARE(window->screen, MainWindow::Screen::Results);
        // Back at the start, the next scan starts with clean items.
        returnToStart(true);
        QCOMPARE(itemText(ScanCategory::Contacts), QStringLiteral("联系人"));
        QVERIFY(window->displayWidget->labelOf(ScanCategory::Contacts)->toolTip().isEmpty());
        QVERIFY(window->session.failures.empty());
    }

    void aScanWithNothingToShowSaysItHasEnded() {
        FakeScanPlan plan;
        plan.contacts = 0;
        plan.thumbnails = 0;
        plan.conversations = 0;
        plan.voiceReports = 0;
        scan->startBackupScan(plan);
        MainWindow& w = *window;
        QCOMPARE(w.interludeWidget->text(), QStringLiteral("正在进行扫描，请稍候"));
        waitForResults();
        QTRY_VERIFY(!w.scanRunning);
        // No view takes the interlude's place, and it no longer says that the scan runs.
        QVERIFY(!w.interludeWidget->isHidden());
        QCOMPARE(w.interludeWidget->text(), QStringLiteral("扫描已完成，没有找到可以显示的数据"));
        QVERIFY(!w.interludeTimer->isActive());
        QVERIFY(w.coveryWidget->returnButton->isEnabled());
        // The next scan waits with the scanning text again.
        returnToStart(true);
        plan.holdAfter = FakeScanPlan::Stage::Contacts;
        scan->startBackupScan(plan);
        QCOMPARE(w.interludeWidget->text(), QStringLiteral("正在进行扫描，请稍候"));
        scan->release();
        waitForResults();
    }

    void databaseScanFillsTheWeChatViewByTimer() {
        FakeDatabasePlan plan;
        plan.seeker = true;
        QString told;
        GuiTest::whenModal([&told](QWidget* dialog) {
            auto* tip = qobject_cast<CompleteTipWidget*>(dialog);
            QVERIFY(tip);
            told = tip->messageLabel->text();
            tip->okButton->click();
        }, 30000);
        scan->startDatabaseScan(plan);
        MainWindow& w = *window;
        // The scan of one file uses the whole width and has no category panel.
        QCOMPARE(w.scanSource, ScanSource::DatabaseFile);
        QCOMPARE(w.scheduleWidget->geometry(), QRect(4, y(50, 4), x(1060), y(70)));
        QCOMPARE(w.interludeWidget->geometry(), QRect(4, y(120, 4), x(1060), y(600)));
        QVERIFY(!w.interludeWidget->isHidden());
        QVERIFY(w.displayWidget->isHidden());
        QVERIFY(w.coveryWidget->isHidden());
        QVERIFY(!w.upperWidget->closeButton->isEnabled());
        QVERIFY(w.interludeTimer->isActive() && w.scheduleTimer->isActive());
        QVERIFY(!w.displayTimer->isActive());
        QVERIFY(!w.scheduleWidget->secondTimer->isActive());

        QTRY_VERIFY_WITH_TIMEOUT(w.screen == MainWindow::Screen::Results, 30000);
        QTRY_COMPARE(told, QStringLiteral("共成功恢复 12 条已删除聊天记录。"));
        // The three WeChat steps carried their times (no account databases counted), kind 6 the end.
        QTRY_COMPARE(w.scheduleWidget->progressBar->value(), 100);
        QCOMPARE(w.scheduleWidget->leftTimeLabel->text(), QStringLiteral("预计剩余时间：00:00:00"));
        QCOMPARE(w.scheduleWidget->lastTimeLabel->text(), QStringLiteral("已使用时间：00:00:03"));
        QVERIFY(w.scheduleWidget->stepLabel->text().isEmpty());

        QVERIFY(w.scheduleWidget->isHidden());
        QVERIFY(w.interludeWidget->isHidden());
        QVERIFY(!w.tcmsgWidget->isHidden());
        QVERIFY(w.displayWidget->isHidden());
        QCOMPARE(w.tcmsgWidget->geometry(), QRect(4, y(120, 4), x(1060), y(530)));
        // The chat header across the whole width, maximised too, and back.
        verifyChatHeaderSpans(x(1060));
        w.maxorminMain();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        verifyChatHeaderSpans(available.width());
        w.maxorminMain();
        verifyChatHeaderSpans(x(1060));
        QVERIFY(!w.completeWidget->isHidden());
        QVERIFY(!w.coveryWidget->isHidden());
        QVERIFY(w.upperWidget->closeButton->isEnabled());
        QVERIFY(!w.interludeTimer->isActive() && !w.scheduleTimer->isActive());
        // 32 friends at once, then one batch per 1000 ms tick: 32, then 6 and 32 groups, then 8.
        QVERIFY(w.friendsTimer->isActive());
        QCOMPARE(w.friendsTimer->interval(), 1000);
        QCOMPARE(w.friendsFill.friendCursor, std::size_t(32));
        QCOMPARE(w.friendsFill.groupCursor, std::size_t(0));
        w.timerGetAllFriends();
        QCOMPARE(w.friendsFill.friendCursor, std::size_t(64));
        QCOMPARE(w.friendsFill.groupCursor, std::size_t(0));
        w.timerGetAllFriends();
        QCOMPARE(w.friendsFill.friendCursor, std::size_t(70));
        QCOMPARE(w.friendsFill.groupCursor, std::size_t(32));
        QVERIFY(w.friendsTimer->isActive());
        w.timerGetAllFriends();
        QCOMPARE(w.friendsFill.groupCursor, std::size_t(40));
        QVERIFY(!w.friendsTimer->isActive());
        QVERIFY(w.grab().save(GuiTest::outputPath(QStringLiteral("database-result-page.png"))));

        returnToStart();
        verifyStartPage();
        verifyReleased();
    }

    void resultPageMaximisesAndRestores() {
        MainWindow& w = *window;
        // On the start page a double click on the title strip does nothing.
        const QSize normal = w.size();
        sendMouse(QEvent::MouseButtonDblClick, QPoint(300, 20), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(w.size(), normal);

        FakeScanPlan plan = fullPlan();
        plan.voiceReports = 0;
        scan->startBackupScan(plan);
        waitForResults();
        w.move(60, 40);
        const QPoint before = w.pos();
        // Neither the middle of a page nor another button maximises.
        sendMouse(QEvent::MouseButtonDblClick, QPoint(300, 300), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(w.size(), normal);
        sendMouse(QEvent::MouseButtonDblClick, QPoint(300, 20), Qt::RightButton, Qt::RightButton);
        QCOMPARE(w.size(), normal);

        sendMouse(QEvent::MouseButtonDblClick, QPoint(300, 20), Qt::LeftButton, Qt::LeftButton);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(w.geometry(), available.adjusted(-4, -4, 4, 4));
        QCOMPARE(w.upperWidget->width(), available.width());
        QCOMPARE(w.coveryWidget->geometry(),
                 QRect(4, available.height() - w.coveryWidget->height() + 4, available.width(), w.coveryWidget->height()));
        const int top = w.upperWidget->height() + w.completeWidget->height() + 4;
        const int pageHeight = available.height() - (w.upperWidget->height() + w.completeWidget->height() + w.coveryWidget->height());
        QCOMPARE(w.displayWidget->geometry(), QRect(4, top, x(160), pageHeight));
        QCOMPARE(w.contactWidget->geometry(), QRect(x(160, 4), top, available.width() - x(160), pageHeight));
        verifyChatHeaderSpans(available.width() - x(160));
        QCOMPARE(w.upperWidget->maxButton->styleSheet(), QString::fromUtf8(MainWindow::restoreButtonStyle));
        // A maximised window does not move.
        const QPoint grip = w.mapToGlobal(QPoint(300, 20));
        sendMouseAt(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        sendMouseAt(QEvent::MouseMove, grip + QPoint(40, 10), Qt::NoButton, Qt::LeftButton);
        sendMouseAt(QEvent::MouseButtonRelease, grip + QPoint(40, 10), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(w.geometry(), available.adjusted(-4, -4, 4, 4));

        // The second double click restores size, layout and place.
        sendMouse(QEvent::MouseButtonDblClick, QPoint(300, 20), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(w.size(), normal);
        QCOMPARE(w.pos(), before);
        QCOMPARE(w.contactWidget->geometry(), QRect(x(160, 4), y(120, 4), x(900), y(530)));
        verifyChatHeaderSpans(x(900));
        QCOMPARE(w.displayWidget->geometry(), QRect(4, y(120, 4), x(160), y(530)));
        QCOMPARE(w.coveryWidget->geometry(), QRect(4, y(650, 4), x(1060), y(70)));
        QCOMPARE(w.upperWidget->maxButton->styleSheet(), QString::fromUtf8(MainWindow::maximiseButtonStyle));

        // The title bar's button does the same.
        w.upperWidget->maxButton->click();
        QCOMPARE(w.geometry(), available.adjusted(-4, -4, 4, 4));
        // A return while maximised comes back in the normal size.
        returnToStart();
        QCOMPARE(w.size(), normal);
        QCOMPARE(w.pos(), before);
    }

    void windowIsDraggedByItsStrips_data() {
        QTest::addColumn<int>("pressY"); // negative: from the bottom edge
        QTest::addColumn<bool>("moves");
        QTest::newRow("title strip") << 20 << true;
        QTest::newRow("last row of the title strip") << 50 << true;
        QTest::newRow("first row below it") << 51 << false;
        QTest::newRow("middle of a page") << 300 << false;
        QTest::newRow("bottom strip") << -30 << true;
        QTest::newRow("just above the bottom strip") << -70 << false;
    }

    void windowIsDraggedByItsStrips() {
        QFETCH(int, pressY);
        QFETCH(bool, moves);
        MainWindow& w = *window;
        if (pressY < 0) pressY += w.height();
        w.move(100, 100);
        const QPoint start = w.pos();
        const QPoint pressed = w.mapToGlobal(QPoint(400, pressY));
        sendMouseAt(QEvent::MouseButtonPress, pressed, Qt::LeftButton, Qt::LeftButton);
        sendMouseAt(QEvent::MouseMove, pressed + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        // The mouse stays where it is: the window does not move again.
        sendMouseAt(QEvent::MouseMove, pressed + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        sendMouseAt(QEvent::MouseButtonRelease, pressed + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
        const QPoint after = moves ? start + QPoint(30, 0) : start;
        QCOMPARE(w.pos(), after);
        // After the release nothing moves.
        sendMouseAt(QEvent::MouseMove, pressed + QPoint(80, 0), Qt::NoButton, Qt::NoButton);
        QCOMPARE(w.pos(), after);
        if (pressY == 20) {
            // Down and back up by the title strip.
            const QPoint at = w.mapToGlobal(QPoint(400, 20));
            sendMouseAt(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            sendMouseAt(QEvent::MouseMove, at + QPoint(0, 25), Qt::NoButton, Qt::LeftButton);
            QCOMPARE(w.pos(), after + QPoint(0, 25));
            sendMouseAt(QEvent::MouseMove, at + QPoint(-10, -5), Qt::NoButton, Qt::LeftButton);
            sendMouseAt(QEvent::MouseButtonRelease, at + QPoint(-10, -5), Qt::LeftButton, Qt::NoButton);
            QCOMPARE(w.pos(), after + QPoint(-10, -5));
        }
    }

    void voiceLinksLoadThePlayer() {
        MainWindow& w = *window;
        const QUrl first(QStringLiteral("file:///run/Audio/0123456789abcdef.mp3"));
        const QUrl second(QStringLiteral("file:///run/Audio/fedcba9876543210.mp3"));
        w.PlayOrPause(QUrl(QStringLiteral("file:///run/Audio/0123456789abcdef.MP3")));
        w.PlayOrPause(QUrl(QStringLiteral("http://example.test/page.html")));
        QVERIFY(w.playingVoice.isEmpty());
        QCOMPARE(w.voicePlaylist->mediaCount(), 0);
        w.PlayOrPause(first);
        QCOMPARE(w.playingVoice, first.toString());
        QCOMPARE(w.voicePlaylist->mediaCount(), 1);
        QCOMPARE(w.voicePlaylist->media(0).request().url(), first);
        // The same link again (the player stopped): loaded afresh, still one entry.
        w.PlayOrPause(first);
        QCOMPARE(w.voicePlaylist->mediaCount(), 1);
        w.PlayOrPause(second);
        QCOMPARE(w.playingVoice, second.toString());
        QCOMPARE(w.voicePlaylist->mediaCount(), 1);
        QCOMPARE(w.voicePlaylist->media(0).request().url(), second);
    }

    void workerReportsReachTheBarMerged() {
        MainWindow& w = *window;
        w.scheduleWidget->coalescer->setMinimumInterval(0);
        const long before = w.scheduleWidget->coalescer->postedRequests();
        std::vector<std::thread> threads;
        for (int t = 0; t < 5; ++t)
            threads.emplace_back([&w] {
                for (int p = 0; p <= 100; ++p) emit w.updateIndicator(11, 0, p, "", "");
            });
        for (std::thread& thread : threads) thread.join();
        // 505 reports, one request waiting in the GUI thread's queue.
        QCOMPARE(w.scheduleWidget->coalescer->postedRequests() - before, 1L);
        QTRY_COMPARE(w.scheduleWidget->progressBar->value(), 85);
    }
};

TESVOLO_GUI_TEST_MAIN(ScanFlowTest)
#include "ScanFlowTest.moc"
