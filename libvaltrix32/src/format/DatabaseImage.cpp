#include "format/DatabaseImage.h"

#include <valtrix/base/Incident.h>

#include "format/OverflowChain.h"
#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

DatabaseImage::DatabaseImage(Database& database, unsigned int pages, unsigned int pageSize, unsigned int usableSize,
                             const LogPageVersions* versions)
    : database(database), pages(pages), pageSize(pageSize), usableSize(usableSize), versions(versions) {}

bool DatabaseImage::shapedAsTrunk(const unsigned char* page) const {
    if (PageBytes::bigEndian32(page) > pages) return false;
    const unsigned int leaves = PageBytes::bigEndian32(page + 4);
    if (leaves > usableSize / 4 - 2) return false;
    for (unsigned int i = 0; i < leaves; ++i) {
        const unsigned int leaf = PageBytes::bigEndian32(page + 8 + 4 * i);
        if (leaf < 2 || leaf > pages) return false;
    }
    return true;
}

bool DatabaseImage::mayBeOverflowPage(const unsigned char* page, unsigned int pageNumber, unsigned int heldAt) const {
    const FilePageMap& map = filePages();
    if (map.isPointerMap(pageNumber)) return false;
    // The free list is the database's now. An older version of a page is a trunk of the free
    // list of its moment (the first page freed with a deleted record, its first bytes taken by
    // the list) when it reads as one: a leaf count that fits and that many page numbers (an
    // overflow page of text never does).
    // (B-tree pages, page 1 and loops end a chain by the chain's own rules: see OverflowChain.)
    return heldAt == pageNumber ? !map.isFreelistTrunk(pageNumber) : !shapedAsTrunk(page);
}

const unsigned char* DatabaseImage::page(unsigned int pageNumber) const {
    // Each thread keeps the older images it read last.
    thread_local ImagePages::Window window;
    return imagePages().page(pageNumber, window);
}

unsigned int DatabaseImage::walkOverflowChain(unsigned int firstPage, unsigned long long overflowBytes,
                                              std::vector<unsigned int>* chain, unsigned int seenOn) const {
    if (chain) chain->clear();
    auto heldAt = [&](unsigned int pageNumber) {
        return versions && seenOn != 0 ? versions->pageAt(seenOn, pageNumber) : pageNumber;
    };
    // The chain is followed by page number; each page is read where the image holds it.
    const OverflowChain walk(
        pages, usableSize,
        [&](unsigned int pageNumber) -> const unsigned char* {
            const unsigned int held = heldAt(pageNumber);
            return held == 0 || held > pages ? nullptr : page(held);
        },
        [&](unsigned int pageNumber, const unsigned char* bytes) {
            return mayBeOverflowPage(bytes, pageNumber, heldAt(pageNumber));
        });
    std::vector<unsigned int> numbers;
    walk.follow(firstPage, overflowBytes, numbers);
    if (chain)
        for (unsigned int pageNumber : numbers) chain->push_back(heldAt(pageNumber));
    return static_cast<unsigned int>(numbers.size());
}

const FilePageMap& DatabaseImage::filePages() const {
    if (fileRead.load(std::memory_order_acquire)) return fileMap;
    std::lock_guard<std::mutex> lock(fileMutex);
    if (!fileRead.load(std::memory_order_relaxed)) {
        tarvo::common::Incident incident;
        std::shared_ptr<char> data = database.getData(incident);
        if (data && incident.succeeded()) {
            imageData = data;
            image = ImagePages(reinterpret_cast<const unsigned char*>(imageData.get()), database.getPages(), pageSize,
                               database.getOlderPages());
            fileMap = FilePageMap(image, usableSize);
            fileRead.store(true, std::memory_order_release);
        }
    }
    return fileMap;
}

const ImagePages& DatabaseImage::imagePages() const {
    filePages();
    static const ImagePages none;
    return fileRead.load(std::memory_order_acquire) ? image : none;
}

} // namespace sqlite
} // namespace tarvo
