// The main window as the switchboard of its pages: from the start page to a scan's progress
// page, each category as its stage reports, the result pages, the timed fill of the WeChat view,
// and back to the start page with everything the scan held released.
#include "MainWindow.h"

#include "BackupWidget.h"
#include "ClickableLabel.h"
#include "CompleteTipWidget.h"
#include "CompleteWarn.h"
#include "CompleteWidget.h"
#include "ContactWidget.h"
#include "CoveryWidget.h"
#include "DisplayWidget.h"
#include "window/DpiScale.h"
#include "FilesWidget.h"
#include "InterludeWidget.h"
#include "LabelText.h"
#include "MqqSelect.h"
#include "MqqWidget.h"
#include "PhotoMqqWidget.h"
#include "PhotoOtherWidget.h"
#include "PhotoWchatWidget.h"
#include "PhotoWidget.h"
#include "scan/ProgressCoalescer.h"
#include "ScheduleWidget.h"
#include "SectionWidget.h"
#include "TcmsgWidget.h"
#include "TextmsgWidget.h"
#include "TipsWidget.h"
#include "UpperWidget.h"
#include "WchatSelect.h"
#include "window/WindowGeometry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <array>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <iterator>

namespace {

const char* const noWchatData = "iPhone文件中未找到微信数据，请选择其他文件扫描";
const char* const noMqqData = "iPhone文件中未找到QQ数据，请选择其他文件扫描";

// Empties a container and gives its memory back (clear() keeps a vector's capacity and a hash
// map's buckets).
template <typename Container>
void release(Container& container) {
    Container().swap(container);
}

std::array<QPushButton*, 8> exportButtons(const CoveryWidget& bar) {
    return {bar.exportAllWchatButton,   bar.exportSelectedWchatButton,   bar.exportAllPhotoButton,
            bar.exportSelectedPhotoButton, bar.exportAllContactButton, bar.exportSelectedContactButton,
            bar.exportAllTextmsgButton, bar.exportSelectedTextmsgButton};
}

} // namespace

void MainWindow::EnterScheduleImpl() {
    const DpiScale s = DpiScale::of(*this);
    const QRect view(resultViewX(s), s.y(120, 4), s.x(900), s.y(530));
    place(interludeWidget, view);
    tcmsgWidget->accountAvatarLabel->show();
    tcmsgWidget->accountNameLabel->show();
    tcmsgWidget->accountSignatureLabel->hide();
    place(tcmsgWidget, view);
    coveryWidget->show();
    coveryWidget->returnButton->setEnabled(false);
    for (QPushButton* button : exportButtons(*coveryWidget)) button->setEnabled(false);
    sectionWidget->hide();
    filesWidget->hide();
    filesWidget->startButton->setEnabled(true);
    scheduleWidget->show();
    interludeWidget->setFinished(false);
    interludeWidget->show();
    LabelText::setElided(displayWidget->label_name, QString::fromStdString(scanDeviceName));
    displayWidget->show();
    displayWidget->repaint();
    interludeTimer->start(2000);
    scheduleTimer->start(200);
    displayTimer->start(200);
    // The window cannot be closed from its title bar while a scan runs.
    scheduleWidget->pauseButton->setEnabled(false);
    scheduleWidget->stopButton->setEnabled(false);
    upperWidget->closeButton->setEnabled(false);
    screen = Screen::Scanning;
}

void MainWindow::EnterDBScheduleImpl(QString path) {
    scanSource = ScanSource::DatabaseFile;
    for (QWidget* label : std::initializer_list<QWidget*>{tcmsgWidget->accountAvatarLabel, tcmsgWidget->accountNameLabel,
                                                          tcmsgWidget->accountSignatureLabel})
        label->hide();
    tcmsgWidget->relayout();
    chosenDatabasePath = path;
    sectionWidget->hide();
    filesWidget->hide();
    scheduleWidget->show();
    interludeWidget->setFinished(false);
    interludeWidget->show();
    coveryWidget->hide();
    tcmsgWidget->hide();
    // The scan of one file uses the full width: there is no category panel.
    const DpiScale s = DpiScale::of(*this);
    place(scheduleWidget, QRect(4, s.y(50, 4), s.x(1060), s.y(70)));
    const QRect full(4, s.y(120, 4), s.x(1060), s.y(600));
    place(interludeWidget, full);
    place(tcmsgWidget, full);
    interludeTimer->start(2000);
    scheduleTimer->start(200);
    scheduleWidget->animationMode = 1;
    scheduleWidget->pauseButton->setEnabled(false);
    scheduleWidget->stopButton->setEnabled(false);
    upperWidget->closeButton->setEnabled(false);
    screen = Screen::Scanning;
    startDatabaseFileScan(path);
}

