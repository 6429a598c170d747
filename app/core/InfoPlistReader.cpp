#include "InfoPlistReader.h"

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

} // namespace

QByteArray InfoPlistReader::binaryToXml(const QByteArray& content) {
    if (!content.startsWith(BINARY_MAGIC) || content.size() > 0x7FFFFFFF) return QByteArray();
    plist_t parsed = nullptr;
    plist_from_bin(content.constData(), static_cast<uint32_t>(content.size()), &parsed);
    std::unique_ptr<void, PlistFree> root(parsed);
    if (!root) return QByteArray();
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::unique_ptr<char, XmlFree> text(xml);
    if (!text) return QByteArray();
    return QByteArray(text.get(), static_cast<int>(length));
}

bool InfoPlistReader::parse(const QByteArray& content, BackupInfo& info) {
    QByteArray xml = content;
    if (content.startsWith(BINARY_MAGIC)) {
        xml = binaryToXml(content);
        if (xml.isEmpty()) return false;
    }
    QDomDocument document;
    if (!document.setContent(xml, false)) return false;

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

bool InfoPlistReader::read(const QString& path, BackupInfo& info) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    return parse(content, info);
}
