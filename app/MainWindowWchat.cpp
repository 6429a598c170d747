// The window's side of WeChat: the accounts of a backup, the scan of a chosen database file,
// the recoveries taken in on the GUI thread, an account opened in the view's containers, the
// chats of a friend for the view, and the avatar downloads. The work itself lives in
// WchatAccountArchive, WchatStage, WchatReadBack and AvatarDownloader.

#include "MainWindow.h"

#include "services/AvatarPaths.h"
#include "CoveryWidget.h"
#include "DisplayWidget.h"
#include "scan/ScanEvents.h"
#include "scan/ScanResults.h"
#include "scan/ScanStop.h"
#include "TcmsgWidget.h"
#include "sources/WchatAccountArchive.h"
#include "WchatSelect.h"
#include "scan/WchatStage.h"

#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include <exception>

namespace {

// Removes the plain files directly in `folder` (no sub-folder, no link followed).
void removePlainFiles(const QString& folder) {
    if (folder.isEmpty()) return;
    QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        QFile::remove(entry.filePath());
    }
}

QString headFolder() {
    return AvatarPaths::headFolder(QDir::currentPath());
}

} // namespace

void MainWindow::loadWchatAccounts(std::vector<QString>* skipped) {
    backupIndex->wchatAccounts = WchatAccountArchive::loadAccounts(backupIndex->fileSets(), skipped);
}

void MainWindow::startDatabaseFileScan(const QString& path) {
    if (scanRunning || databaseScanWorker.running()) return;
    windowEvents();  // made here, before a worker uses it
    scanStop.reset();
    scanRunning = true;
    databaseScanWorker.start([this, path](const std::atomic<bool>&) { coveryFunction(path); });
}

void MainWindow::coveryFunction(const QString& databasePath) {
    try {
        // The avatars of the previous scan go: the loose ones and this file's friends'.
        const QString head = headFolder();
        removePlainFiles(head);
        removePlainFiles(AvatarPaths::friendFolder(head, AvatarPaths::accountFolderOfDatabase(databasePath)));

        BackupFileSets none;
        ScanContext context(none, *scanEvents, scanStop);
        context.timing = scanTiming;
        context.threads = scanThreads ? scanThreads : ScanContext::defaultThreads();
        WchatStage::scanDatabaseFile(context, databasePath, wchatAccountIndex.load());
    } catch (const std::exception& e) {
        emit scanFailed(QString::fromStdString(std::string("WeChat database: ") + e.what()));
    }
    // As the chain's end: a scan that gave no result takes the window back to the start page.
    QMetaObject::invokeMethod(this, [this] { scanChainEnded(); }, Qt::QueuedConnection);
}

void MainWindow::adoptWchatResult(WchatScanResult& result) {
    const QString account = result.account;
    const bool databaseFile = result.databaseFile;
    if (!session.adopt(std::move(result))) return;
    if (!databaseFile) {
        emit showWchat(account);
        return;
    }
    // A chosen database file: its lists go straight into the view's containers.
    wchatSeeker = session.wchatSeekers.at(account).get();
    currentWchatAccountId = AvatarPaths::accountFolderOfDatabase(account);
    headImageFriends.clear();
    for (const auto& entry : session.wchatFriendIndexByAccount.at(account)) {
        headImageFriends.push_back(entry.second);
        wchatFriendsById[entry.first] = entry.second;
    }
    wchatFriends = session.wchatFriendsByAccount.at(account);
    const std::vector<WchatLostChatRow>& chats = session.wchatChatsByFriend.at(account);
    lostChats.insert(lostChats.end(), chats.begin(), chats.end());
    for (const auto& group : session.lostChatGroupsByAccount.at(account)) {
        auto& rows = lostChatGroups[group.first];
        rows.insert(rows.end(), group.second.begin(), group.second.end());
    }
    deletedChatCount = session.deletedChatCounts.at(account);
    emit completeDBCovery();
    startDownloadFriendHeadImagesThread();
}

void MainWindow::updateWchatSeekStateImpl(QString value, int state) {
    qDebug().noquote() << "state;----" << state << "---value:--" << value;
    wchatSelect->updateState(value, state);
}

