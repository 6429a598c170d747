#pragma once

#include <climits>
#include <vector>

namespace tarvo {
namespace sqlite {

// The cells of a page that its parent, an interior page of a table b-tree, lists as a child at
// the leaf level: whatever its header says (the type, the first freeblock, the cell count, the
// content start may all be damaged), the page is a leaf of that table, and its cells are the ones
// its cell pointer array leads to. Where the header's count cannot be trusted, the array ends
// where its pointers stop leading to cells: pointer after pointer, each must lead past the array
// read so far into the usable area, to an intact cell (its record's header adds up to its
// payload) whose rowid follows the one before and lies within the bounds the parent gives it.
class ListedLeafCells {
public:
    // The rowids the parent's keys leave a child: above `low`, at most `high`.
    struct Bounds {
        long long low = LLONG_MIN;   // exclusive; LLONG_MIN for none
        long long high = LLONG_MAX;  // inclusive
        bool holds(long long rowid) const { return (low == LLONG_MIN || rowid > low) && rowid <= high; }
    };

    struct Cell {
        unsigned int offset;
        long long rowid;
    };

    // Whether the header of `page` (its b-tree header at byte 100 on page 1, else at 0) reads as
    // a sound table leaf's: its type, and a cell count whose pointer array fits the page.
    static bool soundHeader(const unsigned char* page, unsigned int pageNumber, unsigned int pageSize);

    // The cells of `page` (of `pageSize` bytes, `usable` of them usable) read as a table leaf
    // within `bounds`, in pointer order (rowids ascending). The header's count is taken where
    // its pointers all lead to such cells; otherwise the array ends at the first pointer that
    // does not. Empty when the first pointer leads to no such cell: then the page is no leaf
    // of that table as far as its bytes tell.
    static std::vector<Cell> read(const unsigned char* page, unsigned int pageNumber, unsigned int pageSize,
                                  unsigned int usable, const Bounds& bounds);

    ListedLeafCells() = delete;
};

} // namespace sqlite
} // namespace tarvo
