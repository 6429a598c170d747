// Scans a backup folder as the program does, without a window, and prints the lists the
// views would show as one JSON object on stdout; the status texts, progress and console lines
// of the scan go to stderr. The backup is only read. The scan's result databases live in a
// private folder under the system's temporary folder, removed at the end.
//
//   tesvolo_scan BACKUP_DIR [--threads N] [--audio DIR]
//   tesvolo_scan --db MM_SQLITE [--threads N]
//
// --db scans one WeChat message database file as the program's database-file scan does; the
// "wechat" list then holds that file (its path as the account).
//
// With --audio, the backup's WeChat voice files are converted to MP3 into the existing folder
// DIR after the scan, as the program does after its scans (helpers from the run folder, then
// PATH), and the JSON gains an "audio" list: one {"file_id", "kind" ("silk" or "amr"), "mp3"
// (the MP3's path, null when it was not made)} per voice file read.
//
// The JSON's "failures" lists every part of the scan that failed or was read only in part, one
// {"category", "file" (its path in the backup), "reason" (the technical text), "kind" (what the
// window tells a person, "stored_file_unreadable" ...), and for a WeChat account's failure
// "account" (the account's key, as in the "wechat" list)} each. Its "manifest" says which
// manifest was read, how many records it gave and what its witnesses found: "damaged" (any
// damage: the scan then lists the damaged file list among its failures), rows whose fileID is
// not the name of their path, rows taken from the indexes or set right from them, records
// carved, files found by their stored name alone, stored files no row names.
//
// Exit code 0 when the scan completed whole, 1 with a one-line reason when it did not or its
// results are incomplete (a failure listed); SIGTERM, SIGINT or SIGHUP end it with 128 and the
// signal's number, the private folder removed first; a bad argument (no such folder or file, a
// thread count that is no number from 1 to 256) is answered with what is wrong, the usage line
// and status 2 (so is --audio without an existing folder).

#include "sources/BackupFileIndex.h"
#include "scan/ScanPipeline.h"
#include "scan/ScanReport.h"
#include "scan/ScanStop.h"
#include "services/VoiceConverter.h"
#include "sources/WchatAccountArchive.h"
#include "scan/WchatStage.h"

#include "../ToolArgs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

const char* const USAGE =
    "usage: tesvolo_scan BACKUP_DIR [--threads N] [--audio DIR] | tesvolo_scan --db MM_SQLITE [--threads N]";

int usage(const std::string& reason = std::string()) {
    return toolargs::refuse(USAGE, reason);
}

// SIGTERM, SIGINT and SIGHUP are blocked in every thread and taken by one of their own, which
// removes the scan's private folder (result databases, copies of recovered data) and ends the
// process with the signal's status. Set up before any other thread starts.
void endOnSignals(const QString& scratchPath) {
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    const std::string folder = QFile::encodeName(scratchPath).toStdString();
    std::thread([endSignals, folder] {
        int received = 0;
        if (sigwait(&endSignals, &received) != 0) return;
        // A stage may still be writing into the folder: remove until it is gone.
        std::error_code error;
        for (int attempt = 0; attempt < 100 && std::filesystem::exists(folder, error); ++attempt)
            std::filesystem::remove_all(folder, error);
        ::_exit(128 + received);
    }).detach();
}

// The session's JSON with the tool's own members, written as it is made: a scan of millions of
// messages never holds its whole document.
bool print(const ScanReport& report, const QJsonObject& extra) {
    const bool written = report.writeJson(extra, stdout);
    if (std::fflush(stdout) != 0 || !written) {
        std::cerr << "tesvolo_scan: cannot write the JSON to the standard output\n";
        return false;
    }
    return true;
}

