#include "format/PageGeometry.h"

#include <map>
#include <vector>

#include "format/BtreePageCells.h"

namespace tarvo {
namespace sqlite {

namespace {

// SQLite's reserved bytes are one byte: a usable size is at most 255 below the page size, and
// never below 480.
const unsigned int MAX_RESERVED = 255;
const unsigned int MIN_USABLE = 480;

// Page numbers to read of a file of `pages` whole pages: all of them when they are few, else
// page 1 and `samples - 1` others spread evenly.
std::vector<std::uint64_t> samplePages(std::uint64_t pages, unsigned int samples) {
    std::vector<std::uint64_t> chosen;
    if (pages == 0 || samples == 0) return chosen;
    if (pages <= samples) {
        for (std::uint64_t page = 1; page <= pages; ++page) chosen.push_back(page);
        return chosen;
    }
    chosen.push_back(1);
    const std::uint64_t others = samples - 1;
    for (std::uint64_t i = 0; i < others; ++i) {
        const std::uint64_t page = 2 + i * (pages - 2) / (others > 1 ? others - 1 : 1);
        if (page != chosen.back()) chosen.push_back(page);
    }
    return chosen;
}

} // namespace

PageGeometry::Reading PageGeometry::read(const FileHandle& file, std::uint64_t fileSize, unsigned int pageSize,
                                         unsigned int headerUsable, unsigned int samples) {
    Reading reading;
    reading.pageSize = pageSize;
    if (!validPageSize(pageSize)) return reading;
    const unsigned int lowest = pageSize > MAX_RESERVED + MIN_USABLE ? pageSize - MAX_RESERVED : MIN_USABLE;
    std::map<unsigned int, unsigned int> votes;
    std::vector<unsigned char> page(pageSize);
    BtreePageCells cells;
    for (std::uint64_t number : samplePages(fileSize / pageSize, samples)) {
        if (!file.readAt(page.data(), pageSize, (number - 1) * pageSize)) break;
        ++reading.pagesRead;
        if (!cells.read(page.data(), static_cast<unsigned int>(number), pageSize)) continue;
        ++reading.btreePages;
        for (unsigned int usable : cells.usableSizesFilled(lowest, pageSize)) {
            ++votes[usable];
            if (usable == headerUsable) ++reading.headerVotes;
        }
        if (headerUsable >= MIN_USABLE && headerUsable <= pageSize && cells.contentEnd(headerUsable) == 0)
            ++reading.overHeader;
    }
    for (const auto& vote : votes) {
        // The larger size on a tie: a page that leaves bytes unused names the smaller one too.
        if (vote.second >= reading.votes) {
            reading.usableSize = vote.first;
            reading.votes = vote.second;
        }
    }
    return reading;
}

PageGeometry::Reading PageGeometry::probe(const FileHandle& file, std::uint64_t fileSize, unsigned int headerPageSize,
                                          unsigned int headerUsable, unsigned int samples) {
    Reading best;
    for (unsigned int size = 512; size <= 65536; size *= 2) {
        if (fileSize < size) break;
        const Reading reading = read(file, fileSize, size, size == headerPageSize ? headerUsable : 0, samples);
        if (reading.votes > best.votes || (reading.votes == best.votes && reading.votes > 0 && size == headerPageSize))
            best = reading;
    }
    if (best.votes == 0) best = Reading();
    return best;
}

unsigned int PageGeometry::trustedUsable(const Reading& reading, unsigned int headerUsable) {
    const bool headerPossible = headerUsable >= MIN_USABLE && headerUsable <= reading.pageSize &&
                                headerUsable + MAX_RESERVED >= reading.pageSize;
    if (!headerPossible) return reading.usableSize;
    if (reading.headerVotes > 0 || reading.votes == 0) return headerUsable;
    // No page fills the header's usable size. One page that fills another may have left a few
    // bytes unused; two that agree, a cell past the header's end, or a gap no page leaves
    // unused contradict the header.
    const bool contradicted = reading.votes >= 2 || reading.overHeader > 0 || headerUsable > reading.usableSize + 3;
    return contradicted ? reading.usableSize : headerUsable;
}

} // namespace sqlite
} // namespace tarvo
