#pragma once

#include <memory>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>

#include "format/LogPageVersions.h"
#include "format/OlderPageMap.h"

namespace tarvo {
namespace sqlite {

// A database kept with its write-ahead log holds three sets of pages worth carving: the main
// file as stored (older versions of pages the log replaced, deleted records SQLite has not yet
// overwritten), the database as SQLite sees it, the log applied, and the older page versions
// the log's frames still hold. This is the second and the third: a private copy of the
// database with its log applied, removed with the object, and a map of where the log's older
// page images lie (see LogFramePages), read from the log itself as pages after the copy's own
// (see OlderPageMap): only the database is copied. The source and its log are only read.
class LogAppliedCopy {
public:
    // Makes the copy when a log with frames lies beside `path`; without one there is nothing to
    // apply: path() is empty and the incident good. A copy that fails leaves path() empty and
    // says why in the incident. Older pages that cannot be kept leave the image without them,
    // the reason in olderPagesProblem(). With `storedPages`, the pages of the file at `path`
    // that differ from the database's now are older pages too, so that the image holds every
    // version to carve. Up to `threads` threads make it.
    LogAppliedCopy(const std::string& path, tarvo::common::Incident& incident, bool storedPages = false,
                   unsigned int threads = 1);
    ~LogAppliedCopy();
    LogAppliedCopy(const LogAppliedCopy&) = delete;
    LogAppliedCopy& operator=(const LogAppliedCopy&) = delete;

    // The copy's main file, empty when there is none.
    const std::string& path() const { return copy; }
    // The pages of the database itself, all the copy holds: the image's pages after these are
    // the log's older page images, none of them part of the database now.
    unsigned int databasePages() const { return ownPages; }
    // Whether page `pageNumber` of the image is an older page image of the log.
    bool isOlderPage(unsigned int pageNumber) const {
        return pageNumber > ownPages && pageNumber - ownPages <= olderPages.size();
    }
    // The page number an older page image was written for (0 for a blank page, and for a page
    // of the database itself).
    unsigned int olderPageOf(unsigned int pageNumber) const {
        return isOlderPage(pageNumber) ? olderPages[pageNumber - ownPages - 1] : 0;
    }
    // Where the older page images lie, to be read after the copy's own pages (null without
    // any): give it to the Database of the copy (Database::setOlderPages).
    const std::shared_ptr<const OlderPageMap>& olderPageMap() const { return olderMap; }
    // Why the log's older page images could not be read, when they could not: at the replay,
    // or since (a log cut or changed while the database was carved). Empty when they were.
    std::string olderPagesProblem() const;
    // Where the copy holds each page as it was when one of its older page images was written,
    // for the overflow pages of the records on those images (see LogPageVersions).
    const LogPageVersions& pageVersions() const { return versions; }

private:
    std::string folder;
    std::string copy;
    unsigned int ownPages = 0;
    std::vector<unsigned int> olderPages;
    LogPageVersions versions;
    std::shared_ptr<const OlderPageMap> olderMap;
    std::string olderLog;
    std::string problem;
};

} // namespace sqlite
} // namespace tarvo
