// The window's side of the exports: contacts, SMS conversations and WeChat chats as pages with
// their resources, photos as copies and the thumbnails as PNG. The folders, names and copies are
// ExportFolders', PhotoExport's and WchatHtmlExport's; here the window picks what is ticked,
// starts the workers and tells the user how it went. Every worker is joined: a WeChat export's
// when its dialog closes (so the item in hand is finished before the window is usable again),
// the photo copies' before the window goes.

#include "MainWindow.h"

#include "services/AvatarPaths.h"

#include "ContactWidget.h"
#include "DisplayWidget.h"
#include "export/ExportFolders.h"
#include "ExportSchedule.h"
#include "export/PhotoExport.h"
#include "PhotoMqqWidget.h"
#include "PhotoOtherWidget.h"
#include "PhotoWchatWidget.h"
#include "PhotoWidget.h"
#include "scan/ScanCategories.h"
#include "TcmsgWidget.h"
#include "TextmsgWidget.h"
#include "export/WchatHtmlExport.h"

#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <QDir>
#include <QMetaObject>
#include <QProgressBar>

#include <algorithm>

namespace {

// The WeChat export's folder under the chosen one: "/微信聊天记录恢复/" and the open account's
// folder, so that accounts exported into one folder keep their pages apart. A scan of one
// database file has no account fields: its folder names it.
QString wchatExportCategory(const MainWindow& window) {
    const WchatAccountInfo account =
        window.backupIndex->wchatAccounts.empty() ? WchatAccountInfo() : window.currentWchatAccount;
    return ExportFolders::wchat + QLatin1Char('/') +
           WchatPageWriter::accountFolderName(account, window.currentWchatAccountId);
}

QString tempDir() {
    return QDir::currentPath() + QStringLiteral("/temp");
}

// The notice after an export that did not write everything.
QString failureText(int failed) {
    return QStringLiteral("导出未完成：%1个文件未能写入，请检查保存目录后重试。").arg(failed) + QStringLiteral("\r\n\r\n");
}

QString resourcesMissingText() {
    return QStringLiteral("导出失败：程序目录中的页面资源缺失，请重新安装本软件。\r\n\r\n");
}

} // namespace

void MainWindow::connectGalleries() {
    // The session is replaced in place: the lists stay where the galleries point.
    photoWidget->setSource(&session.ithmbPixmaps);
    photoMqqWidget->setSource(&session.mqqPhotoPaths, &session.mqqPhotoExtensions);
    photoWchatWidget->setSource(&session.wchatPhotoPaths, &session.wchatPhotoExtensions);
    photoOtherWidget->setSource(&session.otherPhotoPaths, &session.otherPhotoExtensions);
}

void MainWindow::tellExportResult(int failed, bool folderOk) {
    if (!folderOk) {
        prompts().notice(this, 6, failureText(std::max(1, failed)));
        return;
    }
    if (failed == 0)
        prompts().notice(this, 2);
    else
        prompts().notice(this, 6, failureText(failed));
}

bool MainWindow::preparePageFolder(QString& path, const QString& category) {
    const ExportFolders::Prepared prepared = ExportFolders::prepare(path, category, tempDir());
    path = prepared.path;
    if (prepared.resourcesMissing) {
        prompts().notice(this, 6, resourcesMissingText());
        return false;
    }
    if (!prepared.ok()) {
        tellExportResult(1, false);
        return false;
    }
    return true;
}

// ---- contacts and SMS (GUI thread) ----

void MainWindow::exportContact(QString& path) {
    if (!preparePageFolder(path, ExportFolders::contacts)) return;
    const PageExportResult page = contactWidget->exportContact(path);
    tellExportResult(page.written ? 0 : 1, true);
}

void MainWindow::exportAllContact(QString& path) {
    if (!preparePageFolder(path, ExportFolders::contacts)) return;
    const PageExportResult page = contactWidget->exportAllContact(path);
    tellExportResult(page.written ? 0 : 1, true);
}

void MainWindow::exportTextmsg(QString& path, bool all) {
    if (!preparePageFolder(path, ExportFolders::sms)) return;
    // Read-back order (newest conversation first), so that a run is the same every time.
    const std::vector<int>& order = session.smsHandleIds;
    const std::vector<int32_t> ids = all ? std::vector<int32_t>(order.begin(), order.end())
                                         : textmsgWidget->selectedHandleIds;
    PageNameRegistry names;
    int failed = 0;
    for (int32_t id : ids) {
        const PageExportResult page = textmsgWidget->exportTextmsg(id, path, &names);
        if (!page.written && !page.path.isEmpty()) ++failed;
    }
    tellExportResult(failed, true);
}

