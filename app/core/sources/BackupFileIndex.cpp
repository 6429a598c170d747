#include "sources/BackupFileIndex.h"

#include "sources/FileClassifier.h"
#include "sources/InfoPlistReader.h"
#include "sources/ManifestDbReader.h"
#include "sources/MbdbReader.h"
#include "sources/StoredFile.h"
#include "sources/StoredNamePlacement.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <set>

namespace {

const char* const APPDATA_VARIABLE = "AppData";

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Appends the entries whose folder `backups` does not hold yet, in any spelling.
std::size_t appendNew(std::vector<BackupInfo>& backups, const std::vector<BackupInfo>& found) {
    std::set<QString> present;
    for (const BackupInfo& info : backups) present.insert(BackupFileIndex::folderKey(fromUtf8(info.folder)));
    std::size_t added = 0;
    for (const BackupInfo& info : found) {
        if (!present.insert(BackupFileIndex::folderKey(fromUtf8(info.folder))).second) continue;
        backups.push_back(info);
        ++added;
    }
    return added;
}

} // namespace

BackupFileIndex::BackupFileIndex() = default;

QString BackupFileIndex::itunesBackupRoot() {
    const QString appData = qEnvironmentVariable(APPDATA_VARIABLE);
    if (appData.isEmpty()) return QString();
    return QDir::cleanPath(QDir(appData).absoluteFilePath(QStringLiteral("Apple Computer/MobileSync/Backup")));
}

std::vector<BackupInfo> BackupFileIndex::findBackups(const QString& dir) {
    std::vector<BackupInfo> found;
    if (dir.isEmpty()) return found;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        const QString plist = entry.filePath() + QStringLiteral("/Info.plist");
        if (!StoredFile::isRegularFile(plist)) continue;
        BackupInfo info;
        info.folder = entry.filePath().toStdString();
        QString why;
        if (!InfoPlistReader::read(plist, info, &why)) {
            qWarning().noquote() << "Backup not listed:" << entry.filePath() << "Info.plist" << why;
            continue;
        }
        found.push_back(std::move(info));
    }
    return found;
}

std::vector<BackupInfo> BackupFileIndex::findAllBackups() {
    std::vector<BackupInfo> found;
    const QString root = itunesBackupRoot();
    if (!root.isEmpty() && QFileInfo(root).isDir()) found = findBackups(root);
    const QDir current = QDir::current();
    if (current.exists()) {
        std::vector<BackupInfo> local = findBackups(current.absolutePath());
        found.insert(found.end(), local.begin(), local.end());
    }
    return found;
}

bool BackupFileIndex::listItunesBackups() {
    const QString root = itunesBackupRoot();
    if (root.isEmpty() || !QFileInfo(root).isDir()) return false;
    appendNew(backups, findBackups(root));
    return true;
}

bool BackupFileIndex::listLocalBackups() {
    const QDir current = QDir::current();
    if (!current.exists()) return false;
    appendNew(backups, findBackups(current.absolutePath()));
    return true;
}

bool BackupFileIndex::readBackupInfo(const QString& folder) {
    return addChosenFolder(folder) >= 0;
}

int BackupFileIndex::addChosenFolder(const QString& folder) {
    const int listed = rowOfFolder(folder);
    if (listed >= 0) return listed;
    const QString plist = folder + QStringLiteral("/Info.plist");
    if (!StoredFile::isRegularFile(plist)) return -1;
    BackupInfo info;
    info.folder = folder.toStdString();
    QString why;
    if (!InfoPlistReader::read(plist, info, &why)) {
        qWarning().noquote() << "Backup not listed:" << folder << "Info.plist" << why;
        return -1;
    }
    backups.push_back(std::move(info));
    return static_cast<int>(backups.size()) - 1;
}

int BackupFileIndex::rowOfFolder(const QString& folder) const {
    const QString key = folderKey(folder);
    if (key.isEmpty()) return -1;
    for (std::size_t row = 0; row < backups.size(); ++row)
        if (folderKey(fromUtf8(backups[row].folder)) == key) return static_cast<int>(row);
    return -1;
}

