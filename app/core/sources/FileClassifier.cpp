#include "sources/FileClassifier.h"

#include "sources/StoredFile.h"

#include <QDebug>

#include <string>
#include <unordered_map>
#include <vector>

const char* const FileClassifier::QQ_DOMAIN = "AppDomain-com.tencent.mqq";
const char* const FileClassifier::WECHAT_DOMAIN = "AppDomain-com.tencent.xin";

namespace {

bool endsWithAny(const QString& path, std::initializer_list<const char*> suffixes) {
    for (const char* suffix : suffixes) {
        if (path.endsWith(QLatin1String(suffix))) return true;
    }
    return false;
}

// A file name's extension in any letter case ("IMG_0001.PNG" is a picture like "IMG_0001.png").
bool hasExtension(const QString& path, std::initializer_list<const char*> extensions) {
    for (const char* extension : extensions) {
        if (path.endsWith(QLatin1String(extension), Qt::CaseInsensitive)) return true;
    }
    return false;
}

const char* const LOG_SUFFIX = "-wal";

// The records of the databases entered into a set: their logs are looked up afterwards.
using Databases = std::vector<const ManifestRecord*>;

void add(BackupFileSet& set, const QString& path, const QString& value) { set.emplace(path, value); }

void addDatabase(BackupFileSet& set, const ManifestRecord& record, const QString& path, const QString& value,
                 Databases& databases) {
    if (set.emplace(path, value).second) databases.push_back(&record);
}

std::string recordKey(const std::string& domain, const std::string& relativePath) {
    std::string key = domain;
    key += '\n';
    key += relativePath;
    return key;
}

void classifyQq(BackupFileSets& sets, const ManifestRecord& record, const QString& path, const QString& id,
                Databases& databases) {
    if (path.contains(QLatin1String("QQ.db"))) {
        if (path.endsWith(QLatin1String("QQ.db"))) {
            addDatabase(sets.mqqDatabases, record, path, id, databases);
            qDebug().noquote() << "QQ database" << path << id;
        }
        return;
    }
    if (hasExtension(path, {".jpg", ".png", ".gif"})) add(sets.mqqPhotos, path, id);
}

void classifyWechat(BackupFileSets& sets, const ManifestRecord& record, const QString& path, const QString& id,
                    Databases& databases) {
    if (path.contains(QLatin1String("MM.sqlite"))) {
        qDebug().noquote() << "WeChat database" << path << id;
        if (path.endsWith(QLatin1String("MM.sqlite")))
            addDatabase(sets.wchatMessageDbs, record, path, id, databases);
    }
    if (path.contains(QLatin1String("mmsetting.archive"))) add(sets.wchatSettingArchives, path, id);
    if (path.contains(QLatin1String("Audio"))) {
        add(sets.wchatAudioFiles, path, id);
    } else if (hasExtension(path, {".pic", ".pic_hd", ".pic_thum"})) {
        add(sets.wchatPhotos, path, id);
    }
    if (sets.wchatStoredNames.count(path) == 0) {
        sets.wchatStoredNames.emplace(path, StoredFile::location(sets.backupDir, id));
    }
}

void classifyOther(BackupFileSets& sets, const ManifestRecord& record, const QString& path, const QString& id,
                   Databases& databases) {
    if (hasExtension(path, {".jpg", ".png", ".gif", ".jpeg"})) {
        add(sets.otherPhotos, path, id);
    } else if (endsWithAny(path, {"AddressBook.sqlitedb", "sms.db"})) {
        addDatabase(sets.systemFiles, record, path, id, databases);
    } else if (hasExtension(path, {"ithmb"})) {
        add(sets.systemFiles, path, id);
    }
}

} // namespace

BackupFileSets FileClassifier::classify(const QString& backupDir,
                                        const std::vector<ManifestRecord>& records) {
    BackupFileSets sets;
    sets.backupDir = backupDir;
    Databases databases;
    std::unordered_map<std::string, const ManifestRecord*> logs;  // by domain and relative path
    for (const ManifestRecord& record : records) {
        if (!StoredFile::isStoredName(record.fileID)) continue;
        const QString path = QString::fromStdString(record.relativePath);
        const QString id = QString::fromStdString(record.fileID);
        if (record.domain == QQ_DOMAIN) {
            classifyQq(sets, record, path, id, databases);
        } else if (record.domain == WECHAT_DOMAIN) {
            classifyWechat(sets, record, path, id, databases);
        } else {
            classifyOther(sets, record, path, id, databases);
        }
        const std::string& relative = record.relativePath;
        if (relative.size() > 4 && relative.compare(relative.size() - 4, 4, LOG_SUFFIX) == 0)
            logs.emplace(recordKey(record.domain, relative), &record);
    }
    // Each database's log, from the database's own domain.
    for (const ManifestRecord* database : databases) {
        const std::string logPath = database->relativePath + LOG_SUFFIX;
        auto log = logs.find(recordKey(database->domain, logPath));
        if (log == logs.end()) continue;
        sets.databaseLogs.emplace(QString::fromStdString(logPath), QString::fromStdString(log->second->fileID));
    }
    return sets;
}
