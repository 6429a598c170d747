#pragma once

#include <QString>

#include <map>
#include <utility>
#include <vector>

// The files of one backup that the scan can recover, sorted by feature. Each set maps a file's
// relative path to its stored name (wchatStoredNames: to the stored name with its location,
// either the bare name or its two-character folder, "/" and the name).
//
// A reading thread builds the whole value and hands it over; the index adopts it at once, so
// nobody ever sees a half-filled set.
using BackupFileSet = std::map<QString, QString>;

struct BackupFileSets {
    QString backupDir;                   // the folder these sets describe
    BackupFileSet mqqDatabases;          // QQ account databases (QQ.db)
    BackupFileSet mqqPhotos;             // QQ pictures
    BackupFileSet wchatMessageDbs;       // WeChat account message databases (MM.sqlite)
    BackupFileSet wchatSettingArchives;  // WeChat account archives (mmsetting.archive)
    BackupFileSet wchatAudioFiles;       // WeChat voice files (and anything under "Audio")
    BackupFileSet wchatPhotos;           // WeChat pictures (.pic, .pic_hd, .pic_thum)
    BackupFileSet wchatStoredNames;      // every WeChat file, by its stored location
    BackupFileSet otherPhotos;           // pictures of every other domain
    BackupFileSet systemFiles;           // address book, sms.db, thumbnail caches
    // The write-ahead logs of the databases in the sets above: "<database path>-wal" to the
    // log's stored name, from the database's own domain. A backup stores a log under a name
    // of its own, never beside its database, and the rows it holds are not yet in the database
    // file (see StoredDatabase). Not one of the nine sets the index sorts files into.
    BackupFileSet databaseLogs;

    // The nine sets with their names.
    std::vector<std::pair<const char*, const BackupFileSet*>> named() const {
        return {{"mqqDatabases", &mqqDatabases},
                {"mqqPhotos", &mqqPhotos},
                {"wchatMessageDbs", &wchatMessageDbs},
                {"wchatSettingArchives", &wchatSettingArchives},
                {"wchatAudioFiles", &wchatAudioFiles},
                {"wchatPhotos", &wchatPhotos},
                {"wchatStoredNames", &wchatStoredNames},
                {"otherPhotos", &otherPhotos},
                {"systemFiles", &systemFiles}};
    }

    bool operator==(const BackupFileSets& other) const {
        return backupDir == other.backupDir && mqqDatabases == other.mqqDatabases &&
               mqqPhotos == other.mqqPhotos && wchatMessageDbs == other.wchatMessageDbs &&
               wchatSettingArchives == other.wchatSettingArchives &&
               wchatAudioFiles == other.wchatAudioFiles && wchatPhotos == other.wchatPhotos &&
               wchatStoredNames == other.wchatStoredNames && otherPhotos == other.otherPhotos &&
               systemFiles == other.systemFiles && databaseLogs == other.databaseLogs;
    }
    bool operator!=(const BackupFileSets& other) const { return !(*this == other); }
};
