#pragma once

#include "format/FilePageMap.h"

#include <algorithm>
#include <vector>

namespace tarvo {
namespace sqlite {

// The bytes of one page that belong to the file's structure rather than to a row: the file
// header, page headers and cell pointer arrays, the live cells of interior table pages and of
// index pages (index records are no rows), a free-list trunk's own fields and page numbers,
// and whole pointer-map pages. No record is carved out of them; every other byte, free space
// of any page included, may hold one.
class PageStructure {
public:
    enum Kind { OTHER, TABLE_LEAF, TABLE_INTERIOR, INDEX_LEAF, INDEX_INTERIOR, FREELIST_TRUNK, POINTER_MAP };
    struct Range {
        unsigned int start;
        unsigned int end;
    };

    PageStructure() = default;
    // Reads page `pageNumber` (its b-tree header at byte 100 on page 1, else at 0). A b-tree
    // header whose cell count or content start does not fit the page makes it OTHER: then only
    // the file header (page 1) is structure.
    void read(const unsigned char* page, unsigned int pageNumber, unsigned int usableSize, const FilePageMap& map);

    Kind getKind() const { return kind; }
    bool isBtreePage() const { return kind >= TABLE_LEAF && kind <= INDEX_INTERIOR; }
    // Ascending, apart.
    const std::vector<Range>& getRanges() const { return ranges; }
    // The whole usable area is structure.
    bool coversPage() const { return !ranges.empty() && ranges.front().start == 0 && ranges.front().end >= usableSize; }

    // Whether [start, end) shares a byte with the structure.
    bool overlaps(unsigned int start, unsigned int end) const;
    // `offset` when it lies outside the structure, else the end of the range holding it.
    unsigned int skip(unsigned int offset) const {
        auto at = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                   [](unsigned int value, const Range& range) { return value < range.end; });
        return at != ranges.end() && at->start <= offset ? at->end : offset;
    }
    // The end of the last range at or before `offset` (0 when none): head bytes read back from
    // `offset` stop there.
    unsigned int floorBelow(unsigned int offset) const;

private:
    void add(unsigned int start, unsigned int end);

    Kind kind = OTHER;
    unsigned int usableSize = 0;
    std::vector<Range> ranges;
    std::vector<Range> cells;  // while reading an interior or index page
};

} // namespace sqlite
} // namespace tarvo
