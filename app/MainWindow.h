#pragma once
// The one top-level window of Tesvolo and the hub of the program: it owns every page, the scan
// objects and the in-memory lists of recovered data. Workers fill the lists and then emit a
// signal of the window, which arrives queued on the GUI thread; workers never touch a page.

#include "services/AvatarDownloader.h"
#include "sources/BackupFileIndex.h"
#include "window/FriendsFill.h"
#include "export/PhotoExport.h"
#include "Prompts.h"
#include "window/QtStdTypes.h"
#include "scan/ScanCategories.h"
#include "scan/ScanCodes.h"
#include "scan/ScanFailure.h"
#include "export/RawDatabaseArchive.h"
#include "scan/ScanRecords.h"
#include "scan/ScanSession.h"
#include "scan/ScanStop.h"
#include "scan/ScanTiming.h"
#include "services/VoiceConverter.h"
#include "services/ServiceSettings.h"
#include "ViewHost.h"
#include "export/WchatHtmlExport.h"
#include "scan/WchatReadBack.h"
#include "window/WorkerThread.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct WindowGeometry;
class QMediaPlayer;
class QMediaPlaylist;
class QNetworkReply;
class QPushButton;
class QTimer;

class ScanEvents;
struct WchatScanResult;

class BackupWidget;
class CompleteWidget;
class ContactWidget;
class CoveryWidget;
class DisplayWidget;
class FilesWidget;
class HttpTransfer;
class InterludeWidget;
class MqqSelect;
class MqqWidget;
class PhotoGallery;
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
namespace wchat {
class WchatChatToDbSeeker;
}
} // namespace sqlite
} // namespace tarvo

class MainWindow : public QMainWindow, public ViewHost {
    Q_OBJECT
public:
    // services: where the statistics, update and driver services point and what the driver and
    // update installations trust; the build's own settings unless a test brings others.
    explicit MainWindow(QWidget* parent = nullptr, ServiceSettings services = ServiceSettings::builtIn());
    ~MainWindow() override;

    // The event type of the activation request of a later start (registered once per process).
    static int activationEventType();
    // The title bar's maximise button, in the normal window and while maximised.
    static const char* const maximiseButtonStyle;
    static const char* const restoreButtonStyle;

    // What the result views read and start (ViewHost).
    const std::vector<int>& smsHandleOrder() const override { return session.smsHandleIds; }
    const std::unordered_map<int, std::vector<SmsMessageRow>>& smsMessages() const override { return session.smsConversations; }
    const std::map<int, int>& smsRecoveredCounts() const override { return session.smsHandleCounts; }
    const std::vector<ContactRecord>& contactList() const override { return session.contacts; }
    const std::map<QString, SqliteConnection>& qqDatabases() const override { return session.mqqAccounts; }
    const std::map<QString, std::map<int64_t, MqqfriendDetail>>& qqFriends() const override { return session.mqqFriends; }
    const std::map<QString, std::map<int64_t, MqqgroupDetail>>& qqTroops() const override { return session.mqqTroops; }
    void showMqqRecord(QString key) override;
    void showMqqSelect() override;
    Prompts& prompts() override { return *viewPrompts; }
    const std::vector<WchatFriendRow>& wchatFriendList() const override { return wchatFriends; }
    const std::map<int, WchatFriendRow>& wchatFriendIndex() const override { return wchatFriendsById; }
    const std::map<int, std::vector<WchatLostChatRow>>& wchatLostGroups() const override { return lostChatGroups; }
    int64_t wchatChatCount(int rcFriendId, bool deletedOnly) const override;
    WchatChatSlice wchatChatPage(int rcFriendId, bool deletedOnly, WchatPageStep step, const WchatChatKey& from,
                                 unsigned limit) const override;
    WchatPageContext wchatPageContext() const override;
    QString wchatFriendAvatar(int rcFriendId) const override { return friendAvatarPath(rcFriendId); }
    const std::map<QString, WchatAccountInfo>& wchatAccountList() const override { return backupIndex->wchatAccounts; }
    QString wchatAccountAvatar(const WchatAccountInfo& account) const override;
    bool wchatAccountRecovered(const QString& key) const override { return session.wchatSeekers.count(key) > 0; }
    QStringList wchatAccountProblems(const QString& key) const override;
    void showWchatSelect() override;
    // The dialogs the views open: the real ones, unless a test that drives the window answers
    // them itself.
    Prompts* viewPrompts = &DialogPrompts::instance();

