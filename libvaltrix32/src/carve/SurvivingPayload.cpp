#include "carve/SurvivingPayload.h"

#include <algorithm>

#include <valtrix/carve/MadeUpBytes.h>

#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

namespace {

// The bytes of a value of serial type `type`.
unsigned long long valueBytes(unsigned long long type) {
    static const unsigned char WIDTHS[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    return type < 12 ? WIDTHS[type] : (type - 12) / 2;
}

} // namespace

SurvivingPayload::SurvivingPayload(const unsigned char* image, unsigned int pages, unsigned int pageSize,
                                   unsigned int usable, const MadeUpBytes& madeUp)
    : image(image), pages(pages), pageSize(pageSize), usable(usable), madeUp(madeUp),
      chain(
          pages, usable,
          [this](unsigned int page) -> const unsigned char* {
              // A page of which the cut left less than its next page's number is none.
              return heldOf(page) >= 4 ? at(page) : nullptr;
          },
          [this](unsigned int page, const unsigned char*) {
              // No page of the free list, nor a pointer map, is in use by a payload.
              const FilePageMap& map = freePages();
              return !map.isFree(page) && !map.isPointerMap(page);
          }) {}

unsigned int SurvivingPayload::localBytes(unsigned long long payload, unsigned int usable) {
    // SQLite's bounds of a table leaf cell's local payload.
    const unsigned int maxLocal = usable - 35;
    const unsigned int minLocal = (usable - 12) * 32 / 255 - 23;
    if (payload <= maxLocal) return static_cast<unsigned int>(payload);
    const unsigned int surplus = static_cast<unsigned int>(minLocal + (payload - minLocal) % (usable - 4));
    return surplus <= maxLocal ? surplus : minLocal;
}

unsigned int SurvivingPayload::heldOf(unsigned int page) const { return std::min(madeUp.heldOf(page), pageSize); }

const FilePageMap& SurvivingPayload::freePages() {
    if (!pageMap) pageMap.reset(new FilePageMap(image, pageSize, usable, pages));
    return *pageMap;
}

unsigned long long SurvivingPayload::follow(unsigned int page, unsigned int start, unsigned long long payload,
                                            unsigned int local) {
    runs.clear();
    astray = false;
    const unsigned int held = heldOf(page);
    const unsigned int localEnd = static_cast<unsigned int>(std::min<unsigned long long>(start + local, pageSize));
    const unsigned int localHeld = held > start ? std::min(held, localEnd) - start : 0;
    add(page, start, localHeld);
    unsigned long long survived = localHeld;
    if (localHeld < local || payload <= local) return survived;
    // The first overflow page's number follows the local part.
    if (localEnd + 4 > held) return survived;
    const unsigned int first = PageBytes::bigEndian32(at(page) + localEnd);
    unsigned long long left = payload - local;
    const bool whole = chain.follow(first, left, chainPages);
    for (unsigned int next : chainPages) {
        const unsigned int take = static_cast<unsigned int>(std::min<unsigned long long>(left, usable - 4));
        const unsigned int taken = std::min(take, std::min(heldOf(next), usable) - 4);
        add(next, 4, taken);
        survived += taken;
        if (taken < take) return survived;
        left -= take;
    }
    // A chain that stops where the file holds the page named (or names none) was led astray by
    // a pointer, the cell's own first one as any later one; else the cut took the rest.
    if (!whole) {
        const unsigned int stop = chainPages.empty() ? first : PageBytes::bigEndian32(at(chainPages.back()));
        astray = stop == 0 || heldOf(stop) >= 4;
    }
    return survived;
}

bool SurvivingPayload::byte(unsigned long long position, unsigned char& value) const {
    for (const Run& run : runs) {
        if (position < run.length) {
            value = at(run.page)[run.start + position];
            return true;
        }
        position -= run.length;
    }
    return false;
}

bool SurvivingPayload::varint(unsigned long long position, unsigned long long limit, unsigned long long& value,
                              unsigned int& length) const {
    unsigned char bytes[9];
    unsigned int have = 0;
    while (have < sizeof bytes && position + have < limit && byte(position + have, bytes[have])) ++have;
    return PageBytes::varint(bytes, 0, have, value, length);
}

CutRows::Row SurvivingPayload::row(long long rowid, unsigned long long survived, std::size_t columns) const {
    CutRows::Row row;
    row.rowid = rowid;
    row.fields.assign(columns, CutRows::Field::Lost);
    row.kept.assign(columns, 0);
    row.astray = astray;
    unsigned long long headerSize = 0;
    unsigned int length = 0;
    if (!varint(0, survived, headerSize, length)) return row;
    unsigned long long position = length;
    unsigned long long value = headerSize;
    std::size_t column = 0;
    for (; column < columns && position < headerSize; ++column) {
        unsigned long long type = 0;
        // A serial type the cut took: this column's and every later one's are unknown.
        if (!varint(position, std::min(survived, headerSize), type, length)) return row;
        position += length;
        const unsigned long long width = valueBytes(type);
        if (width == 0 || value + width <= survived) {
            row.fields[column] = CutRows::Field::Whole;
        } else if (value < survived && type >= 12) {
            row.fields[column] = CutRows::Field::Cut;
            row.kept[column] = static_cast<unsigned int>(survived - value);
        }
        value += width;
    }
    // Columns the record does not hold read their default, when its header is whole.
    if (headerSize <= survived)
        for (; column < columns; ++column) row.fields[column] = CutRows::Field::Whole;
    return row;
}

} // namespace sqlite
} // namespace tarvo
