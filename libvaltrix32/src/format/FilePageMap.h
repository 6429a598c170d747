#pragma once

#include <cstdint>
#include <vector>

namespace tarvo {
namespace sqlite {

class ImagePages;

// What the file header says about pages that hold no table data of their own: the free-list
// trunk pages (with how many bytes of page numbers each carries), the free-list leaf pages,
// and the pointer-map pages of an auto-vacuum database. The free list is followed from the
// header inside the image only, and stops at a loop or at a page number out of range.
class FilePageMap {
public:
    FilePageMap() = default;
    // `image` holds `pages` pages of `pageSize` bytes (null: nothing is known).
    FilePageMap(const unsigned char* image, unsigned int pageSize, unsigned int usableSize, unsigned int pages);
    // The same of the pages of `image`, its older images too (which the list may name only
    // when it is damaged).
    FilePageMap(const ImagePages& image, unsigned int usableSize);

    unsigned int getPages() const { return pages; }
    bool isFreelistTrunk(unsigned int pageNumber) const { return kindOf(pageNumber) == TRUNK; }
    // A trunk's own fields and page numbers take its first bytes: this many (0 for other pages).
    unsigned int trunkStructureBytes(unsigned int pageNumber) const;
    // Trunks and leaves.
    bool isFree(unsigned int pageNumber) const {
        const unsigned char kind = kindOf(pageNumber);
        return kind == TRUNK || kind == LEAF;
    }
    bool isPointerMap(unsigned int pageNumber) const;
    bool hasPointerMaps() const { return pointerMaps; }
    // Whether page `pageNumber` (2 or more) of an auto-vacuum database with these page and
    // usable sizes is a pointer-map page.
    static bool pointerMapAt(unsigned int pageNumber, unsigned int pageSize, unsigned int usableSize);

private:
    template <typename PageAt>
    void follow(const unsigned char* first, PageAt pageAt);

    enum : unsigned char { IN_USE = 0, TRUNK = 1, LEAF = 2 };
    unsigned char kindOf(unsigned int pageNumber) const {
        return pageNumber < kinds.size() ? kinds[pageNumber] : static_cast<unsigned char>(IN_USE);
    }

    unsigned int pages = 0;
    unsigned int usableSize = 0;
    unsigned int pageSize = 0;
    bool pointerMaps = false;
    std::vector<unsigned char> kinds;  // by page number
    std::vector<std::pair<unsigned int, unsigned int>> trunkBytes;  // (trunk page, structure bytes), ascending
};

} // namespace sqlite
} // namespace tarvo
