#pragma once

#include "sources/BackupFileSets.h"
#include "sources/BackupInfo.h"
#include "sources/BackupSnapshot.h"
#include "sources/ManifestRecord.h"
#include "scan/ScanRecords.h"

#include <QString>

#include <istream>
#include <map>
#include <string>
#include <vector>

// The program's index of iTunes backups: the backup folders found (each with the three values
// of its Info.plist), the manifest records of every folder whose manifest was loaded, and, for
// the folder being scanned, its files sorted into the sets the scan stages read.
//
// Backups are found in "$AppData/Apple Computer/MobileSync/Backup" (AppData names the folder
// that holds "Apple Computer"; when it is unset only the other places count), directly in the
// working directory (where the program's own device backups lie), and in folders the user picks.
// Each folder is listed once, however its path is spelt (a link, "." or ".." in it, a trailing
// "/"): the first spelling found stays.
//
// The index has no lock: one thread owns it (the GUI thread). Work that takes time runs on a
// worker through the static halves, which touch no index, and the owner adopts the result whole:
//
//     // worker thread                                   // owner, after a queued signal
//     BackupSnapshot s = BackupFileIndex::readBackup(f);    index.adopt(std::move(s));
//     auto found = BackupFileIndex::findAllBackups();       index.addListedBackups(found);
//
// The backup is evidence: nothing here creates, changes or deletes a file in it. Stored names
// from a manifest name a path only when they are 40 hex digits (see StoredFile).
class BackupFileIndex {
public:
    BackupFileIndex();
    BackupFileIndex(const BackupFileIndex&) = delete;
    BackupFileIndex& operator=(const BackupFileIndex&) = delete;

    // Appends the backups of the iTunes backup folder not yet listed; false when AppData is
    // unset or the folder does not exist.
    bool listItunesBackups();
    // Appends the backups lying directly in the working directory not yet listed; returns
    // whether the working directory exists.
    bool listLocalBackups();
    // Lists the backup in `folder` unless it is listed already; true when the folder's backup is
    // listed after the call (appended now, or there before).
    bool readBackupInfo(const QString& folder);
    // The row of the backup in a folder the user chose: the row listing it already (in whatever
    // spelling, see folderKey), else a new row read from its Info.plist; -1 when the folder is
    // not listed and holds no readable Info.plist. A listed folder is not read again.
    int addChosenFolder(const QString& folder);
    // The row whose folder is `folder` (see folderKey); -1 when none (always for an empty path).
    int rowOfFolder(const QString& folder) const;
    // One key for every spelling of a folder: its canonical path (links, ".", ".." and a
    // trailing "/" resolved); a path that names nothing (any more) gives its cleaned absolute
    // path; an empty path gives an empty key. Two backups are the same when their keys are equal.
    static QString folderKey(const QString& folder);

    // Reads the folder's Manifest.mbdb, or else its Manifest.db, into manifests[folder]
    // (replacing an earlier list); false, with manifests untouched, when it holds neither.
    bool loadManifest(const std::string& folder);
    // Sorts manifests[folder] (none: no records) into the nine sets and makes the folder the
    // current one; false for an empty folder string (the sets are then empty).
    bool classifyFiles(const std::string& folder);

    static std::vector<ManifestRecord> readManifestMbdb(const std::string& path);
    static std::vector<ManifestRecord> readManifestDb(const std::string& path);
    // One Manifest.mbdb string field read by the hex rule.
    static std::string readMbdbString(std::istream& in);

    // ---- halves for worker threads (they touch no index) ----

    // "$AppData/Apple Computer/MobileSync/Backup" as an absolute path; empty when AppData is unset.
    static QString itunesBackupRoot();
    // The backups directly in `dir`: its sub-folders holding a readable Info.plist, in
    // case-sensitive name order.
    static std::vector<BackupInfo> findBackups(const QString& dir);
    // The iTunes folder's backups, then the working directory's.
    static std::vector<BackupInfo> findAllBackups();
    // The folder's manifest (Manifest.mbdb first), its records and its file sets.
    static BackupSnapshot readBackup(const std::string& folder);
    // Reads whichever manifest the folder holds; report.kind None when it holds neither.
    static std::vector<ManifestRecord> readManifest(const std::string& folder, ManifestReadReport& report);

    // ---- adopting results on the owner's thread ----

    // Appends the entries whose folder is not listed yet (compared by folderKey, so each folder
    // is listed once); returns how many were appended.
    std::size_t addListedBackups(const std::vector<BackupInfo>& found);
    // Keeps the snapshot's records under its folder (when it had a manifest) and its sets.
    void adopt(BackupSnapshot snapshot);
    // Replaces the nine sets and the current folder at once.
    void adoptFileSets(BackupFileSets sets);
    // A copy of the nine sets and the current folder.
    BackupFileSets fileSets() const;
    // The path of a stored file of the current backup (see StoredFile::locate); empty when
    // there is none.
    QString storedFilePath(const QString& storedName) const;

    // Every backup folder found, in the order found; a row of the backup list is an index here.
    std::vector<BackupInfo> backups;
    // The records of each loaded folder, by the folder string exactly as given to loadManifest.
    std::map<std::string, std::vector<ManifestRecord>> manifests;
    BackupFileSet wchatStoredNames;
    BackupFileSet wchatAudioFiles;
    // The folder classified last; every reader of the sets finds stored files under it.
    QString currentBackupDir;
    BackupFileSet wchatMessageDbs;
    BackupFileSet wchatSettingArchives;
    // The WeChat accounts of the scanned backup, by the relative path of their settings archive;
    // filled by the scan, never by the index.
    std::map<QString, WchatAccountInfo> wchatAccounts;
    BackupFileSet mqqDatabases;
    BackupFileSet systemFiles;
    BackupFileSet mqqPhotos;
    BackupFileSet wchatPhotos;
    BackupFileSet otherPhotos;
    // The write-ahead logs of the databases of the sets (see BackupFileSets::databaseLogs).
    BackupFileSet databaseLogs;

    // What the last loadManifest (or adopted snapshot) found besides its records.
    ManifestReadReport lastManifestReport;
};
