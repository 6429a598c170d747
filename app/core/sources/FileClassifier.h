#pragma once

#include "sources/BackupFileSets.h"
#include "sources/ManifestRecord.h"

#include <QString>

#include <vector>

// Sorts a backup's manifest records into the file sets the scan reads. Every test on a path
// looks at the relative path only (the domain picks the table); file extensions (.jpg ...
// .pic_thum, ithmb) compare in any letter case, names ("QQ.db", "sms.db" ...) exactly:
//
//   AppDomain-com.tencent.mqq   contains "QQ.db": ends in "QQ.db" -> mqqDatabases, else nothing
//                               (the database's side files); otherwise ends in .jpg .png .gif
//                               -> mqqPhotos
//   AppDomain-com.tencent.xin   ends in "MM.sqlite" -> wchatMessageDbs; contains
//                               "mmsetting.archive" -> wchatSettingArchives; contains "Audio"
//                               -> wchatAudioFiles, else ends in .pic .pic_hd .pic_thum
//                               -> wchatPhotos; every file -> wchatStoredNames (by location)
//   any other domain            ends in .jpg .png .gif .jpeg -> otherPhotos, else
//                               ends in "ithmb", "AddressBook.sqlitedb" or "sms.db" -> systemFiles
//
// The write-ahead log of each database entered into a set (QQ.db, MM.sqlite, the address book,
// sms.db) -- the record "<database path>-wal" of the database's own domain -- goes to
// databaseLogs.
//
// A set keeps the first record of a relative path. Directory rows are classified like files;
// readers find no stored file for them. A record whose fileID is not a stored name (40 lowercase
// hex digits) enters no set. Only the WeChat location looks at the disk.
class FileClassifier {
public:
    static const char* const QQ_DOMAIN;
    static const char* const WECHAT_DOMAIN;

    static BackupFileSets classify(const QString& backupDir, const std::vector<ManifestRecord>& records);

    FileClassifier() = delete;
};
