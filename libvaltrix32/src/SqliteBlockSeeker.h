#pragma once

#include "RecordFilter.h"
#include "RecordInspector.h"
#include "SeekEventHandler.h"
#include "SeekProgressIndicator.h"

namespace tarvo {
namespace sqlite {

// One carving thread's loop over a contiguous block of pages: every byte offset from 8 up to
// the usable size of every page is tried as the start of a record.
class SqliteBlockSeeker {
public:
    SqliteBlockSeeker(unsigned int pageSize, unsigned int usableSize, RecordInspector* recordInspector,
                      RecordFilter* recordFilter);

    // Scans `pageCount` pages starting at `data`, numbered from `firstPageNumber`; returns the
    // sum of the handler's `seekedRecord` results. `indicator` may be null.
    unsigned int seek(char* data, unsigned int firstPageNumber, unsigned int pageCount,
                      SeekProgressIndicator* indicator, SeekEventHandler* handler);

    unsigned int getPagesPerReport() const { return pagesPerReport; }

private:
    unsigned int pageSize;
    unsigned int usableSize;
    RecordFilter* recordFilter;
    RecordInspector* recordInspector;
    unsigned int pagesPerReport = 100;
};

} // namespace sqlite
} // namespace tarvo
