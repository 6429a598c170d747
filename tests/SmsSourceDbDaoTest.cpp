// Reading the live rows of sms.db: every message once and in rowid order, also across the
// slices it is read in, and the query's failure.

#include "SmsSourceDbDao.h"
#include "SqliteAssistant.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::isms::SmsSourceDbDao;

namespace {

TEST(SmsSourceDbDao, ReadsEveryLiveMessageOnceAcrossSlices) {
    testkit::TempDir dir;
    {
        testkit::SqliteFixture db(dir.file("sms.db"));
        db.exec("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, "
                "service TEXT NOT NULL, uncanonicalized_id TEXT, UNIQUE (id, service) )");
        db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, handle_id INTEGER "
                "DEFAULT 0, service TEXT, date INTEGER, date_read INTEGER, is_delivered INTEGER DEFAULT 0, "
                "is_from_me INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0)");
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20003) "
                "INSERT INTO message (ROWID, text, handle_id, service, date, date_read) "
                "SELECT i * 2, 'm' || i, 1, 'SMS', 500000000 + i, 0 FROM n");
        db.insert("handle", {"id", "service"}, {"+8613800000001", "SMS"});
    }
    Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(dir.file("sms.db"), incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    auto messages = SmsSourceDbDao::selectSmsMessages(db, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_EQ(20003u, messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        ASSERT_EQ(static_cast<long long>(i + 1) * 2, messages[i]->getRowId());
        ASSERT_EQ("m" + std::to_string(i + 1), messages[i]->getText());
    }
    auto handles = SmsSourceDbDao::selectSmsHandles(db, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_EQ(1u, handles.size());
    EXPECT_EQ("+8613800000001", handles[0]->getId());
    EXPECT_TRUE(handles[0]->isNull(tarvo::sqlite::isms::SmsHandle::FIELD_COUNTRY));
    SqliteAssistant::closeDatabase(db);
}

TEST(SmsSourceDbDao, MissingTableGivesNothingAndTheQueryFailure) {
    Incident incident;
    void* db = SqliteAssistant::openDatabase("", incident);
    EXPECT_TRUE(SmsSourceDbDao::selectSmsMessages(db, incident).empty());
    EXPECT_EQ(-1, incident.getCode());
    EXPECT_NE(std::string::npos, incident.getMessage().find("no such table: Message")) << incident.getMessage();
    incident.reset();
    EXPECT_TRUE(SmsSourceDbDao::selectSmsHandles(db, incident).empty());
    EXPECT_NE(std::string::npos, incident.getMessage().find("no such table: Handle")) << incident.getMessage();
    SqliteAssistant::closeDatabase(db);
}

} // namespace