    // Thread bodies started by the constructor.
    void reportAndCheckUpdateThread(const std::atomic<bool>& stopRequested);
    void listBackupsThread(const std::atomic<bool>& stopRequested);
    // Lists the backups again on the listing worker (the backup list's refresh).
    void startListBackupsThread();
    // Closes the window as its close button does, without the question a running scan asks
    // first: the program is told to end (a logout, kill), and nobody may be there to answer.
    void closeUnasked();
    // The scan of one WeChat database file chosen on the backup list.
    void EnterDBSchedule(QString path);
    // The scan of a backup: the entry (manifest and file sets of the chosen backup, read on a
    // worker) and the chain of stages (ScanPipeline) on its own joinable worker. The stages
    // report through the window's signals; their lists are merged here on the GUI thread.
    void enterScheduleThread(const BackupInfo& backup);
    void scanAllThread(const BackupFileSets& files, const std::map<QString, WchatAccountInfo>& accounts,
                       const QString& scratchDir);
    // Starts the scan of row `row` of the backup list; false (nothing started) when the row
    // names no backup or a scan is running.
    bool startBackupScan(int row);
    // Replaces the scan's session with an empty one (its seekers and QQ databases closed, its
    // private folder removed), empties the open account's lists and the backup's sets and gives
    // their memory back; false (nothing done) while the chain still runs.
    bool releaseScanResults();
    // The chain has ended (on the GUI thread, after everything it handed over): a chain that
    // ended without its results returns the window to the start page with a notice.
    void scanChainEnded();
    // Converts the backup's WeChat voice messages to MP3 in the working directory's "Audio"
    // folder. The scan chain runs it on its own thread after completeAllCovery, with a copy of the
    // scanned backup's sets taken on the GUI thread and the scan's stop flag; progress reaches the
    // scan page through updateIndicatorState and updateIndicator (kind 7).
    std::vector<VoiceFileResult> convertVoicesThread(const BackupFileSets& sets, const std::atomic<bool>& stopRequested);
    // Stages the backup's raw databases and packs them into exportdb.7z on the desktop.
    void exportAllDbThread(const std::string& backupFolder, const RawDatabaseArchive::Settings& settings,
                           const std::atomic<bool>& stopRequested);
    // Whether a raw-database archive is being made.
    bool exportAllDbRunning() const { return exportDbWorker.running(); }

    // The folder searched first for the helper programs (7z, Decoder, ffmpeg): the program's own.
    QString helperDir;

    // View switching, called by the pages and by the scan's result slots.
    // Shows the view of a category panel item and its pair of export buttons.
    void showCategory(QWidget* item);
    // Of the export bar's buttons only the pair given is shown (none for two null pointers).
    void showExportButtons(QPushButton* exportAll, QPushButton* exportSelected);
    // The WeChat pair, enabled, as the view of an open account has it.
    void showWchatExportButtons();
    // The result page of a finished backup scan.
    void showResultPage();
    // A view has loaded its list: the interlude page gives way.
    void endInterlude(QWidget* caller) override;
    // Starts the timed fill of the WeChat view with the open account's friends and groups.
    void beginFriendsFill();

    // The scan chain (its stages, then the voice conversion). Everything a scan runs on other
    // threads runs here, so that the return to the start page and the window's end can stop
    // it and wait for it before the lists it fills go away.
    WorkerThread scanWorker;

