#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "format/OlderPageMap.h"

namespace tarvo {
namespace sqlite {

// The pages a carving pass reads, numbered from 1: the database file's own, mapped, then the
// older page images of its log (see OlderPageMap), read where they lie into a window of the
// reading thread's. A page of the file is a pointer into the mapping; an older image is valid
// until the same window is read again. Copied freely; any number of threads read at once,
// each with its own window.
class ImagePages {
public:
    // Where a thread holds the older images it read last.
    struct Window {
        std::uint64_t map = 0;  // the identity of the map whose images it holds, 0 for none
        unsigned int first = 0;
        unsigned int count = 0;
        std::vector<unsigned char> bytes;
        std::vector<unsigned char> scratch;
    };
    // Older images read at a time.
    static const unsigned int WINDOW_PAGES = 64;

    // Pages read in rising order below a bound, a run at a time through a window of its own.
    class Reader {
    public:
        Reader(const ImagePages& image, unsigned int end) : image(image), end(end) {}
        // Page `pageNumber` (below `end`, each no lower than the one before), valid until the
        // next call; null when it cannot be read.
        const unsigned char* at(unsigned int pageNumber);

    private:
        const ImagePages& image;
        unsigned int end;
        Window window;
        const unsigned char* run = nullptr;
        unsigned int runFirst = 0;
        unsigned int runCount = 0;
    };

    ImagePages() = default;
    ImagePages(const unsigned char* own, unsigned int ownPages, unsigned int pageSize,
               std::shared_ptr<const OlderPageMap> older);

    bool empty() const { return own == nullptr; }
    unsigned int pages() const { return total; }
    unsigned int ownPages() const { return ownCount; }
    unsigned int pageSize() const { return size; }
    const unsigned char* ownBytes() const { return own; }

    // Page `pageNumber`, or null when there is none or it cannot be read (the reason noted in
    // the older page map).
    const unsigned char* page(unsigned int pageNumber, Window& window) const;
    // Pages from `first` on, contiguous: up to `count` of them (of the older images at most
    // WINDOW_PAGES, those the window holds when it holds `first`; never across the file's
    // end), how many in `got`; the run stops before an older image that cannot be read. Null
    // when `first` cannot be read: `got` are then the pages from it on that cannot either.
    const unsigned char* run(unsigned int first, unsigned int count, Window& window, unsigned int& got) const;

private:
    const unsigned char* read(unsigned int first, unsigned int count, Window& window, unsigned int& got) const;

    const unsigned char* own = nullptr;
    unsigned int ownCount = 0;
    unsigned int total = 0;
    unsigned int size = 0;
    std::shared_ptr<const OlderPageMap> older;
};

} // namespace sqlite
} // namespace tarvo
