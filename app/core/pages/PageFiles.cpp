#include "pages/PageFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes `bytes` into a new hidden file in `dir` (made with the process's usual permissions);
// its path goes to `written`. False, with nothing left behind, when it cannot be written whole.
bool writeTemporary(const QString& dir, const QByteArray& bytes, QString& written) {
    static std::atomic<unsigned> counter{0};
    QFile file;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 100) return false;
        file.setFileName(dir + QStringLiteral("/.page-%1-%2.part").arg(::getpid()).arg(counter.fetch_add(1)));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) break;
        if (!QFileInfo::exists(file.fileName()) && !QFileInfo(file.fileName()).isSymLink()) return false;
    }
    const bool whole = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!whole || file.error() != QFileDevice::NoError) {
        file.remove();
        return false;
    }
    written = file.fileName();
    return true;
}

// Gives the file `from` the name `to` unless something holds that name; errno EEXIST when one
// does. Where the file system cannot rename without replacing, a hard link does the same.
bool renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (::link(from.constData(), to.constData()) != 0) return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

QString PageFiles::writeNewPage(const QString& dir, const QString& name, const QByteArray& bytes) {
    QString temporary;
    if (!writeTemporary(dir, bytes, temporary)) return QString();
    const QByteArray from = QFile::encodeName(temporary);
    // Another writer may take a free name first: the next one is tried.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const QString target = dir + QLatin1Char('/') + freeName(dir, name);
        if (renameNoReplace(from, QFile::encodeName(target))) return target;
        if (errno != EEXIST) break;
    }
    QFile::remove(temporary);
    return QString();
}

PageExportResult PageFiles::exportPage(const QString& dir, const QString& name, const QByteArray& bytes) {
    PageExportResult result;
    result.path = writeNewPage(dir, name, bytes);
    result.written = !result.path.isEmpty();
    if (!result.written) result.path = dir + QLatin1Char('/') + name;
    return result;
}

bool PageFiles::replacePage(const QString& path, const QByteArray& bytes) {
    QString temporary;
    if (!writeTemporary(QFileInfo(path).absolutePath(), bytes, temporary)) return false;
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0) return true;
    QFile::remove(temporary);
    return false;
}

QString PageFiles::freeName(const QString& dir, const QString& name) {
    const auto taken = [&dir](const QString& candidate) {
        const QFileInfo info(dir + QLatin1Char('/') + candidate);
        return info.exists() || info.isSymLink();
    };
    if (!taken(name)) return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot <= 0 ? name : name.left(dot);
    const QString ext = dot <= 0 ? QString() : name.mid(dot);
    for (int n = 1;; ++n) {
        const QString candidate = stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + ext;
        if (!taken(candidate)) return candidate;
    }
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
