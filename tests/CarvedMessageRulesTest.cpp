// The rules a carved message record must meet to be a message of its database: a date in the
// phone's time, a service the database uses, a handle id it issued; and a record with a live
// message's ROWID and guid (or its guid, where the ROWID was not read back) is that message's
// stale copy.

#include "sms/CarvedMessageRules.h"

#include <valtrix/sms/SmsMessage.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using tarvo::sqlite::isms::CarvedMessageRules;
using tarvo::sqlite::isms::SmsMessage;

const long long D2016 = 473299200;       // 2016-01-01, seconds since 2001
const long long LAST = D2016 + 86400;    // the backup's date and a day

struct Case {
    const char* what;
    bool hasDate;
    long long date;        // as stored
    const char* service;   // null: NULL
    long long handle;      // -2: none read
    long long rowId;       // 0: none read
    const char* guid;      // null: none read
    CarvedMessageRules::Verdict verdict;
};

TEST(CarvedMessageRules, Verdicts) {
    CarvedMessageRules rules;
    rules.setLastDate(LAST);
    rules.setServices({"SMS", "iMessage"}, false);
    rules.setLastHandleId(34);
    rules.setLiveGuids({{1002, SmsMessage::guidHashOf("B", 1)}, {1001, SmsMessage::guidHashOf("A", 1)}});
    const long long NANO = 1000000000LL;
    const Case cases[] = {
        {"a deleted message", true, D2016, "SMS", 3, 900, "Z", CarvedMessageRules::Taken},
        {"nanoseconds of a newer phone", true, D2016 * NANO + 5, "iMessage", 3, 900, "Z", CarvedMessageRules::Taken},
        {"the first second of 2007", true, CarvedMessageRules::FIRST_DATE, "SMS", 3, 0, nullptr,
         CarvedMessageRules::Taken},
        {"the last second", true, LAST, "SMS", 0, 0, nullptr, CarvedMessageRules::Taken},
        {"no date", false, 0, "SMS", 3, 0, nullptr, CarvedMessageRules::DateOutOfRange},
        {"before 2007", true, CarvedMessageRules::FIRST_DATE - 1, "SMS", 3, 0, nullptr,
         CarvedMessageRules::DateOutOfRange},
        {"near 0", true, 12, "SMS", 3, 0, nullptr, CarvedMessageRules::DateOutOfRange},
        {"negative", true, -5, "SMS", 3, 0, nullptr, CarvedMessageRules::DateOutOfRange},
        {"after the backup", true, LAST + 1, "SMS", 3, 0, nullptr, CarvedMessageRules::DateOutOfRange},
        {"in 2060", true, 1861920000, "SMS", 3, 0, nullptr, CarvedMessageRules::DateOutOfRange},
        {"service of some text", true, D2016, "ute", 3, 0, nullptr, CarvedMessageRules::UnknownService},
        {"service in another case", true, D2016, "sms", 3, 0, nullptr, CarvedMessageRules::UnknownService},
        {"no service", true, D2016, nullptr, 3, 0, nullptr, CarvedMessageRules::UnknownService},
        {"the last handle issued", true, D2016, "SMS", 34, 0, nullptr, CarvedMessageRules::Taken},
        {"a handle never issued", true, D2016, "SMS", 35, 0, nullptr, CarvedMessageRules::HandleNeverIssued},
        {"a negative handle", true, D2016, "SMS", -1, 0, nullptr, CarvedMessageRules::HandleNeverIssued},
        {"a live ROWID and guid", true, D2016, "SMS", 3, 1001, "A", CarvedMessageRules::StaleCopy},
        {"a live ROWID, another guid", true, D2016, "SMS", 3, 1001, "B", CarvedMessageRules::Taken},
        {"a live guid, another ROWID", true, D2016, "SMS", 3, 1003, "A", CarvedMessageRules::Taken},
        {"a live ROWID, no guid read", true, D2016, "SMS", 3, 1002, nullptr, CarvedMessageRules::Taken},
        {"a live guid, its ROWID not read", true, D2016, "SMS", 3, 0, "B", CarvedMessageRules::StaleCopy},
        {"another guid, no ROWID read", true, D2016, "SMS", 3, 0, "C", CarvedMessageRules::Taken},
    };
    for (const Case& c : cases) {
        SmsMessage message(2);
        if (c.service) {
            message.setService(c.service);
        } else {
            message.setNullValue(SmsMessage::FIELD_SERVICE);
        }
        if (c.handle != -2) message.setHandleId(c.handle);
        if (c.rowId) message.setRowId(c.rowId);
        if (c.guid) message.setGuid(c.guid);
        EXPECT_EQ(rules.judge(message, c.hasDate, c.date), c.verdict) << c.what;
    }
}

TEST(CarvedMessageRules, WhatTheDatabaseDoesNotSayIsNotChecked) {
    CarvedMessageRules rules;  // no backup date, no handle counter
    rules.setServices({"SMS"}, true);
    SmsMessage message(2);
    message.setNullValue(SmsMessage::FIELD_SERVICE);  // a database whose messages lack one too
    message.setHandleId(LLONG_MAX);
    EXPECT_EQ(rules.judge(message, true, D2016 + 40LL * 365 * 86400), CarvedMessageRules::Taken);
    EXPECT_EQ(rules.judge(message, true, 100), CarvedMessageRules::DateOutOfRange);
}

} // namespace
