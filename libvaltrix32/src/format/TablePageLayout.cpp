#include "format/TablePageLayout.h"

#include <algorithm>

#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

TablePageLayout::TablePageLayout(const unsigned char* page, unsigned int pageNumber, unsigned int usableSize,
                                 unsigned int minLocal, unsigned int maxLocal)
    : page(page), usableSize(usableSize), minLocal(minLocal), maxLocal(maxLocal) {
    const unsigned int header = pageNumber == 1 ? 100 : 0;
    if (header + 12 > usableSize || (page[header] != 0x0D && page[header] != 0x05)) return;
    const bool leaf = page[header] == 0x0D;
    const unsigned int headerBytes = leaf ? 8 : 12;
    const unsigned int cellCount = PageBytes::bigEndian16(page + header + 3);
    firstCellByte = header + headerBytes + 2 * cellCount;
    if (firstCellByte > usableSize) {
        firstCellByte = 0;
        return;
    }
    tablePage = true;
    leafPage = leaf;
    for (unsigned int i = 0; i < cellCount; ++i) {
        const unsigned int start = PageBytes::bigEndian16(page + header + headerBytes + 2 * i);
        if (start < firstCellByte || start >= usableSize) continue;
        Cell cell{start, 4, 0};
        if (!leaf) {
            // The left child's page number and the key.
            unsigned long long key = 0;
            unsigned int keyBytes = 0;
            if (PageBytes::varint(page, start + 4, usableSize, key, keyBytes)) cell.length = 4 + keyBytes;
            cells.push_back(cell);
            continue;
        }
        const unsigned int length = intactCellLength(start, usableSize);
        if (length) cell.length = length;
        // Payload size, rowid, header size and the first serial type come before columns 2 to N.
        unsigned long long value = 0;
        unsigned int bytes = 0, at = start;
        bool parsed = true;
        for (int part = 0; part < 4 && parsed; ++part) {
            parsed = PageBytes::varint(page, at, usableSize, value, bytes);
            at += bytes;
        }
        cell.recordOffset = parsed ? at : 0;
        cells.push_back(cell);
    }
    unsigned int contentStart = PageBytes::bigEndian16(page + header + 5);
    if (contentStart == 0) contentStart = 65536;
    if (contentStart > firstCellByte && contentStart <= usableSize)
        unallocated = {firstCellByte, contentStart - firstCellByte};
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.start < b.start; });
    unsigned int next = PageBytes::bigEndian16(page + header + 1);
    unsigned int lowest = firstCellByte;
    while (next != 0) {
        if (next < lowest || next + 4 > usableSize) break;
        const unsigned int size = PageBytes::bigEndian16(page + next + 2);
        if (size < 4 || next + size > usableSize) break;
        blocks.push_back({next, size});
        lowest = next + size;  // SQLite keeps the chain in ascending order, blocks apart
        next = PageBytes::bigEndian16(page + next);
    }
}

const TablePageLayout::Cell* TablePageLayout::cellWithRecordAt(unsigned int offset) const {
    for (const Cell& cell : cells)
        if (cell.recordOffset != 0 && cell.recordOffset == offset) return &cell;
    return nullptr;
}

bool TablePageLayout::overlapsCell(unsigned int start, unsigned int end) const {
    for (const Cell& cell : cells)
        if (cell.start < end && start < cell.start + cell.length) return true;
    return false;
}

const TablePageLayout::Block* TablePageLayout::blockContaining(unsigned int position) const {
    for (const Block& block : blocks)
        if (position >= block.start && position < block.end()) return &block;
    return nullptr;
}

unsigned int TablePageLayout::intactCellLength(unsigned int position, unsigned int limit) const {
    unsigned long long payload = 0, rowid = 0, headerSize = 0;
    unsigned int payloadBytes = 0, rowidBytes = 0, headerBytes = 0;
    if (!PageBytes::varint(page, position, limit, payload, payloadBytes)) return 0;
    if (!PageBytes::varint(page, position + payloadBytes, limit, rowid, rowidBytes)) return 0;
    const unsigned int recordStart = position + payloadBytes + rowidBytes;
    if (!PageBytes::varint(page, recordStart, limit, headerSize, headerBytes)) return 0;
    if (headerSize <= headerBytes || headerSize > payload || payload > 0x7FFFFFFF) return 0;
    // The cell must fit before `limit`: known from the payload size before its header is read.
    unsigned long long local = payload;
    unsigned long long extra = 0;
    if (maxLocal != 0 && payload > maxLocal) {
        local = minLocal + (payload - minLocal) % (usableSize - 4);
        if (local > maxLocal) local = minLocal;
        extra = 4;
    }
    unsigned long long length = payloadBytes + rowidBytes + local + extra;
    if (length < 4) length = 4;
    if (position + length > limit) return 0;
    // The serial types must fill the header exactly and their values the payload exactly.
    unsigned long long values = 0;
    unsigned int at = recordStart + headerBytes;
    const unsigned long long headerEnd = recordStart + headerSize;
    while (at < headerEnd) {
        unsigned long long type = 0;
        unsigned int bytes = 0;
        if (!PageBytes::varint(page, at, limit, type, bytes)) return 0;
        if (type == 10 || type == 11 || type > 0x7FFFFFFF) return 0;
        static const unsigned char fixed[10] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
        values += type < 10 ? fixed[type] : (type - 12) / 2;
        if (headerSize + values > payload) return 0;
        at += bytes;
    }
    if (at != headerEnd || headerSize + values != payload) return 0;
    return static_cast<unsigned int>(length);
}