bool MainWindow::announceCategory(ScanCategory category, std::size_t count) {
    categoryCounts[category] = count;
    if (count == 0) return false;
    ClickableLabel* item = displayWidget->labelOf(category);
    labelCategory(category, count);
    item->setEnabled(true);
    qInfo().noquote() << "Category:" << item->text();
    return true;
}

void MainWindow::endInterludeWith(ScanCategory category) {
    // The first category with data takes the interlude page's place.
    if (interludeWidget->isHidden()) return;
    interludeWidget->hide();
    showCategory(displayWidget->labelOf(category));
}

void MainWindow::showPhotosImpl() {
    if (screen == Screen::Start) return;
    coveryWidget->exportAllPhotoButton->setEnabled(true);
    coveryWidget->exportSelectedPhotoButton->setEnabled(true);
    if (!announceCategory(ScanCategory::Photos, session.count(ScanCategory::Photos))) return;
    photoWidget->updatePhotoLayout();
    displayWidget->label_photo2->setEnabled(true);
    endInterludeWith(ScanCategory::Photos);
}

void MainWindow::showAddressImpl() {
    if (screen == Screen::Start) return;
    coveryWidget->exportAllContactButton->setEnabled(true);
    coveryWidget->exportSelectedContactButton->setEnabled(true);
    if (!announceCategory(ScanCategory::Contacts, session.count(ScanCategory::Contacts))) return;
    contactWidget->insertAddressDetails();
    endInterludeWith(ScanCategory::Contacts);
}

void MainWindow::showSmsImpl() {
    if (screen == Screen::Start) return;
    coveryWidget->exportAllTextmsgButton->setEnabled(true);
    coveryWidget->exportSelectedTextmsgButton->setEnabled(true);
    if (!announceCategory(ScanCategory::Sms, session.count(ScanCategory::Sms))) return;
    textmsgWidget->updateTextmsg();
    endInterludeWith(ScanCategory::Sms);
}

void MainWindow::showMqqImpl() {
    if (screen == Screen::Start) return;
    const std::size_t accounts = session.count(ScanCategory::Mqq);
    if (accounts == 0) {
        mqqSelect->promptLabel->setText(QString::fromUtf8(noMqqData));
        return;
    }
    if (accounts >= 2) mqqSelect->promptLabel->setText(QStringLiteral("已检测到手机登录过的QQ号，请选择需要查看的QQ号："));
    announceCategory(ScanCategory::Mqq, accounts);
    if (accounts == 1) {
        mqqSelectPending = false;
        mqqWidget->switchAccountButton->hide();
        mqqWidget->startInsertFriendOrGroup(session.mqqAccounts.begin()->first);
    } else {
        mqqSelectPending = true;
        mqqWidget->switchAccountButton->show();
        mqqSelect->insertAccounts();
    }
    endInterludeWith(ScanCategory::Mqq);
}

void MainWindow::showMqqPhotoImpl() {
    if (screen == Screen::Start) return;
    if (!announceCategory(ScanCategory::MqqPhotos, session.count(ScanCategory::MqqPhotos))) return;
    photoMqqWidget->updatePhotoLayout();
    displayWidget->label_photo2->setEnabled(true);
    endInterludeWith(ScanCategory::MqqPhotos);
}

void MainWindow::showWchatPhotoImpl() {
    if (screen == Screen::Start) return;
    if (!announceCategory(ScanCategory::WchatPhotos, session.count(ScanCategory::WchatPhotos))) return;
    photoWchatWidget->updatePhotoLayout();
    endInterludeWith(ScanCategory::WchatPhotos);
}

void MainWindow::showOtherPhotoImpl() {
    if (screen == Screen::Start) return;
    if (!announceCategory(ScanCategory::OtherPhotos, session.count(ScanCategory::OtherPhotos))) return;
    photoOtherWidget->updatePhotoLayout();
    endInterludeWith(ScanCategory::OtherPhotos);
}

