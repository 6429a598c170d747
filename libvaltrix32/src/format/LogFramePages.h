#pragma once

#include <string>
#include <vector>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace sqlite {

// The older page versions a write-ahead log holds. Every frame of the log carries one page
// image: frames of earlier transactions, which later frames of the same page replaced; frames
// past the last commit, which SQLite never applies; and frames left from before the log was
// last restarted (another salt), which SQLite no longer reads. Their deleted and replaced
// records are nowhere else.
//
// They are appended to a private copy of the database, the log already applied, as pages of
// their own past its last page, so that the carving walks them like any unallocated page: a
// page is read from its own bytes alone (the header's free list and pointer maps cover only
// the database's pages), and a record running on into overflow pages follows them among the
// database's current pages. Left out are frames of page 1 (the file header and the schema
// root: a page read past page 1 would take the header for page content), frames whose image
// equals the current page or an image already appended, and frames that are not whole. In an
// auto-vacuum database, where a page number is a pointer-map page a blank page is written,
// so no image is taken for a pointer map.
class LogFramePages {
public:
    // Appends the page images of the log at `logPath` to the database at `imagePath` (ours to
    // change; its page size is the frames') and sets the header's page count to the new total.
    // Returns, for each page appended in order, the page number its frame was written for (0
    // for a blank page); `databasePages` is set to the database's own pages (its whole pages
    // before the first appended one, 0 when its header cannot be read). The log is only read.
    // A failure leaves the image as it was, with the reason in `incident`.
    // With `storedPath` (the database file the log belongs to, as stored), its pages after the
    // first are offered the same way after the frames: the versions the log replaced.
    static std::vector<unsigned int> append(const std::string& logPath, const std::string& imagePath,
                                            unsigned int& databasePages, tarvo::common::Incident& incident,
                                            const std::string& storedPath = std::string());

    // The bytes of the log's header and of each frame's header.
    static constexpr unsigned int LOG_HEADER_SIZE = 32;
    static constexpr unsigned int FRAME_HEADER_SIZE = 24;

    LogFramePages() = delete;
};

} // namespace sqlite
} // namespace tarvo
