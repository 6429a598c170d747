#pragma once
// A source database of the backup made ready for the recovery's readers.
//
// A phone writes its SQLite databases in WAL mode: the newest rows sit in "<database>-wal"
// until SQLite copies them into the database file. An iTunes backup stores that log as a file
// of its own, under its own hashed name, never beside the stored database; opened alone, the
// stored file silently lacks every row the log holds. So when the manifest lists a log with
// frames in it, the database and its log are copied into a private folder of the scan, named
// so that SQLite pairs them ("sms.db" and "sms.db-wal"), and the readers are given the copy:
// the library's own read-only open then reads the logged rows (through a further private copy
// of its own), and carving reads the database file as it was stored. Without a log the stored
// file is handed over as it stands. The backup itself is only ever read.
//
//     StoredDatabase db = StoredDatabase::prepare(files, relativePath, storedName, scratchDir);
//     if (db.path().isEmpty()) ...            // not in the backup
//     SmsSeeker seeker(db.path().toUtf8().toStdString(), ...);
//     // the copy is removed with `db`
//
// A copy that cannot be made (no space) falls back to the stored file alone, with the reason
// in warning().

#include "BackupFileSets.h"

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
    // (its last part when that is a plain file name). The copy goes into a new folder under
    // `scratchDir` (empty: the system's temporary folder).
    static StoredDatabase prepare(const QString& backupDir, const QString& relativePath, const QString& storedName,
                                  const QString& logStoredName, const QString& scratchDir);
    // The same, the log looked up in the sets' databaseLogs.
    static StoredDatabase prepare(const BackupFileSets& files, const QString& relativePath, const QString& storedName,
                                  const QString& scratchDir);

    // What the readers open: the private copy, or the stored file; empty when the backup holds
    // no stored file for the database.
    const QString& path() const { return file; }
    // Whether path() is a private copy with the log beside it.
    bool withLog() const { return copy != nullptr; }
    // Why the log could not be given to the readers (empty when nothing went wrong).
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
