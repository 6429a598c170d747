#pragma once

#include "sources/BackupFileSets.h"
#include "sources/ManifestRecord.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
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
    // Records named in each list of examples at most.
    static constexpr std::size_t MAX_EXAMPLES = 5;

    ManifestKind kind = ManifestKind::None;  // which manifest was read (None: the folder has neither)
    // The folder holds neither manifest: `records` are only the files found by their stored names.
    bool missing = false;
    std::size_t records = 0;                 // records kept
    std::size_t skippedRows = 0;             // Manifest.db rows refused for a bad fileID
    bool truncated = false;                  // Manifest.mbdb ended inside a record
    // Manifest.db's Files could not be read to its end by SQL, or its table and its indexes
    // disagree (the table's read ended short of the rows they list, or went back in rowid).
    bool damaged = false;
    std::size_t carved = 0;                  // of `records`, those carved from Files' pages (Manifest.db)
    // Manifest.db rows whose domain and relative path do not give their fileID (a damaged fileID,
    // domain or path: a value of another type counts), with the first few as
    // "domain relativePath (fileID)"; skipped rows are not counted here.
    std::size_t damagedRows = 0;
    std::vector<std::string> damagedRowExamples;
    // Rows the table's read missed, taken from the entries the Files indexes keep of them.
    std::size_t indexRows = 0;
    // Damaged rows whose index entries agree with one another, set right from them.
    std::size_t repairedRows = 0;
    // Records whose stored name was not found in the folder (or was no stored name) and whose
    // name recomputed from domain and relative path was, and that took the recomputed name.
    std::size_t renamed = 0;
    // Files the manifest lists that lie in the folder under neither name, with the first few of
    // them as "domain relativePath".
    std::size_t unplaced = 0;
    std::vector<std::string> unplacedExamples;
    // Files the scan reads at a domain and path it knows that no sound record named, found in the
    // folder by their stored name (and added to the records, or set right in the damaged record
    // that carried the name), as "domain relativePath".
    std::size_t foundByStoredName = 0;
    std::vector<std::string> foundByStoredNameExamples;
    // Stored files of the folder that no record names (a complete backup has none), with the
    // first few stored names.
    std::size_t unlisted = 0;
    std::vector<std::string> unlistedExamples;
    std::string error;                       // why the manifest could not be read (wholly or to its end)

    // Whether files the manifest lists are lost to the scan: rows refused or files not found.
    bool filesLost() const { return skippedRows > 0 || unplaced > 0; }
    // Whether the manifest is damaged in any way the reading saw: the scan then cannot be whole.
    bool manifestDamaged() const {
        return missing || damaged || truncated || skippedRows > 0 || damagedRows > 0 || indexRows > 0 || repairedRows > 0 ||
               foundByStoredName > 0 || unlisted > 0;
    }
    // "domain relativePath" of a record for the lists of examples, control characters written as
    // \xNN (a damaged path may hold any byte), each part cut after EXAMPLE_PART_BYTES bytes.
    static constexpr std::size_t EXAMPLE_PART_BYTES = 160;
    static std::string example(const std::string& domain, const std::string& relativePath) {
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        for (const std::string* part : {&domain, &relativePath}) {
            if (part == &relativePath) text += ' ';
            const std::size_t shown = std::min(part->size(), EXAMPLE_PART_BYTES);
            for (std::size_t i = 0; i < shown; ++i) {
                const char c = (*part)[i];
                const auto byte = static_cast<unsigned char>(c);
                if (byte >= 0x20 && byte != 0x7F) {
                    text += c;
                } else {
                    text += "\\x";
                    text += digits[byte >> 4];
                    text += digits[byte & 0xF];
                }
            }
            if (shown < part->size()) text += "...";
        }
        return text;
    }
    // Adds `text` to `examples` while they are fewer than MAX_EXAMPLES.
    static void addExample(std::vector<std::string>& examples, std::string text) {
        if (examples.size() < MAX_EXAMPLES) examples.push_back(std::move(text));
    }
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
