#include "sources/StoredFile.h"

#include "sources/Sha1.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool isLowerHexName(const QString& name, int from) {
    if (name.size() - from != 40) return false;
    for (int i = from; i < name.size(); ++i) {
        ushort c = name.at(i).unicode();
        if (c > 0x7F || !isLowerHexDigit(static_cast<char>(c))) return false;
    }
    return true;
}

} // namespace

std::string StoredFile::storedNameOf(const std::string& domain, const std::string& relativePath) {
    // One digest object a thread, reused: a manifest check names every row.
    thread_local Sha1 sha;
    sha.update(domain);
    sha.update("-", 1);
    sha.update(relativePath);
    return sha.final();
}

bool StoredFile::isStoredName(const std::string& name) {
    if (name.size() != 40) return false;
    for (char c : name) {
        if (!isLowerHexDigit(c)) return false;
    }
    return true;
}

bool StoredFile::normalizeStoredName(std::string& name) {
    if (name.size() != 40) return false;
    bool upper = false;
    for (char c : name) {
        if (c >= 'A' && c <= 'F') {
            upper = true;
        } else if (!isLowerHexDigit(c)) {
            return false;
        }
    }
    if (upper) {
        for (char& c : name) {
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return true;
}

bool StoredFile::isStoredLocation(const QString& location) {
    if (location.size() == 40) return isLowerHexName(location, 0);
    if (location.size() != 43 || location.at(2) != QLatin1Char('/')) return false;
    return isLowerHexName(location, 3) && location.at(0) == location.at(3) &&
           location.at(1) == location.at(4);
}

bool StoredFile::isRegularFile(const QString& path) {
    struct stat status {};
    const QByteArray encoded = QFile::encodeName(path);
    return ::stat(encoded.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

QString StoredFile::locate(const QString& backupDir, const QString& storedName) {
    if (backupDir.isEmpty() || !isStoredLocation(storedName)) return QString();
    const QString name = storedName.right(40);
    const QString flat = backupDir + QLatin1Char('/') + name;
    if (isRegularFile(flat)) return flat;
    const QString nested = backupDir + QLatin1Char('/') + name.left(2) + QLatin1Char('/') + name;
    if (isRegularFile(nested)) return nested;
    return QString();
}

QString StoredFile::location(const QString& backupDir, const QString& storedName) {
    if (isRegularFile(backupDir + QLatin1Char('/') + storedName)) return storedName;
    return storedName.left(2) + QLatin1Char('/') + storedName;
}

namespace {

// Why `path` cannot be read; empty when it is a readable regular file. `found` is set when
// something (a file, a folder, a link) is there at all.
QString pathProblem(const QString& path, bool& found) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    found = ::lstat(encoded.constData(), &status) == 0;
    if (!found) return QStringLiteral("missing from the backup folder");
    if (::stat(encoded.constData(), &status) != 0) {
        const int error = errno;
        if (error == ELOOP) return QStringLiteral("a loop of symbolic links");
        if (error == ENOENT) return QStringLiteral("a symbolic link to nothing");
        return QString::fromLocal8Bit(std::strerror(error));
    }
    if (S_ISDIR(status.st_mode)) return QStringLiteral("a folder, not a file");
    if (S_ISFIFO(status.st_mode)) return QStringLiteral("a pipe (FIFO), not a file");
    if (S_ISSOCK(status.st_mode)) return QStringLiteral("a socket, not a file");
    if (!S_ISREG(status.st_mode)) return QStringLiteral("a device, not a file");
    if (::access(encoded.constData(), R_OK) != 0) {
        const int error = errno;
        if (error == EACCES) return QStringLiteral("no permission to read it");
        return QString::fromLocal8Bit(std::strerror(error));
    }
    return QString();
}

} // namespace

QString StoredFile::whyUnreadable(const QString& backupDir, const QString& storedName) {
    if (backupDir.isEmpty() || !isStoredLocation(storedName)) return QStringLiteral("not a stored file name");
    const QString name = storedName.right(40);
    bool found = false;
    const QString flat = pathProblem(backupDir + QLatin1Char('/') + name, found);
    if (found) return flat;
    return pathProblem(backupDir + QLatin1Char('/') + name.left(2) + QLatin1Char('/') + name, found);
}
