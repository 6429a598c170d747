#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <valtrix/carve/CutRows.h>

#include "format/FilePageMap.h"
#include "format/OverflowChain.h"

namespace tarvo {
namespace sqlite {

class MadeUpBytes;

// The payload of one table leaf cell as far as the file holds it: its local part, then its
// overflow pages, each a run of bytes in the image, up to the first byte made up or the first
// page the chain cannot reach, or that cannot be its next one (see OverflowChain): page 1, a
// page the chain passed, a b-tree page, a page of the image's free list or a pointer map. The
// free list is looked up once, when the first payload that overflows is followed, and serves
// every later one.
class SurvivingPayload {
public:
    // The `pages` pages of `pageSize` bytes (usable size `usable`) at `image`, of which
    // `madeUp` says what the file holds. `image` and `madeUp` must outlive this.
    SurvivingPayload(const unsigned char* image, unsigned int pages, unsigned int pageSize, unsigned int usable,
                     const MadeUpBytes& madeUp);

    // The payload bytes a table leaf cell of a payload of `payload` bytes keeps on its page.
    static unsigned int localBytes(unsigned long long payload, unsigned int usable);

    // Follows the payload of `payload` bytes whose local part of `local` bytes starts at
    // `start` of page `page`. Returns the bytes that survive, from the payload's start.
    unsigned long long follow(unsigned int page, unsigned int start, unsigned long long payload, unsigned int local);

    // Whether the chain of the payload followed last stopped on a page the file holds that
    // cannot be its next one (its first page included).
    bool ledAstray() const { return astray; }

    // What survives of the row of `rowid`, the payload followed last, of which the first
    // `survived` bytes are held: each of its `columns` whole, cut or lost, by its serial type
    // and the bytes of its value.
    CutRows::Row row(long long rowid, unsigned long long survived, std::size_t columns) const;

private:
    struct Run {
        unsigned int page;
        unsigned int start;
        unsigned int length;
    };

    const unsigned char* at(unsigned int page) const {
        return image + static_cast<std::size_t>(page - 1) * pageSize;
    }
    unsigned int heldOf(unsigned int page) const;
    const FilePageMap& freePages();
    void add(unsigned int page, unsigned int start, unsigned int length) {
        if (length > 0) runs.push_back({page, start, length});
    }
    bool byte(unsigned long long position, unsigned char& value) const;
    // The varint at `position` of the payload, within the `limit` bytes that survive.
    bool varint(unsigned long long position, unsigned long long limit, unsigned long long& value,
                unsigned int& length) const;

    const unsigned char* image;
    unsigned int pages;
    unsigned int pageSize;
    unsigned int usable;
    const MadeUpBytes& madeUp;
    std::unique_ptr<FilePageMap> pageMap;
    OverflowChain chain;
    std::vector<unsigned int> chainPages;  // of the chain followed last
    std::vector<Run> runs;
    bool astray = false;
};

} // namespace sqlite
} // namespace tarvo