    // Which screen the window shows: the start page, a scan's progress, or a scan's results.
    // Result signals of a scan that arrive after the return to the start page are ignored.
    enum class Screen { Start, Scanning, Results };
    Screen screen = Screen::Start;
    // Installs Apple's device support when the device service is missing: starts the worker
    // and shows the driver dialog until it closes.
    void installDriver();
    void installDriverThread(const std::atomic<bool>& stopRequested);

    // ---- WeChat: accounts, the database-file scan, read-back for the views, avatars ----
    // (The backup scan's WeChat stage runs in the chain: WchatStage.)
    // Reads the accounts of the current backup from their settings archives into
    // backupIndex->wchatAccounts (an unreadable archive is skipped).
    // The archives skipped go to `skipped` when given (see WchatAccountArchive::loadAccounts).
    void loadWchatAccounts(std::vector<QString>* skipped = nullptr);
    // The scan of one chosen WeChat database file, started by EnterDBScheduleImpl on a joinable
    // worker (coveryFunction its body): its result or its failure reaches the window as the
    // chain's do.
    void startDatabaseFileScan(const QString& path);
    void coveryFunction(const QString& databasePath);
    // Takes one WeChat recovery into the session on the GUI thread: an account's (then
    // showWchat); a chosen file's, also copied into the view's containers (then completeDBCovery).
    void adoptWchatResult(WchatScanResult& result);
    // Opens account `accountKey` in the WeChat view (GUI thread): its read-back copied into the
    // view's containers, its result database the one the view reads, its friends' avatars
    // downloaded, the view shown and filled.
    void showWchatRecord(const QString& accountKey) override;
    // The same without showing the view (the only account of a scan opens that way).
    void openWchatAccount(const QString& accountKey);
    // The WeChat view's header shows the open account (avatar, nickname; signature hidden).
    void showAccountHeader();
    // The chats of one friend of the open account, oldest first: at most `cap` (NO_CAP: all),
    // with `deletedOnly` only those recovered from deleted data. GUI thread: an export worker
    // takes wchatSeeker->getTargetDb() on the GUI thread and reads with
    // WchatReadBack::friendChats itself.
    std::vector<WchatChatRow> queryFriendChats(int rcFriendId, unsigned cap = WchatReadBack::NO_CAP,
                                               bool deletedOnly = false) const;
    // The view's pages of the friend's chats opened at the newest (tcmsgWidget->chatRows).
    void loadFriendChats(int rcFriendId);
    void loadFriendDeletedChats(int rcFriendId);
    // Where the avatar of a friend of the open account lies (empty: none can).
    QString friendAvatarPath(int rcFriendId) const;
    // Where the open account's own avatar lies (empty: none can).
    QString accountAvatarPath() const;
    // Avatar downloads on joinable workers: the accounts' (then imageFinished), and the open
    // account's friends' (imageItem per batch of ids). A new download of friends stops the one
    // before; each works on a copy of its list.
    void startDownloadHeadImageThread();
    void startDownloadFriendHeadImagesThread();
    void downloadAccountHeadImagesThread(const std::map<QString, WchatAccountInfo>& accounts, const QString& headDir,
                                         const std::atomic<bool>& stopRequested);
    void downloadFriendHeadImagesThread(const std::vector<WchatFriendRow>& friends, const QString& headDir,
                                        const QString& accountFolder, const std::atomic<bool>& stopRequested);

    // ---- Exports (MainWindowExport.cpp) ----
    // Gives the galleries the window's photo lists.
    void connectGalleries();
    // The WeChat view's tick lists, read in this one place.
    WchatTicks wchatTicks() const;
    // Copies of what a WeChat export reads (the lists, the backup's WeChat files, the account),
    // with a reader of a friend's every chat from the open result database.
    WchatExportSource wchatExportSource() const;
    // Runs a WeChat export of `items` into exportDir on a worker under the progress dialog and
    // waits for the worker once the dialog has closed; false when nothing ran or it was stopped.
    bool runWchatExport(const std::vector<WchatExportItem>& items);
    void exportAllHtmls(QString& path);
    // The chat shown in the WeChat view, exported on the GUI thread.
    void exportCurrentWchat(QString path, int id, bool unknownGroup) override;
    // The gallery of the category shown (null when it is no photo category).
    PhotoGallery* currentGallery() const;
    // The pauses of the WeChat export (tests make them immediate).
    WchatHtmlExport::Pacing exportPacing = WchatHtmlExport::realPacing();
    // Set while no WeChat export runs (the dialog has closed); cleared when one starts.
    std::atomic<bool> exportStopRequested{false};

