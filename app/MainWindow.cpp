#include "MainWindow.h"

#include "BackupWidget.h"
#include "CompleteWarn.h"
#include "CompleteWidget.h"
#include "services/ConfigPlist.h"
#include "ContactWidget.h"
#include "CoveryWidget.h"
#include "DiskSpace.h"
#include "DisplayWidget.h"
#include "window/DpiScale.h"
#include "DriverDialog.h"
#include "device/DriverInstaller.h"
#include "ExportSchedule.h"
#include "FilesWidget.h"
#include "services/HelperProcess.h"
#include "services/HttpTransfer.h"
#include "InterludeWidget.h"
#include "MachineId.h"
#include "MqqSelect.h"
#include "MqqWidget.h"
#include "OsInfo.h"
#include "PhotoMqqWidget.h"
#include "PhotoOtherWidget.h"
#include "PhotoWchatWidget.h"
#include "PhotoWidget.h"
#include "scan/ProgressCoalescer.h"
#include "ScheduleWidget.h"
#include "SectionWidget.h"
#include "SeeThroughBackground.h"
#include "TcmsgViewParts.h"
#include "TcmsgWidget.h"
#include "TextmsgWidget.h"
#include "TipsWidget.h"
#include "services/UpdateService.h"
#include "UpperWidget.h"
#include "window/VoiceToggle.h"
#include "WchatSelect.h"
#include "window/WindowGeometry.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QMediaPlayer>
#include <QMediaPlaylist>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "scan/ScanEvents.h"

// The configuration store, read from the working directory before main runs.
const ConfigPlist config;

namespace {

// The activation request's event type, registered during static initialisation.
const int activationMessage = QEvent::registerEventType();

// The driver dialog while it is open; the slots that show the installation's progress act on
// it only then.
DriverDialog* currentDriverDialog = nullptr;

// The update installer's place in the working directory.
QString installerPath() {
    return QDir::currentPath() + QStringLiteral("/update/install.exe");
}

} // namespace

const char* const MainWindow::maximiseButtonStyle =
    "QPushButton{border-image: url(res/max.png);}QPushButton:hover{border-image: url(res/maxh.png);}"
    "QPushButton:pressed{border-image: url(res/maxd.png); }";
const char* const MainWindow::restoreButtonStyle =
    "QPushButton{border-image: url(res/backnm.png);}QPushButton:hover{border-image: url(res/backnmh.png);}"
    "QPushButton:pressed{border-image: url(res/backnmd.png); }";

int MainWindow::activationEventType() {
    return activationMessage;
}

template <typename Page>
Page* MainWindow::createPage(int x, int y) {
    auto* page = new Page(this);
    page->setGeometry(x, y, 0, 0);
    page->initUi();
    page->relayout();
    page->initConnections();
    return page;
}

