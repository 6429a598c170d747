#pragma once

#include "sources/BackupSnapshot.h"
#include "sources/ManifestRecord.h"

#include <string>
#include <vector>

// Reads Manifest.db, the SQLite manifest of newer iTunes backups: every row of its table Files
// (fileID, domain, relativePath), streamed, in the order SQLite returns them.
//
// The database is opened read-only without leaving any file beside it (see
// SqliteAssistant::openDatabaseReadOnly). A value that is not TEXT leaves its field empty. A
// fileID is outside input that later names a path: it is kept only when it is 40 hex digits
// (lower-cased). A row whose fileID is not takes the name recomputed from its domain and
// relative path (the SHA-1 of domain, "-" and path) when both are text; other rows are skipped
// and counted in the report. Whether the name is found in the backup folder is checked after
// (see StoredNamePlacement).
//
// Files must be a plain table (a view could run for ever, a generated column's expression can
// build gigabytes a row; every statement is bounded anyway, see SqliteWorkBound). When SQL cannot read Files to its end (the database does not open, Files is
// missing, no table or one with generated columns, a damaged page ends the read), the rows read so far stay and the records
// of Files carved from the file's pages follow them (see ManifestCarver); the report says the
// manifest was damaged and how many records were carved. A read ended by the scan's stop
// request carves nothing.
class ManifestDbReader {
public:
    static const char* const QUERY;
    // The same with the rows' kinds, for a Files that has the column.
    static const char* const QUERY_WITH_FLAGS;

    // The records, with what went wrong in the report.
    static std::vector<ManifestRecord> read(const std::string& path, ManifestReadReport* report = nullptr);

    ManifestDbReader() = delete;
};