    // Everything the current scan produced: its lists, seekers, QQ databases, failures and
    // private folder (ScanSession). Replaced by an empty one when the scan is released.
    ScanSession session;

    // The seeker whose result database the WeChat view reads: the open account's entry of
    // session.wchatSeekers (a chosen file's included). Never owning.
    tarvo::sqlite::wchat::WchatChatToDbSeeker* wchatSeeker = nullptr;

    // The WeChat account now open in the view (or the chosen file's), copied from the session.
    std::vector<WchatLostChatRow> lostChats;
    std::map<int, std::vector<WchatLostChatRow>> lostChatGroups;
    std::map<int, WchatFriendRow> wchatFriendsById;
    std::vector<WchatFriendRow> wchatFriends;
    std::vector<WchatFriendRow> headImageFriends;
    // The timed fill's cursors: the next friend of wchatFriends and the next group of
    // lostChatGroups to add to the WeChat view (positions, so a refilled list never leaves
    // them dangling).
    FriendsFill friendsFill;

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
    // The open WeChat account's folder (32 hex digits), also for a chosen database file ("file"
    // when its path has none): it names the account's folder of friend avatars.
    QString currentWchatAccountId;
    std::atomic<int> wchatFileCounter{0};
    std::atomic<int> wchatAccountIndex{0};
    QRect savedGeometry;
    // The window is maximised. (Known as such, not from its width: on a screen smaller than the
    // normal window, the maximised window is the narrower one.)
    bool maximised = false;
    bool dragging = false;
    QPoint dragAnchor;
    QString machineId;
    QString exportDir;
    int deletedChatCount = 0;
    bool wchatSelectPending = false;
    bool mqqSelectPending = false;
    std::atomic<bool> exportRunning{false};
    WchatAccountInfo currentWchatAccount;
    std::string scanDeviceName;
    ScanSource scanSource = ScanSource::None;
    std::unique_ptr<QMediaPlayer> voicePlayer;
    std::unique_ptr<QMediaPlaylist> voicePlaylist;
    QString playingVoice;
    QString installerUrl;
    QString chosenDatabasePath;
    std::vector<QString> driverUrls;

