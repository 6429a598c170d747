#pragma once

#include "sources/BackupFileSets.h"
#include "sources/ManifestRecord.h"

#include <cstddef>
#include <string>
#include <vector>

enum class ManifestKind { None, Mbdb, Db };

// The manifest's file name ("none" for None), for reports.
inline const char* manifestKindName(ManifestKind kind) {
    switch (kind) {
    case ManifestKind::Mbdb: return "Manifest.mbdb";
    case ManifestKind::Db: return "Manifest.db";
    case ManifestKind::None: break;
    }
    return "none";
}

// What reading one manifest found besides its records.
struct ManifestReadReport {
    ManifestKind kind = ManifestKind::None;  // which manifest was read (None: the folder has neither)
    std::size_t records = 0;                 // records kept
    std::size_t skippedRows = 0;             // Manifest.db rows refused for a bad fileID
    bool truncated = false;                  // Manifest.mbdb ended inside a record
    bool damaged = false;                    // Manifest.db's Files could not be read to its end by SQL
    std::size_t carved = 0;                  // of `records`, those carved from Files' pages (Manifest.db)
    // Records whose stored name was not found in the folder (or was no stored name) and whose
    // name recomputed from domain and relative path was, and that took the recomputed name.
    std::size_t renamed = 0;
    // Files the manifest lists that lie in the folder under neither name, with the first few of
    // them as "domain relativePath".
    std::size_t unplaced = 0;
    std::vector<std::string> unplacedExamples;
    std::string error;                       // why the manifest could not be read (wholly or to its end)

    // Whether files the manifest lists are lost to the scan: rows refused or files not found.
    bool filesLost() const { return skippedRows > 0 || unplaced > 0; }
};

// One backup's manifest and file sets, read off the index on any thread and handed over whole
// to BackupFileIndex::adopt.
struct BackupSnapshot {
    std::string folder;  // the folder string exactly as given
    ManifestReadReport report;
    std::vector<ManifestRecord> records;
    BackupFileSets sets;

    bool manifestFound() const { return report.kind != ManifestKind::None; }
};
