#pragma once

// Builds whole iTunes backups in a folder, with the real layouts:
//
//   Info.plist       XML (as iTunes writes it), binary, missing or malformed
//   Manifest.plist   and Status.plist, as iTunes leaves them
//   Manifest.mbdb    older backups: the binary manifest (see MbdbWriter)
//   Manifest.db      newer backups: the SQLite manifest (see ManifestDbWriter)
//   stored files     named by the SHA-1 of domain, "-" and relative path (Qt's SHA-1, an
//                    independent cross-check of the program's), either flat in the folder,
//                    in two-hex-digit sub-folders, or mixed
//
// Entries are files (with their content), directories, symbolic links, or files listed in the
// manifest whose stored file is missing.
//
//     testkit::BackupFixture backup(dir.file("backup"));
//     backup.layout = testkit::BackupLayout::TwoHex;
//     backup.manifest = testkit::ManifestChoice::Db;
//     backup.addFile("HomeDomain", "Library/SMS/sms.db", bytes);
//     backup.addDirectory("HomeDomain", "Library/SMS");
//     backup.write();

#include "InfoPlistFixture.h"
#include "SqliteFixture.h"

#include <map>
#include <string>
#include <vector>

namespace testkit {

enum class BackupLayout { Flat, TwoHex, Mixed };
enum class ManifestChoice { Mbdb, Db, Both, None };
enum class InfoPlistForm { Xml, Binary, Missing, Malformed };

struct BackupEntry {
    enum Kind { File, Directory, Link, MissingFile };
    Kind kind = File;
    std::string domain;
    std::string relativePath;
    std::string content;     // File
    std::string linkTarget;  // Link

    static BackupEntry make(Kind kind, const std::string& domain, const std::string& relativePath,
                            const std::string& content = std::string(), const std::string& linkTarget = std::string()) {
        BackupEntry e;
        e.kind = kind;
        e.domain = domain;
        e.relativePath = relativePath;
        e.content = content;
        e.linkTarget = linkTarget;
        return e;
    }
};

// A Manifest.db row written as it stands (odd fileIDs, NULLs), Manifest.db only.
struct RawManifestRow {
    Value fileID;
    Value domain;
    Value relativePath;
    Value flags = 1;
};

class BackupFixture {
public:
    // The folder is created when missing.
    explicit BackupFixture(const std::string& folder);

    BackupLayout layout = BackupLayout::TwoHex;
    ManifestChoice manifest = ManifestChoice::Db;
    InfoPlistForm infoForm = InfoPlistForm::Xml;
    InfoPlistValues info;
    // Manifest.db: store the archived file description in the file column.
    bool fileBlobs = true;

    void addFile(const std::string& domain, const std::string& relativePath, const std::string& content);
    // A file whose content is read from `sourcePath` now.
    void addFileFrom(const std::string& domain, const std::string& relativePath, const std::string& sourcePath);
    // A SQLite database read from `sourcePath` now, and its write-ahead log "<sourcePath>-wal"
    // when one lies there, stored as a record of its own ("<relativePath>-wal", under its own
    // stored name) the way an iTunes backup keeps a WAL-mode database whose last changes were
    // not yet copied into the database file. Returns whether a log was added.
    bool addDatabaseFrom(const std::string& domain, const std::string& relativePath, const std::string& sourcePath);
    void addDirectory(const std::string& domain, const std::string& relativePath);
    void addLink(const std::string& domain, const std::string& relativePath, const std::string& target);
    // Listed in the manifest, but no stored file is written.
    void addMissingFile(const std::string& domain, const std::string& relativePath);
    void addRawManifestRow(const RawManifestRow& row);
    void addEntries(const std::vector<BackupEntry>& entries);

    // Writes the backup. Call once.
    void write();

    // Qt's SHA-1 of domain, "-" and relative path.
    static std::string storedName(const std::string& domain, const std::string& relativePath);
    // Whether the layout keeps this stored name flat in the folder.
    bool storedFlat(const std::string& storedName) const;
    // Where write() puts (or put) an entry's stored file.
    std::string storedPath(const std::string& domain, const std::string& relativePath) const;

    const std::vector<BackupEntry>& entries() const { return list; }
    const std::string& folder() const { return dir; }

private:
    void writeInfoPlist() const;
    void writeMbdb() const;
    void writeManifestDb() const;

    std::string dir;
    std::vector<BackupEntry> list;
    std::vector<RawManifestRow> rawRows;
    bool written = false;
};

// Every name under `root` (directories included, the root's own name not) with its kind, size,
// modification time and, for files, the SHA-1 of its content: equal digests mean nothing was
// created, changed or deleted.
std::map<std::string, std::string> treeDigest(const std::string& root);

} // namespace testkit
