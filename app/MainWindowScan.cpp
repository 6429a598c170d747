// The window's side of a backup scan: its entries (a backup chosen on the list, a backup just
// made from a device), the start of the chain, and the events of the chain turned into the
// window's signals, with each stage's lists merged on the GUI thread before its signal.

#include "MainWindow.h"

#include "BackupWidget.h"
#include "ClickableLabel.h"
#include "DisplayWidget.h"
#include "FilesWidget.h"
#include "LabelText.h"
#include "scan/ScanEvents.h"
#include "scan/ScanPipeline.h"
#include "scan/ScanScratch.h"
#include "ScheduleWidget.h"
#include "SelectfileWarn.h"
#include "WchatSelect.h"
#include "scan/WchatStage.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPushButton>
#include <QTemporaryDir>

#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The scan's events as the window's signals. Called on the stages' and monitors' threads:
// progress and status texts go out as queued signals; results travel whole to the GUI thread,
// are taken into the window's session there, and only then is the stage's signal emitted.
class WindowScanEvents : public ScanEvents {
public:
    explicit WindowScanEvents(MainWindow* window) : window(window) {}

    void status(const QString& text) override { emit window->updateIndicatorState(text); }

    void progress(IndicatorKind kind, int index, int percent, const std::string& leftTime,
                  const std::string& usedTime) override {
        emit window->updateIndicator(indicatorCode(kind), index, percent, leftTime, usedTime);
    }

    void console(const std::string& line) override {
        std::lock_guard<std::mutex> lock(consoleMutex);
        std::cout << line << std::endl;
    }

    void consoleText(const std::string& text) override {
        std::lock_guard<std::mutex> lock(consoleMutex);
        std::cout << text << std::flush;
    }

    void contactsFound(std::vector<ContactRecord> contacts) override {
        onGuiThread(std::move(contacts), [](MainWindow* w, std::vector<ContactRecord>& found) {
            w->session.adopt(std::move(found));
            emit w->showAddress();
        });
    }

    void thumbnailsFound(std::vector<QImage> thumbnails) override {
        onGuiThread(std::move(thumbnails), [](MainWindow* w, std::vector<QImage>& found) {
            w->session.adopt(std::move(found));
            emit w->showPhotos();
        });
    }

    void smsFound(SmsScanResult result) override {
        onGuiThread(std::move(result), [](MainWindow* w, SmsScanResult& found) {
            if (w->session.adopt(std::move(found))) emit w->showSms();
        });
    }

    void qqFound(QqScanResult result) override {
        onGuiThread(std::move(result), [](MainWindow* w, QqScanResult& found) {
            w->session.adopt(std::move(found));
            emit w->showMqq();
        });
    }

    void photosFound(PhotoCategory category, PhotoList photos) override {
        onGuiThread(std::move(photos), [category](MainWindow* w, PhotoList& found) {
            w->session.adopt(category, std::move(found));
            switch (category) {
            case PhotoCategory::Qq: emit w->showMqqPhoto(); break;
            case PhotoCategory::Wchat: emit w->showWchatPhoto(); break;
            case PhotoCategory::Other: emit w->showOtherPhoto(); break;
            }
        });
    }

    void wchatDatabasesCounted(int count) override { window->wchatFileCounter.store(count); }

    void wchatDatabaseStarted(int index) override { window->wchatAccountIndex.store(index); }

    void wchatSeekState(const QString& account, WchatSeekState state) override {
        emit window->updateWchatSeekState(account, seekStateCode(state));
    }

    void wchatFound(WchatScanResult result) override {
        onGuiThread(std::move(result), [](MainWindow* w, WchatScanResult& found) { w->adoptWchatResult(found); });
    }

    void failed(ScanFailure failure) override {
        // Logged as every failure of a scan is; kept for the end-of-scan notice.
        emit window->scanFailed(QString::fromStdString(failure.text()));
        onGuiThread(std::move(failure), [](MainWindow* w, ScanFailure& found) { w->adoptScanFailure(std::move(found)); });
    }

    void scanCompleted() override { emit window->completeAllCovery(); }

