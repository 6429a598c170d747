#include "sources/WchatAccountArchive.h"

#include "sources/InfoPlistReader.h"
#include "sources/StoredFile.h"
#include "scan/WchatStage.h"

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

const int ACCOUNT_PREFIX = 42;  // "Documents/" and the 32 hex digits of an account folder

bool hexDigits(const QString& text) {
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return false;
    }
    return true;
}

// The accounts of message databases that no archive gave: named by their folder.
void addAccountsWithoutArchive(const BackupFileSets& files, std::map<QString, WchatAccountInfo>& accounts) {
    for (const auto& database : files.wchatMessageDbs) {
        const QString& path = database.first;
        if (path.size() <= ACCOUNT_PREFIX || !path.startsWith(QLatin1String("Documents/")) ||
            path.at(ACCOUNT_PREFIX) != QLatin1Char('/'))
            continue;
        const QString folder = path.mid(10, 32);
        if (!hexDigits(folder)) continue;
        bool named = false;
        for (const auto& account : accounts) named = named || WchatStage::belongsTo(account.first, path);
        if (named) continue;
        WchatAccountInfo account;
        account.nickName = folder;
        qDebug().noquote() << "WeChat account without a readable archive, named by its folder:" << folder;
        accounts.emplace(path.left(ACCOUNT_PREFIX) + QLatin1Char('/') + WchatAccountArchive::ARCHIVE_NAME, account);
    }
}

} // namespace

const QString WchatAccountArchive::ARCHIVE_NAME = QStringLiteral("mmsetting.archive");

bool WchatAccountArchive::parse(const QByteArray& bytes, WchatAccountInfo& account, QString* why) {
    if (!bytes.startsWith(BINARY_MAGIC)) {
        fail(why, QStringLiteral("not a binary property list"));
        return false;
    }
    QString refused;
    const QByteArray xml = InfoPlistReader::binaryToXml(bytes, &refused);
    if (xml.isEmpty()) {
        fail(why, refused);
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
    addAccountsWithoutArchive(files, accounts);
    return accounts;
}
