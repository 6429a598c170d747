#include "format/FilePageMap.h"

#include <algorithm>

#include "format/ImagePages.h"
#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {


FilePageMap::FilePageMap(const unsigned char* image, unsigned int pageSize, unsigned int usableSize,
                         unsigned int pages)
    : pages(pages), usableSize(usableSize), pageSize(pageSize) {
    if (!image || pages == 0 || pageSize < 512 || usableSize < 480) return;
    follow(image, [&](unsigned int pageNumber) { return image + static_cast<std::size_t>(pageNumber - 1) * pageSize; });
}

FilePageMap::FilePageMap(const ImagePages& image, unsigned int usableSize)
    : pages(image.pages()), usableSize(usableSize), pageSize(image.pageSize()) {
    if (image.empty() || pages == 0 || pageSize < 512 || usableSize < 480) return;
    ImagePages::Window window;
    follow(image.ownBytes(), [&](unsigned int pageNumber) { return image.page(pageNumber, window); });
}

template <typename PageAt>
void FilePageMap::follow(const unsigned char* first, PageAt pageAt) {
    kinds.assign(static_cast<std::size_t>(pages) + 1, IN_USE);
    pointerMaps = PageBytes::bigEndian32(first + 52) != 0;

    const unsigned int maxLeaves = (usableSize - 8) / 4;
    unsigned int trunk = PageBytes::bigEndian32(first + 32);
    while (trunk >= 2 && trunk <= pages && kinds[trunk] != TRUNK) {
        const unsigned char* page = pageAt(trunk);
        if (!page) break;
        kinds[trunk] = TRUNK;
        const unsigned int leaves = std::min(PageBytes::bigEndian32(page + 4), maxLeaves);
        trunkBytes.emplace_back(trunk, 8 + 4 * leaves);
        for (unsigned int i = 0; i < leaves; ++i) {
            const unsigned int leaf = PageBytes::bigEndian32(page + 8 + 4 * i);
            if (leaf >= 2 && leaf <= pages && kinds[leaf] == IN_USE) kinds[leaf] = LEAF;
        }
        trunk = PageBytes::bigEndian32(page);
    }
    std::sort(trunkBytes.begin(), trunkBytes.end());
}

unsigned int FilePageMap::trunkStructureBytes(unsigned int pageNumber) const {
    if (!isFreelistTrunk(pageNumber)) return 0;
    auto found = std::lower_bound(trunkBytes.begin(), trunkBytes.end(), std::make_pair(pageNumber, 0u));
    return found != trunkBytes.end() && found->first == pageNumber ? found->second : 0;
}

bool FilePageMap::isPointerMap(unsigned int pageNumber) const {
    if (!pointerMaps || pageNumber > pages) return false;
    return pointerMapAt(pageNumber, pageSize, usableSize);
}

bool FilePageMap::pointerMapAt(unsigned int pageNumber, unsigned int pageSize, unsigned int usableSize) {
    if (pageNumber < 2 || pageSize < 512 || usableSize < 480) return false;
    // SQLite never uses the page holding the byte at 1 GiB; a pointer map that would fall on
    // it moves one page on.
    const unsigned int pendingBytePage = 0x40000000u / pageSize + 1;
    const unsigned int perMap = usableSize / 5 + 1;
    unsigned int mapPage = (pageNumber - 2) / perMap * perMap + 2;
    if (mapPage == pendingBytePage) ++mapPage;
    return mapPage == pageNumber;
}

} // namespace sqlite
} // namespace tarvo
