#pragma once
// The one top-level window of Tesvolo and the hub of the program: it owns every page, the scan
// objects and the in-memory lists of recovered data. Workers fill the lists and then emit a
// signal of the window, which arrives queued on the GUI thread; workers never touch a page.

#include "BackupFileIndex.h"
#include "QtStdTypes.h"
#include "ScanRecords.h"
#include "ScanStop.h"
#include "ScanTiming.h"
#include "WorkerThread.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QMediaPlayer;
class QMediaPlaylist;
class QNetworkReply;
class QTemporaryDir;
class QTimer;

class ScanEvents;

class BackupWidget;
class CompleteWidget;
class ContactWidget;
class CoveryWidget;
class DisplayWidget;
class FilesWidget;
class InterludeWidget;
class MqqSelect;
class MqqWidget;
class PhotoMqqWidget;
class PhotoOtherWidget;
class PhotoWchatWidget;
class PhotoWidget;
class ScheduleWidget;
class SectionWidget;
class TcmsgWidget;
class TextmsgWidget;
class UpperWidget;
class WchatSelect;

namespace tarvo {
namespace sqlite {
class SeekProgressIndicator;
namespace isms {
class SmsSeeker;
}
namespace wchat {
class WchatChatToDbSeeker;
}
} // namespace sqlite
} // namespace tarvo

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The event type of the activation request of a later start (registered once per process).
    static int activationEventType();

    // Thread bodies started by the constructor.
    void reportAndCheckUpdateThread(const std::atomic<bool>& stopRequested);
    void listBackupsThread(const std::atomic<bool>& stopRequested);
    // The scan of a backup: the entry (manifest and file sets of the chosen backup, read on a
    // worker) and the chain of stages (ScanPipeline) on its own joinable worker. The stages
    // report through the window's signals; their lists are merged here on the GUI thread.
    void enterScheduleThread(const BackupInfo& backup);
    void scanAllThread(const BackupFileSets& files, const std::map<QString, WchatAccountInfo>& accounts,
                       const QString& scratchDir);
    // Starts the scan of row `row` of the backup list; false (nothing started) when the row
    // names no backup or a scan is running.
    bool startBackupScan(int row);
    // Empties the scan's lists, closes its result and QQ databases and removes its private
    // folder; false (nothing done) while the chain still runs.
    bool releaseScanResults();
    // Converts the backup's WeChat voice messages to MP3 (run by the scan chain).
    void convertVoicesThread();

    // Scan objects, created by the scan stages and owned by the window.
    tarvo::sqlite::SeekProgressIndicator* wchatChatIndicator = nullptr;
    tarvo::sqlite::SeekProgressIndicator* wchatFriendIndicator = nullptr;
    tarvo::sqlite::SeekProgressIndicator* wchatBtreeIndicator = nullptr;
    tarvo::sqlite::wchat::WchatChatToDbSeeker* wchatSeeker = nullptr;
    tarvo::sqlite::SeekProgressIndicator* smsIndicator = nullptr;
    tarvo::sqlite::SeekProgressIndicator* addressBookIndicator = nullptr;
    std::unique_ptr<tarvo::sqlite::isms::SmsSeeker> smsSeeker;

    // Recovered SMS.
    std::vector<int> smsHandleIds;
    std::unordered_map<int, std::vector<SmsMessageRow>> smsConversations;
    std::map<int, int> smsHandleCounts;

    // Recovered WeChat data.
    std::vector<WchatLostChatRow> lostChats;
    std::map<int, std::vector<WchatLostChatRow>> lostChatGroups;
    std::map<int, std::vector<WchatLostChatRow>>::iterator lostChatCursor;
    std::map<QString, std::vector<WchatLostChatRow>> wchatChatsByFriend;
    std::map<QString, std::map<int, std::vector<WchatLostChatRow>>> lostChatGroupsByAccount;
    std::map<int, WchatFriendRow> wchatFriendsById;
    std::vector<WchatFriendRow> wchatFriends;
    std::vector<WchatFriendRow> headImageFriends;
    std::vector<WchatFriendRow>::iterator friendCursor;

    // Timers and pages, all children of the window.
    QTimer* interludeTimer = nullptr;
    QTimer* friendsTimer = nullptr;
    QTimer* scheduleTimer = nullptr;
    QTimer* displayTimer = nullptr;
    UpperWidget* upperWidget = nullptr;
    SectionWidget* sectionWidget = nullptr;
    FilesWidget* filesWidget = nullptr;
    ScheduleWidget* scheduleWidget = nullptr;
    CompleteWidget* completeWidget = nullptr;
    TcmsgWidget* tcmsgWidget = nullptr;
    BackupWidget* backupWidget = nullptr;
    CoveryWidget* coveryWidget = nullptr;
    InterludeWidget* interludeWidget = nullptr;
    DisplayWidget* displayWidget = nullptr;
    ContactWidget* contactWidget = nullptr;
    PhotoWidget* photoWidget = nullptr;
    TextmsgWidget* textmsgWidget = nullptr;
    MqqWidget* mqqWidget = nullptr;
    PhotoMqqWidget* photoMqqWidget = nullptr;
    PhotoWchatWidget* photoWchatWidget = nullptr;
    PhotoOtherWidget* photoOtherWidget = nullptr;
    WchatSelect* wchatSelect = nullptr;
    MqqSelect* mqqSelect = nullptr;

    // State of the window and of the current scan.
    int selectedBackupRow = -1;
    std::unique_ptr<BackupFileIndex> backupIndex;
    QString currentWchatAccountId;
    std::atomic<int> wchatFileCounter{0};
    int wchatAccountIndex = 0;
    QRect savedGeometry;
    bool dragging = false;
    QPoint dragAnchor;
    QString machineId;
    QString exportDir;
    int deletedChatCount = 0;
    bool wchatSelectPending = false;
    bool mqqSelectPending = false;
    std::atomic<bool> exportRunning{false};
    WchatAccountInfo currentWchatAccount;
    std::vector<QPixmap> ithmbPixmaps;
    std::vector<ContactRecord> contacts;
    std::string scanDeviceName;
    int scanSource = 0; // 1 a listed backup, 2 a fresh device backup, 3 one WeChat database file
    std::map<QString, tarvo::sqlite::wchat::WchatChatToDbSeeker*> wchatSeekers;
    std::map<QString, std::map<int, WchatFriendRow>> wchatFriendIndexByAccount;
    std::map<QString, std::vector<WchatFriendRow>> wchatFriendsByAccount;
    std::map<QString, int> deletedChatCounts;
    std::unique_ptr<QMediaPlayer> voicePlayer;
    std::unique_ptr<QMediaPlaylist> voicePlaylist;
    QString playingVoice;
    QString installerUrl;
    QString chosenDatabasePath;
    std::vector<QString> driverUrls;
    std::map<QString, void*> mqqAccounts;
    std::map<QString, std::map<int64_t, MqqfriendDetail>> mqqFriends;
    std::map<QString, std::map<int64_t, MqqgroupDetail>> mqqTroops;
    std::vector<QString> mqqPhotoPaths;
    std::vector<QString> wchatPhotoPaths;
    std::vector<QString> otherPhotoPaths;
    PhotoNameMap mqqPhotoExtensions;
    PhotoNameMap wchatPhotoExtensions;
    PhotoNameMap otherPhotoExtensions;

    // The scan chain: its pauses and carving threads (0: the hardware threads less one), whether
    // it runs (GUI thread), and its private folder for result databases, removed with the lists.
    ScanTiming scanTiming;
    unsigned scanThreads = 0;
    bool scanRunning = false;
    std::unique_ptr<QTemporaryDir> scanScratch;

    // The single-shot timer that checks the Apple device services two seconds after start.
    QTimer* deviceServiceTimer = nullptr;

