#pragma once

#include <string>

#include "Incident.h"

namespace tarvo {
namespace sqlite {

// A database kept with its write-ahead log holds two sets of pages worth carving: the main file
// as stored (older versions of pages the log replaced, deleted records SQLite has not yet
// overwritten) and the database as SQLite sees it, the log applied. This is the second one:
// a private copy of the database and its log, the log applied by SQLite, removed with the
// object. The source and its log are only read.
class LogAppliedCopy {
public:
    // Makes the copy when a log with frames lies beside `path`; without one there is nothing to
    // apply: path() is empty and the incident good. A copy that fails leaves path() empty and
    // says why in the incident.
    LogAppliedCopy(const std::string& path, tarvo::common::Incident& incident);
    ~LogAppliedCopy();
    LogAppliedCopy(const LogAppliedCopy&) = delete;
    LogAppliedCopy& operator=(const LogAppliedCopy&) = delete;

    // The copy's main file, empty when there is none.
    const std::string& path() const { return copy; }

private:
    std::string folder;
    std::string copy;
};

} // namespace sqlite
} // namespace tarvo
