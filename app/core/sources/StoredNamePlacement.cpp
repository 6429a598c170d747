#include "sources/StoredNamePlacement.h"

#include "sources/FixedPathFiles.h"
#include "sources/StoredFile.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t NO_RECORD = std::numeric_limits<std::size_t>::max();

// Each stored name present in the folder, with the place of the record that names it.
using PresentNames = std::unordered_map<std::string, std::size_t>;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The stored names present in the folder, flat or in their two-digit sub-folder (a name under
// the wrong folder does not count: the readers would not find it there), none named yet.
PresentNames presentNames(const std::string& folder) {
    PresentNames names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (StoredFile::isStoredName(name)) {
            names.emplace(name, NO_RECORD);
            continue;
        }
        if (name.size() != 2 || !isHexDigit(name[0]) || !isHexDigit(name[1])) continue;
        std::error_code inner;
        if (!it->is_directory(inner)) continue;
        for (fs::directory_iterator sub(it->path(), inner), subEnd; !inner && sub != subEnd; sub.increment(inner)) {
            const std::string stored = sub->path().filename().string();
            if (StoredFile::isStoredName(stored) && stored.compare(0, 2, name) == 0) names.emplace(stored, NO_RECORD);
        }
    }
    return names;
}

// Finds by their stored names the `files` the scan reads at a known domain and path that no
// record names soundly; returns how many present names it gave a record that none named.
std::size_t findFixedFiles(const std::vector<FixedPathFile>& files, std::vector<ManifestRecord>& records,
                           PresentNames& present, ManifestReadReport& report) {
    std::size_t added = 0;
    for (const FixedPathFile& file : files) {
        const auto found = present.find(StoredFile::storedNameOf(file.domain, file.relativePath));
        if (found == present.end()) continue;  // the backup does not hold it
        if (found->second != NO_RECORD) {
            ManifestRecord& holder = records[found->second];
            if (holder.domain == file.domain && holder.relativePath == file.relativePath) continue;
            // Its name in a record of another path: the path (or the domain) is damaged.
            holder.domain = file.domain;
            holder.relativePath = file.relativePath;
            holder.listedAsFile = true;
        } else {
            ManifestRecord& record = records.emplace_back();
            record.fileID = found->first;
            record.domain = file.domain;
            record.relativePath = file.relativePath;
            record.listedAsFile = true;
            found->second = records.size() - 1;
            ++added;
        }
        ++report.foundByStoredName;
        ManifestReadReport::addExample(report.foundByStoredNameExamples,
                                       ManifestReadReport::example(file.domain, file.relativePath));
    }
    return added;
}

} // namespace

void StoredNamePlacement::place(const std::string& folder, std::vector<ManifestRecord>& records,
                                ManifestReadReport& report) {
    if (folder.empty()) return;
    PresentNames present = presentNames(folder);
    std::size_t named = 0;  // present names a record names
    for (std::size_t i = 0; i < records.size(); ++i) {
        ManifestRecord& record = records[i];
        auto found = present.find(record.fileID);
        if (found == present.end()) {
            const std::string recomputed = StoredFile::storedNameOf(record.domain, record.relativePath);
            if (recomputed != record.fileID) found = present.find(recomputed);
            if (found != present.end()) {
                record.fileID = recomputed;
                ++report.renamed;
            }
        }
        if (found != present.end()) {
            if (found->second == NO_RECORD) {
                found->second = i;
                ++named;
            }
            continue;
        }
        if (!record.listedAsFile) continue;
        ++report.unplaced;
        ManifestReadReport::addExample(report.unplacedExamples,
                                       ManifestReadReport::example(record.domain, record.relativePath));
    }
    named += findFixedFiles(FixedPathFiles::of(records), records, present, report);
    // Stored files no record names: the manifest's own bytes may still name the accounts they
    // belong to.
    if (named < present.size() && report.kind != ManifestKind::None)
        named += findFixedFiles(FixedPathFiles::ofAccountsNamedIn(folder + "/" + manifestKindName(report.kind)),
                                records, present, report);
    std::vector<std::string> unlisted;
    if (named < present.size()) {
        for (const auto& entry : present)
            if (entry.second == NO_RECORD) unlisted.push_back(entry.first);
    }
    report.unlisted = unlisted.size();
    const auto shown = unlisted.begin() + static_cast<std::ptrdiff_t>(std::min(unlisted.size(), MAX_EXAMPLES));
    std::partial_sort(unlisted.begin(), shown, unlisted.end());
    report.unlistedExamples.assign(unlisted.begin(), shown);
    report.records = records.size();
}
