#pragma once
// The device page: finds a connected iPhone, backs it up into the working directory and hands
// the new backup to the scan.
//
// A detection (service check, device list, each device's name) may block for as long as the
// device library waits for a silent phone, so it runs on a worker while the page shows
// "正在重新连接"; device events that arrive meanwhile are kept and handled once its result is on
// the page. The backup runs on a joinable backup thread; the stall watchdog and the window's end
// cancel it through DeviceBackupRun, which guards the running backuper.

#include "device/DeviceAccess.h"
#include "device/DeviceBackupRun.h"
#include "window/QtStdTypes.h"
#include "window/WorkerThread.h"

#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QProgressBar;
class QPushButton;
class QTimer;
struct DeviceDetection;

// What the device page asks of the window around it. The main window's own is made when the
// page's parent is the main window; tests give a recording one.
class DevicePageHost {
public:
    virtual ~DevicePageHost() = default;
    // Free space of the working directory's volume in whole gibibytes.
    virtual qulonglong freeSpaceTip() = 0;
    // Starts the scan of a device backup folder.
    virtual void backupStart(const std::string& folder, const QString& deviceName) = 0;
    // Installs Apple's device support (modal until it ends).
    virtual void installDriver() = 0;
    // Whether the mode bar has the backup-list mode selected.
    virtual bool backupListModeSelected() const = 0;
    // The mode bar switches to the backup-list mode and the backup list page is shown.
    virtual void showBackupList() = 0;
};

class BackupWidget : public QWidget {
    Q_OBJECT
public:
    enum BackupPageState {
        Blank = 0,
        NoDevice = 1,
        Connected = 2,
        NoPhoneHelp = 3,
        BackingUp = 4,
        DeviceError = 6,
        Disconnected = 7,
        Reconnecting = 8,
        ServiceMissing = 9,
    };

    explicit BackupWidget(QWidget* parent);
    ~BackupWidget() override;

    void initUi();
    void relayout();
    void initConnections();

    // Called on the device library's event thread for the codes 1 (added) and 2 (removed):
    // hands the event to the GUI thread and writes it to standard output. Touches no member.
    void onDeviceEvent(int event, const std::string& udid);

    // The backup thread's body: backs the device udid up into backupRoot and emits the outcome.
    void ImsDeviceBackuperFunction(const std::string& deviceUdid, const std::string& backupRoot);

    // The window's end: cancels a running backup and detection and waits for both threads (with
    // a short notice when the backup takes a while to stop).
    void stopWork();

    // Replaces what the page asks of the window and of the machine (tests).
    void setHost(DevicePageHost* host);
    void setDeviceAccess(std::shared_ptr<DeviceAccess> access);
    // Whether a detection is running.
    bool detecting() const { return detectionRunning; }
    // Whether a backup has started and its outcome has not reached the page yet.
    bool backupUnderWay() const { return backupRunning; }

    QPushButton* startButton = nullptr;
    QPushButton* checkButton = nullptr;
    QPushButton* reconnectButton = nullptr;
    QPushButton* helpButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* itunesButton = nullptr;
    QString deviceName;
    QPushButton* retryButton = nullptr;
    QPushButton* downloadButton = nullptr;
    QPushButton* backButton = nullptr;
    int pageState = Blank;
    std::map<std::string, std::string> devices; // udid to device name, from the last detection
    std::string udid;
    QTimer* animationTimer = nullptr;
    int animationFrame = 1;
    QTimer* watchdogTimer = nullptr;
    std::optional<double> lastProgress;
    // The running backup; it holds the shared backuper under its mutex.
    DeviceBackupRun backupRun;

    // Timing: the stall watchdog and the pause before a user's retry (tests shorten them).
    int watchdogIntervalMs = 60000;
    int retryPauseMs = 1000;

signals:
    void updateProgress(double value);
    void finishBackup();
    void interruptError();
    void backupError();
    void timeoutRebegin();
    void updateTimer();
    void addorremoveEvent(int event, std::string udid);

public slots:
    void selectPhone();
    void startBackup();
    void getphoneList();
    void getphoneListVergin();
    void updateProgressImpl(double value);
    void finishBackupImpl();
    void startStart();
    void backupErrorImpl();
    void nophoneImpl();
    void updateTimerImpl();
    void return_iTunes();
    void interruptErrorImpl();
    void retryImpl();
    void addorremoveEventImpl(int event, std::string udid);
    void animate();
    void download();
    void timeoutRestart();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QWidget*> controls() const;
    void hideControls();
    // Sets the state with its controls (every other one hidden) and asks for a repaint.
    void enterState(int state, std::initializer_list<QWidget*> shown);
    // Places the controls whose places depend on the state.
    void placeStateControls();
    void showServiceMissing();
    // A detection: the page shows its reconnecting state while the worker runs; a user's retry
    // pauses first and reads a single device's failure differently.
    void startDetection(bool retry);
    void launchDetection(bool retry);
    void applyDetection(const DeviceDetection& result, bool retry);
    // Lets the user pick one of several devices; false when none was chosen.
    bool chooseDevice();
    // A backup has ended: the animation and the watchdog stop.
    void endBackup();

    std::unique_ptr<DevicePageHost> windowHost;
    DevicePageHost* host = nullptr;
    std::shared_ptr<DeviceAccess> deviceAccess;
    WorkerThread detectionThread;
    WorkerThread backupThread;
    bool detectionRunning = false;
    // A detection asked for while one ran: it starts when the running one ends (its result is
    // dropped), as a retry when retryAgain.
    bool detectAgain = false;
    bool retryAgain = false;
    // Device events that arrived during a detection.
    std::vector<std::pair<int, std::string>> heldEvents;
    bool backupRunning = false;
};
