#include "BackupWidget.h"
#include "Picture.h"

#include "BackupSelect.h"
#include "services/ConfigPlist.h"
#include "DesktopLinks.h"
#include "device/DeviceDetection.h"
#include "device/DeviceUdid.h"
#include "window/DpiScale.h"
#include "FilesWidget.h"
#include "MainWindow.h"
#include "SectionWidget.h"
#include "TipsWidget.h"
#include "window/UiFont.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <chrono>
#include <iostream>
#include <thread>

namespace {

const QColor darkText(53, 53, 53);
const QColor nameFallback(53, 74, 200, 255);

// The udid cannot name the backup's folder: the backup is refused.
const char* const refusedDeviceText = "无法备份此设备：设备标识含有不支持的字符。";
const char* const stoppingText = "正在停止设备备份，请稍候……";

QString buttonStyle(const char* normal, const char* hover, const char* pressed) {
    return QStringLiteral("QPushButton{border-image: url(res/%1);}QPushButton:hover{border-image: url(res/%2);}"
                          "QPushButton:pressed{border-image: url(res/%3); }")
        .arg(QLatin1String(normal), QLatin1String(hover), QLatin1String(pressed));
}

// Waits for about ms milliseconds, or less when the stop flag is raised.
void pauseUnlessStopped(int ms, const std::atomic<bool>& stop) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The main window as the device page sees it.
class MainWindowHost : public DevicePageHost {
public:
    explicit MainWindowHost(MainWindow* window) : window(window) {}

    qulonglong freeSpaceTip() override { return window->freeSpaceTip(); }

    void backupStart(const std::string& folder, const QString& deviceName) override {
        std::string path = folder;
        QString name = deviceName;
        window->backupStart(path, name);
    }

    void installDriver() override { window->installDriver(); }

    bool backupListModeSelected() const override { return window->sectionWidget->backupButton->selected; }

    void showBackupList() override {
        SectionWidget* bar = window->sectionWidget;
        bar->relayout();
        bar->phoneButton->setSelected(false);
        bar->backupButton->setSelected(true);
        bar->repaint();
        window->filesWidget->show();
    }

private:
    MainWindow* window;
};

} // namespace

BackupWidget::BackupWidget(QWidget* parent) : QWidget(parent), deviceAccess(DeviceAccess::system()) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(575));
    // Device events carry their udid across threads.
    registerQtStdTypes();
    if (auto* window = qobject_cast<MainWindow*>(parent)) {
        windowHost = std::make_unique<MainWindowHost>(window);
        host = windowHost.get();
    }
    animationTimer = new QTimer(this);
    watchdogTimer = new QTimer(this);
    connect(animationTimer, SIGNAL(timeout()), this, SLOT(animate()));
    connect(watchdogTimer, SIGNAL(timeout()), this, SLOT(timeoutRestart()));
}

BackupWidget::~BackupWidget() {
    stopWork();
}

void BackupWidget::setHost(DevicePageHost* newHost) {
    host = newHost;
}

void BackupWidget::setDeviceAccess(std::shared_ptr<DeviceAccess> access) {
    deviceAccess = std::move(access);
}