MainWindow::MainWindow(QWidget* parent, ServiceSettings services) : QMainWindow(parent), services(std::move(services)) {
    installerUrl = QString();
    connect(this, &MainWindow::downloadStart, this, &MainWindow::downloadInstaller);

    machineId = MachineId::current();
    registerQtStdTypes(); // before any worker can emit
    reportWorker.start([this](const std::atomic<bool>& stop) { reportAndCheckUpdateThread(stop); });

    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060, 8), s.y(720, 8));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    SeeThroughBackground::follow(this);
    setWindowTitle(config.windowTitle());

    playingVoice = QString();
    voicePlayer = std::make_unique<QMediaPlayer>();
    voicePlaylist = std::make_unique<QMediaPlaylist>();
    voicePlayer->setPlaylist(voicePlaylist.get());

    // The pages; the window opens on the device page below the title bar and the mode bar.
    upperWidget = createPage<UpperWidget>(4, 4);
    sectionWidget = createPage<SectionWidget>(4, s.y(50, 4));
    filesWidget = createPage<FilesWidget>(4, s.y(145, 4));
    filesWidget->hide();
    backupWidget = createPage<BackupWidget>(4, s.y(145, 4));
    backupWidget->show();
    backupWidget->getphoneList();
    scheduleWidget = createPage<ScheduleWidget>(4, s.y(50, 4));
    scheduleWidget->hide();
    completeWidget = createPage<CompleteWidget>(4, s.y(50, 4));
    completeWidget->hide();
    coveryWidget = createPage<CoveryWidget>(4, s.y(572, 4));
    coveryWidget->hide();
    const int viewX = resultViewX(s);
    const int viewY = s.y(120, 4);
    tcmsgWidget = createPage<TcmsgWidget>(viewX, viewY);
    tcmsgWidget->hide();
    mqqWidget = createPage<MqqWidget>(viewX, viewY);
    mqqWidget->hide();
    wchatSelect = createPage<WchatSelect>(viewX, viewY);
    wchatSelect->hide();
    mqqSelect = createPage<MqqSelect>(viewX, viewY);
    mqqSelect->hide();
    contactWidget = createPage<ContactWidget>(viewX, viewY);
    contactWidget->hide();
    photoWidget = createPage<PhotoWidget>(viewX, viewY);
    photoWidget->hide();
    photoMqqWidget = createPage<PhotoMqqWidget>(viewX, viewY);
    photoMqqWidget->hide();
    photoWchatWidget = createPage<PhotoWchatWidget>(viewX, viewY);
    photoWchatWidget->hide();
    photoOtherWidget = createPage<PhotoOtherWidget>(viewX, viewY);
    photoOtherWidget->hide();
    textmsgWidget = createPage<TextmsgWidget>(viewX, viewY);
    textmsgWidget->hide();
    displayWidget = createPage<DisplayWidget>(4, viewY);
    displayWidget->hide();
    interludeWidget = createPage<InterludeWidget>(viewX, viewY);
    interludeWidget->hide();

    // The sizes the window imposes, each followed by the page's relayout.
    const auto impose = [](auto* page, int width, int height, QPoint at) {
        page->setFixedSize(width, height);
        if (!at.isNull()) page->move(at);
        page->relayout();
    };
    impose(upperWidget, s.x(1060), s.y(50), {});
    impose(completeWidget, s.x(1060), s.y(70), {});
    impose(coveryWidget, s.x(1060), s.y(70), {4, s.y(650, 4)});
    impose(tcmsgWidget, s.x(900), s.y(530), {viewX, viewY});
    impose(photoWidget, s.x(900), s.y(530), {viewX, viewY});
    impose(contactWidget, s.x(900), s.y(530), {viewX, viewY});
    impose(textmsgWidget, s.x(900), s.y(530), {viewX, viewY});
    impose(displayWidget, s.x(160), s.y(530), {4, viewY});
    displayWidget->reset();
    connectGalleries();

    // Animation timers; their intervals are set where they start.
    interludeTimer = new QTimer(this);
    displayTimer = new QTimer(this);
    scheduleTimer = new QTimer(this);
    friendsTimer = new QTimer(this);
    connect(interludeTimer, &QTimer::timeout, interludeWidget, &InterludeWidget::animate);
    connect(displayTimer, &QTimer::timeout, displayWidget, &DisplayWidget::animate);
    connect(scheduleTimer, &QTimer::timeout, scheduleWidget, &ScheduleWidget::animate);
    connect(friendsTimer, &QTimer::timeout, this, &MainWindow::timerGetAllFriends);

    backupIndex = std::make_unique<BackupFileIndex>();
    helperDir = HelperProcess::programDir();

    connect(this, &MainWindow::showFiles, this, &MainWindow::showFilesDetail);
    connect(this, &MainWindow::completeDBCovery, this, &MainWindow::showDBDetail);
    connect(this, &MainWindow::filesFinished, this, &MainWindow::EnterScheduleImpl);
    connect(this, &MainWindow::filesGetFinished, this, &MainWindow::filesGetFinishedImpl);
    connect(this, &MainWindow::showPhotoExportFinished, this, &MainWindow::showPhotoExportFinishedImpl);
    // The progress reports go to the progress page's coalescer on the reporting thread itself:
    // it merges them, so that many reporting threads never grow the GUI thread's queue.
    connect(this, SIGNAL(updateIndicator(int, int, int, std::string, std::string)), scheduleWidget->coalescer,
            SLOT(updateIndicator(int, int, int, std::string, std::string)), Qt::DirectConnection);
    connect(this, SIGNAL(updateIndicatorState(QString)), scheduleWidget->coalescer, SLOT(updateIndicatorState(QString)),
            Qt::DirectConnection);
    startListBackupsThread();
    connect(this, SIGNAL(updateExport(QString, int, bool)), this, SLOT(updateExportImpl(QString, int, bool)));
    connect(this, &MainWindow::showPhotos, this, &MainWindow::showPhotosImpl);
    connect(this, &MainWindow::showAddress, this, &MainWindow::showAddressImpl);
    connect(this, &MainWindow::showSms, this, &MainWindow::showSmsImpl);
    connect(this, &MainWindow::showMqq, this, &MainWindow::showMqqImpl);
    connect(this, &MainWindow::showMqqPhoto, this, &MainWindow::showMqqPhotoImpl);
    connect(this, &MainWindow::showWchatPhoto, this, &MainWindow::showWchatPhotoImpl);
    connect(this, &MainWindow::showOtherPhoto, this, &MainWindow::showOtherPhotoImpl);
    connect(this, SIGNAL(showWchat(QString)), this, SLOT(showWchatImpl(QString)));
    connect(this, &MainWindow::completeAllCovery, this, &MainWindow::completeAllCoveryImpl);
    connect(this, &MainWindow::scanFailed, this, &MainWindow::scanFailedImpl);
    connect(this, &MainWindow::imageFinished, this, &MainWindow::updateWcselectImage);
    connect(this, SIGNAL(updateWchatSeekState(QString, int)), this, SLOT(updateWchatSeekStateImpl(QString, int)));
    installEventFilter(this);
    connect(this, SIGNAL(showConfirmUpdate(QString, QString, QString)), this,
            SLOT(showConfirmUpdateImpl(QString, QString, QString)));
    connect(this, SIGNAL(installFinished()), this, SLOT(installFinishedImpl()));
    connect(this, SIGNAL(installStarted()), this, SLOT(installStartedImpl()));
    connect(this, SIGNAL(installError()), this, SLOT(installErrorImpl()));

    deviceServiceTimer = new QTimer(this);
    deviceServiceTimer->setSingleShot(true);
    connect(deviceServiceTimer, &QTimer::timeout, backupWidget, &BackupWidget::getphoneListVergin);
    deviceServiceTimer->start(2000);
}

