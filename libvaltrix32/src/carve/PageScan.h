#pragma once

#include <valtrix/format/FieldValue.h>
#include <valtrix/format/RecordSkippedHead.h>

#include "format/PageStructure.h"
#include "format/TablePageLayout.h"

#include <memory>
#include <vector>

namespace tarvo {
namespace sqlite {

class RecordInspector;

// One carving thread's view of the page it is scanning, read once per page (its structure
// bytes and, on table pages, its cells and free blocks), and the objects it refills from one
// candidate to the next instead of making new ones: the cell head, the column values and the
// buffer that joins a record's overflow pages.
class PageScan {
public:
    explicit PageScan(const RecordInspector& inspector);
    PageScan(const PageScan&) = delete;
    PageScan& operator=(const PageScan&) = delete;

    // Reads page `pageNumber`, whose bytes start at `page`.
    void bind(const char* page, unsigned int pageNumber);
    // Takes the page that a scan of another table of the same database has just read, without
    // reading it again: a page's structure, cells and free blocks do not depend on the table
    // looked for. Reads it anew when the other scan's pages are laid out differently.
    void bindAs(const PageScan& other);

    const unsigned char* getPage() const { return page; }
    unsigned int getPageNumber() const { return pageNumber; }
    const PageStructure& getStructure() const { return structure; }
    // The cells and free blocks of a table page (isTablePage() false on other pages).
    const TablePageLayout& getLayout() const { return layout; }

    // The first offset at or after `offset` that may start a record worth building: one whose
    // first serial types the columns accept, that does not start on structure bytes or inside a
    // live cell of a table leaf (but at its record), and whose serial types are not all zero (a
    // record of NULLs only). The usable size when none is left. Offsets are asked for in
    // ascending order.
    unsigned int nextCandidate(unsigned int offset);

private:
    friend class RecordInspector;
    friend class CellHeadCheck;
    friend class RecordValueDecoder;
    // A value of column `column` (named `name`) that this scan alone holds, to be refilled.
    FieldValue& valueFor(unsigned int column, const std::string& name, std::shared_ptr<FieldValue>*& slot);
    // The head object, refilled when no record handed out still holds it.
    RecordSkippedHead& freshHead();

    const RecordInspector& inspector;
    const unsigned char* page = nullptr;
    unsigned int pageNumber = 0;
    PageStructure structure;
    TablePageLayout layout;
    // Offsets no candidate starts at: the structure, the bytes of a table leaf's live cells
    // other than their records' starts, and free blocks' own headers. Ascending, apart.
    std::vector<PageStructure::Range> skips;
    // Room for the ranges and record starts `skips` is drawn from, kept from page to page.
    std::vector<PageStructure::Range> scratchRanges;
    std::vector<PageStructure::Range> scratchHoled;
    std::vector<unsigned int> scratchRecords;
    std::size_t skipIndex = 0;    // the first skip range that may still lie ahead
    unsigned int lastOffset = 0;  // the offset last handed out
    // Which of the 32 offsets from `maskBase` on pass the serial-type gates.
    unsigned int maskBase = 0;
    unsigned int mask = 0;
    bool maskValid = false;
    std::shared_ptr<RecordSkippedHead> head;
    std::vector<std::shared_ptr<FieldValue>> values;
    std::vector<char> joined;
    // The first serial types of the table's whole cells on the page, read when first needed.
    std::vector<long long> wholeCellTypes;
    bool wholeCellTypesRead = false;
};

} // namespace sqlite
} // namespace tarvo