// ---- WeChat (worker under the progress dialog) ----

WchatTicks MainWindow::wchatTicks() const {
    // The WeChat view's tick lists (friends, chat rooms, public accounts, unknown groups).
    WchatTicks ticks;
    ticks.friends = tcmsgWidget->tickedFriendIds;
    ticks.chatRooms = tcmsgWidget->tickedGroupIds;
    ticks.publicAccounts = tcmsgWidget->tickedPublicIds;
    ticks.unknownGroups = tcmsgWidget->tickedUnknownKeys;
    return ticks;
}

WchatExportSource MainWindow::wchatExportSource() const {
    WchatExportSource source;
    source.friendsById = wchatFriendsById;
    source.lostChatGroups = lostChatGroups;
    source.storedNames = backupIndex->wchatStoredNames;
    source.audioFiles = backupIndex->wchatAudioFiles;
    source.backupDir = backupIndex->currentBackupDir;
    source.accountFolder = currentWchatAccountId;
    source.audioDir = QDir::currentPath() + QStringLiteral("/Audio");
    source.headDir = AvatarPaths::headFolder(QDir::currentPath());
    if (!backupIndex->wchatAccounts.empty()) source.ownUserName = currentWchatAccount.userName;
    // The export reads every chat of a friend: no view cap.
    if (void* db = wchatSeeker ? wchatSeeker->getTargetDb() : nullptr)
        source.chatsOf = [db](int id) { return WchatReadBack::friendChats(db, id, WchatReadBack::NO_CAP); };
    return source;
}

bool MainWindow::runWchatExport(const std::vector<WchatExportItem>& items) {
    if (items.empty()) return false;
    if (wchatExportWorker.running()) return false;
    auto source = std::make_shared<const WchatExportSource>(wchatExportSource());
    auto summary = std::make_shared<WchatHtmlExport::Summary>();
    const QString dir = exportDir;
    const WchatHtmlExport::Pacing pacing = exportPacing;
    auto* dialog = new ExportSchedule(this);
    dialog->progressBar->setRange(0, static_cast<int>(items.size()));
    exportStopRequested = false;
    const int result = dialog->runExport([&] {
        wchatExportWorker.start([this, source, items, dir, pacing, summary](const std::atomic<bool>& stop) {
            *summary = WchatHtmlExport::run(*source, items, dir, stop, pacing,
                                            [this](const QString& text, int done, bool finished) {
                                                if (currentExportSchedule.load()) emit updateExport(text, done, finished);
                                            });
        });
    });
    // The dialog is closed: the worker finishes the item in hand and ends before the window
    // (and its lists and result database) is usable again.
    exportStopRequested = true;
    wchatExportWorker.stop();
    if (summary->stopped) return false;
    tellExportResult(summary->failedPages + summary->failedCopies, true);
    return result == QDialog::Accepted;
}

bool MainWindow::exportSelectHtmls(QString path) {
    QString folder = ExportFolders::folderOf(path);
    if (!preparePageFolder(folder, wchatExportCategory(*this))) return false;
    exportDir = folder;
    const WchatTicks ticks = wchatTicks();
    return runWchatExport(WchatHtmlExport::tickedItems(ticks.friends, ticks.chatRooms, ticks.publicAccounts,
                                                       ticks.unknownGroups));
}

void MainWindow::exportAllRecord() {
    exportStopRequested = false;
    QString folder = prompts().chooseFolderFor(Prompts::FolderUse::Export, this, tr("选择保存聊天记录文件目录"));
    if (!folder.isEmpty()) exportAllHtmls(folder);
}

void MainWindow::exportAllHtmls(QString& path) {
    if (!preparePageFolder(path, wchatExportCategory(*this))) return;
    exportDir = path;
    runWchatExport(WchatHtmlExport::allItems(wchatFriends, lostChatGroups));
}

void MainWindow::exportCurrentWchat(QString path, int id, bool unknownGroup) {
    if (!preparePageFolder(path, wchatExportCategory(*this))) return;
    const WchatExportSource source = wchatExportSource();
    WchatHtmlExport::Pacing none;
    const std::atomic<bool> stop{false};
    const WchatHtmlExport::Summary summary =
        WchatHtmlExport::run(source, {WchatExportItem{unknownGroup, id}}, path, stop, none, {});
    tellExportResult(summary.failedPages + summary.failedCopies, true);
}

// ---- photos ----

