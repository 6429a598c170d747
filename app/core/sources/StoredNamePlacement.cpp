#include "sources/StoredNamePlacement.h"

#include "sources/StoredFile.h"

#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The stored names present in the folder, flat or in their two-digit sub-folder (a name under
// the wrong folder does not count: the readers would not find it there).
std::unordered_set<std::string> presentNames(const std::string& folder) {
    std::unordered_set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (StoredFile::isStoredName(name)) {
            names.insert(name);
            continue;
        }
        if (name.size() != 2 || !isHexDigit(name[0]) || !isHexDigit(name[1])) continue;
        std::error_code inner;
        if (!it->is_directory(inner)) continue;
        for (fs::directory_iterator sub(it->path(), inner), subEnd; !inner && sub != subEnd; sub.increment(inner)) {
            const std::string stored = sub->path().filename().string();
            if (StoredFile::isStoredName(stored) && stored.compare(0, 2, name) == 0) names.insert(stored);
        }
    }
    return names;
}

} // namespace

void StoredNamePlacement::place(const std::string& folder, std::vector<ManifestRecord>& records,
                                ManifestReadReport& report) {
    if (folder.empty() || records.empty()) return;
    const std::unordered_set<std::string> present = presentNames(folder);
    for (ManifestRecord& record : records) {
        if (present.count(record.fileID)) continue;
        const std::string recomputed = StoredFile::storedNameOf(record.domain, record.relativePath);
        if (recomputed != record.fileID && present.count(recomputed)) {
            record.fileID = recomputed;
            ++report.renamed;
            continue;
        }
        if (!record.listedAsFile) continue;
        ++report.unplaced;
        if (report.unplacedExamples.size() < MAX_EXAMPLES)
            report.unplacedExamples.push_back(record.domain + " " + record.relativePath);
    }
}