MainWindow::~MainWindow() {
    // No worker outlives the window: stop them before anything they use goes away.
    stopWorkers();
    wchatSeeker = nullptr;  // the session's seekers and databases close with it
}

void MainWindow::stopWorkers() {
    // The device backup first: the library may take a while to see its cancel.
    if (backupWidget) backupWidget->stopWork();
    stopExportWorkers();
    scanStop.requestStop();
    reportWorker.requestStop();
    listBackupsWorker.requestStop();
    enterScheduleWorker.requestStop();
    scanWorker.requestStop();
    exportDbWorker.requestStop();
    driverWorker.requestStop();
    databaseScanWorker.requestStop();
    accountAvatarWorker.requestStop();
    friendAvatarWorker.requestStop();
    reportWorker.stop();
    listBackupsWorker.stop();
    enterScheduleWorker.stop();
    scanWorker.stop();
    exportDbWorker.stop();
    driverWorker.stop();
    databaseScanWorker.stop();
    accountAvatarWorker.stop();
    friendAvatarWorker.stop();
}

void MainWindow::reportAndCheckUpdateThread(const std::atomic<bool>& stopRequested) {
    UpdateService::Settings settings;
    settings.serviceBase = services.serviceBase;
    settings.workingDir = QDir::currentPath();
    settings.configuredVersion = config.textOr(QStringLiteral("STRING_BUILD_VERSION"), QString());
    settings.machineId = machineId;
    const UpdateService::Answer answer = UpdateService(settings).reportAndCheck(stopRequested);
    if (stopRequested.load() || !answer.announce) return;
    // Written before the signal; its queued delivery orders the write before the read.
    if (!answer.installerUrl.isEmpty()) installerUrl = answer.installerUrl;
    emit downloadStart();
}

void MainWindow::installDriver() {
    qDebug().noquote() << OsInfo::versionText();
    const bool wide = OsInfo::is64Bit();
    qDebug().noquote() << (wide ? QStringLiteral("64位环境") : QStringLiteral("32位环境"));
    driverUrls = DriverInstaller::packageUrls(services.downloadBase, OsInfo::majorMinor(), wide);
    for (const QString& url : driverUrls) qDebug().noquote() << url;
    driverWorker.start([this](const std::atomic<bool>& stop) { installDriverThread(stop); });

    auto* dialog = new DriverDialog(this);
    currentDriverDialog = dialog;
    dialog->setModal(true);
    dialog->exec();
    currentDriverDialog = nullptr;
}

