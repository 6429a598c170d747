#include "sms/CarvedMessageRules.h"

#include <algorithm>
#include <climits>

namespace tarvo {
namespace sqlite {
namespace isms {

namespace {

// The live guids in the order they are looked up in: by hash, then ROWID.
bool byHash(const std::pair<long long, unsigned long long>& a, const std::pair<long long, unsigned long long>& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
}

} // namespace

void CarvedMessageRules::setLiveGuids(std::vector<std::pair<long long, unsigned long long>> rowsAndGuids) {
    // Sorted where they are: a second list as large as the live table is never made.
    liveGuids = std::move(rowsAndGuids);
    std::sort(liveGuids.begin(), liveGuids.end(), byHash);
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
        for (auto it = std::lower_bound(liveGuids.begin(), liveGuids.end(), std::make_pair(LLONG_MIN, hash), byHash);
             it != liveGuids.end() && it->second == hash; ++it)
            if (!rowIdRead || it->first == message.getRowId()) return StaleCopy;
    }
    return Taken;
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
