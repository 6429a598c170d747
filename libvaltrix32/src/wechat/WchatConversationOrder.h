#pragma once

#include <valtrix/base/Incident.h>
#include <valtrix/base/Logger.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// The conversation order of a result database (WC_ChatOrder, its index and its counts), built
// as WchatTargetDbDao::indexConversations and beginConversationOrder describe, under
// WchatResultDbLock.
class WchatConversationOrder {
public:
    static void index(void* db, tarvo::common::Incident& incident, long long startedUpTo);
    static long long begin(void* db, long long linksUpTo, bool linksInOrder, tarvo::common::Logger* logger);

    WchatConversationOrder() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