    // The scan chain: its pauses and carving threads (0: the hardware threads less one) and
    // whether it runs (GUI thread).
    ScanTiming scanTiming;
    unsigned scanThreads = 0;
    bool scanRunning = false;
    // Set by closeUnasked(): the close stops a running scan without asking.
    bool closingUnasked = false;
    // How many of the session's failures a notice has listed.
    std::size_t scanFailuresTold = 0;
    // The window's side of the scans' events (made on first use, on the GUI thread): the stages
    // announce through it; what they hand over reaches the session on the GUI thread, and then
    // the category's signal is emitted.
    ScanEvents& windowEvents();
    // Takes in a failure the scan reported: kept for the notice, its category marked incomplete
    // (a mark beside the item's text, its tool tip says why), and its WeChat account likewise in
    // the account chooser.
    void adoptScanFailure(ScanFailure failure);
    // The notice listing the failures no notice has listed yet; nothing when there are none.
    void tellScanFailures();
    // The avatar downloads' time-out, size caps and give-up count.
    AvatarOptions avatarOptions;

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
    // A scan could not go on: its backup could not be read, its chain failed, or one of its
    // stages failed (then the chain goes on). See scanFailedImpl.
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
    void exportTextmsg(QString& path, bool all) override;
    void typeDefineAndCovert(QString& path, QString& target);
    void updateWchatSeekStateImpl(QString value, int state);
    void downloadDone(QNetworkReply* reply);
    void downloadInstaller();
    void showConfirmUpdateImpl(QString path, QString version, QString info);
    void downloadDriver(QString value);
    void downloadDriverDone(QNetworkReply* reply);
    void updateDataReadProgress(qint64 done, qint64 total);
    void exportAllDB();
    bool exportSelectHtmls(QString path) override;
    qulonglong freeSpaceTip();
    void showPhotoExportFinishedImpl();
    bool showSelectExortPhotoTip();
    void return_main();
    void scanFailedImpl(QString reason);
    void showFilesDetail();
    void showImage(std::vector<int32_t> ve);
    void PlayOrPause(QUrl url) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A close while a scan runs (the window manager's close, Alt+F4) asks the return button's
    // question; on yes the scan is stopped and joined before the window closes.
    void closeEvent(QCloseEvent* event) override;

private:
    // Constructs a page with the window as parent at its start position, then runs its initUi,
    // relayout and initConnections.
    template <typename Page>
    Page* createPage(int x, int y);
    // Gives a page a fixed size and position, then its relayout.
    template <typename Page>
    static void place(Page* page, const QRect& at) {
        page->setFixedSize(at.size());
        page->move(at.topLeft());
        page->relayout();
    }

    void stopWorkers();
    // Stops the scan's entry and chain and waits for them; takes in what they handed over and
    // drops the progress reports they left undelivered.
    void stopScanWork();
    // Ends a scan that cannot go on: stops it, returns to the start page, and says so.
    void abandonScan(const QString& reason);
    // Empties every list, seeker, handle and view a scan filled, and shows the start page
    // again (the return to the start page after its confirmation).
    void releaseScan();
    // The normal or the maximised layout of the pages, with each page's relayout.
    void applyNormalLayout();
    void applyLayout(const WindowGeometry& geometry);
    void applyMaximisedLayout();
    // The WeChat view's detail card and chat page follow the view's size.
    void applyChatArea();
    // A category's data has arrived: its item shows the count (and whether a failure left it
    // incomplete) and is enabled; false when there is nothing to show. The first category with
    // data ends the interlude.
    bool announceCategory(ScanCategory category, std::size_t count);
    // The item's text for the count (its name without one), marked incomplete when a failure of
    // the scan was the category's; its tool tip then lists why.
    void labelCategory(ScanCategory category, std::size_t count);
    std::map<ScanCategory, std::size_t> categoryCounts;  // the counts announced in this scan
    void endInterludeWith(ScanCategory category);
    // The result header's source text and icon for scanSource.
    void showSourceHeader();
    // The frame of a result page, with or without the category panel.
    void showResultFrame(bool categoryPanelShown);
    // The dialogs the window asks and tells through.
    bool confirmReturn();
    void tellDeletedChats(int count);
    void tellScanFailed();

    // Exports: the category folder with the page resources (a notice and false when it cannot
    // be made); the notice at the end of an export; the photo exports.
    bool preparePageFolder(QString& path, const QString& category);
    void tellExportResult(int failed, bool folderOk);
    void exportPhotos(QString& path, bool all);
    void startPhotoCopy(const QString& chosen, const QString& category, std::vector<PhotoExport::Job> jobs);
    void stopExportWorkers();
    WorkerThread wchatExportWorker;
    std::list<std::unique_ptr<WorkerThread>> photoExportWorkers;
    std::deque<PhotoExport::Summary> photoExportSummaries;  // finished copies not yet told

    ServiceSettings services;
    HttpTransfer* installerDownload = nullptr; // the update installer's download, while it runs

    // Workers the window starts; stopped and joined before anything they use goes away.
    WorkerThread reportWorker;
    WorkerThread listBackupsWorker;
    WorkerThread enterScheduleWorker;
    WorkerThread databaseScanWorker;
    WorkerThread accountAvatarWorker;
    WorkerThread friendAvatarWorker;
    ScanStop scanStop;
    std::unique_ptr<ScanEvents> scanEvents;  // the window's side of the scan's events
    WorkerThread exportDbWorker;
    WorkerThread driverWorker;
};