void BackupWidget::initUi() {
    const auto button = [this](const QString& styleSheet) {
        auto* b = new QPushButton(this);
        b->setStyleSheet(styleSheet);
        b->hide();
        return b;
    };
    startButton = button(buttonStyle("backupstart.png", "backupstarth.png", "backupstartd.png") +
                         QStringLiteral("QPushButton:!enabled{border-image: url(res/backupstartdis.png); }"));
    checkButton = button(buttonStyle("backupcheckh.png", "backupcheckh.png", "backupcheckh.png"));
    reconnectButton = button(buttonStyle("backupreconnect.png", "backupreconnecth.png", "backupreconnectd.png"));
    helpButton = button(buttonStyle("backuphelp.png", "backuphelph.png", "backuphelpd.png"));
    helpButton->setCursor(Qt::PointingHandCursor);
    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; background:rgb(220,220,220);border-radius: 5px; text-align: center} "
        "QProgressBar::chunk { background-color: #4ece45; border-radius:5px;}"));
    progressBar->hide();
    itunesButton = button(buttonStyle("backupitunes.png", "backupitunesh.png", "backupitunesd.png"));
    itunesButton->setCursor(Qt::PointingHandCursor);
    retryButton = button(buttonStyle("backupretry.png", "backupretryh.png", "backupretryd.png"));
    downloadButton = button(buttonStyle("btn_retry_00.png", "btn_retry_02.png", "btn_retry_03.png"));
    backButton = button(buttonStyle("btn_back_01.png", "btn_back_02.png", "btn_back_03.png"));
    backButton->setCursor(Qt::PointingHandCursor);
}

void BackupWidget::relayout() {
    const int w = width();
    const int h = height();
    progressBar->setGeometry(static_cast<int>(0.1 * w), h - 100, static_cast<int>(0.8 * w), 30);
    startButton->setGeometry((w - 262) / 2, h - 120, 262, 40);
    retryButton->setGeometry(w - 332, h - 70, 162, 52);
    backButton->setGeometry(w - 356, 440, 140, 30);
    itunesButton->setGeometry(410, 325, 158, 14);
    downloadButton->setGeometry(514, 245, 114, 30);
    placeStateControls();
}

void BackupWidget::initConnections() {
    connect(startButton, &QPushButton::clicked, this, &BackupWidget::startBackup);
    connect(this, SIGNAL(updateProgress(double)), this, SLOT(updateProgressImpl(double)));
    connect(this, &BackupWidget::finishBackup, this, &BackupWidget::finishBackupImpl);
    connect(helpButton, &QPushButton::clicked, this, &BackupWidget::nophoneImpl);
    connect(itunesButton, &QPushButton::clicked, this, &BackupWidget::return_iTunes);
    connect(this, &BackupWidget::interruptError, this, &BackupWidget::interruptErrorImpl);
    connect(this, &BackupWidget::backupError, this, &BackupWidget::backupErrorImpl);
    connect(retryButton, &QPushButton::clicked, this, &BackupWidget::retryImpl);
    connect(this, SIGNAL(addorremoveEvent(int, std::string)), this, SLOT(addorremoveEventImpl(int,std::string)));
    connect(reconnectButton, &QPushButton::clicked, this, &BackupWidget::retryImpl);
    connect(backButton, &QPushButton::clicked, this, &BackupWidget::retryImpl);
    connect(downloadButton, &QPushButton::clicked, this, &BackupWidget::download);
    connect(this, &BackupWidget::timeoutRebegin, this, &BackupWidget::startStart);
    connect(this, &BackupWidget::updateTimer, this, &BackupWidget::updateTimerImpl);
}

std::vector<QWidget*> BackupWidget::controls() const {
    return {startButton, checkButton, reconnectButton, helpButton, progressBar,
            itunesButton, retryButton, downloadButton, backButton};
}

void BackupWidget::hideControls() {
    for (QWidget* control : controls()) control->hide();
}

void BackupWidget::enterState(int state, std::initializer_list<QWidget*> shown) {
    for (QWidget* control : controls())
        if (std::find(shown.begin(), shown.end(), control) == shown.end()) control->hide();
    for (QWidget* control : shown) control->show();
    pageState = state;
    placeStateControls();
    update();
}

void BackupWidget::placeStateControls() {
    const int w = width();
    const int h = height();
    if (pageState == NoDevice) {
        checkButton->setGeometry(514, 140, 177, 32);
        reconnectButton->setGeometry(514, 245, 160, 40);
        helpButton->setGeometry(549, 201, 57, 14);
    } else if (pageState == ServiceMissing) {
        reconnectButton->setGeometry(w / 2 - 190, h - 100, 160, 40);
        downloadButton->setGeometry(w / 2 + 30, h - 100, 160, 40);
    }
}

