// The record filters of the SMS carving: phone handles only, messages with a text, and the
// telephone-number matcher that stands in for a regular expression.

#include "FieldValue.h"
#include "NativeSmsHandleRecordFilter.h"
#include "NativeSmsMessageRecordFilter.h"
#include "Record.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
// GCC 12 sees uninitialised std::function members inside <regex> that are not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>

using tarvo::sqlite::FieldValue;
using tarvo::sqlite::Record;

namespace {

std::shared_ptr<FieldValue> text(unsigned index, const std::string& name, const std::string& value) {
    return std::make_shared<FieldValue>(5, index, name, 13 + 2 * static_cast<long long>(value.size()), 0,
                                        static_cast<unsigned>(value.size()), value, false);
}

std::shared_ptr<FieldValue> integer(unsigned index, const std::string& name, long long value) {
    return std::make_shared<FieldValue>(5, index, name, 6LL, 0u, 8u, value);
}

TEST(SmsRecordFilters, KeepOnlyPhoneHandlesAndMessagesWithText) {
    NativeSmsHandleRecordFilter handles;
    auto handle = [](const std::string& id, const std::string& service) {
        auto record = std::make_shared<Record>();
        record->add(text(1, "id", id));
        record->add(text(3, "service", service));
        return record;
    };
    EXPECT_TRUE(handles.check(handle("+8613800000000", "SMS")));
    EXPECT_TRUE(handles.check(handle("10086", "iMessage")));
    EXPECT_FALSE(handles.check(handle("a@b.com", "iMessage")));
    EXPECT_FALSE(handles.check(handle("+86138", "sms")));
    EXPECT_FALSE(handles.check(handle("+86138", "FaceTime")));
    EXPECT_FALSE(handles.check(std::make_shared<Record>()));

    NativeSmsMessageRecordFilter messages;
    auto message = [](std::shared_ptr<FieldValue> handleId, std::shared_ptr<FieldValue> body) {
        auto record = std::make_shared<Record>();
        if (handleId) record->add(handleId);
        if (body) record->add(body);
        return record;
    };
    EXPECT_TRUE(messages.check(message(integer(5, "handle_id", 3), text(2, "text", "a"))));
    EXPECT_FALSE(messages.check(message(integer(5, "handle_id", 3), text(2, "text", ""))));
    EXPECT_FALSE(messages.check(message(integer(5, "handle_id", 3), std::make_shared<FieldValue>(5, 2, "text"))));
    EXPECT_FALSE(messages.check(message(text(5, "handle_id", "3"), text(2, "text", "a"))));
    EXPECT_FALSE(messages.check(message(nullptr, text(2, "text", "a"))));
}

TEST(SmsRecordFilters, TelephoneMatcherMeansTheSameAsItsPattern) {
    const std::regex pattern("^\\+?\\d+$");
    const std::string alphabet = "+0123456789a \n-";
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        int length = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int k = 0; k < length; ++k)
            s.push_back(alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)]);
        ASSERT_EQ(std::regex_match(s, pattern), NativeSmsHandleRecordFilter::isTelephoneNumber(s)) << s;
    }
    // A page-long carved id: no recursion, no stack overflow.
    EXPECT_TRUE(NativeSmsHandleRecordFilter::isTelephoneNumber("+" + std::string(200000, '7')));
    EXPECT_FALSE(NativeSmsHandleRecordFilter::isTelephoneNumber(std::string(200000, '7') + "x"));
}

} // namespace
