#include "FakeScan.h"

#include "ClickableLabel.h"
#include "DisplayWidget.h"
#include "MainWindow.h"
#include "scan/ScanProgress.h"
#include "ScheduleWidget.h"
#include "SectionWidget.h"

#include "QqDbFixture.h"
#include "SmsDbGenerator.h"
#include "WchatAccountFixture.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QImage>

#include <functional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace GuiTest {

namespace {

using Clock = std::chrono::steady_clock;

// Runs f on the GUI thread, after everything the chain handed over before.
void onGui(MainWindow& window, std::function<void()> f) {
    QMetaObject::invokeMethod(&window, std::move(f), Qt::QueuedConnection);
}

// Sleeps for `pause` in short slices; false when a stop was requested.
bool pauseFor(std::chrono::milliseconds pause, const std::atomic<bool>& stop) {
    const auto end = Clock::now() + pause;
    while (!stop.load()) {
        const auto now = Clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(5)));
    }
    return false;
}

// Emits the reports of one carving step, as a monitor does: increasing percentages ending at 100.
bool reportStep(MainWindow& window, FakeScanLog& log, int kind, int index, int reports, std::chrono::milliseconds pause,
                const std::atomic<bool>& stop) {
    for (int i = 1; i <= reports; ++i) {
        const int percent = i * 100 / reports;
        const std::string left = "1970-01-01 00:00:0" + std::to_string(reports - i);
        const std::string used = "1970-01-01 00:00:0" + std::to_string(i);
        emit window.updateIndicator(kind, index, percent, left, used);
        ++log.reports;
        if (!pauseFor(pause, stop)) return false;
    }
    return true;
}

// A QQ database handle on its way to the GUI thread; closed unless the window took it.
struct QqHandle {
    void* db = nullptr;
    ~QqHandle() {
        if (db) tarvo::sqlite::baseapi::SqliteAssistant::closeDatabase(db);
    }
};

std::vector<ContactRecord> makeContacts(std::size_t count) {
    std::vector<ContactRecord> contacts(count);
    for (std::size_t i = 0; i < count; ++i) {
        contacts[i].firstName = "联系人";
        contacts[i].lastName = "张";
        contacts[i].displayName = "张联系人";
        contacts[i].phones = {"1380000" + std::to_string(1000 + i % 9000)};
        contacts[i].deletedStatus = i % 5 == 0 ? 9 : 1;
    }
    return contacts;
}

std::vector<QString> makePaths(const char* kind, std::size_t count) {
    std::vector<QString> paths;
    paths.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        paths.push_back(QStringLiteral("/backup/%1/%2.jpg").arg(QLatin1String(kind)).arg(i));
    return paths;
}

} // namespace

FakeScan::FakeScan(MainWindow& target, const std::string& folder)
    : window(target), chainLog(std::make_shared<FakeScanLog>()) {
    QDir().mkpath(QString::fromStdString(folder));
    smsDbPath = folder + "/sms.db";
    qqDbPath = folder + "/QQ.db";
    wchatDbPath = folder + "/MM.sqlite";
    window.viewPrompts = &prompts;
    // Made once per folder; the fixtures are closed again at once.
    if (!QFile::exists(QString::fromStdString(smsDbPath))) {
        testkit::SmsDbOptions sms;
        sms.messages = 60;
        sms.checkIntact = false;
        testkit::makeSmsDb(smsDbPath, sms);
    }
    if (!QFile::exists(QString::fromStdString(qqDbPath)))
        testkit::buildSampleQqDb(qqDbPath, testkit::QqSampleOptions()).reset();
    if (!QFile::exists(QString::fromStdString(wchatDbPath))) testkit::buildSampleWchatAccount(wchatDbPath).reset();
}

FakeScan::~FakeScan() {
    window.scanWorker.stop();
    window.viewPrompts = &DialogPrompts::instance();
}

