// Reading the live rows of sms.db: every message once and in rowid order, also across the
// slices it is read in, and the query's failure.

#include <valtrix/sms/SmsTargetDbDao.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "sms/NativeSmsMessageSeekEventHandler.h"
#include "sms/SmsSourceDbDao.h"
#include "SqliteFixture.h"
#include "TestKit.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::isms::SmsSourceDbDao;
using tarvo::sqlite::isms::SmsTargetDbDao;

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

// A message table whose definition lacks a column the recovery reads (a damaged schema: a
// flipped bit renames a column) still gives its messages, that column NULL; older layouts
// lack the guid and the attributedBody, and without the text the attributedBody is read alone.
TEST(SmsSourceDbDao, ColumnsTheTableLacksAreReadAsNull) {
    struct Case {
        const char* lacking;
        unsigned long long nullField;
    };
    const Case cases[] = {
        {"is_delivered", tarvo::sqlite::isms::SmsMessage::FIELD_IS_DELIVERED},
        {"date", tarvo::sqlite::isms::SmsMessage::FIELD_DATE},
        {"text", tarvo::sqlite::isms::SmsMessage::FIELD_TEXT},
        {"guid", 0},
    };
    const std::vector<std::string> columns = {"text TEXT", "guid TEXT", "handle_id INTEGER", "service TEXT",
                                              "date INTEGER", "date_read INTEGER", "is_delivered INTEGER",
                                              "is_from_me INTEGER", "is_read INTEGER", "is_sent INTEGER",
                                              "attributedBody BLOB"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lacking);
        testkit::TempDir dir;
        {
            testkit::SqliteFixture db(dir.file("sms.db"));
            std::string ddl = "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT";
            std::string names;
            for (const std::string& column : columns) {
                const std::string name = column.substr(0, column.find(' '));
                if (name == c.lacking) continue;
                ddl += ", " + column;
                names += (names.empty() ? "" : ", ") + name;
            }
            db.exec(ddl + ")");
            for (int i = 1; i <= 3; ++i) {
                std::string values;
                for (const std::string& column : columns) {
                    const std::string name = column.substr(0, column.find(' '));
                    if (name == c.lacking) continue;
                    const bool text = column.find("TEXT") != std::string::npos;
                    const std::string value = name == "attributedBody" ? "NULL" : text ? "'" + name + "'" : "1";
                    values += (values.empty() ? "" : ", ") + value;
                }
                db.exec("INSERT INTO message (" + names + ") VALUES (" + values + ")");
            }
        }
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(dir.file("sms.db"), incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        const auto messages = SmsSourceDbDao::selectLiveSmsMessages(db, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        ASSERT_EQ(messages.size(), 3u);
        for (const auto& message : messages) {
            if (c.nullField) {
                EXPECT_TRUE(message.isNull(c.nullField));
            }
            if (std::string(c.lacking) != "text") {
                EXPECT_EQ(message.getText(), "text");
            }
            EXPECT_EQ(message.getService(), "service");
        }
        SqliteAssistant::closeDatabase(db);
    }
}

// A view named like a table (one that recurses without end, under a work bound too large to
// end it) is refused at once by name; the other table is still read.
TEST(SmsSourceDbDao, ViewsNamedLikeTheTablesAreRefusedUnread) {
    const char* const endless = " AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT x AS ROWID, ";
    testkit::TempDir dir;
    {
        testkit::SqliteFixture db(dir.file("handle-view.db"));
        db.exec(std::string("CREATE VIEW handle") + endless + "'+86138' AS id, NULL AS country, 'SMS' AS service, NULL AS uncanonicalized_id FROM r");
        db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, handle_id INTEGER, "
                "service TEXT, date INTEGER, date_read INTEGER, is_delivered INTEGER, is_from_me INTEGER, "
                "is_read INTEGER, is_sent INTEGER)");
        db.insert("message", {"text", "service"}, {"kept", "SMS"});
    }
    {
        testkit::SqliteFixture db(dir.file("message-view.db"));
        db.exec("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT, country TEXT, service TEXT, "
                "uncanonicalized_id TEXT)");
        db.insert("handle", {"id", "service"}, {"+86138", "SMS"});
        db.exec(std::string("CREATE VIEW Message") + endless +
                "'t' AS text, 1 AS handle_id, 'SMS' AS service, 0 AS date, 0 AS date_read, 0 AS is_delivered, "
                "0 AS is_from_me, 0 AS is_read, 0 AS is_sent FROM r");
    }
    const testkit::UnboundedSqlWork unbounded;
    struct Case {
        const char* file;
        bool handlesRefused;
    };
    for (const Case c : {Case{"handle-view.db", true}, Case{"message-view.db", false}}) {
        SCOPED_TRACE(c.file);
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(dir.file(c.file), incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        testkit::finishWithin(std::chrono::seconds(60), std::string("reading ") + c.file, [&] {
            Incident handles;
            EXPECT_EQ(SmsSourceDbDao::selectSmsHandles(db, handles).size(), c.handlesRefused ? 0u : 1u);
            Incident messages;
            EXPECT_EQ(SmsSourceDbDao::selectLiveSmsMessages(db, messages).size(), c.handlesRefused ? 1u : 0u);
            const Incident& refused = c.handlesRefused ? handles : messages;
            EXPECT_EQ(refused.getMessage(), std::string("Table[") + (c.handlesRefused ? "Handle" : "Message") +
                                                "] is a view, not a table");
            EXPECT_TRUE((c.handlesRefused ? messages : handles).succeeded());
        });
        SqliteAssistant::closeDatabase(db);
    }
}

// The rows of ISMS_Message as text, in rowid order.
std::string messagesOf(void* db) {
    tarvo::sqlite::baseapi::ResultSet result;
    Incident incident;
    SqliteAssistant::query(db, 0, "SELECT quote(rcSmsId) || '|' || quote(validFlag) || '|' || quote(obtainWay) || '|' || "
                                  "quote(pageNumber) || '|' || quote(pageOffset) || '|' || quote(srcSmsId) || '|' || "
                                  "quote(handleId) || '|' || quote(content) || '|' || quote(service) || '|' || "
                                  "quote(date) || '|' || quote(dateRead) || '|' || quote(isDeliverd) || '|' || "
                                  "quote(isFromMe) || '|' || quote(isRead) || '|' || quote(isSent) FROM ISMS_Message "
                                  "ORDER BY rcSmsId",
                           result, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    std::string rows;
    for (unsigned i = 0; i < result.getRowsNum(); ++i) rows += result.getValue(i, 0u)->getTextValue() + "\n";
    return rows;
}

TEST(SmsSourceDbDao, LiveMessagesHeldByValueAreWrittenAsSmsMessagesAre) {
    // NULL in every column read, dates in seconds and in nanoseconds, values beyond 32 bits, a
    // text with a NUL byte, more rows than one written batch; then, in a second table, a
    // value of the wrong class that stops the read.
    struct Case {
        const char* name;
        const char* wrongRow;  // appended after the good rows, or null
    };
    const Case cases[] = {{"good rows", nullptr},
                          {"stopped by a text handle id", "(9999, 'late', 'x', 'SMS', 1, 1, 0, 0, 0, 0)"}};
    for (const Case& c : cases) {
        testkit::TempDir dir;
        {
            testkit::SqliteFixture db(dir.file("sms.db"));
            db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, handle_id INTEGER "
                    "DEFAULT 0, service TEXT, date INTEGER, date_read INTEGER, is_delivered INTEGER DEFAULT 0, "
                    "is_from_me INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0)");
            db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                    "INSERT INTO message SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE 'text ' || i END, "
                    "CASE WHEN i % 5 = 0 THEN NULL ELSE i % 4 END, CASE WHEN i % 6 = 0 THEN NULL ELSE 'iMessage' END, "
                    "CASE WHEN i % 3 = 0 THEN 600000000000000000 + i * 1000000000 WHEN i % 11 = 0 THEN NULL "
                    "ELSE 500000000 + i END, CASE WHEN i % 2 = 0 THEN 0 ELSE 5000000000 + i END, "
                    "CASE WHEN i % 9 = 0 THEN NULL ELSE 1 END, i % 2, 4294967297, NULL FROM n");
            db.exec("INSERT INTO message (ROWID, text, service) VALUES (301, CAST('before' || char(0) || 'after' AS "
                    "TEXT), 'SMS')");
            if (c.wrongRow) db.exec(std::string("INSERT INTO message VALUES ") + c.wrongRow);
        }
        Incident incident;
        void* source = SqliteAssistant::openDatabaseReadOnly(dir.file("sms.db"), incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        Incident asObjects, asValues;
        auto objects = SmsSourceDbDao::selectSmsMessages(source, asObjects);
        auto values = SmsSourceDbDao::selectLiveSmsMessages(source, asValues);
        SqliteAssistant::closeDatabase(source);
        EXPECT_EQ(asObjects.getCode(), asValues.getCode()) << c.name;
        EXPECT_EQ(asObjects.getMessage(), asValues.getMessage()) << c.name;
        EXPECT_EQ(c.wrongRow != nullptr, !asValues.succeeded()) << c.name << ": " << asValues.getMessage();
        ASSERT_EQ(301u, objects.size()) << c.name;
        ASSERT_EQ(objects.size(), values.size()) << c.name;
        for (size_t i = 0; i < objects.size(); ++i)
            ASSERT_EQ(NativeSmsMessageSeekEventHandler::messageKey(*objects[i]),
                      NativeSmsMessageSeekEventHandler::messageKey(values[i]))
                << c.name << " row " << i;

        std::string written[2];
        for (int way = 0; way < 2; ++way) {
            void* target = SqliteAssistant::openDatabase("", incident);
            SmsTargetDbDao::initialize(target, incident);
            if (way == 0)
                SmsTargetDbDao::insertSmsMessages(target, objects, incident);
            else
                SmsTargetDbDao::insertLiveSmsMessages(target, values, incident);
            EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
            written[way] = messagesOf(target);
            SmsTargetDbDao::releaseStatements(target);
            SqliteAssistant::closeDatabase(target);
        }
        EXPECT_EQ(written[0], written[1]) << c.name;
        EXPECT_NE(std::string::npos, written[1].find("'before'")) << written[1].substr(0, 200);
    }
}

} // namespace
