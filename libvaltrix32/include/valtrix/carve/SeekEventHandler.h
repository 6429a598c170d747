#pragma once

#include <valtrix/ValtrixExport.h>

#include <valtrix/format/Record.h>

#include <memory>

namespace tarvo {
namespace sqlite {

// What a recovery does with the records a carving pass finds. One handler per carving thread;
// it is called only from its own thread.
class VALTRIX_EXPORT SeekEventHandler {
public:
    virtual ~SeekEventHandler();

    // Before and after the scan of page `pageNumber` (1-based).
    virtual void beforeSeekPage(unsigned int pageNumber) = 0;
    virtual void afterSeekPage(unsigned int pageNumber) = 0;

    // A record of the page that the filter kept, in ascending offset order. The record is the
    // scanner's working record and is refilled for the next candidate: copy or translate what
    // is kept before returning. Returns 1 when the record was taken, 0 otherwise.
    virtual int seekedRecord(std::shared_ptr<Record>& record) = 0;
};

} // namespace sqlite
} // namespace tarvo
