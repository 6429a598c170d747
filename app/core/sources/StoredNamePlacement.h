#pragma once
// Holds a backup's manifest records against the files its folder stores: the stored names are
// the second witness of the backup's files (each is the SHA-1 of its domain, "-" and its
// relative path).
//
// - A record's stored name was damaged: one damaged character in a manifest's fileID (or a
//   fileID that is no stored name, which the reader replaced already) would drop the file from
//   the scan. So, for each record whose stored name names no file of the folder, the name
//   recomputed from its domain and relative path is tried, and taken when that file is there.
// - A file the manifest lists (ManifestRecord::listedAsFile) that lies under neither name is
//   counted in the report, with the first few named: the scan lists it as a failure.
// - A file the scan reads at a domain and path it knows (see FixedPathFiles) that no record
//   names soundly but that the folder stores under its name is read all the same: the record
//   that carries its name under a damaged path takes the path it needs, or a record is added.
//   Counted in the report.
// - A stored file that no record names is counted in the report (a complete backup has none;
//   Info.plist, Manifest.db and the other files of the backup's own are no stored files).
//
// The folder is listed once (its top level and its two-digit sub-folders): no file is opened,
// and nothing in the folder is created or changed.
//
//     StoredNamePlacement::place(folder, records, report);

#include "sources/BackupSnapshot.h"
#include "sources/ManifestRecord.h"

#include <string>
#include <vector>

class StoredNamePlacement {
public:
    // Records named in the report's examples at most.
    static constexpr std::size_t MAX_EXAMPLES = ManifestReadReport::MAX_EXAMPLES;

    static void place(const std::string& folder, std::vector<ManifestRecord>& records, ManifestReadReport& report);

    StoredNamePlacement() = delete;
};
