#include "StoredFile.h"

#include <QFile>

#include <sys/stat.h>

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
