#pragma once

#include <cstdint>
#include <vector>

namespace tarvo {
namespace sqlite {

// The layout of a table b-tree page: its live cells (from the cell pointer array), its
// freeblock chain, its unallocated gap, and what the bytes of its free blocks can still be split
// into. When SQLite frees a cell inside a live page it writes a freeblock header (2-byte offset
// of the next freeblock, 2-byte size) over the cell's first four bytes; when the freed cell
// touches another free block the two are merged, and the header of the later one stays behind,
// stale, inside the merged block. An interior page that was once a leaf (a root that grew a
// level) keeps the leaf's old cells in its gap.
class TablePageLayout {
public:
    struct Cell {
        unsigned int start;
        unsigned int length;
        unsigned int recordOffset;  // where the serial types of columns 2 to N start (0 on interior pages)
    };
    struct Block {
        unsigned int start;
        unsigned int size;
        unsigned int end() const { return start + size; }
    };

    // Reads the chain of `page` (its b-tree header at byte 100 on page 1, else at byte 0) when
    // the page is a table leaf or interior page; otherwise, or when the chain is damaged from the
    // first block on, there are no blocks. The chain is followed while it ascends and stays inside the usable
    // size, so it always ends.
    TablePageLayout(const unsigned char* page, unsigned int pageNumber, unsigned int usableSize,
                    unsigned int minLocal, unsigned int maxLocal);
    // The layout of a page that is no table page.
    TablePageLayout() = default;
    // A free-list trunk page that may have been a table leaf before: SQLite empties a leaf whose
    // last row goes (no cells, no free blocks, content start at the end) and a trunk writes only
    // its own fields over it, so its old cells lie in an unallocated gap from `firstByte` on.
    static TablePageLayout formerLeaf(const unsigned char* page, unsigned int firstByte, unsigned int usableSize,
                                      unsigned int minLocal, unsigned int maxLocal);

    // A table leaf or interior page whose header and pointer array are sound.
    bool isTablePage() const { return tablePage; }
    // A table leaf page (a former one included), not an interior page.
    bool isLeaf() const { return leafPage; }
    // A free-list trunk read as the emptied table leaf it may have been (see formerLeaf).
    bool isFormerLeaf() const { return wasLeaf; }
    const std::vector<Block>& getBlocks() const { return blocks; }
    bool empty() const { return blocks.empty(); }
    // The first byte after the cell pointer array (0 when the page is no table page): bytes
    // before it belong to the page header and the pointers, never to a cell.
    unsigned int getFirstCellByte() const { return firstCellByte; }
    // The unallocated gap between the cell pointer array and the cell content area (size 0 when
    // the page is no table page or its header is damaged).
    Block getUnallocated() const { return unallocated; }

    // The live cells, ascending.
    const std::vector<Cell>& getCells() const { return cells; }
    // The live cell whose columns 2 to N start at `offset`, or null.
    const Cell* cellWithRecordAt(unsigned int offset) const;
    // Whether [start, end) shares a byte with a live cell.
    bool overlapsCell(unsigned int start, unsigned int end) const;

    // The free block whose bytes include `position`, or null.
    const Block* blockContaining(unsigned int position) const;

    // Whether the bytes from `position` to the end of `block` split into pieces that free blocks
    // leave behind: stale freeblock headers (each with the size of its piece) and intact cells
    // (each followed by up to three fragment bytes), the last cell possibly cut off by the end.
    bool splitsToEnd(const Block& block, unsigned int position) const;
    // The same where a stale header may also run past the end of `block` into live cells that
    // tile what it passes exactly (see staleHeaderIntoCells): SQLite gives a new cell the top
    // end of a free block and rewrites only that block's own size.
    bool splitsToEndReused(const Block& block, unsigned int position) const;
    // Whether the stale freeblock header at `at` (next pointer 0 or forward, size at least 4)
    // runs past `blockEnd` into live cells that tile [blockEnd, at + size) exactly, end to end.
    bool staleHeaderIntoCells(unsigned int at, unsigned int blockEnd) const;
    // Whether pieces from `position` on reach or pass `target`: whole cells (each followed by up
    // to three fragment bytes) and stale freeblock headers (next pointer 0 or forward) whose
    // size keeps them before `nestEnd`.
    bool chainReaches(unsigned int position, unsigned int target, unsigned int nestEnd) const;

    // Length of the intact cell at `position` (payload size, rowid, a record header whose serial
    // types add up to the payload size exactly), or 0 when the bytes there are no such cell or
    // it would pass `limit`.
    unsigned int intactCellLength(unsigned int position, unsigned int limit) const;

private:
    const unsigned char* page = nullptr;
    unsigned int usableSize = 0;
    unsigned int minLocal = 0;
    unsigned int maxLocal = 0;
    bool tablePage = false;
    bool leafPage = false;
    bool wasLeaf = false;
    unsigned int firstCellByte = 0;
    Block unallocated{0, 0};
    std::vector<Cell> cells;  // ascending start
    std::vector<Block> blocks;
    // Where a freeblock header's next pointer may point from `at`: nowhere (0) or forward.
    bool nextPlausible(unsigned int at) const;
    // splitsToEnd (or splitsToEndReused) of the block last asked about, for every position of it.
    struct Splits {
        unsigned int start = 0;
        unsigned int size = 0;
        std::vector<char> ends;
    };
    bool splits(const Block& block, unsigned int position, bool reused, Splits& cache) const;
    mutable Splits cachedSplits;
    mutable Splits cachedReusedSplits;
};

} // namespace sqlite
} // namespace tarvo