TablePageLayout TablePageLayout::formerLeaf(const unsigned char* page, unsigned int firstByte, unsigned int usableSize,
                                            unsigned int minLocal, unsigned int maxLocal) {
    TablePageLayout layout;
    if (firstByte + 4 > usableSize) return layout;
    layout.page = page;
    layout.usableSize = usableSize;
    layout.minLocal = minLocal;
    layout.maxLocal = maxLocal;
    layout.tablePage = true;
    layout.leafPage = true;
    layout.wasLeaf = true;
    layout.firstCellByte = firstByte;
    layout.unallocated = {firstByte, usableSize - firstByte};
    return layout;
}

bool TablePageLayout::nextPlausible(unsigned int at) const {
    const unsigned int next = PageBytes::bigEndian16(page + at);
    return next == 0 || (next > at && next < usableSize);
}

bool TablePageLayout::splitsToEnd(const Block& block, unsigned int position) const {
    return splits(block, position, false, cachedSplits);
}

bool TablePageLayout::splitsToEndReused(const Block& block, unsigned int position) const {
    if (cachedReusedSplits.start != block.start || cachedReusedSplits.size != block.size) {
        // Only a block that live cells follow at once can hold a header running into them; of
        // its headers only those whose end is one of those cells' ends (next pointer aside).
        std::vector<unsigned int> ends;
        auto cell = std::lower_bound(cells.begin(), cells.end(), block.end(),
                                     [](const Cell& c, unsigned int value) { return c.start < value; });
        for (unsigned int reached = block.end(); cell != cells.end() && cell->start == reached; ++cell) {
            reached += cell->length;
            ends.push_back(reached);
        }
        bool any = false;
        for (unsigned int at = block.start + 4; !any && !ends.empty() && at + 4 <= block.end(); ++at)
            any = std::binary_search(ends.begin(), ends.end(), at + PageBytes::bigEndian16(page + at + 2)) &&
                  staleHeaderIntoCells(at, block.end());
        if (any) return splits(block, position, true, cachedReusedSplits);
        // The same pieces as splitsToEnd finds.
        cachedReusedSplits.start = block.start;
        cachedReusedSplits.size = block.size;
        cachedReusedSplits.ends.clear();
    }
    if (cachedReusedSplits.ends.empty()) return splitsToEnd(block, position);
    return splits(block, position, true, cachedReusedSplits);
}

bool TablePageLayout::staleHeaderIntoCells(unsigned int at, unsigned int blockEnd) const {
    if (at + 4 > usableSize || !nextPlausible(at)) return false;
    const unsigned int end = at + PageBytes::bigEndian16(page + at + 2);
    if (end <= blockEnd || end > usableSize) return false;
    // Cells are ascending by start: follow them from the block's end while each starts where the
    // one before ends.
    auto cell = std::lower_bound(cells.begin(), cells.end(), blockEnd,
                                 [](const Cell& c, unsigned int value) { return c.start < value; });
    unsigned int reached = blockEnd;
    while (reached < end && cell != cells.end() && cell->start == reached) {
        reached += cell->length;
        ++cell;
    }
    return reached == end;
}

bool TablePageLayout::chainReaches(unsigned int position, unsigned int target, unsigned int nestEnd) const {
    if (position >= target) return true;
    // Positions still to try, each once.
    std::vector<char> seen(target - position, 0);
    std::vector<unsigned int> pending(1, position);
    seen[0] = 1;
    auto reach = [&](unsigned int at) {
        if (at >= target) return true;
        if (!seen[at - position]) {
            seen[at - position] = 1;
            pending.push_back(at);
        }
        return false;
    };
    while (!pending.empty()) {
        const unsigned int at = pending.back();
        pending.pop_back();
        if (at + 4 <= usableSize && nextPlausible(at)) {
            const unsigned int size = PageBytes::bigEndian16(page + at + 2);
            if (size >= 4 && at + size <= nestEnd && reach(at + size)) return true;
        }
        const unsigned int length = intactCellLength(at, usableSize);
        for (unsigned int gap = 0; length && gap <= 3; ++gap)
            if (reach(at + length + gap)) return true;
    }
    return false;
}

bool TablePageLayout::splits(const Block& block, unsigned int position, bool reused, Splits& cache) const {
    if (position < block.start || position > block.end()) return false;
    if (cache.start != block.start || cache.size != block.size || cache.ends.size() != block.size + 1) {
        cache.start = block.start;
        cache.size = block.size;
        cache.ends.assign(block.size + 1, 0);
        const unsigned int end = block.end();
        cache.ends[block.size] = 1;
        for (unsigned int at = end; at-- > block.start;) {
            bool splits = false;
            if (at + 4 <= end) {
                const unsigned int size = PageBytes::bigEndian16(page + at + 2);
                if (size >= 4 && at + size <= end && cache.ends[at + size - block.start]) splits = true;
            }
            if (!splits && reused && at + 4 <= end) splits = staleHeaderIntoCells(at, end);
            if (!splits) {
                const unsigned int length = intactCellLength(at, usableSize);
                for (unsigned int gap = 0; length && !splits && gap <= 3 && at + length + gap <= end; ++gap)
                    splits = cache.ends[at + length + gap - block.start] != 0;
                // SQLite gives new cells the end of a free block: the block's last piece may be a
                // cell whose tail a live cell took.
                if (length && at + length > end) splits = true;
            }
            cache.ends[at - block.start] = splits;
        }
    }
    return cache.ends[position - block.start] != 0;
}

} // namespace sqlite
} // namespace tarvo
