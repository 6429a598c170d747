/*
 * Finds which page held an older image's contemporary by binary search over versions LogReplay
 * sorted by page, then frame; lookups only read what the constructor took.
 */
#include "format/LogPageVersions.h"

#include <algorithm>
#include <utility>

namespace tarvo {
namespace sqlite {

LogPageVersions::LogPageVersions(LogReplay::Result& result)
    : databasePages(result.databasePages), moments(std::move(result.olderMoments)),
      versions(std::move(result.pageVersions)) {
    // A moved-from vector's contents are unspecified, so both are emptied explicitly.
    result.olderMoments.clear();
    result.pageVersions.clear();
}

unsigned int LogPageVersions::pageAt(unsigned int seenOn, unsigned int pageNumber) const {
    // Older images are numbered from databasePages + 1: with 10 database pages, 11 uses
    // moments[0].
    if (seenOn <= databasePages || seenOn - databasePages > moments.size()) return pageNumber;
    const LogReplay::Result::Moment& moment = moments[seenOn - databasePages - 1];
    if (moment.until == 0) return pageNumber;
    // The last version of the page written at or before the moment's commit.
    const auto after = std::upper_bound(
        versions.begin(), versions.end(), std::make_pair(pageNumber, moment.until),
        [](const std::pair<unsigned int, unsigned int>& key, const LogReplay::Result::PageVersion& version) {
            return key.first != version.page ? key.first < version.page : key.second < version.frame;
        });
    if (after == versions.begin()) return pageNumber;
    const LogReplay::Result::PageVersion& version = *(after - 1);
    // Given page 5 versions at frames 3 and 8, until 6 selects frame 3; since 4 then rejects it as
    // an earlier generation's.
    if (version.page != pageNumber || version.frame < moment.since) return pageNumber;
    return version.copyPage;
}

} // namespace sqlite
} // namespace tarvo