void FakeScan::startBackupScan(const FakeScanPlan& plan, const std::string& deviceName) {
    // A listed backup is started from the backup list page.
    if (!window.sectionWidget->backupButton->selected) emit window.sectionWidget->backupButton->clicked();
    // What the scan entry does on the GUI thread before its thread runs.
    chainLog = std::make_shared<FakeScanLog>();
    for (ClickableLabel* item : {window.displayWidget->label_photo, window.displayWidget->label_wchat,
                                 window.displayWidget->label_contact, window.displayWidget->label_sms})
        item->setEnabled(false);
    window.scanDeviceName = deviceName;
    window.scanSource = ScanSource::ListedBackup;
    window.scheduleWidget->animationMode = 1;
    window.scheduleWidget->StartOrStop();
    emit window.filesFinished();

    MainWindow& w = window;
    const std::shared_ptr<FakeScanLog> log = chainLog;
    const std::string sms = smsDbPath;
    const std::string qq = qqDbPath;
    const std::string wchat = wchatDbPath;
    // The chain runs from here on, as the window's own chain does; the entry's failure comes first.
    window.scanRunning = plan.failure != FakeScanPlan::Failure::BackupVanished;
    window.scanWorker.start([&w, log, plan, sms, qq, wchat](const std::atomic<bool>& stop) {
        // However the chain ends, the window hears of it after everything it handed over.
        struct ChainEnd {
            MainWindow& w;
            bool tell;
            ~ChainEnd() {
                if (tell) QMetaObject::invokeMethod(&w, [&w = w] { w.scanChainEnded(); }, Qt::QueuedConnection);
            }
        } chainEnd{w, plan.failure != FakeScanPlan::Failure::BackupVanished};
        const auto step = [&](int kind, int index) {
            return reportStep(w, *log, kind, index, plan.reportsPerStep, plan.pause, stop);
        };
        // Waits at the hold point; false when a stop was requested.
        const auto hold = [&](FakeScanPlan::Stage stage) {
            if (plan.holdAfter != stage) return true;
            log->held = true;
            while (!log->released.load())
                if (!pauseFor(std::chrono::milliseconds(5), stop)) return false;
            return true;
        };
        if (plan.failure == FakeScanPlan::Failure::BackupVanished) {
            emit w.scanFailed(QStringLiteral("reading the backup /backups/gone: no such folder"));
            log->chainEnded = true;
            return;
        }

        emit w.updateIndicatorState(QStringLiteral("正在扫描联系人，请稍后..."));
        if (!step(2, 0)) return;
        onGui(w, [&w, contacts = makeContacts(plan.contacts)] { w.session.contacts = contacts; });
        emit w.showAddress();
        if (!hold(FakeScanPlan::Stage::Contacts)) return;
        if (plan.failure == FakeScanPlan::Failure::ChainEnds) {
            emit w.scanFailed(QStringLiteral("scan: the chain broke off"));
            log->chainEnded = true;
            return;
        }
        if (plan.failure == FakeScanPlan::Failure::StageFails)
            onGui(w, [&w] {
                w.adoptScanFailure({ScanCategory::Contacts, QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"),
                                    QStringLiteral("the recovery could not read it: <b>not</b> a database"),
                                    ScanFailureKind::DatabaseUnreadable});
                // A partial backup: its stored photos are missing.
                for (int i = 0; i < 150; ++i)
                    w.adoptScanFailure({ScanCategory::OtherPhotos,
                                        QStringLiteral("Media/DCIM/<b>100APPLE</b>/IMG_%1.JPG").arg(1000 + i),
                                        QStringLiteral("the stored file cannot be read: missing from the backup folder"),
                                        ScanFailureKind::StoredFileUnreadable});
            });

        if (!step(12, 0)) return;
        onGui(w, [&w, count = plan.thumbnails] {
            for (std::size_t i = 0; i < count; ++i) {
                QImage thumbnail(120, 120, QImage::Format_RGB32);
                thumbnail.fill(QColor(40, 120, 200));
                w.session.ithmbPixmaps.push_back(thumbnail);
            }
        });
        emit w.showPhotos();

        emit w.updateIndicatorState(QStringLiteral("正在扫描短信，请稍后..."));
        if (!step(1, 0)) return;
        // Handed over whole: what the GUI thread never takes is released with the holder.
        auto seeker = std::make_shared<std::unique_ptr<tarvo::sqlite::isms::SmsSeeker>>();
        if (plan.smsSeeker) {
            *seeker = std::make_unique<tarvo::sqlite::isms::SmsSeeker>(sms, "", nullptr);
            tarvo::common::Incident incident;
            (*seeker)->seek(1, incident);
        }
        std::unordered_map<int, std::vector<SmsMessageRow>> conversations;
        std::vector<int> handleIds;
        for (std::size_t c = 0; c < plan.conversations; ++c) {
            const int handle = static_cast<int>(c + 1);
            handleIds.push_back(handle);
            std::vector<SmsMessageRow>& rows = conversations[handle];
            rows.resize(plan.messagesPerConversation);
            for (SmsMessageRow& row : rows) {
                row.handleId = handle;
                row.id = "+86138000" + std::to_string(10000 + handle);
                row.content = "短信内容";
                row.obtainWay = 1;
            }
        }
        onGui(w, [&w, seeker, conversations, handleIds] {
            if (*seeker) w.session.smsSeeker = std::move(*seeker);
            w.session.smsConversations.insert(conversations.begin(), conversations.end());
            w.session.smsHandleIds.insert(w.session.smsHandleIds.end(), handleIds.begin(), handleIds.end());
            for (const auto& conversation : conversations)
                w.session.smsHandleCounts[conversation.first] = static_cast<int>(conversation.second.size());
        });
        emit w.showSms();
        if (!hold(FakeScanPlan::Stage::Sms)) return;

        w.wchatFileCounter.store(plan.wchatAccounts);
        for (int account = 1; account <= plan.wchatAccounts; ++account) {
            emit w.updateIndicatorState(QStringLiteral("正在扫描好友..."));
            if (!step(3, account)) return;
            emit w.updateIndicatorState(QStringLiteral("正在扫描聊天记录..."));
            if (!step(4, account)) return;
            emit w.updateIndicatorState(QStringLiteral("正在扫描、分析记录..."));
            if (!step(5, account)) return;
            if (!plan.wchatSeekers) continue;
            auto wchatSeeker = std::make_shared<std::unique_ptr<tarvo::sqlite::wchat::WchatChatToDbSeeker>>(
                std::make_unique<tarvo::sqlite::wchat::WchatChatToDbSeeker>(wchat, "", nullptr));
            // Its databases open as after a seek: the source and the private result database.
            tarvo::common::Incident incident;
            (*wchatSeeker)->openSourceDb(incident);
            (*wchatSeeker)->createTargetDb(incident);
            const QString key = QStringLiteral("Documents/%1/mmsetting.archive").arg(account, 32, 10, QLatin1Char('0'));
            onGui(w, [&w, key, wchatSeeker] { w.session.wchatSeekers[key] = std::move(*wchatSeeker); });
        }

        emit w.updateIndicatorState(QStringLiteral("正在扫描QQ聊天记录..."));
        if (!step(11, 0)) return;
        for (std::size_t i = 0; i < plan.qqAccounts; ++i) {
            tarvo::common::Incident incident;
            auto handle = std::make_shared<QqHandle>(
                QqHandle{tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(qq, incident)});
            const QString key = QStringLiteral("Documents/contents/%1/QQ.db").arg(10001234 + i);
            onGui(w, [&w, key, handle] {
                w.session.mqqAccounts[key] = SqliteConnection(std::exchange(handle->db, nullptr));
                MqqfriendDetail friendDetail;
                friendDetail.uin = 20001;
                friendDetail.nick = "小明";
                w.session.mqqFriends[key][friendDetail.uin] = friendDetail;
            });
        }
        emit w.showMqq();
        if (!hold(FakeScanPlan::Stage::Qq)) return;

        if (!step(8, 0)) return;
        onGui(w, [&w, paths = makePaths("qq", plan.qqPhotos)] { w.session.mqqPhotoPaths = paths; });
        emit w.showMqqPhoto();
        if (!step(9, 0)) return;
        onGui(w, [&w, paths = makePaths("wechat", plan.wchatPhotos)] { w.session.wchatPhotoPaths = paths; });
        emit w.showWchatPhoto();
        if (!step(10, 0)) return;
        onGui(w, [&w, paths = makePaths("other", plan.otherPhotos)] { w.session.otherPhotoPaths = paths; });
        emit w.showOtherPhoto();
        emit w.completeAllCovery();

        if (plan.voiceReports > 0) {
            log->voiceStarted = true;
            emit w.updateIndicatorState(QString::fromUtf8(scanprogress::voiceStatus));
            for (int i = 1; i <= plan.voiceReports; ++i) {
                emit w.updateIndicator(7, 0, i * 100 / plan.voiceReports, "", "");
                ++log->reports;
                if (!pauseFor(plan.voicePause, stop)) {
                    log->voiceStopped = true;
                    return;
                }
            }
        }
        log->chainEnded = true;
    });
}

