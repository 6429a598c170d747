// The record filters of the SMS carving: phone handles only, messages with a text, and the
// telephone-number matcher that stands in for a regular expression.

#include "SqliteFixture.h"
#include "TestKit.h"

#include <valtrix/base/Incident.h>
#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/Table.h>

#include "sms/NativeSmsHandleRecordFilter.h"
#include "sms/NativeSmsMessageRecordFilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
// GCC 12 sees uninitialised std::function members inside <regex> that are not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <vector>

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

// The handle filter's check alone, without its hint on the service column's serial types.
class HandleFilterWithoutHints : public tarvo::sqlite::RecordFilter {
public:
    bool check(const std::shared_ptr<Record>& record) const override { return filter.check(record); }

private:
    NativeSmsHandleRecordFilter filter;
};

class RecordLog : public tarvo::sqlite::SeekEventHandler {
public:
    void beforeSeekPage(unsigned) override {}
    void afterSeekPage(unsigned) override {}
    int seekedRecord(std::shared_ptr<Record>& record) override {
        std::ostringstream text;
        text << *record;
        log += text.str() + "\n";
        ++count;
        return 1;
    }
    std::string log;
    unsigned count = 0;
};

TEST(SmsRecordFilters, ServiceHintPassesOverOnlyHandlesTheFilterRefuses) {
    // Deleted handles of every service spelling and of ids up to a page long, on small and
    // large pages (so that some records run past the page or into overflow pages, where a
    // service value may be cut short and must still be looked at).
    const char* const ddl =
        "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, "
        "service TEXT NOT NULL, uncanonicalized_id TEXT)";
    const char* const services[] = {"SMS", "iMessage", "SMSX", "iMessag", "SM", "FaceTime", "sms"};
    for (unsigned pageSize : {512u, 1024u, 4096u}) {
        testkit::TempDir dir;
        const std::string path = dir.file("sms.db");
        {
            testkit::SqliteOptions options;
            options.pageSize = pageSize;
            testkit::SqliteFixture db(path, options);
            db.exec(ddl);
            for (int i = 1; i <= 400; ++i) {
                const std::string id = i % 13 == 0 ? std::string(static_cast<size_t>(i * 3), '7')
                                                   : (i % 5 == 0 ? "user" + std::to_string(i) + "@mail.example"
                                                                 : "+86138" + std::to_string(10000 + i));
                testkit::Row row{i, id, i % 3 ? testkit::Value("cn") : testkit::Value(nullptr), std::string(services[i % 7]),
                                 "u" + std::to_string(i)};
                db.insert("handle", {"ROWID", "id", "country", "service", "uncanonicalized_id"}, row);
            }
            db.deleteRows("handle", "ROWID % 3 <> 0");
        }
        // One more page, outside every b-tree, ending in a handle cell whose declared service of
        // 7 bytes is cut short by the page's end after "SMS": the record read there is a phone
        // handle of service "SMS", which no hint may pass over.
        const std::uint64_t pages = std::filesystem::file_size(path) / pageSize + 1;
        testkit::resizeFile(path, pages * pageSize);
        testkit::putBigEndian(path, 28, 4, pages);
        const std::vector<unsigned char> cell = {0x12, 0x05, 0x06, 0x00, 0x17, 0x00, 0x1b, 0x00,
                                                 '1',  '2',  '3',  '4',  '5',  'S',  'M',  'S'};
        testkit::patchBytes(path, pages * pageSize - cell.size(), cell);
        tarvo::common::Incident incident;
        tarvo::sqlite::Database database;
        database.open(path, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(ddl);
        NativeSmsHandleRecordFilter hinted;
        HandleFilterWithoutHints plain;
        RecordLog withHints, withoutHints;
        tarvo::sqlite::SqliteDatabaseSeeker(database, table, &hinted, false).seek(1, nullptr, &withHints, incident);
        tarvo::sqlite::SqliteDatabaseSeeker(database, table, &plain, false).seek(1, nullptr, &withoutHints, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(withoutHints.log, withHints.log) << pageSize;
        EXPECT_NE(std::string::npos, withHints.log.find("12345")) << pageSize;
        EXPECT_GT(withHints.count, 60u) << pageSize;
    }
}

} // namespace
