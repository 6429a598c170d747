#include "PageFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool PageFiles::writePage(const QString& path, const QByteArray& bytes) {
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const bool whole = file.write(bytes) == bytes.size();
    const bool flushed = file.flush();
    file.close();
    return whole && flushed && file.error() == QFileDevice::NoError;
}

int PageFiles::copyMedia(const QString& dir, const std::vector<MediaCopy>& copies) {
    int failed = 0;
    for (const MediaCopy& copy : copies) {
        const QString target = dir + QLatin1Char('/') + copy.target;
        if (QFileInfo::exists(target)) continue;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(copy.source, target))
            ++failed;
    }
    return failed;
}

bool PageFiles::copyFolderFlat(const QString& from, const QString& to) {
    const QDir source(from);
    if (!source.exists() || !QDir().mkpath(to)) return false;
    bool ok = true;
    const QStringList names = source.entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        const QString target = to + QLatin1Char('/') + name;
        if (QFileInfo::exists(target)) continue;
        if (!QFile::copy(source.filePath(name), target)) ok = false;
    }
    return ok;
}

bool PageFiles::installPageResources(const QString& tempDir, const QString& targetDir) {
    bool ok = true;
    for (const char* folder : {"css", "images", "js"}) {
        const QString name = QLatin1String(folder);
        if (!copyFolderFlat(tempDir + QLatin1Char('/') + name, targetDir + QLatin1Char('/') + name))
            ok = false;
    }
    return ok;
}