QString BackupFileIndex::folderKey(const QString& folder) {
    if (folder.isEmpty()) return QString();  // no folder, not the working directory
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

std::size_t BackupFileIndex::addListedBackups(const std::vector<BackupInfo>& found) {
    return appendNew(backups, found);
}

std::vector<ManifestRecord> BackupFileIndex::readManifest(const std::string& folder,
                                                          ManifestReadReport& report) {
    report = ManifestReadReport();
    qDebug().noquote() << "Loading manifest of" << fromUtf8(folder);
    if (folder.empty()) return {};
    std::vector<ManifestRecord> records;
    const std::string mbdb = folder + "/Manifest.mbdb";
    const std::string db = folder + "/Manifest.db";
    if (StoredFile::isRegularFile(fromUtf8(mbdb))) {
        records = MbdbReader::read(mbdb, &report);
    } else if (StoredFile::isRegularFile(fromUtf8(db))) {
        records = ManifestDbReader::read(db, &report);
    } else {
        // Without a manifest the stored names are the one witness left: the files the scan reads
        // at a known domain and path are still found by them.
        report.missing = true;
        report.error = "the backup folder holds neither Manifest.db nor Manifest.mbdb";
    }
    StoredNamePlacement::place(folder, records, report);
    if (report.renamed > 0)
        qDebug().noquote() << "Manifest records found under their recomputed stored name:" << report.renamed;
    if (report.unplaced > 0)
        qDebug().noquote() << "Manifest files missing from the backup folder:" << report.unplaced;
    if (report.foundByStoredName > 0)
        qDebug().noquote() << "Files the manifest does not name soundly, found by their stored name:"
                           << report.foundByStoredName;
    if (report.unlisted > 0)
        qDebug().noquote() << "Stored files of the backup folder that no manifest record names:" << report.unlisted;
    return records;
}

std::vector<ManifestRecord> BackupFileIndex::readManifestMbdb(const std::string& path) {
    return MbdbReader::read(path);
}

std::vector<ManifestRecord> BackupFileIndex::readManifestDb(const std::string& path) {
    return ManifestDbReader::read(path);
}

std::string BackupFileIndex::readMbdbString(std::istream& in) { return MbdbReader::readHexString(in); }

bool BackupFileIndex::loadManifest(const std::string& folder) {
    ManifestReadReport report;
    std::vector<ManifestRecord> records = readManifest(folder, report);
    if (report.kind == ManifestKind::None) return false;
    if (!report.error.empty()) qDebug().noquote() << "Manifest:" << fromUtf8(report.error);
    manifests[folder] = std::move(records);
    lastManifestReport = report;
    return true;
}

bool BackupFileIndex::classifyFiles(const std::string& folder) {
    if (folder.empty()) {
        adoptFileSets(BackupFileSets());
        return false;
    }
    static const std::vector<ManifestRecord> none;
    auto it = manifests.find(folder);
    adoptFileSets(FileClassifier::classify(fromUtf8(folder), it == manifests.end() ? none : it->second));
    return true;
}

BackupSnapshot BackupFileIndex::readBackup(const std::string& folder) {
    BackupSnapshot snapshot;
    snapshot.folder = folder;
    snapshot.records = readManifest(folder, snapshot.report);
    if (!snapshot.report.error.empty()) qDebug().noquote() << "Manifest:" << fromUtf8(snapshot.report.error);
    if (!folder.empty()) snapshot.sets = FileClassifier::classify(fromUtf8(folder), snapshot.records);
    return snapshot;
}

void BackupFileIndex::adopt(BackupSnapshot snapshot) {
    if (snapshot.manifestFound()) manifests[snapshot.folder] = std::move(snapshot.records);
    // Also without a manifest: no earlier backup's report stays behind.
    lastManifestReport = snapshot.report;
    adoptFileSets(std::move(snapshot.sets));
}

void BackupFileIndex::adoptFileSets(BackupFileSets sets) {
    currentBackupDir = std::move(sets.backupDir);
    mqqDatabases = std::move(sets.mqqDatabases);
    mqqPhotos = std::move(sets.mqqPhotos);
    wchatMessageDbs = std::move(sets.wchatMessageDbs);
    wchatSettingArchives = std::move(sets.wchatSettingArchives);
    wchatAudioFiles = std::move(sets.wchatAudioFiles);
    wchatPhotos = std::move(sets.wchatPhotos);
    wchatStoredNames = std::move(sets.wchatStoredNames);
    otherPhotos = std::move(sets.otherPhotos);
    systemFiles = std::move(sets.systemFiles);
    databaseLogs = std::move(sets.databaseLogs);
}

BackupFileSets BackupFileIndex::fileSets() const {
    BackupFileSets sets;
    sets.backupDir = currentBackupDir;
    sets.mqqDatabases = mqqDatabases;
    sets.mqqPhotos = mqqPhotos;
    sets.wchatMessageDbs = wchatMessageDbs;
    sets.wchatSettingArchives = wchatSettingArchives;
    sets.wchatAudioFiles = wchatAudioFiles;
    sets.wchatPhotos = wchatPhotos;
    sets.wchatStoredNames = wchatStoredNames;
    sets.otherPhotos = otherPhotos;
    sets.systemFiles = systemFiles;
    sets.databaseLogs = databaseLogs;
    return sets;
}

QString BackupFileIndex::storedFilePath(const QString& storedName) const {
    return StoredFile::locate(currentBackupDir, storedName);
}
