/*
 * Tells how many leading bytes of a page were really held, a page on the log's list counting as
 * whole wherever the held bytes end.
 */
#include <valtrix/carve/MadeUpBytes.h>

#include <algorithm>
#include <utility>

namespace tarvo {
namespace sqlite {

MadeUpBytes::MadeUpBytes(unsigned int pageSize, std::uint64_t heldBytes, std::vector<unsigned int> pages)
    : pageSize(pageSize), held(heldBytes), logPages(std::move(pages)) {
    // The binary search in heldOf needs this order.
    std::sort(logPages.begin(), logPages.end());
    logPages.erase(std::unique(logPages.begin(), logPages.end()), logPages.end());
}

unsigned int MadeUpBytes::heldOf(unsigned int page) const {
    // With no page size, no limit is set.
    if (pageSize == 0) return 0xFFFFFFFFu;
    if (page == 0) return 0;
    if (std::binary_search(logPages.begin(), logPages.end(), page)) return pageSize;
    const std::uint64_t start = static_cast<std::uint64_t>(page - 1) * pageSize;
    if (held <= start) return 0;
    // With 4096-byte pages and 10000 bytes held, page 3 starts at 8192 and gives 1808; page 4
    // gives 0.
    return static_cast<unsigned int>(std::min<std::uint64_t>(held - start, pageSize));
}

} // namespace sqlite
} // namespace tarvo