void MainWindow::installDriverThread(const std::atomic<bool>& stopRequested) {
    DriverInstaller::Settings settings;
    settings.workingDir = QDir::currentPath();
    settings.archiver = HelperProcess::locate(QStringLiteral("7z"), HelperProcess::programDir());
    settings.installer = services.driverInstaller;
    settings.pollIntervalMs = services.servicePollMs;
    const CodeSignature signature(services.signature);
    const AppleServiceControl service;
    DriverInstaller::Events events;
    events.progress = [this](qint64 received, qint64 total) {
        QMetaObject::invokeMethod(this, "updateDataReadProgress", Qt::QueuedConnection, Q_ARG(qint64, received),
                                  Q_ARG(qint64, total));
    };
    events.installStarted = [this] { emit installStarted(); };
    events.installFinished = [this] { emit installFinished(); };
    events.installError = [this] { emit installError(); };
    DriverInstaller(settings, signature, service).run(driverUrls, events, stopRequested);
}

void MainWindow::listBackupsThread(const std::atomic<bool>& stopRequested) {
    // The iTunes folder's backups, then the working directory's; the index takes them in on the
    // GUI thread (only folders it does not hold yet), which then fills the backup list.
    std::vector<BackupInfo> found = BackupFileIndex::findAllBackups();
    if (stopRequested.load()) return;
    QMetaObject::invokeMethod(
        this,
        [this, found = std::move(found)] {
            backupIndex->addListedBackups(found);
            emit showFiles();
        },
        Qt::QueuedConnection);
}

void MainWindow::startListBackupsThread() {
    // A listing still running finishes first; its backups are taken in all the same.
    listBackupsWorker.start([this](const std::atomic<bool>& stop) { listBackupsThread(stop); });
}

void MainWindow::showFilesDetail() {
    filesWidget->showBackups(backupIndex->backups);
}

std::vector<VoiceFileResult> MainWindow::convertVoicesThread(const BackupFileSets& sets,
                                                             const std::atomic<bool>& stopRequested) {
    VoiceConverter converter(VoiceHelpers::locate(helperDir));
    VoiceProgress progress;
    progress.state = [this](const QString& text) { emit updateIndicatorState(text); };
    progress.indicator = [this](int percent, const std::string& lefttime, const std::string& lasttime) {
        emit updateIndicator(indicatorCode(IndicatorKind::Voice), 0, percent, lefttime, lasttime);
    };
    return converter.convertVoices(sets, QDir::currentPath() + QStringLiteral("/Audio"), stopRequested, progress);
}

void MainWindow::typeDefineAndCovert(QString& path, QString& target) {
    VoiceConverter(VoiceHelpers::locate(helperDir)).typeDefineAndCovert(path, target);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == activationMessage) {
        showImpl();
        return true;
    }
    if (watched == this && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_E && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
            qDebug() << "exportAllDB";
            exportAllDB();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::exportAllDB() {
    selectedBackupRow = filesWidget->currentBackupRow();
    qDebug() << "exportAllDB: backup row" << selectedBackupRow;
    if (selectedBackupRow < 0 || static_cast<std::size_t>(selectedBackupRow) >= backupIndex->backups.size()) return;
    // One archive at a time: a key press while one is made is ignored.
    if (exportDbWorker.running()) {
        qDebug() << "exportAllDB: an archive is being made";
        return;
    }
    const std::string folder = backupIndex->backups[static_cast<std::size_t>(selectedBackupRow)].folder;
    const RawDatabaseArchive::Settings settings = RawDatabaseArchive::Settings::forProgram(helperDir, QDir::currentPath());
    exportDbWorker.start([this, folder, settings](const std::atomic<bool>& stop) {
        exportAllDbThread(folder, settings, stop);
    });
}

void MainWindow::exportAllDbThread(const std::string& backupFolder, const RawDatabaseArchive::Settings& settings,
                                   const std::atomic<bool>& stopRequested) {
    // The backup is read through its own manifest: the index the views read stays as it is.
    RawDatabaseArchive(settings).exportAllDbThread(backupFolder, stopRequested);
}

void MainWindow::showImpl() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::updateExportImpl(QString lefttime, int range, bool is) {
    // A report that arrives after its dialog closed finds no dialog and is dropped.
    if (ExportSchedule* dialog = currentExportSchedule.load()) dialog->applyReport(lefttime, range, is);
}

void MainWindow::paintEvent(QPaintEvent*) {
    // The shadow border: four outlines, fading outwards.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int alphas[] = {40, 30, 25, 22};
    for (int n = 4; n >= 1; --n) {
        painter.setPen(QColor(0, 0, 0, alphas[4 - n]));
        painter.drawRect(n, n, width() - 2 * n, height() - 2 * n);
    }
}

// The window is dragged by its title strip and its bottom strip; a maximised window stays put.
void MainWindow::mousePressEvent(QMouseEvent* event) {
    dragging = true;
    dragAnchor = event->globalPos();
    event->ignore();
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging = false;
    event->ignore();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging) return;
    if (maximised) return;
    if (!inWindowDragStrip(qRound(event->localPos().y()), height())) return;
    const QPoint global = event->globalPos();
    move(pos() + (global - dragAnchor));
    dragAnchor = global;
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only a result page can be maximised.
    if (inWindowDragStrip(qRound(event->localPos().y()), height()) && event->buttons() == Qt::LeftButton &&
        !coveryWidget->isHidden() && !completeWidget->isHidden())
        maxorminMain();
}

