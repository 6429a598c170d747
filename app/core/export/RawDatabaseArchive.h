#pragma once

#include "sources/BackupFileSets.h"
#include "services/HelperProcess.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <string>
#include <vector>

// The raw source databases of one backup packed into "exportdb.7z" on the desktop: the address
// book, the SMS database, a thumbnail cache and the message database of every WeChat account
// whose settings archive can be read.
//
// The copies are staged in a fresh private folder made for the run under the working directory
// (its "export" sub-folder is what the archive holds, so the archive lists "export/sms.db" and
// the like) and removed afterwards, so nothing of an earlier run or another backup is archived
// again. WeChat databases are staged under their flat file id. The backup is read through its
// own manifest, off any shared index, and its files are only read. The desktop folder is created
// when missing; an earlier "exportdb.7z" there is replaced; a failed archiver leaves none.
//
//     RawDatabaseArchive archive(RawDatabaseArchive::Settings::forProgram(programDir, workingDir));
//     RawDatabaseArchive::Result r = archive.exportAllDbThread(backupFolder, stopFlag);
class RawDatabaseArchive {
public:
    struct Settings {
        QString archiver;                         // absolute path of "7z"; empty when not found
        QString desktopDir;                       // the folder that receives the archive
        QString workingDir;                       // the folder that holds the run's staging folder
        int archiverTimeoutMs = 30 * 60 * 1000;   // the archiver's whole run

        // "7z" beside the program first, then on PATH; the user's desktop folder.
        static Settings forProgram(const QString& programDir, const QString& workingDir);
    };

    // One file to stage: its source in the backup and its name in the staging folder.
    struct StagedFile {
        QString source;
        QString name;
        bool operator==(const StagedFile& other) const { return source == other.source && name == other.name; }
    };

    struct Result {
        bool succeeded = false;
        std::string detail;          // why not, for the debug log
        QString archivePath;         // the archive's path (written only when succeeded)
        QStringList staged;          // the names staged and archived, in staging order
        HelperResult archiver;       // the archiver's run (NotFound when it did not run)
    };

    static const char* const archiveName;   // "exportdb.7z"
    static const char* const stagingName;   // "export"

    explicit RawDatabaseArchive(Settings settings);

    // The relative paths of the WeChat settings archives of `sets` that are readable property
    // lists, in key order: the accounts whose databases are archived.
    static std::vector<QString> readableAccounts(const BackupFileSets& sets);

    // What a run stages, in order: "AddressBook.sqlitedb", "photo.ithmb" (the thumbnail cache
    // whose relative path sorts last among those present) and "sms.db" from the system files, then
    // the MM.sqlite of each account (matched on the first 42 characters of the relative path,
    // "Documents/" and the account folder) under its file id. Files missing from the backup
    // are left out.
    static std::vector<StagedFile> plan(const BackupFileSets& sets, const std::vector<QString>& accountKeys);

    // Reads the backup's manifest, stages its databases and runs the archiver (see above).
    Result exportAllDbThread(const std::string& backupFolder, const std::atomic<bool>& stop) const;

    const Settings& settings() const { return config; }

private:
    Settings config;
};
