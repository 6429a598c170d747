#include "export/RawDatabaseArchive.h"

#include "sources/BackupFileIndex.h"
#include "sources/PlistGuard.h"
#include "sources/StoredFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <plist/plist.h>

#include <filesystem>
#include <set>
#include <system_error>

namespace {

// A settings archive larger than this is not an account's settings.
constexpr qint64 maxSettingArchiveBytes = 16 * 1024 * 1024;
// Relative paths of one account agree in "Documents/" and the 32-hex-digit account folder.
constexpr int accountPrefixLength = 42;

QString stagedSystemName(const QString& relativePath) {
    if (relativePath.endsWith(QLatin1String("AddressBook.sqlitedb"))) return QStringLiteral("AddressBook.sqlitedb");
    if (relativePath.endsWith(QLatin1String("ithmb"), Qt::CaseInsensitive)) return QStringLiteral("photo.ithmb");
    if (relativePath.endsWith(QLatin1String("sms.db"))) return QStringLiteral("sms.db");
    return QString();
}

bool isReadablePropertyList(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxSettingArchiveBytes) return false;
    const QByteArray bytes = file.readAll();
    // libplist's readers recurse: what they could not survive is refused first.
    if (bytes.isEmpty() || !PlistGuard::check(bytes, maxSettingArchiveBytes)) return false;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &parsed);
    if (!parsed) return false;
    plist_free(parsed);
    return true;
}

// Copies `source` (opened read-only) to the new file `target`.
bool copyReadOnly(const QString& source, const QString& target, std::string& why) {
    std::error_code error;
    std::filesystem::copy_file(std::filesystem::path(QFile::encodeName(source).toStdString()),
                               std::filesystem::path(QFile::encodeName(target).toStdString()),
                               std::filesystem::copy_options::none, error);
    if (error) {
        why = error.message();
        QFile::remove(target);
        return false;
    }
    return true;
}

} // namespace

const char* const RawDatabaseArchive::archiveName = "exportdb.7z";
const char* const RawDatabaseArchive::stagingName = "export";

RawDatabaseArchive::Settings RawDatabaseArchive::Settings::forProgram(const QString& programDir,
                                                                      const QString& workingDir) {
    Settings settings;
    settings.archiver = HelperProcess::locate(QStringLiteral("7z"), programDir);
    settings.desktopDir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    settings.workingDir = workingDir;
    return settings;
}

RawDatabaseArchive::RawDatabaseArchive(Settings settings) : config(std::move(settings)) {}

std::vector<QString> RawDatabaseArchive::readableAccounts(const BackupFileSets& sets) {
    std::vector<QString> keys;
    for (const auto& entry : sets.wchatSettingArchives) {
        const QString path = StoredFile::locate(sets.backupDir, entry.second);
        if (!path.isEmpty() && isReadablePropertyList(path)) keys.push_back(entry.first);
    }
    return keys;
}

std::vector<RawDatabaseArchive::StagedFile> RawDatabaseArchive::plan(const BackupFileSets& sets,
                                                                     const std::vector<QString>& accountKeys) {
    std::vector<StagedFile> files;
    auto stage = [&files](const QString& source, const QString& name) {
        for (StagedFile& file : files) {
            if (file.name == name) {
                file.source = source;  // a later file of the same name replaces the earlier one
                return;
            }
        }
        files.push_back(StagedFile{source, name});
    };

    for (const auto& entry : sets.systemFiles) {
        const QString name = stagedSystemName(entry.first);
        const QString source = StoredFile::locate(sets.backupDir, entry.second);
        if (!name.isEmpty() && !source.isEmpty()) stage(source, name);
    }

    std::set<QString> accounts(accountKeys.begin(), accountKeys.end());
    for (const QString& key : accounts) {
        const QString prefix = key.left(accountPrefixLength);
        for (const auto& entry : sets.wchatMessageDbs) {
            if (entry.first.left(accountPrefixLength) != prefix) continue;
            if (!StoredFile::isStoredLocation(entry.second)) continue;
            const QString id = entry.second.right(40);
            const QString source = StoredFile::locate(sets.backupDir, id);
            if (!source.isEmpty()) stage(source, id);
        }
    }
    return files;
}

RawDatabaseArchive::Result RawDatabaseArchive::exportAllDbThread(const std::string& backupFolder,
                                                                 const std::atomic<bool>& stop) const {
    Result result;
    if (config.archiver.isEmpty()) {
        // Without the archiver nothing is staged and an earlier archive stays as it is.
        result.detail = "7z: helper not found";
        qDebug().noquote() << "exportAllDB:" << QString::fromStdString(result.detail);
        return result;
    }
    BackupSnapshot snapshot = BackupFileIndex::readBackup(backupFolder);
    if (!snapshot.manifestFound())
        qDebug().noquote() << "exportAllDB: no manifest in" << QString::fromStdString(backupFolder);
    const std::vector<StagedFile> files = plan(snapshot.sets, readableAccounts(snapshot.sets));

    // A fresh private folder for this run only, removed with everything in it at the end.
    if (config.workingDir.isEmpty() || !QDir(config.workingDir).exists()) {
        result.detail = "no working directory";
        return result;
    }
    QTemporaryDir staging(config.workingDir + QStringLiteral("/export-XXXXXX"));
    const QString exportDir = staging.path() + QLatin1Char('/') + QLatin1String(stagingName);
    if (!staging.isValid() || !QDir().mkdir(exportDir)) {
        result.detail = "cannot create the staging folder";
        return result;
    }

    for (const StagedFile& file : files) {
        if (stop.load()) {
            result.detail = "stopped";
            return result;
        }
        std::string why;
        if (copyReadOnly(file.source, exportDir + QLatin1Char('/') + file.name, why)) {
            result.staged << file.name;
        } else {
            qDebug().noquote() << "exportAllDB: cannot copy" << file.source << QString::fromStdString(why);
        }
    }

    if (config.desktopDir.isEmpty() || !QDir().mkpath(config.desktopDir)) {
        result.detail = "no desktop folder";
        return result;
    }
    result.archivePath = config.desktopDir + QLatin1Char('/') + QLatin1String(archiveName);
    QFile::remove(result.archivePath);

    HelperCall call;
    call.program = config.archiver;
    call.arguments = QStringList{QStringLiteral("a"), QStringLiteral("--"), result.archivePath, exportDir};
    call.timeoutMs = config.archiverTimeoutMs;
    call.outputs = QStringList{result.archivePath};
    call.stop = &stop;
    result.archiver = HelperProcess::run(call);
    result.succeeded = result.archiver.succeeded();
    if (!result.succeeded) {
        result.detail = "7z: " + result.archiver.describe();
        qDebug().noquote() << "exportAllDB:" << QString::fromStdString(result.detail);
    } else {
        qDebug().noquote() << "exportAllDB:" << result.staged.size() << "files archived into" << result.archivePath;
    }
    return result;
}