void MainWindow::maxorminMain() {
    if (maximised) {
        applyNormalLayout();
        move(savedGeometry.topLeft());
        applyChatArea();
        upperWidget->maxButton->setStyleSheet(QString::fromUtf8(maximiseButtonStyle));
    } else {
        savedGeometry = geometry();
        applyMaximisedLayout();
        applyChatArea();
        upperWidget->maxButton->setStyleSheet(QString::fromUtf8(restoreButtonStyle));
    }
    photoWidget->updatePhotoLayout();
    photoMqqWidget->updatePhotoLayout();
    photoWchatWidget->updatePhotoLayout();
    photoOtherWidget->updatePhotoLayout();
}

void MainWindow::applyLayout(const WindowGeometry& g) {
    setFixedSize(g.window.size());
    place(upperWidget, g.titleBar);
    place(completeWidget, g.resultHeader);
    place(coveryWidget, g.exportBar);
    place(displayWidget, g.categoryPanel);
    place(tcmsgWidget, g.wchatView);
    place(wchatSelect, g.view);
    place(contactWidget, g.view);
    place(textmsgWidget, g.view);
    place(mqqWidget, g.view);
    place(mqqSelect, g.view);
    place(photoWidget, g.view);
    place(photoMqqWidget, g.view);
    place(photoWchatWidget, g.view);
    place(photoOtherWidget, g.view);
}

void MainWindow::applyNormalLayout() {
    applyLayout(normalWindowGeometry(DpiScale::of(*this), !displayWidget->isHidden()));
    maximised = false;
}

void MainWindow::applyMaximisedLayout() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect available = primary ? primary->availableGeometry() : QRect(0, 0, width() - 8, height() - 8);
    const WindowGeometry g =
        maximisedWindowGeometry(DpiScale::of(*this), available, upperWidget->height(), completeWidget->height(),
                                coveryWidget->height(), !displayWidget->isHidden());
    applyLayout(g);
    move(g.window.topLeft());
    maximised = true;
}

void MainWindow::applyChatArea() {
    // The view's relayout (run with every layout) has placed the card and the chat page; the
    // card lays its labels out again.
    tcmsgWidget->detailCard->relayout();
}

void MainWindow::updateWcselectImage() {
    wchatSelect->insertAccounts();
}

void MainWindow::PlayOrPause(QUrl url) {
    const QString address = url.toString();
    VoicePlayerState state = VoicePlayerState::Stopped;
    if (voicePlayer->state() == QMediaPlayer::PlayingState) state = VoicePlayerState::Playing;
    if (voicePlayer->state() == QMediaPlayer::PausedState) state = VoicePlayerState::Paused;
    const auto load = [this, &url] {
        voicePlaylist->clear();
        voicePlaylist->addMedia(url);
        voicePlaylist->setCurrentIndex(0);
    };
    switch (voiceActionFor(address, playingVoice, state)) {
    case VoiceAction::Ignore: return;
    case VoiceAction::Play: voicePlayer->play(); return;
    case VoiceAction::Pause: voicePlayer->pause(); return;
    case VoiceAction::Restart:
        load();
        voicePlayer->play();
        return;
    case VoiceAction::Switch:
        if (state == VoicePlayerState::Playing) voicePlayer->pause();
        load();
        playingVoice = address;
        voicePlayer->play();
        return;
    }
}

