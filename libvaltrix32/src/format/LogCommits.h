#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/FileHandle.h"
#include "format/LogHeader.h"

namespace tarvo {
namespace sqlite {

// What a write-ahead log gives its database, as SQLite reads the log: from its header (mended
// from the frames where they contradict it, see LogHeader) through the frames whose salts and
// running checksums hold, up to the last commit among them; for each page, where its last
// committed image lies in the log, and the page count the last commit gives. The log is read
// once, front to back, a few frames at a time, and only read; the images stay in it.
class LogCommits {
public:
    // Reads the log at `logPath` of a database whose pages are `databasePageSize` bytes (0 when
    // unknown; the page size tried first for a header to mend). A log that cannot be opened
    // or read gives nothing. Without `sumsChecked` the frames are taken as far as their salts
    // run, their checksums unread: a quick look at what the log most likely gives, never a log
    // to write with (writeWith).
    LogCommits(const std::string& logPath, std::uint32_t databasePageSize, bool sumsChecked = true);

    const LogHeader& header() const { return logHeader; }
    std::uint32_t pageSize() const { return logHeader.pageSize(); }
    // The page count of the database after the last commit read; 0 when no commit is read.
    std::uint32_t databasePages() const { return committedPages; }
    // The pages the log holds a committed image of.
    std::size_t pages() const { return committed.size(); }
    bool holds(std::uint32_t page) const { return committed.count(page) != 0; }
    // The pages the log holds a committed image of, ascending.
    std::vector<unsigned int> pageNumbers() const;
    // The last committed image of `page` (pageSize() bytes); false when the log holds none or
    // it cannot be read.
    bool read(std::uint32_t page, unsigned char* image) const;

    // Writes to `to` (a new file) the pair as SQLite reads it: the first `pages` pages of the
    // database open in `database` (of pageSize() bytes), each page the log holds in its last
    // committed image, the page count the last commit gives (at most the last page the two
    // hold, so that a damaged count cannot grow it without end) in the file's length and in its
    // header. `written` is set to that page count. False with `error` set when it cannot be
    // written; nothing is then left at `to`.
    bool writeOver(const FileHandle& database, std::uint32_t pages, const std::string& to, std::uint32_t& written,
                   std::string& error) const;

    struct Image {
        std::uint32_t page = 0;
        std::vector<unsigned char> bytes;  // pageSize() bytes
    };
    // Writes to `to` (a new file) a log SQLite reads as this one with one more transaction after
    // its last commit: `images`, in order, the last committing `databasePages` pages, with the
    // salts and checksums running on. The frames after the last commit follow as they were
    // (SQLite reads none of them: their checksums no longer run on), for their older images.
    // False with `error` set when it cannot be written; nothing is then left at `to`.
    bool writeWith(const std::string& to, const std::vector<Image>& images, std::uint32_t databasePages,
                   std::string& error) const;

private:
    FileHandle log;
    bool checked = true;
    LogHeader logHeader;
    std::uint64_t wholeFrames = 0;
    std::uint64_t committedFrames = 0;
    std::uint32_t committedPages = 0;
    // The checksum of the last committed frame, where a frame after it runs on from.
    std::uint32_t committedSum[2] = {0, 0};
    // The frame of each page's last committed image, counted from 1.
    std::unordered_map<std::uint32_t, std::uint64_t> committed;
};

} // namespace sqlite
} // namespace tarvo