PhotoGallery* MainWindow::currentGallery() const {
    switch (static_cast<ScanCategory>(displayWidget->currentCategory)) {
    case ScanCategory::Photos: return photoWidget;
    case ScanCategory::MqqPhotos: return photoMqqWidget;
    case ScanCategory::WchatPhotos: return photoWchatWidget;
    case ScanCategory::OtherPhotos: return photoOtherWidget;
    default: return nullptr;
    }
}

bool MainWindow::showSelectExortPhotoTip() {
    const PhotoGallery* gallery = currentGallery();
    if (gallery && !gallery->selectedIndexes.empty()) return true;
    prompts().notice(this, 6, QStringLiteral("请勾选您需要导出的图片！\r\n\r\n"));
    return false;
}

void MainWindow::exportPhoto(QString& path) {
    exportPhotos(path, false);
}

void MainWindow::exportAllPhoto(QString& path) {
    exportPhotos(path, true);
}

void MainWindow::exportPhotos(QString& path, bool all) {
    PhotoGallery* gallery = currentGallery();
    if (!gallery) return;
    if (gallery == photoWidget) {
        // The thumbnails are in memory: written as PNG here on the GUI thread.
        const ExportFolders::Prepared prepared = ExportFolders::prepare(path, ExportFolders::thumbnails);
        path = prepared.path;
        if (!prepared.ok()) {
            tellExportResult(1, false);
            return;
        }
        const std::vector<QImage>& thumbnails = session.ithmbPixmaps;
        const std::vector<PhotoExport::Job> jobs =
            PhotoExport::thumbnailJobs(static_cast<int>(thumbnails.size()), all ? nullptr : &gallery->selectedIndexes);
        const PhotoExport::Summary summary = PhotoExport::saveThumbnails(
            path, jobs, [&thumbnails](int i) { return thumbnails[static_cast<std::size_t>(i)]; });
        tellExportResult(summary.failed, true);
        return;
    }
    const std::vector<QString>* paths = gallery == photoMqqWidget     ? &session.mqqPhotoPaths
                                        : gallery == photoWchatWidget ? &session.wchatPhotoPaths
                                                                      : &session.otherPhotoPaths;
    const PhotoNameMap* extensions = gallery == photoMqqWidget     ? &session.mqqPhotoExtensions
                                     : gallery == photoWchatWidget ? &session.wchatPhotoExtensions
                                                                   : &session.otherPhotoExtensions;
    const QString category = gallery == photoMqqWidget ? ExportFolders::mqqPhotos
                             : gallery == photoWchatWidget ? ExportFolders::wchatPhotos
                                                           : ExportFolders::otherPhotos;
    // Everything the copy worker reads is taken here, before the window can let go of its lists.
    std::vector<PhotoExport::Job> jobs = all ? PhotoExport::allJobs(*paths, *extensions)
                                             : PhotoExport::tickedJobs(gallery->selectedIndexes, *paths, *extensions);
    startPhotoCopy(path, category, std::move(jobs));
}

void MainWindow::startPhotoCopy(const QString& chosen, const QString& category, std::vector<PhotoExport::Job> jobs) {
    // Finished copy workers go; the others run on beside the new one.
    photoExportWorkers.remove_if([](const std::unique_ptr<WorkerThread>& worker) { return !worker->running(); });
    photoExportWorkers.push_back(std::make_unique<WorkerThread>());
    photoExportWorkers.back()->start([this, chosen, category, jobs = std::move(jobs)](const std::atomic<bool>& stop) {
        const ExportFolders::Prepared prepared = ExportFolders::prepare(chosen, category);
        PhotoExport::Summary summary;
        if (prepared.ok())
            summary = PhotoExport::copyPhotos(prepared.path, jobs, stop);
        else
            summary.failed = std::max<int>(1, static_cast<int>(jobs.size()));
        if (stop.load()) return;  // the window is going: nothing to tell
        QMetaObject::invokeMethod(
            this,
            [this, summary] {
                photoExportSummaries.push_back(summary);
                emit showPhotoExportFinished();
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::showPhotoExportFinishedImpl() {
    if (photoExportSummaries.empty()) {
        prompts().notice(this, 2);
        return;
    }
    const PhotoExport::Summary summary = photoExportSummaries.front();
    photoExportSummaries.pop_front();
    tellExportResult(summary.failed, true);
}

void MainWindow::stopExportWorkers() {
    wchatExportWorker.stop();
    for (auto& worker : photoExportWorkers) worker->stop();
    photoExportWorkers.clear();
}

void MainWindow::exportSelectWchat() {
    // The view asks for its ticks and the folder, then calls exportSelectHtmls.
    tcmsgWidget->covery_file();
}
