#pragma once

#include "Record.h"

#include <memory>

namespace tarvo {
namespace sqlite {

// Decides which carved records are handed on to the event handlers. Shared by every carving
// thread of a pass: `check` is called from all of them at once and must keep no unguarded state.
// Implementations are owned and destroyed through their own type.
class RecordFilter {
public:
    virtual bool check(const std::shared_ptr<Record>& record) const = 0;

protected:
    RecordFilter() = default;
    RecordFilter(const RecordFilter&) = default;
    RecordFilter& operator=(const RecordFilter&) = default;
    ~RecordFilter() = default;
};

} // namespace sqlite
} // namespace tarvo
