#pragma once

#include <valtrix/ValtrixExport.h>

#include <valtrix/base/Incident.h>
#include <valtrix/carve/DeferredSeekEventHandler.h>
#include <valtrix/carve/RecordFilter.h>
#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/carve/SeekProgressIndicator.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/Table.h>

#include <memory>
#include <vector>

namespace tarvo {
namespace sqlite {

class LogPageVersions;
class RecordInspector;

// Where a carving pass found a record it keeps for later, and the key its handler gave it.
struct CarvedPosition {
    unsigned int page;
    unsigned int offset;
    unsigned long long key;
};

// One carving pass: every page of the database is scanned for records of one table, split
// over worker threads by contiguous blocks of pages of about equal work.
class VALTRIX_EXPORT SqliteDatabaseSeeker {
public:
    // The database must be open; the table must outlive the seeker. Of a copy with its log
    // applied, `versions` (which must outlive the seeker too) has a record on an older page
    // image of the log followed into its overflow pages as they were when that image was
    // written (see LogAppliedCopy::pageVersions).
    SqliteDatabaseSeeker(Database& database, const schema::Table& table, RecordFilter* recordFilter,
                         bool followOverflow, const LogPageVersions* versions = nullptr);

    // Runs the pass with one handler per thread (`handlers` has at least one entry) and returns
    // the number of records the handlers took. A failure (the image cannot be read, a thread
    // that threw or could not be started) is reported in `incident`.
    unsigned int seek(unsigned int threads, SeekProgressIndicator* indicator, SeekEventHandler** handlers,
                      tarvo::common::Incident& incident);
    // The same with one handler, called from every thread at once.
    unsigned int seek(unsigned int threads, SeekProgressIndicator* indicator, SeekEventHandler* handler,
                      tarvo::common::Incident& incident);

    // The records of a second table found during another table's pass, by place, one list per
    // block of pages (see seekTogether), until their handlers can take them (see replay).
    struct DeferredPass {
        std::vector<unsigned int> firstPages;
        std::vector<unsigned int> counts;
        std::vector<std::vector<CarvedPosition>> positions;
        // Every block of the second table was scanned to its end (no exception, no thread that
        // could not start): only then does a replay give what a pass of its own would.
        bool complete = false;
    };

    // Runs this seeker's pass as `seek` does and, page by page in the same loop, looks for the
    // records of `companion`'s table too (a seeker of the same database), each page read once
    // for both. The companion's records are not handed on: their places and the keys
    // `companionHandlers[i]` give them (thread i) go to `deferred`. `handlers`, the indicator,
    // the result and `incident` are this pass's, as with `seek`.
    unsigned int seekTogether(unsigned int threads, SeekProgressIndicator* indicator, SeekEventHandler** handlers,
                              SqliteDatabaseSeeker& companion, DeferredSeekEventHandler** companionHandlers,
                              DeferredPass& deferred, tarvo::common::Incident& incident);

    // This seeker's pass, from the places `deferred` noted (this seeker being the companion of
    // that pass): `handlers` (one per block of `deferred`) get the same calls and the indicator
    // the same progress as from `seek` with that many threads, without scanning the pages.
    unsigned int replay(const DeferredPass& deferred, SeekProgressIndicator* indicator,
                        DeferredSeekEventHandler** handlers, tarvo::common::Incident& incident);

private:
    // The blocks a pass over `threads` threads takes: one when there are not more pages.
    unsigned int blockCount(unsigned int threads) const;
    // Runs `work(block, pages, firstPage, count)` for each block (`pages`: the image's, the
    // older images of a log included), on threads of their own when there are several, and
    // reports failures in `incident`. With `drawBlocks`, the pages are split into blocks of
    // about equal work (see PageWorkSplit), written to `firstPages` and `counts`; else those
    // blocks are taken.
    template <typename Work>
    unsigned int runBlocks(unsigned int threads, bool drawBlocks, std::vector<unsigned int>& firstPages,
                           std::vector<unsigned int>& counts, SeekProgressIndicator* indicator,
                           SeekEventHandler** handlers, Work work, tarvo::common::Incident& incident);

    Database* database;
    RecordFilter* recordFilter;
    bool followOverflow;
    std::shared_ptr<RecordInspector> recordInspector;
};

} // namespace sqlite
} // namespace tarvo
