#pragma once
// The records of a Manifest.db's table Files carved out of its pages with the library's carver,
// for a manifest whose SQL read stopped early (a damaged page, a damaged schema, a Files that is
// no table). The table's layout is the one iOS writes:
//
//   CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB)
//
// A record is kept when its fileID is text of 40 hex digits (lower-cased, see StoredFile) and
// its domain and relativePath are text; a fileID already kept (or in `known`) is not kept again.
// The carving reads the file as it is stored: it never opens it through SQLite.

#include "sources/ManifestRecord.h"

#include <set>
#include <string>
#include <vector>

class ManifestCarver {
public:
    static const char* const FILES_DEFINITION;

    // The carved records in page and offset order; `error` is set (and nothing returned) when
    // the file cannot be read as a SQLite file at all.
    static std::vector<ManifestRecord> carve(const std::string& path, const std::set<std::string>& known,
                                             std::string& error);

    ManifestCarver() = delete;
};
