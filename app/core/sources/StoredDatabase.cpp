#include "sources/StoredDatabase.h"

#include "sources/StoredFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

fs::path nativePath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

// The file `path` leads to when it lies inside `folder` (links followed); empty otherwise.
fs::path insideFolder(const QString& path, const QString& folder) {
    std::error_code ec;
    const fs::path target = fs::canonical(nativePath(path), ec);
    if (ec) return fs::path();
    const fs::path root = fs::canonical(nativePath(folder), ec);
    if (ec) return fs::path();
    const auto mismatch = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    return mismatch.first == root.end() ? target : fs::path();
}

// Why the stored log cannot be read with its database; empty when it can (or when the backup
// lacks its file, which leaves the database as stored, as a missing log would on the phone).
QString logProblem(const QString& backupDir, const QString& logStoredName, QString& log) {
    log = StoredFile::locate(backupDir, logStoredName);
    if (log.isEmpty()) {
        const QString why = StoredFile::whyUnreadable(backupDir, logStoredName);
        return why == QStringLiteral("missing from the backup folder") ? QString() : why;
    }
    if (insideFolder(log, backupDir).empty()) {
        log.clear();
        return QStringLiteral("a link leading out of the backup folder");
    }
    return QString();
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
    QString log;
    const QString why = logProblem(backupDir, logStoredName, log);
    if (!why.isEmpty()) {
        db.problem = QStringLiteral("its log (%1) was not read: %2").arg(relativePath + QStringLiteral("-wal"), why);
        return db;
    }
    // A log without frames adds nothing: the stored file is the whole database.
    if (log.isEmpty() || QFileInfo(log).size() <= LOG_HEADER_SIZE) return db;
    const fs::path database = insideFolder(db.file, backupDir);
    const fs::path logFile = insideFolder(log, backupDir);
    if (database.empty()) {
        db.problem = QStringLiteral("its log was not read: the database is a link leading out of the backup folder");
        return db;
    }

    const QString parent = scratchDir.isEmpty() ? QDir::tempPath() : scratchDir;
    auto folder = std::make_unique<QTemporaryDir>(QDir(parent).filePath(QStringLiteral("db-XXXXXX")));
    if (!folder->isValid()) {
        db.problem = QStringLiteral("its log was not read: cannot make a private folder under %1: %2")
                         .arg(parent, folder->errorString());
        return db;
    }
    // Links, not copies: the library makes the one copy it reads, with the log applied.
    const QString pair = QDir(folder->path()).filePath(copyName(relativePath));
    std::error_code ec;
    fs::create_symlink(database, nativePath(pair), ec);
    if (!ec) fs::create_symlink(logFile, nativePath(pair + QStringLiteral("-wal")), ec);
    if (ec) {
        db.problem = QStringLiteral("its log was not read: cannot pair it with the database under %1: %2")
                         .arg(parent, QString::fromLocal8Bit(ec.message().c_str()));
        return db;  // the folder and what was made go with `folder`
    }
    db.file = pair;
    db.copy = std::move(folder);
    return db;
}

StoredDatabase StoredDatabase::prepare(const BackupFileSets& files, const QString& relativePath,
                                       const QString& storedName, const QString& scratchDir) {
    const auto log = files.databaseLogs.find(relativePath + QStringLiteral("-wal"));
    return prepare(files.backupDir, relativePath, storedName,
                   log == files.databaseLogs.end() ? QString() : log->second, scratchDir);
}
