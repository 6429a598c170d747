#pragma once
// A source database of the backup made ready for the recovery's readers.
//
// A phone writes its SQLite databases in WAL mode: the newest rows sit in "<database>-wal"
// until SQLite copies them into the database file. An iTunes backup stores that log as a file
// of its own, under its own hashed name, never beside the stored database; opened alone, the
// stored file silently lacks every row the log holds. So when the manifest lists a log with
// frames in it, a private folder of the scan pairs them by name: "sms.db" and "sms.db-wal",
// links to the stored files (nothing is copied here). The readers are given that name: the
// library applies the log to one private copy of its own (in the temporary folder, see
// LogAppliedCopy), which SQLite and the carving both read, and carves the database file as it
// was stored. Without a log the stored file is handed over as it stands. The backup itself is
// only ever read.
//
//     StoredDatabase db = StoredDatabase::prepare(files, relativePath, storedName, scratchDir);
//     if (!db.warning().isEmpty()) ...        // a failure of the database: report it
//     if (db.path().isEmpty()) ...            // not in the backup
//     SmsSeeker seeker(db.path().toUtf8().toStdString(), ...);
//     // the pairing folder is removed with `db`
//
// A log that cannot be read with the database (a folder or a pipe where the log should be, a
// link leading out of the backup folder, no room for the pairing) is not read: the stored
// file is handed over alone, and warning() says why, a failure the scan reports.

#include "sources/BackupFileSets.h"

#include <QString>

#include <memory>

class QTemporaryDir;

class StoredDatabase {
public:
    StoredDatabase();
    ~StoredDatabase();
    StoredDatabase(StoredDatabase&&) noexcept;
    StoredDatabase& operator=(StoredDatabase&&) noexcept;
    StoredDatabase(const StoredDatabase&) = delete;
    StoredDatabase& operator=(const StoredDatabase&) = delete;

    // `storedName`: the database's stored name (or location); `logStoredName`: the stored name
    // of its "-wal" record, empty when the manifest has none; `relativePath` names the copy
    // (its last part when that is a plain file name). The pairing goes into a new folder under
    // `scratchDir` (empty: the system's temporary folder).
    static StoredDatabase prepare(const QString& backupDir, const QString& relativePath, const QString& storedName,
                                  const QString& logStoredName, const QString& scratchDir);
    // The same, the log looked up in the sets' databaseLogs.
    static StoredDatabase prepare(const BackupFileSets& files, const QString& relativePath, const QString& storedName,
                                  const QString& scratchDir);

    // What the readers open: the private copy, or the stored file; empty when the backup holds
    // no stored file for the database.
    const QString& path() const { return file; }
    // Whether path() is a private name with the log beside it.
    bool withLog() const { return copy != nullptr; }
    // Why the log could not be given to the readers (empty when nothing went wrong): the
    // database is then read without its log, a failure to report.
    const QString& warning() const { return problem; }

    // The name a private copy takes: the relative path's last part when it is made of letters,
    // digits, ".", "_" and "-" and does not begin with "." (at most 100 characters), else
    // "database".
    static QString copyName(const QString& relativePath);
    // Bytes of a log that holds no frame: its 32-byte header, or less.
    static constexpr qint64 LOG_HEADER_SIZE = 32;

private:
    QString file;
    QString problem;
    std::unique_ptr<QTemporaryDir> copy;
};
