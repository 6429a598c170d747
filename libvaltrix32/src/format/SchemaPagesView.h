#pragma once

#include <cstdint>
#include <string>

#include "format/FileHandle.h"

namespace tarvo {
namespace sqlite {

class LogCommits;

// The schema of a database as SQLite reads it with its log beside: page 1 and the schema's
// other pages (its interior pages, leaves and their overflow pages) each in the log's last
// committed image where the log holds one, else the file's, written at their places in a file
// of the committed image's length whose other pages are left as holes. SQLite reads the schema
// of that file alone as it reads the pair's, without a copy of the whole database: it is how a
// sound file's log is seen to hold a page 1 or a schema row SQLite refuses.
class SchemaPagesView {
public:
    // Writes the view of the file open in `file` (of `fileSize` bytes, pages of `pageSize`
    // bytes, `usable` of them used) and the log `log` to `to` (a new file). The walk reads each
    // page once, up to the committed image's page count (no more than the last page the file
    // or the log holds). False with `error` set when it cannot be written; nothing is then
    // left at `to`.
    static bool write(const FileHandle& file, std::uint64_t fileSize, const LogCommits& log, unsigned int pageSize,
                      unsigned int usable, const std::string& to, std::string& error);

    SchemaPagesView() = delete;
};

} // namespace sqlite
} // namespace tarvo