// ---- device events ----

void BackupWidget::onDeviceEvent(int event, const std::string& eventUdid) {
    emit addorremoveEvent(event, eventUdid);
    std::cout << event << std::endl;
    std::cout << eventUdid << std::endl;
}

void BackupWidget::addorremoveEventImpl(int event, std::string eventUdid) {
    // While a detection runs its result decides the state; the event is looked at afterwards.
    if (detectionRunning) {
        heldEvents.emplace_back(event, std::move(eventUdid));
        return;
    }
    // Only the removal of the device the page settled on disconnects it.
    if (event == 2 && pageState == Connected && (udid.empty() || eventUdid == udid))
        interruptErrorImpl();
    else if (event == 1 && pageState == NoDevice)
        getphoneList();
}

// ---- states ----

void BackupWidget::interruptErrorImpl() {
    endBackup();
    enterState(Disconnected, {});
    if ((host && host->backupListModeSelected()) || isHidden()) return;
    TipsWidget::showTip(window(), 4);
    getphoneList();
}

void BackupWidget::backupErrorImpl() {
    enterState(DeviceError, {retryButton});
}

void BackupWidget::nophoneImpl() {
    enterState(NoPhoneHelp, {itunesButton, backButton});
}

void BackupWidget::return_iTunes() {
    for (QWidget* control : {static_cast<QWidget*>(checkButton), static_cast<QWidget*>(startButton),
                             static_cast<QWidget*>(progressBar), static_cast<QWidget*>(itunesButton),
                             static_cast<QWidget*>(retryButton)})
        control->hide();
    if (host) host->showBackupList();
    hide();
}

void BackupWidget::download() {
    DesktopLinks::open(DesktopLinks::address(config, QStringLiteral("URL_DOWNLOAD_ITUNES"), "/1/itunes/"));
}

void BackupWidget::animate() {
    animationFrame = animationFrame == 10 ? 1 : animationFrame + 1;
    update();
}

void BackupWidget::selectPhone() {}

void BackupWidget::showServiceMissing() {
    enterState(ServiceMissing, {reconnectButton, downloadButton});
}

// ---- detection ----

void BackupWidget::getphoneList() {
    startDetection(false);
}

void BackupWidget::retryImpl() {
    startDetection(true);
}

void BackupWidget::getphoneListVergin() {
    // Without a service manager to ask there is nothing to check, and an installed service
    // needs no driver.
    if (deviceAccess->appleService(nullptr) != DeviceAccess::Service::Missing) return;
    showServiceMissing();
    repaint();
    if (host) host->installDriver();
}

void BackupWidget::startDetection(bool retry) {
    // The page shows the backup until its outcome arrives.
    if (backupRunning) return;
    progressBar->setValue(0);
    devices.clear();
    enterState(Reconnecting, {});
    if (detectionRunning) {
        detectAgain = true;
        retryAgain = retry;
        return;
    }
    launchDetection(retry);
}

void BackupWidget::launchDetection(bool retry) {
    detectionRunning = true;
    const std::shared_ptr<DeviceAccess> access = deviceAccess;
    const int pause = retry ? retryPauseMs : 0;
    detectionThread.start([this, access, pause, retry](const std::atomic<bool>& stop) {
        if (pause > 0) pauseUnlessStopped(pause, stop);
        auto result = std::make_shared<DeviceDetection>(DeviceDetection::run(*access, stop));
        if (stop.load()) return;
        QMetaObject::invokeMethod(
            this, [this, result, retry] { applyDetection(*result, retry); }, Qt::QueuedConnection);
    });
}

