#pragma once

#include <valtrix/ValtrixExport.h>

#include <valtrix/format/Record.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {

// Decides which carved records are handed on to the event handlers. Shared by every carving
// thread of a pass: `check` is called from all of them at once and must keep no unguarded state.
// Implementations are owned and destroyed through their own type.
class VALTRIX_EXPORT RecordFilter {
public:
    virtual bool check(const std::shared_ptr<Record>& record) const = 0;

    // When true, a record whose column `columnName` holds a whole value (not one cut short by
    // the end of the bytes it is read from) passes check only if that value's serial type is
    // one of `serialTypes`. A carving pass then passes over candidates whose serial types
    // show a refusal before their record is built.
    virtual bool wholeValueTypes(const std::string& columnName, std::vector<long long>& serialTypes) const {
        (void)columnName;
        (void)serialTypes;
        return false;
    }

protected:
    RecordFilter() = default;
    RecordFilter(const RecordFilter&) = default;
    RecordFilter& operator=(const RecordFilter&) = default;
    ~RecordFilter() = default;
};

} // namespace sqlite
} // namespace tarvo
