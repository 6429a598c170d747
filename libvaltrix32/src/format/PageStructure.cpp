#include "format/PageStructure.h"

#include <algorithm>

#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

namespace {

// Whether a record (header size, serial types, values) starting at `at` adds up to `payload`
// bytes: the serial types fill the header exactly and their values the rest.
bool recordAddsUp(const unsigned char* page, unsigned int at, unsigned int limit, unsigned long long payload) {
    unsigned long long headerSize = 0;
    unsigned int bytes = 0;
    if (!PageBytes::varint(page, at, limit, headerSize, bytes)) return false;
    if (headerSize <= bytes || headerSize > payload) return false;
    const unsigned long long headerEnd = at + headerSize;
    unsigned long long values = 0;
    unsigned int position = at + bytes;
    while (position < headerEnd) {
        unsigned long long type = 0;
        if (!PageBytes::varint(page, position, limit, type, bytes)) return false;
        if (type == 10 || type == 11 || type > 0x7FFFFFFF) return false;
        static const unsigned char fixed[10] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
        values += type < 10 ? fixed[type] : (type - 12) / 2;
        position += bytes;
    }
    return position == headerEnd && headerSize + values == payload;
}

} // namespace

void PageStructure::read(const unsigned char* page, unsigned int pageNumber, unsigned int usableSize,
                         const FilePageMap& map) {
    this->usableSize = usableSize;
    kind = OTHER;
    ranges.clear();
    if (map.isPointerMap(pageNumber)) {
        kind = POINTER_MAP;
        add(0, usableSize);
        return;
    }
    if (map.isFreelistTrunk(pageNumber)) {
        // The rest of a trunk keeps what the page held before: it is carved like free space.
        kind = FREELIST_TRUNK;
        add(0, std::min(map.trunkStructureBytes(pageNumber), usableSize));
        return;
    }
    if (pageNumber == 1) add(0, std::min(100u, usableSize));
    PageBytes::BtreeHeader btree;
    if (!PageBytes::btreeHeader(page, pageNumber, usableSize, btree)) return;
    const unsigned int header = btree.at;
    const unsigned char type = btree.type;
    const bool leaf = btree.leaf;
    const unsigned int cellCount = btree.cells;
    const unsigned int firstCellByte = btree.firstCellByte;
    const Kind claimed =
        type == 0x0D ? TABLE_LEAF : type == 0x05 ? TABLE_INTERIOR : type == 0x0A ? INDEX_LEAF : INDEX_INTERIOR;
    if (claimed == TABLE_LEAF) {
        kind = TABLE_LEAF;
        add(header, firstCellByte);
        return;  // its live cells are rows
    }

    // The type byte alone may be damaged: a page is taken for an interior or index page only
    // when its cells are what such a page holds (child pages inside the file, index records
    // that add up). Otherwise its cells may be rows, and it is read as a page of no known kind.
    const unsigned int pages = map.getPages();
    auto childInFile = [&](unsigned int at) {
        const unsigned int child = (static_cast<unsigned int>(page[at]) << 24) |
                                   (static_cast<unsigned int>(page[at + 1]) << 16) |
                                   (static_cast<unsigned int>(page[at + 2]) << 8) | page[at + 3];
        return pages == 0 || (child >= 2 && child <= pages);
    };
    if (!leaf && !childInFile(header + 8)) return;
    // Index pages keep a smaller part of a long payload on the page than table leaves.
    const unsigned long long maxLocal = (usableSize - 12) * 64ULL / 255 - 23;
    const unsigned long long minLocal = (usableSize - 12) * 32ULL / 255 - 23;
    cells.clear();
    for (unsigned int i = 0; i < cellCount; ++i) {
        const unsigned int start = PageBytes::bigEndian16(page + header + (leaf ? 8 : 12) + 2 * i);
        if (start < firstCellByte || start + 4 > usableSize) return;
        unsigned long long length = 0;
        unsigned long long value = 0;
        unsigned int bytes = 0;
        if (!leaf && !childInFile(start)) return;
        if (claimed == TABLE_INTERIOR) {
            // The left child's page number and the key.
            if (!PageBytes::varint(page, start + 4, usableSize, value, bytes)) return;
            length = 4 + bytes;
        } else {
            const unsigned int at = leaf ? start : start + 4;
            if (!PageBytes::varint(page, at, usableSize, value, bytes) || value == 0) return;
            unsigned long long local = value;
            unsigned long long pointer = 0;
            if (value > maxLocal) {
                local = minLocal + (value - minLocal) % (usableSize - 4);
                if (local > maxLocal) local = minLocal;
                pointer = 4;
            }
            length = (at - start) + bytes + local + pointer;
            if (start + length > usableSize || !recordAddsUp(page, at + bytes, at + bytes + local, value)) return;
        }
        cells.push_back(Range{start, static_cast<unsigned int>(std::min<unsigned long long>(start + length, usableSize))});
    }
    kind = claimed;
    add(header, firstCellByte);
    for (const Range& cell : cells) add(cell.start, cell.end);
}

void PageStructure::add(unsigned int start, unsigned int end) {
    if (start >= end) return;
    // Mostly appended in order; cells come in pointer order, so insert where they belong.
    auto at = std::lower_bound(ranges.begin(), ranges.end(), start,
                               [](const Range& range, unsigned int value) { return range.start < value; });
    at = ranges.insert(at, Range{start, end});
    // Merge with neighbours that touch or overlap.
    if (at != ranges.begin()) {
        auto before = at - 1;
        if (before->end >= at->start) {
            before->end = std::max(before->end, at->end);
            at = ranges.erase(at) - 1;
        }
    }
    while (at + 1 != ranges.end() && (at + 1)->start <= at->end) {
        at->end = std::max(at->end, (at + 1)->end);
        ranges.erase(at + 1);
    }
}

bool PageStructure::overlaps(unsigned int start, unsigned int end) const {
    // The first range ending after `start` is the only one that can hold [start, end)'s bytes first.
    auto at = std::upper_bound(ranges.begin(), ranges.end(), start,
                               [](unsigned int value, const Range& range) { return value < range.end; });
    return at != ranges.end() && at->start < end && start < end;
}

unsigned int PageStructure::floorBelow(unsigned int offset) const {
    auto at = std::upper_bound(ranges.begin(), ranges.end(), offset,
                               [](unsigned int value, const Range& range) { return value < range.end; });
    return at == ranges.begin() ? 0 : (at - 1)->end;
}

} // namespace sqlite
} // namespace tarvo
