#include "sms/CarvedMessageRules.h"

#include <algorithm>
#include <climits>

namespace tarvo {
namespace sqlite {
namespace isms {

void CarvedMessageRules::setLiveGuids(std::vector<std::pair<long long, unsigned long long>> rowsAndGuids) {
    liveGuids.clear();
    liveGuids.reserve(rowsAndGuids.size());
    for (const auto& row : rowsAndGuids) liveGuids.emplace_back(row.second, row.first);
    std::sort(liveGuids.begin(), liveGuids.end());
}

CarvedMessageRules::Verdict CarvedMessageRules::judge(const SmsMessage& message, bool hasDate,
                                                      long long rawDate) const {
    if (!hasDate) return DateOutOfRange;
    const long long date = SmsMessage::toAppleSeconds(rawDate);
    if (date < FIRST_DATE || date > lastDate) return DateOutOfRange;

    const bool hasService = message.isValid(SmsMessage::FIELD_SERVICE) && !message.isNull(SmsMessage::FIELD_SERVICE);
    if (hasService ? services.count(message.getService()) == 0 : !nullServiceUsed) return UnknownService;

    if (message.isValid(SmsMessage::FIELD_HANDLE_ID)) {
        const long long handle = message.getHandleId();
        if (handle < 0 || handle > lastHandleId) return HandleNeverIssued;
    }

    if (message.isValid(SmsMessage::FIELD_GUID) && !message.isNull(SmsMessage::FIELD_GUID)) {
        const std::string guid = message.getGuid();
        const unsigned long long hash = SmsMessage::guidHashOf(guid.data(), guid.size());
        const bool rowIdRead = message.isValid(SmsMessage::FIELD_ROW_ID);
        for (auto it = std::lower_bound(liveGuids.begin(), liveGuids.end(), std::make_pair(hash, LLONG_MIN));
             it != liveGuids.end() && it->first == hash; ++it)
            if (!rowIdRead || it->second == message.getRowId()) return StaleCopy;
    }
    return Taken;
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
