#include "format/PageReferences.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "format/BtreePageCells.h"
#include "format/FilePageMap.h"
#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

PageReferences::Found PageReferences::scan(const unsigned char* image, unsigned int pages, unsigned int pageSize,
                                           unsigned int usable) {
    Found found;
    if (!image || pages == 0 || usable < 480 || usable > pageSize) return found;
    auto pageAt = [&](unsigned int number) { return image + static_cast<std::size_t>(number - 1) * pageSize; };
    auto name = [&](unsigned int number) {
        found.highest = std::max(found.highest, number);
        if (number > pages) ++found.beyond;
    };
    const FilePageMap map(image, pageSize, usable, pages);
    const unsigned int firstTrunk = PageBytes::bigEndian32(image + 32);
    if (firstTrunk != 0) name(firstTrunk);
    std::vector<bool> overflowSeen(static_cast<std::size_t>(pages) + 1, false);
    BtreePageCells cells;
    for (unsigned int number = 1; number <= pages; ++number) {
        const unsigned char* page = pageAt(number);
        if (map.isFreelistTrunk(number)) {
            const unsigned int next = PageBytes::bigEndian32(page);
            if (next != 0) name(next);
            const unsigned int leaves = std::min(PageBytes::bigEndian32(page + 4), (usable - 8) / 4);
            for (unsigned int i = 0; i < leaves; ++i) name(PageBytes::bigEndian32(page + 8 + 4 * i));
            continue;
        }
        if (map.isFree(number) || map.isPointerMap(number) || !cells.read(page, number, pageSize)) continue;
        if (cells.rightChild() != 0) name(cells.rightChild());
        for (const BtreePageCells::Cell& cell : cells.cells()) {
            if (cell.child != 0) name(cell.child);
            unsigned int overflow = cells.overflowPage(page, cell, usable);
            if (overflow == 0) continue;
            // The chain holds what the page does not, U - 4 bytes a page: followed for as many
            // pages as that takes, through pages of the file not seen before.
            const unsigned long long rest = cell.payload - cells.localBytes(cell, usable);
            unsigned long long needed = (rest + usable - 5) / (usable - 4);
            while (needed-- > 0) {
                name(overflow);
                if (overflow < 2 || overflow > pages || overflowSeen[overflow]) break;
                overflowSeen[overflow] = true;
                if (needed == 0) break;
                overflow = PageBytes::bigEndian32(pageAt(overflow));
            }
        }
    }
    return found;
}

} // namespace sqlite
} // namespace tarvo
