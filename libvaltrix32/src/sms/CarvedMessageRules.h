#pragma once

#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <valtrix/sms/SmsMessage.h>

namespace tarvo {
namespace sqlite {
namespace isms {

// What a carved message record must be to be a message of this sms.db. Carving tries every
// offset of every page, and some byte runs pass for message records: their dates lie decades
// away, their service is a few letters of some text, their handle id one the database never
// issued. And a carved record with a live message's ROWID and guid is an older copy of that
// live message, not a deleted one; so is one with its guid whose ROWID was not read back (a
// freed cell's first bytes, where the ROWID is, are overwritten first), since a guid is never
// given to two messages. The rules are filled from the live database before the
// carved messages are judged, and then only read (by every carving thread at once).
class CarvedMessageRules {
public:
    enum Verdict { Taken, DateOutOfRange, UnknownService, HandleNeverIssued, StaleCopy };

    // The first plausible date: 2007-01-01 00:00:00 UTC, the first iPhone's year, in seconds
    // since 2001.
    static const long long FIRST_DATE = 189302400;

    // Dates (seconds since 2001) from FIRST_DATE to `last`.
    void setLastDate(long long last) { lastDate = last; }
    // The services the database uses; `nullService` when a live message has none.
    void setServices(std::set<std::string> used, bool nullService) {
        services = std::move(used);
        nullServiceUsed = nullService;
    }
    // The largest handle id the database issued; none (the default) checks nothing.
    void setLastHandleId(long long last) { lastHandleId = last; }
    // The live messages' ROWIDs with their guids' hashes (SmsMessage::guidHashOf), in any order.
    void setLiveGuids(std::vector<std::pair<long long, unsigned long long>> rowsAndGuids);

    // `rawDate` is the record's date as stored (seconds or nanoseconds since 2001); `hasDate`
    // is false when the record holds no integer date.
    Verdict judge(const SmsMessage& message, bool hasDate, long long rawDate) const;

    long long getLastDate() const { return lastDate; }
    long long getLastHandleId() const { return lastHandleId; }

private:
    long long lastDate = LLONG_MAX;
    std::set<std::string> services;
    bool nullServiceUsed = false;
    long long lastHandleId = LLONG_MAX;
    std::vector<std::pair<long long, unsigned long long>> liveGuids;  // ROWID and guid hash, by hash
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
