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

bool DatabaseImage::mayBeOverflowPage(const unsigned char* image, unsigned int pageNumber, unsigned int heldAt) const {
    const FilePageMap& map = filePages();
    if (map.isPointerMap(pageNumber)) return false;
    const unsigned char* page = image + static_cast<unsigned long long>(heldAt - 1) * pageSize;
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

unsigned int DatabaseImage::walkOverflowChain(const unsigned char* image, unsigned int firstPage,
                                              unsigned long long overflowBytes, std::vector<unsigned int>* chain,
                                              unsigned int seenOn) const {
    if (chain) chain->clear();
    auto heldAt = [&](unsigned int pageNumber) {
        return versions && seenOn != 0 ? versions->pageAt(seenOn, pageNumber) : pageNumber;
    };
    unsigned int held = heldAt(firstPage);
    if (held == 0 || held > pages || !mayBeOverflowPage(image, firstPage, held)) return 0;
    // Each overflow page carries U - 4 payload bytes after its 4-byte next-page pointer. The
    // chain is at most as long as the image has pages, whatever loops its pointers make.
    const unsigned long long perPage = usableSize - 4;
    unsigned int length = 1;
    if (chain) chain->assign(1, held);
    while (length < pages && overflowBytes > length * perPage) {
        const unsigned int next = PageBytes::bigEndian32(image + static_cast<unsigned long long>(held - 1) * pageSize);
        if (next <= 1 || next > pages) break;
        const unsigned int nextHeld = heldAt(next);
        if (nextHeld == 0 || nextHeld > pages || !mayBeOverflowPage(image, next, nextHeld)) break;
        held = nextHeld;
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
            fileMap = FilePageMap(reinterpret_cast<const unsigned char*>(imageData.get()), pageSize, usableSize, pages);
            fileRead.store(true, std::memory_order_release);
        }
    }
    return fileMap;
}

const unsigned char* DatabaseImage::bytes() const {
    filePages();
    return fileRead.load(std::memory_order_acquire) ? reinterpret_cast<const unsigned char*>(imageData.get()) : nullptr;
}

} // namespace sqlite
} // namespace tarvo
