#include "format/ImagePages.h"

#include <algorithm>
#include <string>

namespace tarvo {
namespace sqlite {

ImagePages::ImagePages(const unsigned char* own, unsigned int ownPages, unsigned int pageSize,
                       std::shared_ptr<const OlderPageMap> older)
    : own(own), ownCount(ownPages), total(ownPages), size(pageSize), older(std::move(older)) {
    // The window is laid out by this image's page size: images of another size are not read.
    if (this->older && this->older->getPageSize() != pageSize) this->older.reset();
    if (this->older) total += static_cast<unsigned int>(this->older->size());
}

const unsigned char* ImagePages::read(unsigned int first, unsigned int count, Window& window,
                                      unsigned int& got) const {
    const OlderPageMap* map = older.get();
    if (window.map == map->getIdentity() && first >= window.first && first - window.first < window.count) {
        got = std::min(count, window.count - (first - window.first));
        return window.bytes.data() + static_cast<std::size_t>(first - window.first) * size;
    }
    got = count;
    window.map = 0;
    window.count = 0;
    const std::size_t bytes = static_cast<std::size_t>(count) * size;
    if (window.bytes.size() < bytes) window.bytes.resize(bytes);
    std::string problem;
    const std::size_t index = first - ownCount - 1;
    if (!map->read(index, count, window.bytes.data(), window.scratch, problem)) {
        // An image that cannot be read costs that image alone, whatever run it came in: the run
        // is read again an image at a time, as far as its images read as its first one does
        // (those that read are the run, those that do not are passed over together).
        const bool readable = map->read(index, 1, window.bytes.data(), window.scratch, problem);
        unsigned int length = 1;
        while (length < count &&
               map->read(index + length, 1, window.bytes.data() + (readable ? std::size_t{length} * size : 0),
                         window.scratch, problem) == readable)
            ++length;
        got = length;
        if (!readable) return nullptr;
        count = length;
    }
    window.map = map->getIdentity();
    window.first = first;
    window.count = count;
    return window.bytes.data();
}

const unsigned char* ImagePages::page(unsigned int pageNumber, Window& window) const {
    if (!own || pageNumber == 0 || pageNumber > total) return nullptr;
    if (pageNumber <= ownCount) return own + static_cast<std::size_t>(pageNumber - 1) * size;
    unsigned int got = 0;
    return read(pageNumber, 1, window, got);
}

const unsigned char* ImagePages::run(unsigned int first, unsigned int count, Window& window, unsigned int& got) const {
    got = 0;
    if (!own || first == 0 || first > total || count == 0) return nullptr;
    if (first <= ownCount) {
        got = std::min(count, ownCount - first + 1);
        return own + static_cast<std::size_t>(first - 1) * size;
    }
    return read(first, std::min({count, WINDOW_PAGES, total - first + 1}), window, got);
}

const unsigned char* ImagePages::Reader::at(unsigned int pageNumber) {
    if (pageNumber >= runFirst + runCount) {
        runFirst = pageNumber;
        run = image.run(pageNumber, end - pageNumber, window, runCount);
    }
    if (!run) return nullptr;
    return run + static_cast<std::size_t>(pageNumber - runFirst) * image.pageSize();
}

} // namespace sqlite
} // namespace tarvo