void MainWindow::showCategory(QWidget* item) {
    const ScanCategory category = displayWidget->categoryOf(item);
    if (category == ScanCategory::None) return;
    QWidget* page = nullptr;
    QPushButton* exportAll = nullptr;
    QPushButton* exportSelected = nullptr;
    switch (category) {
    case ScanCategory::Contacts:
        page = contactWidget;
        exportAll = coveryWidget->exportAllContactButton;
        exportSelected = coveryWidget->exportSelectedContactButton;
        break;
    case ScanCategory::Sms:
        page = textmsgWidget;
        exportAll = coveryWidget->exportAllTextmsgButton;
        exportSelected = coveryWidget->exportSelectedTextmsgButton;
        break;
    case ScanCategory::Wchat:
        if (wchatSelectPending) {
            page = wchatSelect;
        } else {
            page = tcmsgWidget;
            exportAll = coveryWidget->exportAllWchatButton;
            exportSelected = coveryWidget->exportSelectedWchatButton;
        }
        break;
    case ScanCategory::Mqq:
        page = mqqSelectPending ? static_cast<QWidget*>(mqqSelect) : mqqWidget;
        interludeWidget->hide();
        break;
    case ScanCategory::Photos:
    case ScanCategory::MqqPhotos:
    case ScanCategory::WchatPhotos:
    case ScanCategory::OtherPhotos:
        page = category == ScanCategory::Photos      ? static_cast<QWidget*>(photoWidget)
               : category == ScanCategory::MqqPhotos ? static_cast<QWidget*>(photoMqqWidget)
               : category == ScanCategory::WchatPhotos ? static_cast<QWidget*>(photoWchatWidget)
                                                       : static_cast<QWidget*>(photoOtherWidget);
        exportAll = coveryWidget->exportAllPhotoButton;
        exportSelected = coveryWidget->exportSelectedPhotoButton;
        exportAll->setEnabled(true);
        exportSelected->setEnabled(true);
        break;
    case ScanCategory::None: return;
    }
    for (QWidget* view : std::initializer_list<QWidget*>{tcmsgWidget, wchatSelect, contactWidget, textmsgWidget, mqqWidget,
                                                         mqqSelect, photoWidget, photoMqqWidget, photoWchatWidget,
                                                         photoOtherWidget})
        if (view != page) view->hide();
    showExportButtons(exportAll, exportSelected);
    if (page == tcmsgWidget) tcmsgWidget->relayout();
    page->show();
    displayWidget->currentCategory = static_cast<int>(category);
    displayWidget->update();
}

void MainWindow::showExportButtons(QPushButton* exportAll, QPushButton* exportSelected) {
    for (QPushButton* button : exportButtons(*coveryWidget))
        button->setVisible(button == exportAll || button == exportSelected);
}

void MainWindow::showWchatExportButtons() {
    coveryWidget->exportAllWchatButton->setEnabled(true);
    coveryWidget->exportSelectedWchatButton->setEnabled(true);
    showExportButtons(coveryWidget->exportAllWchatButton, coveryWidget->exportSelectedWchatButton);
}

void MainWindow::endInterlude(QWidget* caller) {
    interludeWidget->hide();
    tcmsgWidget->setVisible(caller == tcmsgWidget);
}

void MainWindow::showSourceHeader() {
    completeWidget->setSource(scanSource);
}

void MainWindow::showResultPage() {
    // The clock stops (it toggles: a clock that never started stays stopped).
    if (scheduleWidget->secondTimer->isActive()) scheduleWidget->StartOrStop();
    displayTimer->stop();
    interludeTimer->stop();
    scheduleTimer->stop();
    displayWidget->loadingFrame = 9;
    displayWidget->repaint();

    qInfo().noquote() << "Scan: results shown";
    scheduleWidget->animationLabel->setText(QString());
    coveryWidget->returnButton->setEnabled(true);
    displayWidget->show();
    showResultFrame(true);
    const WindowGeometry g = normalWindowGeometry(DpiScale::of(*this), true);
    place(photoWidget, g.view);
    place(contactWidget, g.view);
    place(textmsgWidget, g.view);
    place(displayWidget, g.categoryPanel);
    applyChatArea();

    // With no view on screen yet, the first category with data opens.
    const bool viewShown = !photoWidget->isHidden() || !tcmsgWidget->isHidden() || !wchatSelect->isHidden() ||
                           !contactWidget->isHidden() || !textmsgWidget->isHidden() || !mqqWidget->isHidden() ||
                           !mqqSelect->isHidden() || !photoMqqWidget->isHidden() || !photoWchatWidget->isHidden() ||
                           !photoOtherWidget->isHidden();
    if (!viewShown) {
        for (ScanCategory category : resultPageOrder) {
            ClickableLabel* item = displayWidget->labelOf(category);
            if (item->isEnabled()) {
                showCategory(item);
                break;
            }
        }
    }
    // A scan with nothing to show: the interlude stays, but no longer says the scan runs.
    if (!interludeWidget->isHidden()) interludeWidget->setFinished(true);
    if (!textmsgWidget->isHidden() || !photoWidget->isHidden() || !contactWidget->isHidden() || !wchatSelect->isHidden())
        coveryWidget->exportAllWchatButton->hide();
}

