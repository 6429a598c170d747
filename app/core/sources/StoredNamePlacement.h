#pragma once
// Finds each manifest record's file in the backup folder. A record's stored name is the SHA-1
// of its domain, "-" and its relative path; one damaged character in a manifest's fileID (or a
// fileID that is no stored name, which the reader replaced already) would drop the file from
// the scan. So, for each record whose stored name names no file of the folder, the name
// recomputed from its domain and relative path is tried, and taken when that file is there.
// A file the manifest lists (ManifestRecord::listedAsFile) that lies under neither name is
// counted in the report, with the first few named: the scan lists it as a failure.
//
// The folder is listed once (its top level and its two-digit sub-folders): no file is opened.
//
//     StoredNamePlacement::place(folder, records, report);

#include "sources/BackupSnapshot.h"
#include "sources/ManifestRecord.h"

#include <string>
#include <vector>

class StoredNamePlacement {
public:
    // Records named in the report's examples at most.
    static constexpr std::size_t MAX_EXAMPLES = 5;

    static void place(const std::string& folder, std::vector<ManifestRecord>& records, ManifestReadReport& report);

    StoredNamePlacement() = delete;
};