// Slots whose work comes with the scan, the result views, the exports and the network services.
void MainWindow::downloadDriver(QString) {}
void MainWindow::downloadDriverDone(QNetworkReply*) {}
// The update installer, the driver installation's dialog and the free-space measure.
void MainWindow::downloadInstaller() {
    if (installerUrl.isEmpty()) return;
    if (installerDownload) return; // one download at a time
    QDir::current().mkdir(QStringLiteral("update"));
    HttpTransfer::Request request;
    request.url = QUrl(installerUrl);
    request.maxRedirects = 10;
    request.timeoutMs = 60000;
    request.maxBytes = 1LL << 30;
    request.saveTo = installerPath();
    installerDownload = new HttpTransfer(request, this);
    connect(installerDownload, &HttpTransfer::finished, this, &MainWindow::downloadDone);
    installerDownload->start();
}

void MainWindow::downloadDone(QNetworkReply*) {
    if (!installerDownload) return;
    HttpTransfer* transfer = installerDownload;
    installerDownload = nullptr;
    transfer->deleteLater();
    if (!transfer->succeeded()) {
        qDebug() << "update download:" << transfer->errorText();
        return;
    }
    emit showConfirmUpdate(installerPath(), QString(), QString());
}

void MainWindow::showConfirmUpdateImpl(QString path, QString, QString) {
    auto* offer = new CompleteWarn(this);
    offer->iconLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/findicon.png);}"));
    offer->iconLabel->show();
    offer->iconLabel->setGeometry(70, 77, 42, 42);
    offer->messageLabel->setGeometry(130, 74, 180, 48);
    offer->messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    offer->messageLabel->setText(QStringLiteral("发现新版本，\n是否更新到最新版本?"));
    offer->okButton->setGeometry(60, 154, 100, 36);
    offer->cancelButton->setGeometry(216, 154, 100, 36);
    offer->setAttribute(Qt::WA_ShowModal);
    if (offer->exec() != QDialog::Accepted) return; // declined: the file stays, the program goes on
    // Only an installer whose signature verifies is started, and the program ends only once it runs.
    if (UpdateService::startInstaller(path, CodeSignature(services.signature))) close();
}

void MainWindow::updateDataReadProgress(qint64 done, qint64 total) {
    if (!currentDriverDialog) return;
    currentDriverDialog->progressBar->setMaximum(static_cast<int>(total));
    currentDriverDialog->progressBar->setValue(static_cast<int>(done));
}

void MainWindow::installStartedImpl() {
    if (!currentDriverDialog) return;
    currentDriverDialog->statusLabel->setText(QStringLiteral("正在安装驱动，请稍后..."));
}

void MainWindow::installErrorImpl() {
    if (!currentDriverDialog) return;
    // On this system the device service comes with the usbmuxd package, not with iTunes.
    currentDriverDialog->statusLabel->setText(QStringLiteral("下载驱动失败，请手动安装usbmuxd软件包。"));
    currentDriverDialog->progressBar->hide();
    currentDriverDialog->cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image: url(res/4.png);}QPushButton:hover{border-image: url(res/16.png);}"
        "QPushButton:pressed{border-image: url(res/28.png); }QPushButton:!enabled{border-image: url(res/40.png); }"));
}

void MainWindow::installFinishedImpl() {
    qDebug() << "driverDialog_ --------ok";
    if (!currentDriverDialog) return;
    currentDriverDialog->ok();
    backupWidget->getphoneList();
}

qulonglong MainWindow::freeSpaceTip() {
    return DiskSpace::availableGigabytes(QDir::currentPath());
}

// The result views' side of the window.

void MainWindow::showMqqRecord(QString key) {
    mqqSelect->hide();
    mqqWidget->show();
    qDebug() << key;
    mqqSelectPending = false;
    mqqWidget->startInsertFriendOrGroup(key);
}

void MainWindow::showMqqSelect() {
    mqqSelectPending = true;
    mqqSelect->show();
}