void MainWindow::showResultFrame(bool categoryPanelShown) {
    // The window in its normal size with the maximise button; the progress page gives way to the
    // result header and the export bar, and what the scan disabled works again.
    const WindowGeometry g = normalWindowGeometry(DpiScale::of(*this), categoryPanelShown);
    setFixedSize(g.window.size());
    upperWidget->maxButton->show();
    scheduleWidget->hide();
    scheduleWidget->pauseButton->setEnabled(true);
    scheduleWidget->stopButton->setEnabled(true);
    upperWidget->closeButton->setEnabled(true);
    coveryWidget->show();
    showSourceHeader();
    completeWidget->show();
    place(upperWidget, g.titleBar);
    place(completeWidget, g.resultHeader);
    place(coveryWidget, g.exportBar);
    place(tcmsgWidget, g.wchatView);
    upperWidget->maxButton->setStyleSheet(QString::fromUtf8(maximiseButtonStyle));
    screen = Screen::Results;
}

void MainWindow::completeAllCoveryImpl() {
    if (screen != Screen::Scanning) return;
    scheduleWidget->coalescer->flush();
    showResultPage();
    tellScanFailures();
}

void MainWindow::showDBDetail() {
    if (screen != Screen::Scanning) return;
    // Reports the workers made before they ended may still wait in the coalescer; they land
    // first, so none of them paints over the finished page.
    scheduleWidget->coalescer->flush();
    tcmsgWidget->switchAccountButton->hide();
    tcmsgWidget->fillFirst(friendsFill, *friendsTimer);
    interludeTimer->stop();
    scheduleTimer->stop();

    interludeWidget->hide();
    scheduleWidget->stepLabel->setText(QString());
    tcmsgWidget->show();
    showResultFrame(false);
    applyChatArea();
    tellDeletedChats(deletedChatCount);
}

void MainWindow::beginFriendsFill() {
    tcmsgWidget->fillFirst(friendsFill, *friendsTimer);
    interludeTimer->stop();
    scheduleTimer->stop();
    repaint();
}

void MainWindow::timerGetAllFriends() {
    if (tcmsgWidget->fillTick(friendsFill, *friendsTimer)) coveryWidget->repaint();
}

void MainWindow::stopScanWork() {
    // Nothing of the scan may still run, or still be on its way to the progress page, once
    // its lists are emptied.
    scanStop.requestStop();
    enterScheduleWorker.stop();
    scanWorker.stop();
    databaseScanWorker.stop();
    scanRunning = false;
    // What the scan handed over before it stopped is taken in now, so that the release finds
    // every list, seeker and handle it filled; its progress reports are dropped.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    scheduleWidget->coalescer->discardPending();
}

void MainWindow::return_main() {
    if (!confirmReturn()) return;
    // From here on, what the stopped scan still sends changes no page.
    screen = Screen::Start;
    stopScanWork();
    releaseScan();
}

