#pragma once

#include <cstdint>

#include "format/FileHandle.h"

namespace tarvo {
namespace sqlite {

// The page size and usable size (the page size less the reserved bytes) of a database file as
// its b-tree pages show them, for a file whose header cannot be trusted. SQLite fills a b-tree
// page's content area from the usable end down, and a freed cell becomes a freeblock in
// place, so the last cell or freeblock of a page ends where its usable area ends (a page whose
// top cell left up to three bytes unused ends a little short); an empty page's content starts
// there. Read at a wrong page size, pages either are no b-tree pages (a candidate size that
// falls inside pages) or end far short of the usable end (a candidate size of several pages).
// So a candidate is right when the pages at its multiples end at one usable end; each page
// read votes for the usable sizes it fills exactly, and the size most pages fill wins.
//
// Only a sample of the pages is read, spread over the file, page 1 always among them.
class PageGeometry {
public:
    struct Reading {
        unsigned int pageSize = 0;
        unsigned int usableSize = 0;     // the usable size most pages read fill; 0 when none fills any
        unsigned int votes = 0;          // the pages that fill it
        unsigned int headerVotes = 0;    // the pages that fill the header's usable size
        unsigned int overHeader = 0;     // b-tree pages whose cells pass the header's usable end
        unsigned int btreePages = 0;     // pages read that are b-tree pages at all
        unsigned int pagesRead = 0;
    };

    // Reads up to `samples` whole pages of `pageSize` bytes of `file` (`fileSize` bytes long),
    // page 1 and others spread evenly, and tallies the usable sizes they fill; `headerUsable`
    // is the header's (for headerVotes and overHeader).
    static Reading read(const FileHandle& file, std::uint64_t fileSize, unsigned int pageSize, unsigned int headerUsable,
                        unsigned int samples);
    // The page size whose pages fill one usable size best, of the sizes SQLite allows (512 to
    // 65536), with its reading; pageSize 0 when no candidate's pages fill any. A tie goes to
    // `headerPageSize`.
    static Reading probe(const FileHandle& file, std::uint64_t fileSize, unsigned int headerPageSize,
                         unsigned int headerUsable, unsigned int samples);
    // The usable size to trust for the pages read: the header's, unless the pages contradict
    // it (none fills it, and others fill another or pass its end); 0 when neither is known.
    static unsigned int trustedUsable(const Reading& reading, unsigned int headerUsable);

    // Whether SQLite reads `size` as a page size: a power of two from 512 to 65536.
    static bool validPageSize(unsigned int size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

    PageGeometry() = delete;
};

} // namespace sqlite
} // namespace tarvo