signals:
    void showFiles();
    void completeDBCovery();
    void updateIndicator(int type, int index, int persent, std::string lefttime, std::string lasttime);
    void updateIndicatorState(QString text);
    void imageItem(std::vector<int32_t> ve);
    void filesGetFinished();
    void filesFinished();
    void imageFinished();
    void updateExport(QString lefttime, int range, bool is);
    void showPhotos();
    void showAddress();
    void showSms();
    void showMqq();
    void showMqqPhoto();
    void showWchatPhoto();
    void showOtherPhoto();
    void showWchat(QString value);
    void completeAllCovery();
    void updateWchatSeekState(QString value, int state);
    void showConfirmUpdate(QString path, QString version, QString info);
    void downloadStart();
    void installFinished();
    void installStarted();
    void installError();
    void showPhotoExportFinished();
    // A scan could not start or one of its stages failed.
    void scanFailed(QString reason);

public slots:
    void EnterSchedule();
    void timerGetAllFriends();
    void EnterScheduleImpl();
    void EnterDBScheduleImpl(QString path);
    void maxorminMain();
    void filesGetFinishedImpl();
    void updateWcselectImage();
    void updateExportImpl(QString lefttime, int range, bool is);
    void installErrorImpl();
    void installStartedImpl();
    void installFinishedImpl();
    void exportAllRecord();
    void backupStart(std::string& folder, QString& deviceName);
    void showImpl();
    void showDBDetail();
    void showPhotosImpl();
    void showAddressImpl();
    void showSmsImpl();
    void showMqqImpl();
    void showMqqPhotoImpl();
    void showWchatPhotoImpl();
    void showOtherPhotoImpl();
    void showWchatImpl(QString value);
    void completeAllCoveryImpl();
    void exportSelectWchat();
    void exportContact(QString& path);
    void exportPhoto(QString& path);
    void exportAllContact(QString& path);
    void exportAllPhoto(QString& path);
    void exportTextmsg(QString& path, bool all);
    void typeDefineAndCovert(QString& path, QString& target);
    void updateWchatSeekStateImpl(QString value, int state);
    void downloadDone(QNetworkReply* reply);
    void downloadInstaller();
    void showConfirmUpdateImpl(QString path, QString version, QString info);
    void downloadDriver(QString value);
    void downloadDriverDone(QNetworkReply* reply);
    void updateDataReadProgress(qint64 done, qint64 total);
    void exportAllDB();
    bool exportSelectHtmls(QString path);
    qulonglong freeSpaceTip();
    void showPhotoExportFinishedImpl();
    bool showSelectExortPhotoTip();
    void return_main();
    void scanFailedImpl(QString reason);
    void showFilesDetail();
    void showImage(std::vector<int32_t> ve);
    void PlayOrPause(QUrl url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Constructs a page with the window as parent at its start position, then runs its initUi,
    // relayout and initConnections.
    template <typename Page>
    Page* createPage(int x, int y);
    void stopWorkers();

    // Workers the window starts; stopped and joined before anything they use goes away.
    WorkerThread reportWorker;
    WorkerThread listBackupsWorker;
    WorkerThread enterScheduleWorker;
    WorkerThread scanWorker;
    ScanStop scanStop;
    std::unique_ptr<ScanEvents> scanEvents;  // the window's side of the scan's events
};