void BackupWidget::applyDetection(const DeviceDetection& result, bool retry) {
    detectionRunning = false;
    if (detectAgain) {
        detectAgain = false;
        launchDetection(retryAgain);
        return;
    }
    std::vector<std::pair<int, std::string>> events;
    events.swap(heldEvents);
    // Something else has decided the page meanwhile (the start-up service check).
    if (pageState != Reconnecting) return;

    devices = result.devices;
    switch (result.outcome) {
    case DeviceDetection::Outcome::Stopped:
        return;
    case DeviceDetection::Outcome::ServiceMissing:
        showServiceMissing();
        break;
    case DeviceDetection::Outcome::NoDevice:
        enterState(NoDevice, {checkButton, reconnectButton, helpButton});
        break;
    case DeviceDetection::Outcome::Connected:
        udid = result.udid;
        deviceName = QString::fromUtf8(result.name.data(), static_cast<int>(result.name.size()));
        enterState(Connected, {startButton});
        break;
    case DeviceDetection::Outcome::DeviceError:
        if (retry && result.retryShowsVersionHint()) {
            // Not a refusal the user can answer at the phone: most likely an iOS too old.
            TipsWidget::showTip(window(), 3);
            return_iTunes();
            return;
        }
        emit backupError();
        break;
    case DeviceDetection::Outcome::Choose:
        // Events held back would have met the chooser's blank page, which ignores them.
        enterState(Blank, {});
        repaint();
        if (!chooseDevice()) enterState(NoPhoneHelp, {});
        return;
    }
    for (auto& event : events) addorremoveEventImpl(event.first, std::move(event.second));
}

bool BackupWidget::chooseDevice() {
    // The chooser lists this detection's devices; its row indexes this copy.
    const std::vector<std::pair<std::string, std::string>> listed(devices.begin(), devices.end());
    auto* chooser = new BackupSelect(this);
    const int rowHeight = DpiScale::of(*this).x(50);
    int row = 0;
    for (const auto& device : listed) {
        auto* item = new BackupItem(QString::fromUtf8(device.second.data(), static_cast<int>(device.second.size())), this);
        item->udid = device.first;
        chooser->deviceTable->insertRow(row);
        chooser->deviceTable->setCellWidget(row, 0, item);
        chooser->deviceTable->setRowHeight(row, rowHeight);
        ++row;
    }
    chooser->deviceTable->setCurrentCell(0, 2);
    chooser->setModal(true);
    // The dialog deletes itself when its modal run ends: its choice is taken as it closes.
    int chosen = -1;
    connect(chooser, &QDialog::accepted, this, [&chosen, chooser] { chosen = chooser->selectedRow; });
    const int result = chooser->exec();
    // A row outside the list (no row current when OK was pressed) is no choice.
    if (result != QDialog::Accepted || chosen < 0 || static_cast<std::size_t>(chosen) >= listed.size()) return false;
    udid = listed[static_cast<std::size_t>(chosen)].first;
    const std::string& name = listed[static_cast<std::size_t>(chosen)].second;
    deviceName = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
    enterState(Connected, {startButton});
    return true;
}

// ---- backup run ----

void BackupWidget::startBackup() {
    if (backupRunning) return;
    // The udid names the backup folder and its log.
    if (!DeviceUdid::usableInPath(udid)) {
        qWarning() << "device backup refused: the udid cannot name a folder";
        TipsWidget::showTip(window(), 6, QString::fromUtf8(refusedDeviceText));
        return;
    }
    backupRunning = true;
    checkButton->hide();
    startButton->hide();
    progressBar->show();
    pageState = BackingUp;
    update();
    if (host && host->freeSpaceTip() < 6) TipsWidget::showTip(window(), 5);
    // A new run: only its own first progress value arms the watchdog.
    watchdogTimer->stop();
    lastProgress.reset();
    animationTimer->start(1000);
    const std::string root = QDir::currentPath().toUtf8().toStdString();
    backupThread.start([this, id = udid, root](const std::atomic<bool>&) { ImsDeviceBackuperFunction(id, root); });
}

