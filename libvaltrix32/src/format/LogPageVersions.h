#pragma once

#include "format/LogReplay.h"

#include <vector>

namespace tarvo {
namespace sqlite {

// Where a copy made by LogReplay holds each page as it was at the moment of one of its older
// page images. A record on an older image that runs on into overflow pages was written with
// the overflow pages of the same moment, not with those of now: page P of its chain is the
// image of P that the log's last frame for P wrote up to the commit of the record's frame, in
// the same generation of the log. Where the log holds no such image, page P is taken as it is
// now. Built once from the replay's result; read from any number of threads.
class LogPageVersions {
public:
    LogPageVersions() = default;
    // Takes the moments and page versions out of `result`.
    explicit LogPageVersions(LogReplay::Result& result);

    // The page of the copy that holds page `pageNumber` as it was when the image at page
    // `seenOn` of the copy was written: `pageNumber` itself for a page of the database now, a
    // blank or stored page, and where the log holds no image of that moment.
    unsigned int pageAt(unsigned int seenOn, unsigned int pageNumber) const;

private:
    unsigned int databasePages = 0;
    std::vector<LogReplay::Result::Moment> moments;
    std::vector<LogReplay::Result::PageVersion> versions;
};

} // namespace sqlite
} // namespace tarvo
