#pragma once

#include "BackupFileSets.h"
#include "ManifestRecord.h"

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
    std::string error;                       // why the manifest could not be read (wholly or to its end)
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
