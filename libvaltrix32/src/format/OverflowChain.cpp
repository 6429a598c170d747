#include "format/OverflowChain.h"

#include <algorithm>
#include <utility>

#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

namespace {

// Up to this many pages a loop is looked for among the pages passed; a longer chain keeps a
// mark for each page of the file.
const std::size_t SHORT_CHAIN = 64;

} // namespace

OverflowChain::OverflowChain(unsigned int pages, unsigned int usable, PageAt pageAt, MayFollow mayFollow)
    : pages(pages), perPage(usable > 4 ? usable - 4 : 1), pageAt(std::move(pageAt)), mayFollow(std::move(mayFollow)) {}

bool OverflowChain::canHold(unsigned int number, const unsigned char* bytes, unsigned long long left) const {
    if (!bytes) return false;
    // A b-tree page starts with its type; an overflow page with the high byte of a page number.
    if (pages < (1u << 24)) {
        const unsigned char type = bytes[0];
        if (type == 0x02 || type == 0x05 || type == 0x0A || type == 0x0D) return false;
    }
    // The payload's last page ends the chain.
    if (left <= perPage && PageBytes::bigEndian32(bytes) != 0) return false;
    return !mayFollow || mayFollow(number, bytes);
}

bool OverflowChain::follow(unsigned int first, unsigned long long overflowBytes,
                           std::vector<unsigned int>& chain) const {
    chain.clear();
    std::vector<bool> passed;  // by page number, once the chain is long
    unsigned long long left = overflowBytes;
    for (unsigned int next = first; left > 0;) {
        if (next < 2 || next > pages) return false;
        if (chain.size() < SHORT_CHAIN) {
            if (std::find(chain.begin(), chain.end(), next) != chain.end()) return false;
        } else {
            if (passed.empty()) {
                passed.assign(static_cast<std::size_t>(pages) + 1, false);
                for (unsigned int page : chain) passed[page] = true;
            }
            if (passed[next]) return false;
            passed[next] = true;
        }
        const unsigned char* bytes = pageAt(next);
        if (!canHold(next, bytes, left)) return false;
        chain.push_back(next);
        left -= std::min<unsigned long long>(left, perPage);
        next = PageBytes::bigEndian32(bytes);
    }
    return true;
}

unsigned long long OverflowChain::bytesOn(std::size_t chainPages, unsigned long long overflowBytes) const {
    return std::min<unsigned long long>(overflowBytes, static_cast<unsigned long long>(chainPages) * perPage);
}

} // namespace sqlite
} // namespace tarvo
