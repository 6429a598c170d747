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
// and counted in the report. Every row's fileID is checked against the name of its domain and
// path: a row where they differ is damaged, counted and named in the report (and kept as it
// reads). Whether the name is found in the backup folder is checked after (see
// StoredNamePlacement).
//
// Files must be a plain table (a view could run for ever, a generated column's expression can
// build gigabytes a row; every statement is bounded anyway, see SqliteWorkBound). Its rows are
// witnessed twice: by the table and by its indexes (see ManifestIndexReader). Damage is seen
// cheaply on the way: the read stops with an error, it ends short of the number of rows
// count(*) finds (SQLite counts them on the smallest index), a rowid comes out not above the one
// before, a row is damaged. Then the indexes are read, and a row the table did not give (or
// gave damaged) is taken from them; when SQL could not read Files to its end (the database does
// not open, Files is missing, no table or one with generated columns, a damaged page ends the
// read) or the rows are still fewer than counted, the records of Files carved from the file's
// pages follow (see ManifestCarver). The report then says the manifest was damaged, how, and how
// many records came from the indexes and the pages. A read ended by the scan's stop request
// reads no index and carves nothing.
class ManifestDbReader {
public:
    static const char* const QUERY;
    // The same with the rows' kinds, for a Files that has the column.
    static const char* const QUERY_WITH_FLAGS;

    // The records, with what went wrong in the report.
    static std::vector<ManifestRecord> read(const std::string& path, ManifestReadReport* report = nullptr);

    ManifestDbReader() = delete;
};
