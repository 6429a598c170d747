#pragma once

#include <memory>
#include <vector>

#include "Incident.h"
#include "SmsHandle.h"
#include "SmsMessage.h"

namespace tarvo {
namespace sqlite {
namespace isms {

// Reads the live handles and messages of sms.db through SQL. Holds no state.
class SmsSourceDbDao {
public:
    // Every row of the handle table; an empty vector when the query fails.
    static std::vector<std::shared_ptr<SmsHandle>> selectSmsHandles(void* db, tarvo::common::Incident& incident);
    // Every row of the message table; an empty vector when the query fails.
    static std::vector<std::shared_ptr<SmsMessage>> selectSmsMessages(void* db, tarvo::common::Incident& incident);

    SmsSourceDbDao() = delete;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
