#pragma once

// The ground truth of a database whose main file was cut short beside its write-ahead log: the
// rows whose every page survives, in the cut file or in the log's committed frames.
//
// The image the rows are taken from is the log's last committed one: the main file with each
// page the committed frames hold laid over it (SQLite's own reading of the intact pair). A row
// survives when every page of its way there does: the table b-tree's pages from the root down
// to its leaf, and its overflow pages. A page survives when the log's committed frames hold it,
// or when the cut file still holds it whole. The schema's pages are no part of a row's way: a
// reader that loses them still finds the rows by the shape of their pages.
//
//     const testkit::CutSurvivors cut = testkit::cutSurvivors(intactDb, intactLog, cutBytes.size());
//     const testkit::LiveRows truth =
//         testkit::survivingLiveRows(testkit::CensusKind::Sms, intactDb, intactLog, cut, scratch);
//
// Everything is read from the intact files (only read); nothing of the cut copy but its length
// matters, since the pages it keeps are the intact file's.

#include "LiveRowCensus.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testkit {

// The frames of a write-ahead log SQLite reads: those whose salts match the header's and whose
// running checksum holds, up to the last commit frame among them. Empty for a log SQLite
// ignores (a damaged header, a page size other than `pageSize` when that is given).
struct CommittedLog {
    unsigned pageSize = 0;
    unsigned pages = 0;             // the database's size in pages after the last commit
    std::set<unsigned> pageNumbers;  // every page a committed frame holds
    // The last committed frame of each page: page number -> offset of its page bytes in the log.
    std::vector<std::pair<unsigned, std::size_t>> latest;
};

CommittedLog committedLog(const std::string& log, unsigned pageSize = 0);

// The log's last committed image of a database: `database` (its bytes) with every page the
// committed frames of `log` hold laid over it, as long as the last commit says; `database`
// itself for an empty log or one SQLite ignores. One with LogFrameEdit's, defined there.
std::string committedImage(const std::string& database, const std::string& log);

// The pages of each row's way in a table b-tree of `image` (a SQLite file's bytes), by rowid:
// the root down to the leaf, then the overflow pages. An empty map for a root that is no table
// b-tree page; a damaged b-tree throws std::runtime_error.
std::map<long long, std::vector<unsigned>> rowPages(const std::string& image, unsigned root);

// Name and root page of every table of `image` with a b-tree of its own, as SQLite reads its
// schema from memory; throws std::runtime_error when it cannot.
std::vector<std::pair<std::string, unsigned>> tableRoots(const std::string& image);

// The pages of the schema's b-tree in `image` (page 1 down to its leaves, with overflow pages).
std::set<unsigned> schemaPages(const std::string& image);

struct CutSurvivors {
    unsigned pageSize = 0;
    unsigned imagePages = 0;      // pages of the last committed image
    std::set<unsigned> logPages;  // the pages the log's committed frames hold
    // The main file's pages the cut takes away, whole or in part, that those frames do not
    // hold: what is lost (rows, the schema, free pages with deleted records) if not empty.
    std::set<unsigned> lostPages;
    TableRowids kept, lost;       // by table (those with rows; each table in one of them or both)
};

// The rows of the intact `database` (with its `log`, "" for none) and whether each survives a
// cut of the main file to its first `keptBytes` bytes. Throws std::runtime_error when the
// intact files cannot be read as a database.
CutSurvivors cutSurvivors(const std::string& database, const std::string& log, std::size_t keptBytes);

// What SQLite reads live (LiveRowCensus) of the rows that survive such a cut (`survivors`, of the
// same files): the last committed image, its triggers dropped and every row lost with the cut
// deleted, read through copies made in `scratch` (made and removed here).
LiveRows survivingLiveRows(CensusKind kind, const std::string& database, const std::string& log,
                           const CutSurvivors& survivors, const std::string& scratch);

} // namespace testkit
