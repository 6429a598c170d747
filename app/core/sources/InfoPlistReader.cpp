#include "sources/InfoPlistReader.h"

#include "sources/PlistGuard.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>

#include <plist/plist.h>

#include <memory>

namespace {

const char BINARY_MAGIC[] = "bplist00";

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
struct XmlFree {
    void operator()(char* xml) const { plist_to_xml_free(xml); }
};

void fail(QString* why, const QString& reason) {
    if (why) *why = reason;
}

} // namespace

QByteArray InfoPlistReader::binaryToXml(const QByteArray& content, QString* why) {
    if (!content.startsWith(BINARY_MAGIC)) {
        fail(why, QStringLiteral("not a binary property list"));
        return QByteArray();
    }
    if (!PlistGuard::checkBinary(content, why)) return QByteArray();
    plist_t parsed = nullptr;
    plist_from_bin(content.constData(), static_cast<uint32_t>(content.size()), &parsed);
    std::unique_ptr<void, PlistFree> root(parsed);
    if (!root) {
        fail(why, QStringLiteral("damaged binary property list"));
        return QByteArray();
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::unique_ptr<char, XmlFree> text(xml);
    if (!text) {
        fail(why, QStringLiteral("binary property list does not convert"));
        return QByteArray();
    }
    return QByteArray(text.get(), static_cast<int>(length));
}

bool InfoPlistReader::parse(const QByteArray& content, BackupInfo& info, QString* why) {
    if (content.size() > MAX_BYTES) {
        fail(why, QStringLiteral("property list larger than %1 bytes").arg(MAX_BYTES));
        return false;
    }
    QByteArray xml = content;
    if (content.startsWith(BINARY_MAGIC)) {
        xml = binaryToXml(content, why);
        if (xml.isEmpty()) return false;
    }
    if (!PlistGuard::checkXml(xml, why)) return false;
    QDomDocument document;
    QString error;
    if (!document.setContent(xml, false, &error)) {
        fail(why, QStringLiteral("not a well-formed property list: ") + error);
        return false;
    }

    BackupInfo found = info;
    for (QDomNode top = document.documentElement().firstChild(); !top.isNull();
         top = top.nextSibling()) {
        if (!top.isElement()) continue;
        const QDomNodeList nodes = top.childNodes();
        for (int i = 0; i < nodes.count(); ++i) {
            const QDomNode node = nodes.at(i);
            if (!node.isElement()) continue;
            const QString key = node.toElement().text();
            std::string* field = nullptr;
            if (key == QLatin1String("Device Name")) {
                field = &found.deviceName;
            } else if (key == QLatin1String("Last Backup Date")) {
                field = &found.lastBackupDate;
            } else if (key == QLatin1String("Serial Number")) {
                field = &found.serialNumber;
            } else {
                continue;
            }
            // The value: the next node taken as an element (a comment or text gives "").
            const QDomElement value = nodes.at(i + 1).toElement();
            *field = value.isNull() ? std::string() : value.text().toStdString();
            ++i;
        }
    }
    info = found;
    return true;
}

bool InfoPlistReader::read(const QString& path, BackupInfo& info, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(why, QStringLiteral("cannot be opened: ") + file.errorString());
        return false;
    }
    if (file.size() > MAX_BYTES) {
        fail(why, QStringLiteral("property list larger than %1 bytes").arg(MAX_BYTES));
        return false;
    }
    // One byte past the bound: a file that grew meanwhile is refused by parse().
    const QByteArray content = file.read(MAX_BYTES + 1);
    if (file.error() != QFileDevice::NoError) {
        fail(why, QStringLiteral("cannot be read: ") + file.errorString());
        return false;
    }
    return parse(content, info, why);
}
