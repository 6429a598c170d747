#include "format/ListedLeafCells.h"

#include <algorithm>

#include "format/PageBytes.h"
#include "format/TablePageLayout.h"

namespace tarvo {
namespace sqlite {

namespace {

const unsigned char TABLE_LEAF_FLAG = 0x0D;
const unsigned int LEAF_HEADER_SIZE = 8;

} // namespace

bool ListedLeafCells::soundHeader(const unsigned char* page, unsigned int pageNumber, unsigned int pageSize) {
    const unsigned int header = pageNumber == 1 ? 100 : 0;
    if (header + LEAF_HEADER_SIZE > pageSize || page[header] != TABLE_LEAF_FLAG) return false;
    return header + LEAF_HEADER_SIZE + 2u * PageBytes::bigEndian16(page + header + 3) <= pageSize;
}

std::vector<ListedLeafCells::Cell> ListedLeafCells::read(const unsigned char* page, unsigned int pageNumber,
                                                         unsigned int pageSize, unsigned int usable,
                                                         const Bounds& bounds) {
    std::vector<Cell> cells;
    usable = std::min(usable, pageSize);
    if (usable < 480) return cells;
    const unsigned int header = pageNumber == 1 ? 100 : 0;
    const unsigned int pointers = header + LEAF_HEADER_SIZE;
    const unsigned int minLocal = (usable - 12) * 32 / 255 - 23;
    const unsigned int maxLocal = usable - 35;
    // Only its intactCellLength is asked: it reads the bytes whatever the header says.
    const TablePageLayout layout(page, pageNumber, usable, minLocal, maxLocal);
    const unsigned int counted = PageBytes::bigEndian16(page + header + 3);
    unsigned int lowestCell = usable;
    for (unsigned int i = 0;; ++i) {
        const unsigned int at = pointers + 2 * i;
        // The array's end is the header's count where every pointer up to it holds.
        if (i == counted && !cells.empty()) break;
        if (at + 2 > lowestCell) break;
        const unsigned int offset = PageBytes::bigEndian16(page + at);
        if (offset < at + 2 || offset >= usable || layout.intactCellLength(offset, usable) == 0) break;
        unsigned long long payload = 0, rowid = 0;
        unsigned int payloadBytes = 0, rowidBytes = 0;
        if (!PageBytes::varint(page, offset, usable, payload, payloadBytes) ||
            !PageBytes::varint(page, offset + payloadBytes, usable, rowid, rowidBytes))
            break;
        const long long key = static_cast<long long>(rowid);
        if (!bounds.holds(key) || (!cells.empty() && key <= cells.back().rowid)) break;
        cells.push_back({offset, key});
        lowestCell = std::min(lowestCell, offset);
    }
    return cells;
}

} // namespace sqlite
} // namespace tarvo
