// Prints what the program's backup index makes of a backup folder, as JSON: the backup's
// Info.plist values, the manifest that was read (and what it skipped), its records and the nine
// file sets. Reads only; the folder is never changed.
//
//   backup_index_dump [--no-records] BACKUP_DIR

#include "sources/BackupFileIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: backup_index_dump [--no-records] BACKUP_DIR\n";
    return 2;
}

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

QJsonObject setObject(const BackupFileSet& set) {
    QJsonObject object;
    for (const auto& entry : set) object.insert(entry.first, entry.second);
    return object;
}

} // namespace

int main(int argc, char** argv) {
    bool records = true;
    QString folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-records") {
            records = false;
        } else if (!arg.empty() && arg[0] != '-' && folder.isEmpty()) {
            folder = QString::fromLocal8Bit(argv[i]);
        } else {
            return usage();
        }
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return usage();
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());

    BackupFileIndex index;
    QJsonObject out;
    if (index.readBackupInfo(folder)) {
        const BackupInfo& info = index.backups.front();
        out.insert("backup", QJsonObject{{"folder", text(info.folder)},
                                         {"deviceName", text(info.deviceName)},
                                         {"lastBackupDate", text(info.lastBackupDate)},
                                         {"serialNumber", text(info.serialNumber)}});
    } else {
        out.insert("backup", QJsonValue::Null);
    }

    const std::string key = folder.toStdString();
    index.adopt(BackupFileIndex::readBackup(key));
    const ManifestReadReport& report = index.lastManifestReport;
    out.insert("manifest", QJsonObject{{"kind", manifestKindName(report.kind)},
                                       {"records", static_cast<qint64>(report.records)},
                                       {"skippedRows", static_cast<qint64>(report.skippedRows)},
                                       {"truncated", report.truncated},
                                       {"damaged", report.damaged},
                                       {"damagedRows", static_cast<qint64>(report.damagedRows)},
                                       {"indexRows", static_cast<qint64>(report.indexRows)},
                                       {"repairedRows", static_cast<qint64>(report.repairedRows)},
                                       {"carved", static_cast<qint64>(report.carved)},
                                       {"renamed", static_cast<qint64>(report.renamed)},
                                       {"unplaced", static_cast<qint64>(report.unplaced)},
                                       {"foundByStoredName", static_cast<qint64>(report.foundByStoredName)},
                                       {"unlisted", static_cast<qint64>(report.unlisted)},
                                       {"error", text(report.error)}});
    if (records) {
        QJsonArray list;
        auto found = index.manifests.find(key);
        if (found != index.manifests.end()) {
            for (const ManifestRecord& r : found->second) {
                QJsonObject record{{"fileID", text(r.fileID)}, {"domain", text(r.domain)},
                                   {"relativePath", text(r.relativePath)}};
                if (report.kind == ManifestKind::Mbdb) {
                    record.insert("linkTarget", text(r.linkTarget));
                    record.insert("dataHash", text(r.dataHash));
                    record.insert("fixedFields", text(r.fixedFields));
                    record.insert("flag", r.flag);
                    record.insert("propertyCount", r.propertyCount);
                }
                list.append(record);
            }
        }
        out.insert("records", list);
    }
    out.insert("currentBackupDir", index.currentBackupDir);
    QJsonObject sets;
    const BackupFileSets current = index.fileSets();
    for (const auto& set : current.named()) sets.insert(QString::fromLatin1(set.first), setObject(*set.second));
    out.insert("sets", sets);
    const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    return 0;
}
