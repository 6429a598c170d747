#pragma once

#include <string>
#include <vector>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// Statements of the result database run as one: each in turn from BEGIN to COMMIT, rolled back at
// the first failure; and numbers of ours put into their text.
class WchatStatementBatch {
public:
    // The caller holds the update lock (see WchatResultDbLock). False, the incident set and the
    // transaction rolled back, at the first failure.
    static bool runInOne(void* db, const std::vector<std::string>& statements, tarvo::common::Incident& incident);
    // `sql` with every `mark` ("?B", say) replaced by `number`.
    static std::string bound(const char* sql, const char* mark, long long number);

    WchatStatementBatch() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
