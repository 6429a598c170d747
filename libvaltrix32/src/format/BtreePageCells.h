#pragma once

#include <functional>
#include <vector>

namespace tarvo {
namespace sqlite {

// The cells and freeblocks of one b-tree page as its header, cell pointer array and freeblock
// chain list them, read from the page's bytes alone, before the file's usable size is known.
// How far a cell reaches depends on the usable size only through its local payload, so one
// reading answers for every candidate size: it is how the page size and the reserved bytes of
// a file whose header cannot be trusted are read back from its pages (see PageGeometry), and
// how the pages a page names are found (child pages, overflow pages).
class BtreePageCells {
public:
    struct Cell {
        unsigned int start = 0;
        unsigned int head = 0;            // bytes before the payload: child pointer, payload size, rowid
        unsigned long long payload = 0;   // payload bytes (none on a table interior page)
        long long key = 0;                // the rowid (table pages)
        unsigned int child = 0;           // the left child (interior pages)
    };
    struct Freeblock {
        unsigned int start = 0;
        unsigned int size = 0;
    };

    // Reads page `pageNumber` of `pageSize` bytes (its b-tree header at byte 100 on page 1,
    // else at 0). False when it holds no b-tree page whose pointer array, cell heads and
    // freeblock chain (ascending) lie within the page. Without `withFreeblocks` the chain is
    // not read (freeblocks() stays empty), as SQLite reads a page it does not write: a
    // damaged chain does not keep its cells from being read.
    bool read(const unsigned char* page, unsigned int pageNumber, unsigned int pageSize, bool withFreeblocks = true);

    // Takes the one table leaf cell at `offset` of `page` (of `pageSize` bytes) as its head
    // reads, whatever the page's header, pointer array and freeblocks say: a cell a walk of the
    // table's b-tree listed on a page whose other parts may be damaged. cells() then holds it
    // alone. False when its payload size and rowid do not lie within the page.
    bool readTableLeafCell(const unsigned char* page, unsigned int pageSize, unsigned int offset);

    unsigned char type() const { return pageType; }
    bool isTable() const { return pageType == 0x0D || pageType == 0x05; }
    bool isLeaf() const { return pageType == 0x0D || pageType == 0x0A; }
    const std::vector<Cell>& cells() const { return cellList; }
    const std::vector<Freeblock>& freeblocks() const { return blocks; }
    // The right-most child of an interior page (0 on a leaf).
    unsigned int rightChild() const { return right; }
    // The first byte after the header and cell pointer array.
    unsigned int firstCellByte() const { return firstCell; }
    // The start of the cell content area (0 read as 65536).
    unsigned int contentStart() const { return content; }

    // The payload bytes `cell` keeps on the page under usable size `usable`; the rest, when
    // there is any, lies in overflow pages.
    unsigned int localBytes(const Cell& cell, unsigned int usable) const;
    bool overflows(const Cell& cell, unsigned int usable) const { return localBytes(cell, usable) < cell.payload; }
    // The first byte after `cell` under usable size `usable`.
    unsigned long long cellEnd(const Cell& cell, unsigned int usable) const;
    // The first overflow page `cell` names under `usable`, read from `page` (0 when it keeps its
    // whole payload or its pointer lies past the page).
    unsigned int overflowPage(const unsigned char* page, const Cell& cell, unsigned int usable) const;

    // The first `count` bytes of `cell`'s payload (fewer when the payload is shorter or its
    // overflow chain breaks off): those the page keeps, then those of its overflow pages, which
    // `pageAt` gives by number (null for a page the file lacks). The chain is followed for the
    // pages the bytes need and no further.
    std::vector<unsigned char> payloadStart(const unsigned char* page, const Cell& cell, unsigned int usable,
                                            unsigned int count,
                                            const std::function<const unsigned char*(unsigned int)>& pageAt) const;

    // Where the page's content ends under usable size `usable`: the end of its last cell or
    // freeblock, or an empty page's content start. 0 when the page does not fit `usable` (a
    // cell, a freeblock or the content start past it).
    unsigned int contentEnd(unsigned int usable) const;
    // The usable sizes from `lowest` to `highest` at which the page's content ends exactly:
    // those its cells and freeblocks fill to the last byte. A sound page has one (a page whose
    // last cell leaves up to three bytes unused names a smaller one).
    std::vector<unsigned int> usableSizesFilled(unsigned int lowest, unsigned int highest) const;

private:
    unsigned char pageType = 0;
    unsigned int pageSize = 0;
    unsigned int firstCell = 0;
    unsigned int content = 0;
    unsigned int right = 0;
    std::vector<Cell> cellList;
    std::vector<Freeblock> blocks;
};

} // namespace sqlite
} // namespace tarvo