void BackupWidget::ImsDeviceBackuperFunction(const std::string& deviceUdid, const std::string& backupRoot) {
    DeviceBackupRun::Callbacks callbacks;
    callbacks.overall = [this](double value) { emit updateProgress(value); };
    callbacks.receivedData = [this] { emit updateTimer(); };
    switch (backupRun.run(deviceUdid, backupRoot, callbacks)) {
    case DeviceBackupRun::Outcome::Cancelled: emit timeoutRebegin(); break;
    case DeviceBackupRun::Outcome::Finished: emit finishBackup(); break;
    case DeviceBackupRun::Outcome::Failed: emit interruptError(); break;
    }
}

void BackupWidget::updateProgressImpl(double value) {
    progressBar->setValue(static_cast<int>(value));
    if (!lastProgress || *lastProgress != value) {
        watchdogTimer->start(watchdogIntervalMs);
        lastProgress = value;
    } else if (!watchdogTimer->isActive()) {
        watchdogTimer->start(watchdogIntervalMs);
    }
}

void BackupWidget::updateTimerImpl() {
    if (watchdogTimer->isActive()) watchdogTimer->start(watchdogIntervalMs);
}

void BackupWidget::timeoutRestart() {
    backupRun.cancelStalled();
    watchdogTimer->stop();
}

void BackupWidget::endBackup() {
    backupRunning = false;
    animationTimer->stop();
    watchdogTimer->stop();
}

void BackupWidget::finishBackupImpl() {
    endBackup();
    progressBar->setValue(0);
    enterState(Connected, {startButton});
    std::cout << "finish backup" << std::endl;
    startStart();
}

void BackupWidget::startStart() {
    if (pageState == BackingUp) {
        // A cancelled run: its partial backup is scanned like a finished one, and the page no
        // longer shows a backup that has ended (it would keep the mode bar locked).
        endBackup();
        progressBar->setValue(0);
        enterState(Connected, {startButton});
    }
    if (!DeviceUdid::usableInPath(udid)) return;
    const std::string folder = DeviceBackupRun::folderPath(QDir::currentPath().toUtf8().toStdString(), udid);
    if (host) host->backupStart(folder, deviceName);
}

void BackupWidget::stopWork() {
    detectionThread.requestStop();
    backupRun.stop();
    if (backupThread.running()) {
        // The device library may wait for the phone before it sees the cancel.
        QElapsedTimer waited;
        waited.start();
        while (backupThread.running() && waited.elapsed() < 300)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (backupThread.running()) {
            QLabel notice(QString::fromUtf8(stoppingText), nullptr, Qt::FramelessWindowHint | Qt::Tool);
            notice.setTextFormat(Qt::PlainText);
            notice.setFont(UiFont::pixels(14));
            notice.setAlignment(Qt::AlignCenter);
            notice.setStyleSheet(QStringLiteral("QLabel{background: white; color: rgb(53, 53, 53); border: 1px solid rgb(25, 130, 208);}"));
            notice.resize(320, 60);
            notice.show();
            notice.repaint();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            backupThread.stop();
        }
    }
    backupThread.stop();
    detectionThread.stop();
}

// ---- painting ----

