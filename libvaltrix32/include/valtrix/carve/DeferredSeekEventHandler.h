#pragma once

#include <valtrix/ValtrixExport.h>

#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/format/Record.h>

namespace tarvo {
namespace sqlite {

// A handler whose records can be found before it is ready to take them: a carving pass of
// another table notes where each of this table's records lies and its key (see
// SqliteDatabaseSeeker::seekTogether); later the records are rebuilt from those places and
// handed to the handler as a pass of their own would have (SqliteDatabaseSeeker::replay).
class VALTRIX_EXPORT DeferredSeekEventHandler : public SeekEventHandler {
public:
    // A key of the record, noted when it is found; only this handler gives it meaning.
    virtual unsigned long long deferredKey(const Record& record) = 0;
    // Whether seekedRecord turns away every record of this key (and returns 0 for it): such a
    // record is then not rebuilt at all.
    virtual bool refusesKey(unsigned long long key) const = 0;
};

} // namespace sqlite
} // namespace tarvo