    void chainEnded() override {
        QMetaObject::invokeMethod(window, [w = window] { w->scanChainEnded(); }, Qt::QueuedConnection);
    }

private:
    // Runs `merge` on the GUI thread with the value; a value the window never receives (it
    // closed first) is released with the queued call.
    template <typename Value, typename Merge>
    void onGuiThread(Value value, Merge merge) {
        auto shared = std::make_shared<Value>(std::move(value));
        QMetaObject::invokeMethod(
            window, [w = window, shared, merge] { merge(w, *shared); }, Qt::QueuedConnection);
    }

    MainWindow* window;
    std::mutex consoleMutex;
};

} // namespace

void MainWindow::EnterSchedule() {
    // The category panel's entries and the WeChat view's header are set by their pages.
    if (!startBackupScan(filesWidget->currentBackupRow()) && !scanRunning) SelectfileWarn::showNotice(this);
}

bool MainWindow::startBackupScan(int row) {
    selectedBackupRow = row;
    if (row < 0 || static_cast<std::size_t>(row) >= backupIndex->backups.size()) return false;
    if (scanRunning || enterScheduleWorker.running()) return false;
    // The entry is copied now: a refresh of the list cannot take it away from the worker.
    const BackupInfo backup = backupIndex->backups[static_cast<std::size_t>(row)];
    scanDeviceName = backup.deviceName;
    // The progress page shows the iTunes frames and starts its clock from 0.
    scheduleWidget->animationMode = 1;
    filesWidget->startButton->setEnabled(false);  // again once the progress page takes over
    enterScheduleWorker.start([this, backup](const std::atomic<bool>&) { enterScheduleThread(backup); });
    scheduleWidget->StartOrStop();
    emit filesFinished();
    return true;
}

void MainWindow::enterScheduleThread(const BackupInfo& backup) {
    // A backup deleted since it was listed is not scanned as an empty one: the window goes back
    // to the start page and says so.
    if (!QFileInfo(QString::fromStdString(backup.folder) + QStringLiteral("/Info.plist")).isFile()) {
        emit scanFailed(QString::fromStdString("the backup " + backup.folder + " is gone"));
        return;
    }
    std::shared_ptr<BackupSnapshot> snapshot;
    try {
        snapshot = std::make_shared<BackupSnapshot>(BackupFileIndex::readBackup(backup.folder));
    } catch (const std::exception& e) {
        emit scanFailed(QString::fromStdString("reading the backup " + backup.folder + ": " + e.what()));
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, snapshot] {
            backupIndex->adopt(std::move(*snapshot));
            scanSource = ScanSource::ListedBackup;
            emit filesGetFinished();
        },
        Qt::QueuedConnection);
}

void MainWindow::backupStart(std::string& folder, QString& deviceName) {
    if (scanRunning) {
        emit scanFailed(QStringLiteral("a scan is still running"));
        return;
    }
    scanDeviceName = deviceName.toUtf8().toStdString();
    backupIndex->adopt(BackupFileIndex::readBackup(folder));
    backupWidget->hide();
    scanSource = ScanSource::DeviceBackup;
    scheduleWidget->animationMode = 2; // the phone frames
    emit filesGetFinished();
    emit filesFinished();
    scheduleWidget->StartOrStop();
}

void MainWindow::EnterDBSchedule(QString path) {
    EnterDBScheduleImpl(path);
}

ScanEvents& MainWindow::windowEvents() {
    if (!scanEvents) scanEvents = std::make_unique<WindowScanEvents>(this);
    return *scanEvents;
}

void MainWindow::filesGetFinishedImpl() {
    if (scanRunning) return;  // one chain at a time
    // The device name in the category panel is set here by the page that owns it.
    std::vector<QString> skippedArchives;
    loadWchatAccounts(&skippedArchives);
    startDownloadHeadImageThread();
    wchatSelectPending = true;
    wchatSelect->insertAccounts();

    if (!session.scanScratch)
        session.scanScratch = ScanScratch::make(QDir::currentPath());
    const QString scratch = session.scanScratch->isValid() ? session.scanScratch->path() : QString();
    windowEvents();  // made here, before a worker uses it
    scanStop.reset();
    scanRunning = true;
    std::vector<ScanFailure> before = ScanFailure::beforeScan(backupIndex->lastManifestReport, skippedArchives);
    scanWorker.start([this, files = backupIndex->fileSets(), accounts = backupIndex->wchatAccounts, scratch,
                      before = std::move(before)](const std::atomic<bool>&) {
        // What reading the backup found comes first among the scan's failures.
        for (const ScanFailure& failure : before) scanEvents->failed(failure);
        scanAllThread(files, accounts, scratch);
    });
}