void MainWindow::closeUnasked() {
    closingUnasked = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (screen == Screen::Scanning || scanRunning) {
        if (!closingUnasked && !confirmReturn()) {
            event->ignore();
            return;
        }
        screen = Screen::Start;
        stopScanWork();
        releaseScan();
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::scanFailedImpl(QString reason) {
    qWarning().noquote() << "Scan:" << reason;
    // Once the results are shown (the voice conversion failed), or back at the start page,
    // the log is all. While the chain runs, a stage failed and the chain goes on with the next.
    if (screen != Screen::Scanning || scanRunning) return;
    abandonScan(reason);
}

void MainWindow::scanChainEnded() {
    if (!scanRunning) return; // the window stopped it
    scanRunning = false;
    // The chain ended without its results: the progress page has nothing left to wait for.
    if (screen == Screen::Scanning) abandonScan(QStringLiteral("the scan chain ended before its results"));
    // What failed after the results were shown (the voice conversion).
    else if (screen == Screen::Results) tellScanFailures();
}

void MainWindow::abandonScan(const QString& reason) {
    qWarning().noquote() << "Scan abandoned:" << reason;
    screen = Screen::Start;
    stopScanWork();
    releaseScan();
    tellScanFailed();
}

void MainWindow::releaseScan() {
    emit updateIndicatorState(QString());
    friendsTimer->stop();
    upperWidget->maxButton->hide();
    upperWidget->relayout();
    upperWidget->repaint();
    if (maximised) {
        applyNormalLayout();
        move(savedGeometry.topLeft());
        applyChatArea();
        upperWidget->maxButton->setStyleSheet(QString::fromUtf8(maximiseButtonStyle));
    }
    coveryWidget->exportAllWchatButton->setEnabled(true);
    tcmsgWidget->emptyLists();
    coveryWidget->hide();
    scheduleWidget->hide();
    interludeWidget->hide();
    completeWidget->hide();

    for (QWidget* page : std::initializer_list<QWidget*>{contactWidget, textmsgWidget, photoWidget, displayWidget,
                                                         wchatSelect, mqqWidget, mqqSelect, photoMqqWidget,
                                                         photoWchatWidget, photoOtherWidget})
        page->hide();
    photoWidget->reset();

    sectionWidget->show();
    if (sectionWidget->backupButton->selected)
        filesWidget->show();
    else
        backupWidget->show();
    showFilesDetail();

    scheduleWidget->completedSteps = 0;
    scheduleWidget->progressBar->setValue(0);
    scheduleWidget->leftTimeLabel->setText(QString());
    scheduleWidget->lastTimeLabel->setText(QString());
    tcmsgWidget->hide();

    releaseScanResults();

    wchatSelect->titleLabel->setText(QString::fromUtf8(noWchatData));
    wchatSelect->progressByAccount.clear();
    displayWidget->reset();
    contactWidget->reset();
    textmsgWidget->reset();
    mqqSelect->promptLabel->setText(QString::fromUtf8(noMqqData));
    mqqWidget->reset();
    mqqSelect->reset();
    photoMqqWidget->reset();
    photoWchatWidget->reset();
    photoOtherWidget->reset();

    // Whatever way the scan ended, nothing of it keeps running or stays disabled.
    interludeTimer->stop();
    scheduleTimer->stop();
    displayTimer->stop();
    scheduleWidget->secondTimer->stop();
    scheduleWidget->pauseButton->setEnabled(true);
    scheduleWidget->stopButton->setEnabled(true);
    upperWidget->closeButton->setEnabled(true);
    friendsFill.rewind();
    screen = Screen::Start;
}

bool MainWindow::releaseScanResults() {
    if (scanRunning) return false;
    // The friends' avatar download works on a copy of its list; it ends with the lists all the same.
    friendAvatarWorker.stop();
    wchatSeeker = nullptr;  // one of the session's
    // The session goes whole: its seekers and QQ databases close their source and result
    // databases, each once, and then its private folder, where the result databases lie, goes.
    session = ScanSession();
    scanFailuresTold = 0;
    release(categoryCounts);

    deletedChatCount = 0;
    release(wchatFriendsById);
    release(wchatFriends);
    release(lostChats);
    release(lostChatGroups);
    release(backupIndex->wchatMessageDbs);
    release(backupIndex->wchatAccounts);
    release(backupIndex->wchatSettingArchives);
    release(headImageFriends);
    release(backupIndex->mqqPhotos);
    release(backupIndex->wchatPhotos);
    release(backupIndex->otherPhotos);
    release(backupIndex->mqqDatabases);
    wchatFileCounter.exchange(0);
#ifdef __GLIBC__
    // A scan's lists run to hundreds of megabytes in small blocks that the allocator would keep
    // for itself; the memory goes back to the system now.
    malloc_trim(0);
#endif
    return true;
}

bool MainWindow::confirmReturn() {
    return CompleteWarn::confirmReturn(this);
}

void MainWindow::tellDeletedChats(int count) {
    CompleteTipWidget::showResult(this, count);
}

void MainWindow::tellScanFailed() {
    TipsWidget::showTip(this, 6, QStringLiteral("扫描失败，请重新选择备份文件后再扫描。"));
}
