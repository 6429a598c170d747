#include "WchatAccountArchive.h"

#include "InfoPlistReader.h"
#include "StoredFile.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>

namespace {

const char BINARY_MAGIC[] = "bplist00";

void fail(QString* why, const QString& reason) {
    if (why) *why = reason;
}

// One "array" element: its "string" children counted from 0 into the fields.
void readArray(const QDomElement& array, WchatAccountInfo& account) {
    int count = 0;
    for (QDomElement element = array.firstChildElement(); !element.isNull(); element = element.nextSiblingElement()) {
        if (element.tagName() != QLatin1String("string")) continue;
        const QString text = element.text();
        switch (count) {
        case 1: account.userName = text; break;
        case 2: account.nickName = text; break;
        case 4: account.mobilePhone = text; break;
        case 11: account.signature = text; break;
        default: break;
        }
        ++count;
        if (text.startsWith(QLatin1String("http")) && text.endsWith(QLatin1String("132"))) {
            account.headImageUrl = text;
            return;
        }
    }
}

} // namespace

bool WchatAccountArchive::parse(const QByteArray& bytes, WchatAccountInfo& account, QString* why) {
    if (!bytes.startsWith(BINARY_MAGIC)) {
        fail(why, QStringLiteral("not a binary property list"));
        return false;
    }
    const QByteArray xml = InfoPlistReader::binaryToXml(bytes);
    if (xml.isEmpty()) {
        fail(why, QStringLiteral("damaged binary property list"));
        return false;
    }
    QDomDocument document;
    QString error;
    if (!document.setContent(xml, false, &error)) {
        fail(why, QStringLiteral("property list does not parse: ") + error);
        return false;
    }
    WchatAccountInfo found;
    for (QDomElement top = document.documentElement().firstChildElement(); !top.isNull();
         top = top.nextSiblingElement()) {
        for (QDomElement child = top.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() == QLatin1String("array")) readArray(child, found);
        }
    }
    account = found;
    return true;
}

std::map<QString, WchatAccountInfo> WchatAccountArchive::loadAccounts(const BackupFileSets& files,
                                                                      std::vector<QString>* skipped) {
    std::map<QString, WchatAccountInfo> accounts;
    const auto skip = [skipped](const QString& key, const QString& why) {
        qDebug().noquote() << "WeChat archive skipped:" << key << why;
        if (skipped) skipped->push_back(key + QStringLiteral(": ") + why);
    };
    for (const auto& entry : files.wchatSettingArchives) {
        const QString path = StoredFile::locate(files.backupDir, entry.second);
        qDebug().noquote() << "WeChat archive" << path;
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            skip(entry.first, QStringLiteral("cannot be opened"));
            continue;
        }
        if (file.size() > MAX_ARCHIVE_BYTES) {
            skip(entry.first, QStringLiteral("too large"));
            continue;
        }
        const QByteArray bytes = file.read(MAX_ARCHIVE_BYTES + 1);
        WchatAccountInfo account;
        QString why;
        if (bytes.size() > MAX_ARCHIVE_BYTES || !parse(bytes, account, &why)) {
            skip(entry.first, why.isEmpty() ? QStringLiteral("too large") : why);
            continue;
        }
        accounts.emplace(entry.first, account);
    }
    return accounts;
}
