#include "PageScan.h"

#include "RecordInspector.h"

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
    else
        layout = TablePageLayout();
}

unsigned int PageScan::nextCandidate(unsigned int offset) const {
    const unsigned int end = inspector.getUsableSize();
    const unsigned int fields = inspector.getFieldNum();
    if (fields < 2) return offset;  // inspect refuses the table at once
    const unsigned int types = fields - 1;
    for (;;) {
        offset = inspector.skipRefused(page, offset);
        if (offset >= end) return end;
        const unsigned int after = structure.skip(offset);
        if (after != offset) {
            offset = after;
            continue;
        }
        if (page[offset] == 0) {
            // Serial types that are all single zero bytes make a record of NULLs only: from
            // here to `types` bytes before the next non-zero byte no offset holds anything else.
            const unsigned int nonZero = firstNonZero(page, offset, end);
            if (nonZero >= end) return end;
            if (nonZero - offset >= types) {
                offset = nonZero - types + 1;
                continue;
            }
        }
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
