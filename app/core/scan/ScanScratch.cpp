#include "scan/ScanScratch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const prefix = "scan-";
// The raw-database export stages its copies of the backup's databases in a folder of the same
// kind; one a killed run left goes the same way.
const char* const exportPrefix = "export-";
constexpr int randomLetters = 6;  // QTemporaryDir's XXXXXX: ASCII letters

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

} // namespace

std::unique_ptr<QTemporaryDir> ScanScratch::make(const QString& dir) {
    return std::make_unique<QTemporaryDir>(QDir(dir).filePath(QLatin1String(prefix) + QString(randomLetters, QLatin1Char('X'))));
}

bool ScanScratch::isScratchName(const QString& name) {
    for (const char* lead : {prefix, exportPrefix}) {
        const QString start = QLatin1String(lead);
        if (name.size() != start.size() + randomLetters || !name.startsWith(start)) continue;
        bool letters = true;
        for (int i = start.size(); i < name.size() && letters; ++i) letters = isAsciiLetter(name[i]);
        if (letters) return true;
    }
    return false;
}

bool ScanScratch::isScratchFolder(const QString& dir, const QString& name) {
    if (!isScratchName(name)) return false;
    struct stat st{};
    if (::lstat(QFile::encodeName(QDir(dir).filePath(name)).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 07777) == 0700;
}

ScanScratch::Removal ScanScratch::removeLeftOvers(const QString& dir) {
    Removal result;
    // Every entry, hidden and odd ones included; the check above decides.
    const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!isScratchFolder(dir, name)) continue;
        // remove_all removes a symbolic link it meets (the folder itself too, had it become one
        // since the check) without following it.
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(QDir(dir).filePath(name)).toStdString()), error);
        (error ? result.failed : result.removed) << name;
    }
    return result;
}
