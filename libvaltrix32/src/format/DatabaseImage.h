#pragma once

#include <valtrix/format/Database.h>

#include "format/FilePageMap.h"
#include "format/ImagePages.h"
#include "format/LogPageVersions.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvo {
namespace sqlite {

// The image of a database file as a carving pass reads it: its bytes and its free list and
// pointer maps, taken from the database the first time they are asked for (by any of the
// pass's threads), and the overflow chains long records continue in. Of a copy with its log
// applied (with `versions`), a chain from an older page image of the log is followed through
// the pages as they were when that image was written.
class DatabaseImage {
public:
    DatabaseImage(Database& database, unsigned int pages, unsigned int pageSize, unsigned int usableSize,
                  const LogPageVersions* versions = nullptr);
    DatabaseImage(const DatabaseImage&) = delete;
    DatabaseImage& operator=(const DatabaseImage&) = delete;

    // The free list and pointer maps of the database, read from its image the first time.
    const FilePageMap& filePages() const;
    // The image's pages (the database's own and its older images); empty when the database
    // could not be read.
    const ImagePages& imagePages() const;
    // Page `pageNumber` of the image, read into the calling thread's window when it is an older
    // image (valid until that thread reads another); null when it cannot be read.
    const unsigned char* page(unsigned int pageNumber) const;

    // Pages of an overflow chain from `firstPage` while `overflowBytes` need more, up to the first
    // page that cannot be its next one (see OverflowChain) or that is structure. For a record on
    // page `seenOn`, the chain's pages as they were when that page was written: the pages of the
    // image that hold them go to `chain`.
    unsigned int walkOverflowChain(unsigned int firstPage, unsigned long long overflowBytes,
                                   std::vector<unsigned int>* chain, unsigned int seenOn = 0) const;

private:
    // Whether page `pageNumber`, held at page `heldAt` of the image (`page` its bytes), is no
    // structure of the file's that an overflow page cannot be.
    bool mayBeOverflowPage(const unsigned char* page, unsigned int pageNumber, unsigned int heldAt) const;
    // Whether a page's bytes read as a free-list trunk.
    bool shapedAsTrunk(const unsigned char* page) const;

    Database& database;
    unsigned int pages = 0;
    unsigned int pageSize = 0;
    unsigned int usableSize = 0;
    const LogPageVersions* versions = nullptr;

    mutable std::mutex fileMutex;
    mutable std::atomic<bool> fileRead{false};
    mutable std::shared_ptr<char> imageData;
    mutable ImagePages image;
    mutable FilePageMap fileMap;
};

} // namespace sqlite
} // namespace tarvo