void MainWindow::scanAllThread(const BackupFileSets& files, const std::map<QString, WchatAccountInfo>& accounts,
                               const QString& scratchDir) {
    try {
        ScanContext context(files, *scanEvents, scanStop);
        context.timing = scanTiming;
        context.threads = scanThreads ? scanThreads : ScanContext::defaultThreads();
        context.scratchDir = scratchDir;
        context.wchatAccounts = accounts;
        // The WeChat stage is the chain's second (the window's wchatFunction).
        ScanPipeline pipeline(ScanPipeline::backupStages(std::make_unique<WchatStage>()), [this](ScanContext& scan) {
            // Voices given up are told in the notice that follows the results.
            const std::vector<VoiceFileResult> voices = convertVoicesThread(scan.files, scan.stop.stopFlag());
            for (ScanFailure& failure : VoiceConverter::failuresOf(voices)) scan.events.failed(std::move(failure));
        });
        pipeline.run(context);
    } catch (const std::exception& e) {
        emit scanFailed(QString::fromStdString(std::string("scan: ") + e.what()));
        QMetaObject::invokeMethod(this, [this] { scanChainEnded(); }, Qt::QueuedConnection);
    }
}

void MainWindow::adoptScanFailure(ScanFailure failure) {
    const ScanCategory category = failure.category;
    const QString account = failure.account;
    session.adopt(std::move(failure));
    if (!account.isEmpty()) wchatSelect->updateProblems(account);
    if (category == ScanCategory::None || screen == Screen::Start) return;
    const auto counted = categoryCounts.find(category);
    labelCategory(category, counted == categoryCounts.end() ? 0 : counted->second);
}

void MainWindow::labelCategory(ScanCategory category, std::size_t count) {
    ClickableLabel* item = displayWidget->labelOf(category);
    std::vector<ScanFailure> own;
    for (const ScanFailure& failure : session.failures) {
        if (failure.category == category) own.push_back(failure);
    }
    displayWidget->setCategoryText(category, count > 0 ? categoryCountText(category, count) : categoryPlainText(category));
    displayWidget->setIncomplete(category, !own.empty());
    QStringList tip;
    if (!own.empty()) tip = ScanFailure::plainLines(own, backupIndex->wchatAccounts);
    // A text too long even for the smallest size names itself in full above the reasons.
    if (item->text() != LabelText::wholeText(item)) tip.prepend(LabelText::wholeText(item));
    item->setToolTip(LabelText::plainTooltip(tip));
}

QStringList MainWindow::wchatAccountProblems(const QString& key) const {
    std::vector<ScanFailure> own;
    for (const ScanFailure& failure : session.failures) {
        if (failure.account == key) own.push_back(failure);
    }
    return own.empty() ? QStringList() : ScanFailure::plainLines(own, backupIndex->wchatAccounts);
}

void MainWindow::tellScanFailures() {
    const std::vector<ScanFailure>& scanFailures = session.failures;
    if (scanFailuresTold >= scanFailures.size()) return;
    // One plain line per kind of failure (with its count); the technical reasons are in the log.
    const std::vector<ScanFailure> untold(scanFailures.begin() + static_cast<std::ptrdiff_t>(scanFailuresTold),
                                          scanFailures.end());
    QStringList lines = ScanFailure::plainLines(untold, backupIndex->wchatAccounts);
    // A long list is cut: every entry is in the log.
    const int shownAtMost = 200;
    if (lines.size() > shownAtMost) {
        const int rest = lines.size() - shownAtMost;
        lines.erase(lines.begin() + shownAtMost, lines.end());
        lines << QStringLiteral("……另有 %1 项，详见日志。").arg(rest);
    }
    scanFailuresTold = scanFailures.size();
    prompts().notice(this, 7, lines.join(QLatin1Char('\n')));
}
