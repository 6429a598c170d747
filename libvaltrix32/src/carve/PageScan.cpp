#include "carve/PageScan.h"

#include "carve/RecordInspector.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tarvo {
namespace sqlite {

namespace {

// The first byte at or after `from` and before `end` that is not zero; `end` when none is.
inline unsigned int firstNonZero(const unsigned char* page, unsigned int from, unsigned int end) {
    while (from < end && (from & 7) != 0) {
        if (page[from]) return from;
        ++from;
    }
    // Zero runs are long (free pages, the unused middle of pages): 64 bytes a step.
    for (; from + 64 <= end; from += 64) {
        std::uint64_t words[8];
        std::memcpy(words, page + from, 64);
        if ((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) != 0) break;
    }
    for (; from + 8 <= end; from += 8) {
        std::uint64_t word;
        std::memcpy(&word, page + from, 8);
        if (word) {
            for (unsigned int k = 0; k < 8; ++k)
                if (page[from + k]) return from + k;
        }
    }
    for (; from < end; ++from)
        if (page[from]) return from;
    return end;
}

} // namespace

PageScan::PageScan(const RecordInspector& inspector) : inspector(inspector) {}

void PageScan::bind(const char* bytes, unsigned int number) {
    page = reinterpret_cast<const unsigned char*>(bytes);
    pageNumber = number;
    structure.read(page, pageNumber, inspector.getUsableSize(), inspector.filePages());
    const PageStructure::Kind kind = structure.getKind();
    if (kind == PageStructure::TABLE_LEAF || kind == PageStructure::TABLE_INTERIOR)
        layout = TablePageLayout(page, pageNumber, inspector.getUsableSize(), inspector.getMinLocal(),
                                 inspector.getMaxLocal());
    else if (kind == PageStructure::FREELIST_TRUNK && !structure.getRanges().empty())
        layout = TablePageLayout::formerLeaf(page, structure.getRanges().front().end, inspector.getUsableSize(),
                                             inspector.getMinLocal(), inspector.getMaxLocal());
    else
        layout = TablePageLayout();
    wholeCellTypesRead = false;
    maskValid = false;
    skipIndex = 0;
    lastOffset = 0;

    // A candidate inside a live cell is refused unless it is the cell's own record, and so is
    // one on a free block's header: they need not be tried at all.
    std::vector<PageStructure::Range>& ranges = scratchRanges;
    ranges.assign(structure.getRanges().begin(), structure.getRanges().end());
    if (layout.isTablePage()) {
        for (const TablePageLayout::Cell& cell : layout.getCells()) {
            const unsigned int end = cell.start + cell.length;
            if (cell.recordOffset > cell.start && cell.recordOffset < end) {
                ranges.push_back({cell.start, cell.recordOffset});
                ranges.push_back({cell.recordOffset + 1, end});
            } else {
                ranges.push_back({cell.start, end});
            }
        }
        for (const TablePageLayout::Block& block : layout.getBlocks()) ranges.push_back({block.start, block.start + 4});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const PageStructure::Range& a, const PageStructure::Range& b) { return a.start < b.start; });
    // Merged, but never over a record's start that another range left open: a live record
    // starting inside another cell (a damaged pointer array) is still tried.
    skips.clear();
    for (const PageStructure::Range& range : ranges) {
        if (range.start >= range.end) continue;
        if (!skips.empty() && range.start <= skips.back().end) {
            skips.back().end = std::max(skips.back().end, range.end);
            continue;
        }
        skips.push_back(range);
    }
    if (layout.isTablePage()) {
        std::vector<unsigned int>& records = scratchRecords;
        records.clear();
        for (const TablePageLayout::Cell& cell : layout.getCells())
            if (cell.recordOffset) records.push_back(cell.recordOffset);
        std::sort(records.begin(), records.end());
        std::vector<PageStructure::Range>& holed = scratchHoled;
        holed.clear();
        for (const PageStructure::Range& range : skips) {
            unsigned int from = range.start;
            for (auto at = std::lower_bound(records.begin(), records.end(), range.start);
                 at != records.end() && *at < range.end; ++at) {
                if (*at > from) holed.push_back({from, *at});
                from = *at + 1;
            }
            if (from < range.end) holed.push_back({from, range.end});
        }
        // A record start on structure bytes (a damaged pointer array) is refused later.
        skips.swap(holed);
    }
}

void PageScan::bindAs(const PageScan& other) {
    if (inspector.getUsableSize() != other.inspector.getUsableSize() ||
        inspector.getMinLocal() != other.inspector.getMinLocal() ||
        inspector.getMaxLocal() != other.inspector.getMaxLocal() || inspector.getPages() != other.inspector.getPages()) {
        bind(reinterpret_cast<const char*>(other.page), other.pageNumber);
        return;
    }
    page = other.page;
    pageNumber = other.pageNumber;
    structure = other.structure;
    layout = other.layout;
    skips = other.skips;
    wholeCellTypesRead = false;
    maskValid = false;
    skipIndex = 0;
    lastOffset = 0;
}

unsigned int PageScan::nextCandidate(unsigned int offset) {
    const unsigned int end = inspector.getUsableSize();
    const unsigned int fields = inspector.getFieldNum();
    if (fields < 2) return offset;  // inspect refuses the table at once
    const unsigned int types = fields - 1;
    const SerialTypeGates& gates = inspector.getGates();
    if (offset < lastOffset) skipIndex = 0;  // asked again from further back
    for (;;) {
        if (offset >= end) return end;
        if (!maskValid || offset < maskBase || offset >= maskBase + 32) {
            maskBase = offset;
            mask = gates.passingMask(page, offset, end);
            maskValid = true;
        }
        const unsigned int bits = mask >> (offset - maskBase);
        if (!bits) {
            offset = maskBase + 32;
            continue;
        }
        offset += static_cast<unsigned int>(__builtin_ctz(bits));
        if (offset >= end) return end;
        while (skipIndex < skips.size() && skips[skipIndex].end <= offset) ++skipIndex;
        if (skipIndex < skips.size() && skips[skipIndex].start <= offset) {
            offset = skips[skipIndex].end;
            continue;
        }
        if (page[offset] == 0) {
            // Serial types that are all single zero bytes make a record of NULLs only: from
            // here to `types` bytes before the next non-zero byte no offset holds anything else.
            const unsigned int nonZero = firstNonZero(page, offset, end);
            if (nonZero >= end) {
                lastOffset = end;
                return end;
            }
            if (nonZero - offset >= types) {
                offset = nonZero - types + 1;
                continue;
            }
        }
        lastOffset = offset;
        return offset;
    }
}

FieldValue& PageScan::valueFor(unsigned int column, const std::string& name, std::shared_ptr<FieldValue>*& slot) {
    if (values.size() <= column) values.resize(column + 1);
    std::shared_ptr<FieldValue>& value = values[column];
    if (!value || value.use_count() != 1)
        value = std::make_shared<FieldValue>(0u, column, name);
    else
        std::atomic_thread_fence(std::memory_order_acquire);  // whoever held it last is done with it
    slot = &value;
    return *value;
}

RecordSkippedHead& PageScan::freshHead() {
    if (!head || head.use_count() != 1)
        head = std::make_shared<RecordSkippedHead>();
    else
        std::atomic_thread_fence(std::memory_order_acquire);
    return *head;
}

} // namespace sqlite
} // namespace tarvo
