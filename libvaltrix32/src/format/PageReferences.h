#pragma once

namespace tarvo {
namespace sqlite {

// The page numbers a database file's own pages name: the children of its interior b-tree
// pages, the overflow pages of its cells (each chain followed for the pages its payload
// needs), and its free list (the trunks the header leads to, their next trunks and their
// leaves). A file cut short keeps pages that name pages past its end; a file whose header
// only counts wrong does not. The pages of the free list are not read as b-tree pages: what a
// freed page names is no page of the file's now. Each page is read once at most, so any file's
// scan ends.
class PageReferences {
public:
    struct Found {
        unsigned int highest = 0;  // the highest page named
        unsigned int beyond = 0;   // how many names pass `pages`
    };

    // Scans the `pages` pages of `pageSize` bytes at `image` (the file header at its start),
    // read with usable size `usable`.
    static Found scan(const unsigned char* image, unsigned int pages, unsigned int pageSize, unsigned int usable);

    PageReferences() = delete;
};

} // namespace sqlite
} // namespace tarvo
