#pragma once

#include <vector>

namespace tarvo {
namespace sqlite {

// A file's free list found by its pages' shape, for a file whose header no longer leads to it
// (a header written over, page 1 lost). A trunk page starts with the next trunk's number (0 at
// the last), a count of leaves that fits the page and that many page numbers of the file; no
// b-tree page starts so (its first byte is its type), and a page of text or numbers rarely does.
// The trunks link into chains; the free list is the chain that holds the most pages, taken
// only when it holds a leaf (a lone empty trunk is too often another page's bytes).
class FreelistTrunks {
public:
    struct Chain {
        unsigned int first = 0;             // the first trunk, 0 when none was found
        std::vector<unsigned int> trunks;   // in chain order
        std::vector<unsigned int> leaves;   // ascending
        unsigned int total() const { return static_cast<unsigned int>(trunks.size() + leaves.size()); }
    };

    // The free list of the `pages` pages of `pageSize` bytes at `image`, of usable size `usable`.
    static Chain find(const unsigned char* image, unsigned int pages, unsigned int pageSize, unsigned int usable);

    // Whether page `pageNumber` at `page` is shaped as a trunk of a file of `pages` pages.
    static bool shapedAsTrunk(const unsigned char* page, unsigned int pageNumber, unsigned int pages,
                              unsigned int usable);

    FreelistTrunks() = delete;
};

} // namespace sqlite
} // namespace tarvo
