#include "StoredDatabase.h"

#include "StoredFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

fs::path nativePath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

// Copies `from` to `to` (a new file), readable and writable by us alone; false with `error` set.
bool copyFile(const QString& from, const QString& to, QString& error) {
    std::error_code ec;
    fs::copy_file(nativePath(from), nativePath(to), fs::copy_options::none, ec);
    if (!ec) {
        fs::permissions(nativePath(to), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
        return true;
    }
    error = QStringLiteral("cannot copy %1: %2").arg(from, QString::fromLocal8Bit(ec.message().c_str()));
    return false;
}

bool plainNameCharacter(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ||
           u == '-';
}

} // namespace

StoredDatabase::StoredDatabase() = default;
StoredDatabase::~StoredDatabase() = default;
StoredDatabase::StoredDatabase(StoredDatabase&&) noexcept = default;
StoredDatabase& StoredDatabase::operator=(StoredDatabase&&) noexcept = default;

QString StoredDatabase::copyName(const QString& relativePath) {
    const QString name = relativePath.mid(relativePath.lastIndexOf(QLatin1Char('/')) + 1);
    bool plain = !name.isEmpty() && name.size() <= 100 && !name.startsWith(QLatin1Char('.'));
    for (int i = 0; plain && i < name.size(); ++i) plain = plainNameCharacter(name.at(i));
    return plain ? name : QStringLiteral("database");
}

StoredDatabase StoredDatabase::prepare(const QString& backupDir, const QString& relativePath,
                                       const QString& storedName, const QString& logStoredName,
                                       const QString& scratchDir) {
    StoredDatabase db;
    db.file = StoredFile::locate(backupDir, storedName);
    if (db.file.isEmpty() || logStoredName.isEmpty()) return db;
    const QString log = StoredFile::locate(backupDir, logStoredName);
    // A log without frames adds nothing: the stored file is the whole database.
    if (log.isEmpty() || QFileInfo(log).size() <= LOG_HEADER_SIZE) return db;

    const QString parent = scratchDir.isEmpty() ? QDir::tempPath() : scratchDir;
    auto folder = std::make_unique<QTemporaryDir>(QDir(parent).filePath(QStringLiteral("db-XXXXXX")));
    if (!folder->isValid()) {
        db.problem = QStringLiteral("cannot make a private folder under %1: %2").arg(parent, folder->errorString());
        return db;
    }
    const QString copy = QDir(folder->path()).filePath(copyName(relativePath));
    QString error;
    if (!copyFile(db.file, copy, error) || !copyFile(log, copy + QStringLiteral("-wal"), error)) {
        db.problem = error;
        return db;  // the folder and what was copied go with `folder`
    }
    db.file = copy;
    db.copy = std::move(folder);
    return db;
}

StoredDatabase StoredDatabase::prepare(const BackupFileSets& files, const QString& relativePath,
                                       const QString& storedName, const QString& scratchDir) {
    const auto log = files.databaseLogs.find(relativePath + QStringLiteral("-wal"));
    return prepare(files.backupDir, relativePath, storedName,
                   log == files.databaseLogs.end() ? QString() : log->second, scratchDir);
}
