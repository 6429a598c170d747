#pragma once

#include "BackupSnapshot.h"
#include "ManifestRecord.h"

#include <string>
#include <vector>

// Reads Manifest.db, the SQLite manifest of newer iTunes backups: every row of its table Files
// (fileID, domain, relativePath), streamed, in the order SQLite returns them.
//
// The database is opened read-only without leaving any file beside it (see
// SqliteAssistant::openDatabaseReadOnly). A value that is not TEXT leaves its field empty. A
// fileID is outside input that later names a path: a row is kept only when its fileID is 40 hex
// digits (lower-cased); other rows are skipped and counted in the report.
class ManifestDbReader {
public:
    static const char* const QUERY;

    // An unreadable database or one without a Files table gives no records (error in the report);
    // a read that fails part-way keeps the rows before the failure.
    static std::vector<ManifestRecord> read(const std::string& path, ManifestReadReport* report = nullptr);

    ManifestDbReader() = delete;
};
