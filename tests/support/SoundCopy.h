#pragma once

// A damaged copy that is no damage at all: SQLite reads it whole and sound (bytes past the last
// page, a table name whose case changed in the schema's tbl_name). A scan that calls such a
// copy damaged reports a sound file as damaged, which is a fault as plain as a lost row. A copy
// cut short is none, even where SQLite reads every table whole: the pages it lost may have held
// deleted records, which are the scan's to recover; callers leave such copies out.
//
//     const testkit::TableContents intact = testkit::tableContents(intactDb, intactLog, scratch);
//     if (testkit::soundCopy(copy, copyLog, intact, scratch) &&
//         testkit::calledDamaged(exitCode, testkit::listedFailures(json), intactScan))
//         ... the scan called a sound file damaged

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testkit {

// What SQLite reads of every table of a database that has a b-tree of its own (a virtual
// table's shadow tables, not the virtual table), by name: the rows read (in the order read)
// and a hash of the column names and the values; a read that fails counts with the rows before
// it and its reason.
struct TableRead {
    unsigned long long rows = 0;
    std::uint64_t hash = 0;
    std::string failed;  // SQLite's reason, "" when the table was read through

    bool operator==(const TableRead& other) const {
        return rows == other.rows && hash == other.hash && failed == other.failed;
    }
    bool operator!=(const TableRead& other) const { return !(*this == other); }
};
using TableContents = std::map<std::string, TableRead>;

// The contents of `database` (with its log `log` beside it when not empty), read through a copy
// made in `scratch` (made and removed here); empty when SQLite cannot read its schema.
TableContents tableContents(const std::string& database, const std::string& log, const std::string& scratch);

// Whether SQLite reads `database` (with `log`) whole and sound: it opens the file, "PRAGMA
// integrity_check" says "ok", and every table reads as `intact` says (the intact file's
// contents). `why` (when given) says what is not sound.
bool soundCopy(const std::string& database, const std::string& log, const TableContents& intact,
               const std::string& scratch, std::string* why = nullptr);

// One entry of a scan's "failures" (tesvolo_scan's JSON).
struct ListedFailure {
    std::string file, kind, reason;
};

std::vector<ListedFailure> listedFailures(const std::string& json);

// What the scan of the intact backup said: its exit code and its failures.
struct IntactScan {
    int exitCode = 0;
    std::vector<ListedFailure> failures;
};

// Whether a scan that exited with `exitCode` and listed `failures` called something damaged that
// the scan of the intact backup did not: it exited 1 where that one exited 0, or it lists a
// failure (of a file and kind) that one does not.
bool calledDamaged(int exitCode, const std::vector<ListedFailure>& failures, const IntactScan& intact);

} // namespace testkit
