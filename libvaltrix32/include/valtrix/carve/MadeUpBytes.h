#pragma once

#include <valtrix/ValtrixExport.h>

#include <cstdint>
#include <vector>

namespace tarvo {
namespace sqlite {

// The bytes of a mended copy that its file does not hold (see MendedSource). A copy cut short
// is padded with zeros to the end of its last part-page, and with zero pages up to the last root
// its schema names, so that SQLite reads it; SQLite then reads those zeros as it reads any
// bytes (a date of 0, a text of NULs), and so would the library's own page readers. Pages past
// the copy's end hold nothing. A page that a committed frame of the log beside the file holds
// is whole whatever the file lacks: SQLite reads it from the log. Pages count from 1.
class VALTRIX_EXPORT MadeUpBytes {
public:
    // Nothing made up: the copy's every byte is the file's.
    MadeUpBytes() = default;
    // A copy in pages of `pageSize` bytes whose first `heldBytes` bytes are the file's; the
    // pages of `logPages` are whole (the log's).
    MadeUpBytes(unsigned int pageSize, std::uint64_t heldBytes, std::vector<unsigned int> logPages);

    // Whether any byte is made up.
    bool any() const { return pageSize != 0; }
    // How many of the first bytes of page `page` are the file's (or the log's): the page size
    // for a whole page, 0 for a page made up or past the copy's end (and for page 0).
    unsigned int heldOf(unsigned int page) const;
    // The bytes the file holds, as given.
    std::uint64_t heldBytes() const { return held; }

private:
    unsigned int pageSize = 0;
    std::uint64_t held = 0;
    std::vector<unsigned int> logPages;  // ascending, each once
};

} // namespace sqlite
} // namespace tarvo
