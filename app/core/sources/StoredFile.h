#pragma once

#include <QString>

#include <string>

// Stored names of an iTunes backup and where their files lie. A backup keeps each file under
// the 40-digit lowercase hex SHA-1 of its domain, "-" and its relative path, either directly
// in the backup folder (older, flat backups) or in the sub-folder named by the name's first
// two digits (newer backups); one backup may mix both.
//
// A stored name read from a manifest is outside input: it names a path only after
// isStoredName (or normalizeStoredName) accepted it, so no manifest row can lead a read out
// of the backup folder.
class StoredFile {
public:
    // Exactly 40 lowercase hex digits.
    static bool isStoredName(const std::string& name);
    // Lower-cases the hex letters, then checks; `name` is changed only when it is accepted.
    static bool normalizeStoredName(std::string& name);
    // The stored name of a file: the SHA-1 of `domain`, "-" and `relativePath`.
    static std::string storedNameOf(const std::string& domain, const std::string& relativePath);
    // A stored name, or its two-digit folder, "/" and the stored name (the form the WeChat set
    // keeps), with the folder matching the name's first two digits.
    static bool isStoredLocation(const QString& location);

    // The path of the stored file: `backupDir`/name when that is a regular file, else
    // `backupDir`/first two digits/name when that is; empty when neither is, or when
    // `storedName` is not a stored name or location. Never creates anything.
    static QString locate(const QString& backupDir, const QString& storedName);

    // The stored location of a stored name: the name itself when `backupDir`/name is a
    // regular file, else the first two digits, "/" and the name (whether or not it exists).
    static QString location(const QString& backupDir, const QString& storedName);

    // A regular file (a directory or a missing name is not), links followed.
    static bool isRegularFile(const QString& path);

    // Why the stored file of `storedName` cannot be read, in plain words ("missing from the
    // backup folder", "a folder, not a file", "a pipe (FIFO), not a file", "a loop of symbolic
    // links", "no permission to read it" ...); empty when it is a regular file that can be
    // opened for reading. Looks only (never opens a pipe, never creates anything).
    static QString whyUnreadable(const QString& backupDir, const QString& storedName);

    StoredFile() = delete;
};
