#include "FileClassifier.h"

#include "StoredFile.h"

#include <QDebug>

const char* const FileClassifier::QQ_DOMAIN = "AppDomain-com.tencent.mqq";
const char* const FileClassifier::WECHAT_DOMAIN = "AppDomain-com.tencent.xin";

namespace {

bool endsWithAny(const QString& path, std::initializer_list<const char*> suffixes) {
    for (const char* suffix : suffixes) {
        if (path.endsWith(QLatin1String(suffix))) return true;
    }
    return false;
}

void add(BackupFileSet& set, const QString& path, const QString& value) { set.emplace(path, value); }

void classifyQq(BackupFileSets& sets, const QString& path, const QString& id) {
    if (path.contains(QLatin1String("QQ.db"))) {
        if (path.endsWith(QLatin1String("QQ.db"))) {
            add(sets.mqqDatabases, path, id);
            qDebug().noquote() << "QQ database" << path << id;
        }
        return;
    }
    if (endsWithAny(path, {".jpg", ".png", ".gif"})) add(sets.mqqPhotos, path, id);
}

void classifyWechat(BackupFileSets& sets, const QString& path, const QString& id) {
    if (path.contains(QLatin1String("MM.sqlite"))) {
        qDebug().noquote() << "WeChat database" << path << id;
        if (path.endsWith(QLatin1String("MM.sqlite"))) add(sets.wchatMessageDbs, path, id);
    }
    if (path.contains(QLatin1String("mmsetting.archive"))) add(sets.wchatSettingArchives, path, id);
    if (path.contains(QLatin1String("Audio"))) {
        add(sets.wchatAudioFiles, path, id);
    } else if (endsWithAny(path, {".pic", ".pic_hd", ".pic_thum"})) {
        add(sets.wchatPhotos, path, id);
    }
    if (sets.wchatStoredNames.count(path) == 0) {
        sets.wchatStoredNames.emplace(path, StoredFile::location(sets.backupDir, id));
    }
}

void classifyOther(BackupFileSets& sets, const QString& path, const QString& id) {
    if (endsWithAny(path, {".jpg", ".png", ".gif", ".jpeg", ".JPG", ".JPEG"})) {
        add(sets.otherPhotos, path, id);
    } else if (endsWithAny(path, {"ithmb", "AddressBook.sqlitedb", "sms.db"})) {
        add(sets.systemFiles, path, id);
    }
}

} // namespace

BackupFileSets FileClassifier::classify(const QString& backupDir,
                                        const std::vector<ManifestRecord>& records) {
    BackupFileSets sets;
    sets.backupDir = backupDir;
    for (const ManifestRecord& record : records) {
        if (!StoredFile::isStoredName(record.fileID)) continue;
        const QString path = QString::fromStdString(record.relativePath);
        const QString id = QString::fromStdString(record.fileID);
        if (record.domain == QQ_DOMAIN) {
            classifyQq(sets, path, id);
        } else if (record.domain == WECHAT_DOMAIN) {
            classifyWechat(sets, path, id);
        } else {
            classifyOther(sets, path, id);
        }
    }
    return sets;
}
