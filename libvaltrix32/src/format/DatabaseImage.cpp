#include "format/DatabaseImage.h"

#include <valtrix/base/Incident.h>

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
    if (heldAt == pageNumber ? map.isFreelistTrunk(pageNumber) : shapedAsTrunk(page)) return false;
    // An overflow page starts with the next page's number, whose first byte is 0 in any file of
    // fewer than 2^24 pages; a b-tree page starts with its type.
    if (pages >= (1u << 24)) return true;
    const unsigned char type = page[0];
    return type != 0x0D && type != 0x05 && type != 0x0A && type != 0x02;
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
    unsigned int held = heldAt(firstPage);
    if (held == 0 || held > pages) return 0;
    const unsigned char* bytes = page(held);
    if (!bytes || !mayBeOverflowPage(bytes, firstPage, held)) return 0;
    // Each overflow page carries U - 4 payload bytes after its 4-byte next-page pointer. The
    // chain is at most as long as the image has pages, whatever loops its pointers make.
    const unsigned long long perPage = usableSize - 4;
    unsigned int length = 1;
    if (chain) chain->assign(1, held);
    while (length < pages && overflowBytes > length * perPage) {
        const unsigned int next = PageBytes::bigEndian32(bytes);
        if (next <= 1 || next > pages) break;
        const unsigned int nextHeld = heldAt(next);
        if (nextHeld == 0 || nextHeld > pages) break;
        const unsigned char* nextBytes = page(nextHeld);
        if (!nextBytes || !mayBeOverflowPage(nextBytes, next, nextHeld)) break;
        held = nextHeld;
        bytes = nextBytes;
        ++length;
        if (chain) chain->push_back(held);
    }
    return length;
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
