#pragma once

#include <valtrix/base/Incident.h>
#include <valtrix/carve/DeferredSeekEventHandler.h>
#include <valtrix/carve/RecordFilter.h>
#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/carve/SeekProgressIndicator.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>

#include "carve/PageScan.h"
#include "carve/RecordInspector.h"
#include "format/ImagePages.h"

#include <exception>
#include <memory>
#include <vector>

namespace tarvo {
namespace sqlite {

// One carving thread's loop over a contiguous block of pages: every byte offset from 8 up to
// the usable size of every page is tried as the start of a record.
class SqliteBlockSeeker {
public:
    SqliteBlockSeeker(unsigned int pageSize, unsigned int usableSize, RecordInspector* recordInspector,
                      RecordFilter* recordFilter);

    // A second table looked for in the same loop (of the same database): each page read once
    // for both. Its records are not handed on but noted in `positions`, with the key `keyer`
    // gives them. An exception of its own ends its part of the block and is kept in `failure`;
    // the first table's part goes on.
    struct Companion {
        SqliteBlockSeeker* seeker = nullptr;
        DeferredSeekEventHandler* keyer = nullptr;
        std::vector<CarvedPosition>* positions = nullptr;
        std::exception_ptr failure;
    };

    // Scans `pageCount` pages of `image` from page `firstPageNumber` on; returns the sum of the
    // handler's `seekedRecord` results. `indicator` may be null. A page that cannot be read (an
    // older image of a log cut since) is passed over; the image's older page map tells why.
    unsigned int seek(const ImagePages& image, unsigned int firstPageNumber, unsigned int pageCount,
                      SeekProgressIndicator* indicator, SeekEventHandler* handler, Companion* companion = nullptr);

    // Hands `handler` the records noted at `positions` (in page and offset order, pages of this
    // block) as `seek` over the block would have: the same calls in the same order, progress
    // included. A position whose key the handler refuses is not rebuilt.
    unsigned int replay(const ImagePages& image, unsigned int firstPageNumber, unsigned int pageCount,
                        const std::vector<CarvedPosition>& positions, SeekProgressIndicator* indicator,
                        DeferredSeekEventHandler* handler);

    unsigned int getPagesPerReport() const { return pagesPerReport; }

private:
    // A thread's working state for one table: its scan, serial types and record, refilled for
    // every candidate.
    struct Work {
        explicit Work(const RecordInspector& inspector);
        PageScan scan;
        std::vector<long long> fieldTypes;
        tarvo::common::Incident incident;
        std::shared_ptr<Record> record;
    };
    // Tries every candidate of the page `work.scan` is bound to; `take(offset, record)` gets
    // each record the filter keeps and returns what it counts.
    template <typename Take>
    unsigned int seekPage(Work& work, char* page, Take take);

    unsigned int pageSize;
    unsigned int usableSize;
    RecordFilter* recordFilter;
    RecordInspector* recordInspector;
    unsigned int pagesPerReport = 100;
};

} // namespace sqlite
} // namespace tarvo
