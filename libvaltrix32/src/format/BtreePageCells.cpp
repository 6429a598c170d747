#include "format/BtreePageCells.h"

#include <algorithm>

#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

namespace {

// SQLite's bounds of a payload kept on the page, by page kind.
unsigned long long maxLocalOf(bool tableLeaf, unsigned int usable) {
    return tableLeaf ? usable - 35ULL : (usable - 12ULL) * 64 / 255 - 23;
}

unsigned long long minLocalOf(unsigned int usable) { return (usable - 12ULL) * 32 / 255 - 23; }

} // namespace

bool BtreePageCells::read(const unsigned char* page, unsigned int pageNumber, unsigned int size, bool withFreeblocks) {
    pageType = 0;
    cellList.clear();
    blocks.clear();
    right = 0;
    pageSize = size;
    PageBytes::BtreeHeader header;
    if (!PageBytes::btreeHeader(page, pageNumber, size, header)) return false;
    firstCell = header.firstCellByte;
    content = header.contentStart;
    const bool leaf = header.leaf;
    if (!leaf) right = PageBytes::bigEndian32(page + header.at + 8);
    cellList.reserve(header.cells);
    for (unsigned int i = 0; i < header.cells; ++i) {
        Cell cell;
        cell.start = PageBytes::bigEndian16(page + header.at + (leaf ? 8 : 12) + 2 * i);
        if (cell.start < firstCell || cell.start >= size) return false;
        unsigned int at = cell.start;
        if (!leaf) {
            if (at + 4 > size) return false;
            cell.child = PageBytes::bigEndian32(page + at);
            at += 4;
        }
        unsigned long long value = 0;
        unsigned int bytes = 0;
        if (header.type != 0x05) {
            if (!PageBytes::varint(page, at, size, value, bytes)) return false;
            cell.payload = value;
            at += bytes;
        }
        if (header.type == 0x0D || header.type == 0x05) {
            if (!PageBytes::varint(page, at, size, value, bytes)) return false;
            cell.key = static_cast<long long>(value);
            at += bytes;
        }
        cell.head = at - cell.start;
        cellList.push_back(cell);
    }
    // The freeblock chain ascends, each block after the pointer array and within the page: a
    // chain that does not is no sound page's (and cannot loop).
    unsigned int block = withFreeblocks ? header.firstFreeblock : 0;
    unsigned int after = firstCell;
    while (block != 0) {
        if (block < after || block + 4 > size) return false;
        const unsigned int blockSize = PageBytes::bigEndian16(page + block + 2);
        if (blockSize < 4 || block + blockSize > size) return false;
        blocks.push_back({block, blockSize});
        after = block + blockSize;
        block = PageBytes::bigEndian16(page + block);
    }
    pageType = header.type;
    return true;
}

bool BtreePageCells::readTableLeafCell(const unsigned char* page, unsigned int size, unsigned int offset) {
    pageType = 0;
    cellList.clear();
    blocks.clear();
    right = 0;
    firstCell = 0;
    content = 0;
    pageSize = size;
    Cell cell;
    cell.start = offset;
    unsigned long long value = 0;
    unsigned int bytes = 0, at = offset;
    if (!PageBytes::varint(page, at, size, value, bytes)) return false;
    cell.payload = value;
    at += bytes;
    if (!PageBytes::varint(page, at, size, value, bytes)) return false;
    cell.key = static_cast<long long>(value);
    at += bytes;
    cell.head = at - offset;
    cellList.push_back(cell);
    pageType = 0x0D;
    return true;
}

unsigned int BtreePageCells::localBytes(const Cell& cell, unsigned int usable) const {
    if (pageType == 0x05 || usable < 480) return 0;
    const unsigned long long maxLocal = maxLocalOf(pageType == 0x0D, usable);
    if (cell.payload <= maxLocal) return static_cast<unsigned int>(cell.payload);
    const unsigned long long minLocal = minLocalOf(usable);
    const unsigned long long local = minLocal + (cell.payload - minLocal) % (usable - 4);
    return static_cast<unsigned int>(local <= maxLocal ? local : minLocal);
}

