#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace tarvo {
namespace sqlite {

// The overflow chain a payload continues in past its local part, followed page by page as far
// as each page can be the chain's next one. Each overflow page starts with the next page's
// number and carries usable size - 4 bytes of the payload after it. A damaged pointer leads
// the chain astray; it stops before the first page named that is
//   - no page of the file (0, past its last page, or a page that cannot be read) or page 1
//     (the file's header and the schema's root);
//   - a page the chain passed already (a loop);
//   - a b-tree page: its first byte a b-tree page type (2, 5, 10, 13) in a file of fewer than
//     2^24 pages, where the first byte of an overflow page, the high byte of a page number, is 0;
//   - the page the payload's last bytes would lie on while it names a next page: a chain longer
//     than the payload needs is not this payload's;
//   - one the reader's own test refuses (the free list's trunks, for instance).
// What the pages before it hold is the payload's; nothing of that page or after it is. The walk
// takes at most one step a page of the file, and reads each page's first bytes only.
class OverflowChain {
public:
    // Page `number`'s bytes (at least its first four), null for a page that cannot be read.
    using PageAt = std::function<const unsigned char*(unsigned int number)>;
    // Whether page `number`, of bytes `bytes`, may be an overflow page, by the reader's own
    // knowledge of the file.
    using MayFollow = std::function<bool(unsigned int number, const unsigned char* bytes)>;

    // A chain in a file of `pages` pages of usable size `usable` (at least 480).
    OverflowChain(unsigned int pages, unsigned int usable, PageAt pageAt, MayFollow mayFollow = MayFollow());

    // Follows the chain from `first` for the `overflowBytes` bytes of a payload past its local
    // part: the pages that hold them, in order, go to `chain` (as numbered, one step each).
    // True when the chain is whole: its pages hold every one of those bytes.
    bool follow(unsigned int first, unsigned long long overflowBytes, std::vector<unsigned int>& chain) const;

    // How many of `overflowBytes` the first `chainPages` pages of a chain hold.
    unsigned long long bytesOn(std::size_t chainPages, unsigned long long overflowBytes) const;

private:
    // Whether page `number` (read as `bytes`) can hold the next of `left` bytes still needed,
    // loops aside.
    bool canHold(unsigned int number, const unsigned char* bytes, unsigned long long left) const;

    unsigned int pages;
    unsigned int perPage;  // payload bytes an overflow page carries
    PageAt pageAt;
    MayFollow mayFollow;
};

} // namespace sqlite
} // namespace tarvo
