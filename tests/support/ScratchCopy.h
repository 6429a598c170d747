#pragma once

// A copy of a database (and of its log) in a scratch folder of its own, opened by SQLite
// read-write so that the log is read and its shared memory can be made; every statement ends
// once the time given has passed since the opening, and no value read may pass 64 MB. The
// folder goes with the object. For the fuzzers' ground truths, which read damaged files.
//
//     const testkit::ScratchCopy copy(damaged, damagedLog, scratch, 30);
//     if (testkit::ScratchStatement rows = copy.prepare("SELECT * FROM message")) ...

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

namespace testkit {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using ScratchStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class ScratchCopy {
public:
    // The file `log` is copied beside the copy when not empty and present; `scratch` is made
    // afresh (what was there goes).
    ScratchCopy(const std::string& database, const std::string& log, const std::string& scratch, unsigned seconds);
    ~ScratchCopy();
    ScratchCopy(const ScratchCopy&) = delete;
    ScratchCopy& operator=(const ScratchCopy&) = delete;

    // Null when the copy could not be opened or `sql` not prepared.
    ScratchStatement prepare(const std::string& sql) const;
    // SQLite's last reason ("cannot open the copy" when it was not opened).
    std::string error() const;

private:
    std::string folder;
    sqlite3* db = nullptr;
    std::chrono::steady_clock::time_point deadline;
};

} // namespace testkit