void FakeScan::startDatabaseScan(const FakeDatabasePlan& plan, const QString& path) {
    chainLog = std::make_shared<FakeScanLog>();
    // The stand-in runs in place of the window's own database scan: a scan marked running keeps
    // the window from starting one.
    window.scanRunning = true;
    window.EnterDBScheduleImpl(path);
    MainWindow& w = window;
    const std::shared_ptr<FakeScanLog> log = chainLog;
    const std::string wchat = wchatDbPath;
    window.scanWorker.start([&w, log, plan, wchat](const std::atomic<bool>& stop) {
        const char* const states[] = {"正在扫描好友...", "正在扫描聊天记录...", "正在扫描、分析记录..."};
        for (int kind = 3; kind <= 5; ++kind) {
            emit w.updateIndicatorState(QString::fromUtf8(states[kind - 3]));
            if (!reportStep(w, *log, kind, 1, plan.reportsPerStep, plan.pause, stop)) return;
        }
        auto seeker = std::make_shared<std::unique_ptr<tarvo::sqlite::wchat::WchatChatToDbSeeker>>();
        if (plan.seeker) {
            *seeker = std::make_unique<tarvo::sqlite::wchat::WchatChatToDbSeeker>(wchat, "", nullptr);
            tarvo::common::Incident incident;
            (*seeker)->openSourceDb(incident);
            (*seeker)->createTargetDb(incident);
        }
        std::vector<WchatFriendRow> friends(plan.friends);
        for (std::size_t i = 0; i < plan.friends; ++i) {
            friends[i].rcFriendId = static_cast<int>(i + 1);
            friends[i].usrName = "wxid_" + std::to_string(i);
            friends[i].nickName = "好友" + std::to_string(i);
            friends[i].chatNum = static_cast<int>(i % 7);
        }
        std::map<int, std::vector<WchatLostChatRow>> groups;
        for (std::size_t g = 0; g < plan.unknownGroups; ++g) {
            std::vector<WchatLostChatRow>& chats = groups[static_cast<int>(g + 1)];
            chats.resize(1 + g % 3);
            for (WchatLostChatRow& chat : chats) chat.created = "2016-01-05 10:20:30";
        }
        emit w.updateIndicator(6, 1, 100, "", "");
        ++log->reports;
        onGui(w, [&w, friends, groups, seeker, deleted = plan.deletedChats] {
            w.wchatFriends = friends;
            for (const WchatFriendRow& row : friends) w.wchatFriendsById[row.rcFriendId] = row;
            w.lostChatGroups = groups;
            std::unique_ptr<tarvo::sqlite::wchat::WchatChatToDbSeeker>& kept =
                w.session.wchatSeekers[w.chosenDatabasePath];
            kept = std::move(*seeker);
            w.wchatSeeker = kept.get();
            w.deletedChatCount = deleted;
        });
        emit w.completeDBCovery();
        QMetaObject::invokeMethod(&w, [&w] { w.scanChainEnded(); }, Qt::QueuedConnection);
        log->chainEnded = true;
    });
}

int openDescriptors() {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const QString pages = QDir::currentPath() + QStringLiteral("/temp/");
    int files = 0;
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (!target.startsWith(QLatin1Char('/')) || target.startsWith(QLatin1String("/dev/")) ||
            target.startsWith(QLatin1String("/proc/")) || target.startsWith(QLatin1String("/memfd:")))
            continue;
        // What a web view reads while it loads a page: the page itself, and the system's MIME
        // cache, which the first load opens for the rest of the process.
        if (target.startsWith(QLatin1String("/usr/")) || (target.startsWith(pages) && target.endsWith(QLatin1String(".html"))))
            continue;
        ++files;
    }
    return files;
}

} // namespace GuiTest