unsigned long long BtreePageCells::cellEnd(const Cell& cell, unsigned int usable) const {
    const unsigned int local = localBytes(cell, usable);
    return static_cast<unsigned long long>(cell.start) + cell.head + local + (local < cell.payload ? 4 : 0);
}

unsigned int BtreePageCells::overflowPage(const unsigned char* page, const Cell& cell, unsigned int usable) const {
    const unsigned int local = localBytes(cell, usable);
    if (local >= cell.payload) return 0;
    const unsigned long long at = static_cast<unsigned long long>(cell.start) + cell.head + local;
    return at + 4 <= pageSize ? PageBytes::bigEndian32(page + at) : 0;
}

std::vector<unsigned char> BtreePageCells::payloadStart(
    const unsigned char* page, const Cell& cell, unsigned int usable, unsigned int count,
    const std::function<const unsigned char*(unsigned int)>& pageAt) const {
    std::vector<unsigned char> bytes;
    const unsigned long long wanted = std::min<unsigned long long>(count, cell.payload);
    const unsigned int local = localBytes(cell, usable);
    const unsigned long long at = static_cast<unsigned long long>(cell.start) + cell.head;
    const unsigned long long fromPage = std::min<unsigned long long>(wanted, local);
    if (at + fromPage > pageSize) return bytes;
    bytes.assign(page + at, page + at + fromPage);
    unsigned int overflow = overflowPage(page, cell, usable);
    while (bytes.size() < wanted && overflow >= 2) {
        const unsigned char* next = pageAt(overflow);
        if (!next) break;
        const unsigned long long take = std::min<unsigned long long>(usable - 4, wanted - bytes.size());
        bytes.insert(bytes.end(), next + 4, next + 4 + take);
        overflow = PageBytes::bigEndian32(next);
    }
    return bytes;
}

unsigned int BtreePageCells::contentEnd(unsigned int usable) const {
    if (usable > pageSize || content > usable || firstCell > usable) return 0;
    unsigned long long end = 0;
    for (const Freeblock& block : blocks) end = std::max<unsigned long long>(end, block.start + block.size);
    for (const Cell& cell : cellList) end = std::max(end, cellEnd(cell, usable));
    if (cellList.empty() && blocks.empty()) end = content;
    return end <= usable ? static_cast<unsigned int>(end) : 0;
}

std::vector<unsigned int> BtreePageCells::usableSizesFilled(unsigned int lowest, unsigned int highest) const {
    std::vector<unsigned int> filled;
    lowest = std::max(lowest, 480u);
    highest = std::min(highest, pageSize);
    if (pageType == 0 || lowest > highest) return filled;
    // Most cells keep their whole payload at every candidate size: their ends are worked out
    // once, the others' at each size.
    unsigned long long fixedEnd = 0;
    for (const Freeblock& block : blocks) fixedEnd = std::max<unsigned long long>(fixedEnd, block.start + block.size);
    const unsigned long long alwaysLocal = pageType == 0x05 ? ~0ULL : maxLocalOf(pageType == 0x0D, lowest);
    std::vector<const Cell*> varying;
    for (const Cell& cell : cellList) {
        if (cell.payload <= alwaysLocal)
            fixedEnd = std::max<unsigned long long>(fixedEnd, static_cast<unsigned long long>(cell.start) + cell.head +
                                                                  cell.payload);
        else
            varying.push_back(&cell);
    }
    const bool empty = cellList.empty() && blocks.empty();
    for (unsigned int usable = lowest; usable <= highest; ++usable) {
        if (content > usable || firstCell > usable) continue;
        unsigned long long end = empty ? content : fixedEnd;
        for (const Cell* cell : varying) end = std::max(end, cellEnd(*cell, usable));
        if (end == usable) filled.push_back(usable);
    }
    return filled;
}

} // namespace sqlite
} // namespace tarvo