void BackupWidget::paintEvent(QPaintEvent*) {
    placeStateControls();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), QColor(255, 255, 255, 255));
    const QColor nameColour = config.colorOr(QStringLiteral("BACKUPWIDGET_USR_TEXT_COLOR"), nameFallback);

    const auto drawDevicePicture = [&](const QString& path) {
        const QPixmap picture = Picture::pixmap(path);
        const QSize size = Picture::size(picture);
        if (!picture.isNull()) painter.drawPixmap((w - size.width()) / 2, (h - size.height()) / 2 - 30, picture);
    };

    switch (pageState) {
    case NoDevice: {
        const QPixmap phone = Picture::pixmap(QStringLiteral("res/backupphone.png"));
        const QSize phoneSize = Picture::size(phone);
        if (!phone.isNull()) painter.drawPixmap(222, (h - phoneSize.height()) / 2, phone);
        painter.setPen(darkText);
        painter.setFont(UiFont::pixels(18));
        painter.drawText(QRect(222, 0, phoneSize.width(), (h - phoneSize.height()) / 2), Qt::AlignCenter,
                         QStringLiteral("请连接您的设备"));
        painter.setFont(UiFont::pixels(14));
        painter.drawText(QRect(514, 172, w - 514, 68), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("查看                 或者点击“重新连接”试试"));
        break;
    }
    case Connected:
    case Disconnected:
    case Reconnecting:
        drawDevicePicture(QStringLiteral("res/bg_backuping_00.png"));
        break;
    case BackingUp: {
        drawDevicePicture(QStringLiteral("res/bg_backuping_%1.png").arg(animationFrame - 1, 2, 10, QLatin1Char('0')));
        break;
    }
    case NoPhoneHelp: {
        const QPixmap help = Picture::pixmap(QStringLiteral("res/page_04.png"));
        const QSize size = Picture::size(help);
        if (!help.isNull()) painter.drawPixmap((w - size.width()) / 2, (h - size.height()) / 2 - 50, help);
        break;
    }
    case DeviceError: {
        const QPixmap error = Picture::pixmap(QStringLiteral("res/backuperror.png"));
        const QSize size = Picture::size(error);
        if (!error.isNull()) painter.drawPixmap((w - size.width()) / 2, (h - size.height()) / 2, error);
        break;
    }
    case ServiceMissing: {
        const QString hint = QStringLiteral("连接、扫描设备需要安装最新版iTunes，安装完成成记得几点“重新连接“哦~");
        painter.setFont(UiFont::points(14));
        painter.setPen(QColor(0, 161, 231));
        const QFontMetrics metrics(painter.font());
        const int textWidth = metrics.horizontalAdvance(hint);
        painter.drawText(QRect((w - textWidth) / 2, 40, textWidth, metrics.height()), Qt::AlignCenter, hint);
        const QPixmap picture = Picture::pixmap(QStringLiteral("res/03_pic_right.png"));
        if (!picture.isNull()) painter.drawPixmap((w - 270) / 2, 90, picture);
        break;
    }
    default:
        break;
    }

    // The status line: the device name, then what the page is doing with it.
    const char* status = nullptr;
    switch (pageState) {
    case Connected: status = "设备已连接"; break;
    case BackingUp: status = "正在备份中"; break;
    case Disconnected: status = "连接已断开"; break;
    case Reconnecting: status = "正在重新连接"; break;
    default: break;
    }
    if (status) {
        painter.setFont(UiFont::points(14));
        const QFontMetrics metrics(painter.font());
        // The name comes from the device: one line of plain text.
        const int nameWidth = metrics.horizontalAdvance(deviceName);
        painter.setPen(pageState == Disconnected ? nameFallback : nameColour);
        painter.drawText(QRect(50, 30, nameWidth, metrics.height()), Qt::AlignLeft | Qt::TextSingleLine, deviceName);
        painter.setPen(darkText);
        const QString statusText = QString::fromUtf8(status);
        painter.drawText(QRect(70 + nameWidth, 30, metrics.horizontalAdvance(statusText), metrics.height()),
                         Qt::AlignLeft | Qt::TextSingleLine, statusText);
    }

    if (pageState == BackingUp) {
        const QString advice =
            QStringLiteral("温馨提示：文件扫描备份中，移动手机易导致USB接触不良扫描失败，请不要移动手机，耐心等待扫描完毕。");
        painter.setFont(UiFont::points(10));
        painter.setPen(darkText);
        const QFontMetrics metrics(painter.font());
        painter.drawText(QRect(static_cast<int>(0.1 * w), h - 130, metrics.horizontalAdvance(advice), metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, advice);
    }
}