void MainWindow::showWchatImpl(QString) {
    if (screen == Screen::Start) return;
    coveryWidget->exportAllWchatButton->setEnabled(true);
    coveryWidget->exportSelectedWchatButton->setEnabled(true);
    const std::size_t accounts = backupIndex->wchatAccounts.size();
    if (accounts == 0) {
        wchatSelect->titleLabel->setText(QStringLiteral("iPhone文件中未找到微信数据，请选择其他文件扫描"));
        return;
    }
    qDebug() << accounts;
    wchatSelect->titleLabel->setText(QStringLiteral("已检测到手机登录过的微信号，请选择需要恢复的微信号："));
    announceCategory(ScanCategory::Wchat, accounts);
    // One account opens at once, so that the view, not the chooser, stands where the interlude
    // gives way to WeChat; with more the chooser decides (the view's switch-account button is
    // the view's).
    if (accounts == 1 && !session.wchatSeekers.empty()) {
        currentWchatAccount = backupIndex->wchatAccounts.begin()->second;
        wchatSelectPending = false;
        tcmsgWidget->switchAccountButton->hide();
        openWchatAccount(session.wchatSeekers.begin()->first);
        showAccountHeader();
        beginFriendsFill();
    } else if (accounts > 1) {
        tcmsgWidget->switchAccountButton->show();
    }
    endInterludeWith(ScanCategory::Wchat);
}

void MainWindow::showWchatRecord(const QString& accountKey) {
    // The chosen account's fields become the open account's (its avatar, its own head image on
    // the chat pages); an account key the archives never named keeps the fields as they were.
    const auto account = backupIndex->wchatAccounts.find(accountKey);
    if (account != backupIndex->wchatAccounts.end()) currentWchatAccount = account->second;
    openWchatAccount(accountKey);
    showAccountHeader();
    tcmsgWidget->show();
    // The chooser's bar had only the return button: the open account's bar is the view's.
    showWchatExportButtons();
    beginFriendsFill();
}

void MainWindow::showAccountHeader() {
    tcmsgWidget->showAccount(accountAvatarPath(), currentWchatAccount.nickName, currentWchatAccount.signature);
    tcmsgWidget->relayout();
}

void MainWindow::showWchatSelect() {
    tcmsgWidget->hide();
    wchatSelectPending = true;
    coveryWidget->exportAllWchatButton->hide();
    coveryWidget->exportSelectedWchatButton->hide();
    wchatSelect->show();
}

WchatPageContext MainWindow::wchatPageContext() const {
    WchatPageContext context;
    context.media.backupDir = backupIndex->currentBackupDir;
    context.media.accountFolder = currentWchatAccountId;
    context.media.audioDir = QDir::currentPath() + QStringLiteral("/Audio");
    context.media.storedNames = &backupIndex->wchatStoredNames;
    context.media.audioFiles = &backupIndex->wchatAudioFiles;
    context.headDir = headFolder();
    if (!backupIndex->wchatAccounts.empty()) context.ownUserName = currentWchatAccount.userName;
    context.friendsById = &wchatFriendsById;
    return context;
}

QString MainWindow::wchatAccountAvatar(const WchatAccountInfo& account) const {
    return AvatarPaths::accountAvatar(headFolder(), account.userName);
}

void MainWindow::openWchatAccount(const QString& accountKey) {
    wchatFriendsById.clear();
    wchatFriends.clear();
    lostChats.clear();
    lostChatGroups.clear();
    tcmsgWidget->emptyLists();
    tcmsgWidget->chatRows.clear();
    currentWchatAccountId = AvatarPaths::accountFolderOfKey(accountKey);
    qDebug().noquote() << accountKey;

    const auto lost = session.wchatChatsByFriend.find(accountKey);
    if (lost != session.wchatChatsByFriend.end()) lostChats = lost->second;
    const auto groups = session.lostChatGroupsByAccount.find(accountKey);
    if (groups != session.lostChatGroupsByAccount.end()) lostChatGroups = groups->second;
    const auto byId = session.wchatFriendIndexByAccount.find(accountKey);
    if (byId != session.wchatFriendIndexByAccount.end()) wchatFriendsById = byId->second;
    const auto friends = session.wchatFriendsByAccount.find(accountKey);
    if (friends != session.wchatFriendsByAccount.end()) wchatFriends = friends->second;
    headImageFriends = wchatFriends;

    const auto seeker = session.wchatSeekers.find(accountKey);
    wchatSeeker = seeker == session.wchatSeekers.end() ? nullptr : seeker->second.get();
    wchatSelectPending = false;
    wchatSelect->hide();
    startDownloadFriendHeadImagesThread();
}

