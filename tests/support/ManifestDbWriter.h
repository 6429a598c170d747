#pragma once

// Writes Manifest.db, the SQLite manifest of newer iTunes backups, with the schema iTunes gives
// it:
//
//   Files       (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB)
//               flags 1 file, 2 directory, 4 symbolic link; file an archived MBFile property
//               list (here a small binary plist with the file's size, mode and times, or NULL)
//   Properties  (key TEXT PRIMARY KEY, value BLOB)
//   indexes on domain, relativePath and flags
//
// Rows are written as given, so tests can store odd fileIDs (upper case, "../x", NULL, blobs).
//
//     testkit::ManifestDbWriter db(dir.file("Manifest.db"));
//     db.addFile("HomeDomain", "Library/SMS/sms.db", content.size());
//     db.close();

#include "SqliteFixture.h"

#include <cstdint>
#include <string>

namespace testkit {

class ManifestDbWriter {
public:
    enum Flags { File = 1, Directory = 2, Link = 4 };

    explicit ManifestDbWriter(const std::string& path, const SqliteOptions& options = SqliteOptions());

    // A row with the fileID computed from domain and path (Qt's SHA-1) and an MBFile blob when
    // `withFileBlob`.
    void addFile(const std::string& domain, const std::string& relativePath, std::uint64_t size,
                 bool withFileBlob = true);
    void addDirectory(const std::string& domain, const std::string& relativePath);
    void addLink(const std::string& domain, const std::string& relativePath);
    // A row exactly as given.
    void addRow(const Value& fileID, const Value& domain, const Value& relativePath, const Value& flags,
                const Value& file = Value());

    // Writes many rows in one transaction (for large manifests).
    void begin();
    void commit();

    // The small binary property list stored in the file column.
    static std::string fileBlob(std::uint64_t size, unsigned mode);

    SqliteFixture& db() { return fixture; }
    void close() { fixture.close(); }

private:
    SqliteFixture fixture;
};

} // namespace testkit