// The scan of one WeChat message database file.
int scanDatabase(const QString& path, unsigned threads, const QString& scratch) {
    ScanReport report([](const std::string& line) { std::cerr << line << "\n"; });
    ScanStop stop;
    BackupFileSets none;
    ScanContext context(none, report, stop);
    context.timing = ScanTiming::immediate();
    context.threads = threads;
    context.scratchDir = scratch;
    WchatStage::scanDatabaseFile(context, path, 0);

    QJsonObject extra;
    extra["database"] = path;
    if (!print(report, extra)) return 1;
    if (!report.session.failures.empty()) {
        std::cerr << "tesvolo_scan: " << report.session.failures.front().text() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ScanContext::boundHeaps(); // as the program does
    QCoreApplication application(argc, argv);
    QString folder;
    QString audioDir;
    QString database;
    unsigned threads = ScanContext::defaultThreads();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--db") {
            if (i + 1 >= argc || !database.isEmpty()) return usage("--db takes one database file");
            database = QString::fromLocal8Bit(argv[++i]);
            if (!toolargs::existingFile(database.toLocal8Bit().toStdString()))
                return usage("no such file: " + database.toStdString());
        } else if (arg == "--threads") {
            unsigned long long value = 0;
            if (i + 1 >= argc || !toolargs::number(argv[++i], 1, 256, value))
                return usage("--threads takes a whole number from 1 to 256");
            threads = static_cast<unsigned>(value);
        } else if (arg == "--audio") {
            if (i + 1 >= argc || !toolargs::existingFolder(argv[i + 1]))
                return usage("--audio takes an existing folder");
            audioDir = QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath());
        } else if (!arg.empty() && arg[0] != '-' && folder.isEmpty()) {
            folder = QString::fromLocal8Bit(argv[i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option: " + arg);
        } else {
            return usage("unexpected argument: " + arg);
        }
    }
    if (!database.isEmpty() && (!folder.isEmpty() || !audioDir.isEmpty()))
        return usage("a backup folder or --db, not both");
    if (folder.isEmpty() && database.isEmpty()) return usage();
    if (!folder.isEmpty() && !toolargs::existingFolder(folder.toLocal8Bit().toStdString()))
        return usage("no such folder: " + folder.toStdString());

    QTemporaryDir scratch(QDir(QDir::tempPath()).filePath(QStringLiteral("tesvolo-scan-XXXXXX")));
    if (!scratch.isValid()) {
        std::cerr << "tesvolo_scan: cannot make a private folder: " << scratch.errorString().toStdString() << "\n";
        return 1;
    }
    // The library's own private copies (a database read with its log) go into the folder too.
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    endOnSignals(scratch.path());
    if (!database.isEmpty())
        return scanDatabase(QDir::cleanPath(QFileInfo(database).absoluteFilePath()), threads, scratch.path());
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());

    BackupSnapshot snapshot = BackupFileIndex::readBackup(folder.toStdString());
    std::cerr << "manifest: " << manifestKindName(snapshot.report.kind) << ", " << snapshot.report.records << " records";
    if (!snapshot.report.error.empty()) std::cerr << " (" << snapshot.report.error << ")";
    std::cerr << "\n";
    std::vector<QString> skipped;
    const std::map<QString, WchatAccountInfo> accounts = WchatAccountArchive::loadAccounts(snapshot.sets, &skipped);
    for (const QString& archive : skipped) std::cerr << "WeChat archive skipped: " << archive.toStdString() << "\n";

    int status = 0;
    {
        ScanReport report([](const std::string& line) { std::cerr << line << "\n"; });
        report.wchatAccounts = accounts;
        ScanStop stop;
        ScanContext context(snapshot.sets, report, stop);
        context.timing = ScanTiming::immediate();
        context.threads = threads;
        context.scratchDir = scratch.path();
        context.wchatAccounts = accounts;
        // What the scan could not read before its stages start is listed with their failures.
        for (ScanFailure& failure : ScanFailure::beforeScan(snapshot.report, skipped)) report.failed(std::move(failure));

        // After the scan, the voice conversion the program runs (without its closing pause).
        std::vector<VoiceFileResult> voices;
        ScanPipeline::AfterScan convertVoices;
        if (!audioDir.isEmpty()) {
            convertVoices = [&](ScanContext& scan) {
                VoiceConverter converter(VoiceHelpers::locate(QStringLiteral(TESVOLO_RUN_FOLDER)));
                converter.finalPauseMs = 0;
                VoiceProgress progress;
                progress.state = [&report](const QString& text) { report.status(text); };
                progress.indicator = [&report](int percent, const std::string& left, const std::string& used) {
                    report.progress(IndicatorKind::Voice, 0, percent, left, used);
                };
                voices = converter.convertVoices(scan.files, audioDir, scan.stop.stopFlag(), progress);
                for (ScanFailure& failure : VoiceConverter::failuresOf(voices)) scan.events.failed(std::move(failure));
            };
        }

        ScanPipeline pipeline(ScanPipeline::backupStages(std::make_unique<WchatStage>()), convertVoices);
        pipeline.run(context);

        QJsonObject json;
        json["backup"] = folder;
        QJsonObject manifest;
        manifest["kind"] = manifestKindName(snapshot.report.kind);
        manifest["missing"] = snapshot.report.missing;
        manifest["records"] = static_cast<qint64>(snapshot.report.records);
        manifest["error"] = QString::fromStdString(snapshot.report.error);
        // What the manifest's witnesses found (the failure that a damage gives says it in words).
        manifest["damaged"] = snapshot.report.manifestDamaged();
        manifest["damaged_rows"] = static_cast<qint64>(snapshot.report.damagedRows);
        manifest["rows_from_indexes"] = static_cast<qint64>(snapshot.report.indexRows);
        manifest["rows_set_right"] = static_cast<qint64>(snapshot.report.repairedRows);
        manifest["carved"] = static_cast<qint64>(snapshot.report.carved);
        manifest["found_by_stored_name"] = static_cast<qint64>(snapshot.report.foundByStoredName);
        manifest["unlisted_files"] = static_cast<qint64>(snapshot.report.unlisted);
        json["manifest"] = manifest;
        if (!audioDir.isEmpty()) {
            QJsonArray audio;
            for (const VoiceFileResult& voice : voices) {
                if (voice.kind == VoiceKind::Unknown) continue;  // not a voice file of the backup
                QJsonObject entry;
                entry["file_id"] = voice.fileId;
                entry["kind"] = QString::fromLatin1(VoiceConverter::kindName(voice.kind));
                entry["mp3"] = voice.mp3.isEmpty() ? QJsonValue() : QJsonValue(voice.mp3);
                audio.append(entry);
            }
            json["audio"] = audio;
        }
        if (!print(report, json)) {
            status = 1;
        } else if (!report.completed) {
            std::cerr << "tesvolo_scan: the scan did not complete\n";
            status = 1;
        } else if (!report.session.failures.empty()) {
            std::cerr << "tesvolo_scan: the results are incomplete: " << report.session.failures.front().text() << "\n";
            status = 1;
        }
    }
    return status;
}
