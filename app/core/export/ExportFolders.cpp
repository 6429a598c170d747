#include "export/ExportFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString ExportFolders::contacts = QStringLiteral("/联系人恢复");
const QString ExportFolders::sms = QStringLiteral("/短信恢复");
const QString ExportFolders::wchat = QStringLiteral("/微信聊天记录恢复");
const QString ExportFolders::thumbnails = QStringLiteral("/图片恢复");
const QString ExportFolders::mqqPhotos = QStringLiteral("/QQ图片");
const QString ExportFolders::wchatPhotos = QStringLiteral("/微信图片");
const QString ExportFolders::otherPhotos = QStringLiteral("/其他图片");

ExportFolders::Prepared ExportFolders::prepare(const QString& chosen, const QString& category, const QString& tempDir) {
    Prepared result;
    result.path = chosen + category;
    QDir dir;
    if (!QFileInfo(chosen).isDir()) dir.mkdir(chosen);
    // Each level of the category folder ("/微信聊天记录恢复/<account>").
    QString level = chosen;
    for (const QString& part : category.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        level += QLatin1Char('/') + part;
        if (!QFileInfo(level).isDir()) dir.mkdir(level);
    }
    result.folderMade = QFileInfo(result.path).isDir();
    if (!result.folderMade) return result;
    if (tempDir.isEmpty()) {
        result.resourcesCopied = true;
        return result;
    }
    bool copied = true;
    for (const char* folder : {"css", "images", "js"}) {
        const QString name = QLatin1String(folder);
        const QString target = result.path + QLatin1Char('/') + name;
        if (!QFileInfo(target).isDir()) dir.mkdir(target);
        const QDir source(tempDir + QLatin1Char('/') + name);
        if (!source.exists()) {
            result.resourcesMissing = true;
            return result;
        }
        if (!QFileInfo(target).isDir()) {
            copied = false;
            continue;
        }
        for (const QString& file : source.entryList(QDir::Files, QDir::Name)) {
            const QString to = target + QLatin1Char('/') + file;
            if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) continue;
            if (!QFile::copy(source.filePath(file), to)) copied = false;
        }
    }
    result.resourcesCopied = copied;
    return result;
}

QString ExportFolders::folderOf(const QString& chosen) {
    const QFileInfo info(chosen);
    if (info.exists() && !info.isDir()) {
        const int slash = chosen.lastIndexOf(QLatin1Char('/'));
        return slash >= 0 ? chosen.left(slash + 1) : QString();
    }
    return chosen;
}