std::vector<WchatChatRow> MainWindow::queryFriendChats(int rcFriendId, unsigned cap, bool deletedOnly) const {
    if (!wchatSeeker) return {};
    std::vector<WchatChatRow> chats = WchatReadBack::friendChats(wchatSeeker->getTargetDb(), rcFriendId, cap, deletedOnly);
    qDebug() << rcFriendId << chats.size();
    return chats;
}

int64_t MainWindow::wchatChatCount(int rcFriendId, bool deletedOnly) const {
    if (!wchatSeeker) return 0;
    return WchatReadBack::friendChatCount(wchatSeeker->getTargetDb(), rcFriendId, deletedOnly);
}

WchatChatSlice MainWindow::wchatChatPage(int rcFriendId, bool deletedOnly, WchatPageStep step,
                                         const WchatChatKey& from, unsigned limit) const {
    if (!wchatSeeker) return {};
    return WchatReadBack::friendChatPage(wchatSeeker->getTargetDb(), rcFriendId, deletedOnly, step, from, limit);
}

void MainWindow::loadFriendChats(int rcFriendId) {
    wchatFriendsById[rcFriendId];  // a friend not listed gets an empty row, as the view expects
    tcmsgWidget->openChatPages(rcFriendId, false);
}

void MainWindow::loadFriendDeletedChats(int rcFriendId) {
    tcmsgWidget->openChatPages(rcFriendId, true);
}

QString MainWindow::friendAvatarPath(int rcFriendId) const {
    return AvatarPaths::friendAvatar(headFolder(), currentWchatAccountId, rcFriendId);
}

QString MainWindow::accountAvatarPath() const {
    return AvatarPaths::accountAvatar(headFolder(), currentWchatAccount.userName);
}

void MainWindow::startDownloadHeadImageThread() {
    accountAvatarWorker.start([this, accounts = backupIndex->wchatAccounts, head = headFolder()](
                                  const std::atomic<bool>& stop) { downloadAccountHeadImagesThread(accounts, head, stop); });
}

void MainWindow::startDownloadFriendHeadImagesThread() {
    connect(this, &MainWindow::imageItem, this, &MainWindow::showImage, Qt::UniqueConnection);
    friendAvatarWorker.start([this, friends = headImageFriends, head = headFolder(),
                              folder = currentWchatAccountId](const std::atomic<bool>& stop) {
        downloadFriendHeadImagesThread(friends, head, folder, stop);
    });
}

void MainWindow::downloadAccountHeadImagesThread(const std::map<QString, WchatAccountInfo>& accounts,
                                                 const QString& headDir, const std::atomic<bool>& stopRequested) {
    qDebug() << accounts.size();
    for (const auto& account : accounts) qDebug().noquote() << account.second.headImageUrl << account.second.userName;
    AvatarDownloader::run(AvatarDownloader::accountJobs(accounts, headDir), avatarOptions, stopRequested);
    if (!stopRequested.load()) emit imageFinished();
}

void MainWindow::downloadFriendHeadImagesThread(const std::vector<WchatFriendRow>& friends, const QString& headDir,
                                                const QString& accountFolder, const std::atomic<bool>& stopRequested) {
    AvatarDownloader::run(AvatarDownloader::friendJobs(friends, headDir, accountFolder), avatarOptions, stopRequested,
                          [this](std::vector<int32_t> ids) { emit imageItem(ids); });
}

void MainWindow::showImage(std::vector<int32_t> ve) {
    tcmsgWidget->refreshAvatars(std::vector<int>(ve.begin(), ve.end()));
}
