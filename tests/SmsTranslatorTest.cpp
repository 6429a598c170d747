// SMS row types: live rows read through SQL and carved records, both date units, and the
// storage-class checks.

#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/RecordSkippedHead.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "sms/SmsTranslator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::FieldValue;
using tarvo::sqlite::Record;
using tarvo::sqlite::RecordSkippedHead;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::isms::SmsHandle;
using tarvo::sqlite::isms::SmsMessage;
using tarvo::sqlite::isms::SmsTranslator;

namespace {

ResultSet select(const std::string& sql) {
    Incident incident;
    void* db = SqliteAssistant::openDatabase("", incident);
    ResultSet result;
    SqliteAssistant::query(db, 0, sql, result, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    SqliteAssistant::closeDatabase(db);
    return result;
}

const char* const MESSAGE_COLUMNS =
    " AS rowId, %s AS handle_id, %s AS text, %s AS service, %s AS date, %s AS date_read, 1 AS is_delivered, "
    "0 AS is_from_me, 1 AS is_read, 0 AS is_sent";

std::string messageRow(const std::string& rowId, const std::string& handleId, const std::string& text,
                       const std::string& service, const std::string& date, const std::string& dateRead) {
    std::string sql = "SELECT " + rowId + MESSAGE_COLUMNS;
    for (const std::string* value : {&handleId, &text, &service, &date, &dateRead}) sql.replace(sql.find("%s"), 2, *value);
    return sql;
}

TEST(SmsTranslator, LiveMessagesInSecondsAndInNanoseconds) {
    ResultSet result = select(messageRow("7", "3", "'你好'", "'SMS'", "500000000", "500000100") + " UNION ALL " +
                              messageRow("8", "3", "NULL", "'iMessage'", "500000000123456789", "0") + " UNION ALL " +
                              messageRow("9", "4294967297", "'x'", "NULL", "4294967301", "NULL"));
    Incident incident;
    auto messages = SmsTranslator::translateResultSetToSmsMessages(result, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ(1, messages[0]->getObtainWay());
    EXPECT_EQ(7, messages[0]->getRowId());
    EXPECT_EQ("你好", messages[0]->getText());
    EXPECT_EQ(500000000, messages[0]->getDate());
    EXPECT_EQ(500000100, messages[0]->getDateRead());
    EXPECT_EQ(1, messages[0]->getIsRead());
    // Nanoseconds since 2001 are brought back to seconds.
    EXPECT_EQ(500000000, messages[1]->getDate());
    EXPECT_EQ(0, messages[1]->getDateRead());
    EXPECT_TRUE(messages[1]->isNull(SmsMessage::FIELD_TEXT));
    // 64-bit handle ids stay whole, and so does a date wider than 32 bits but below the
    // nanosecond range (seconds past 2069).
    EXPECT_EQ(4294967297LL, messages[2]->getHandleId());
    EXPECT_EQ(4294967301LL, messages[2]->getDate());
    EXPECT_TRUE(messages[2]->isNull(SmsMessage::FIELD_SERVICE | SmsMessage::FIELD_DATE_READ));
    EXPECT_FALSE(messages[2]->isValid(SmsMessage::FIELD_GUID));
}

TEST(SmsTranslator, WrongStorageClassStopsAtThatRow) {
    struct Case {
        std::string row;
        std::string message;
    } cases[] = {
        {messageRow("'7'", "1", "'a'", "'SMS'", "1", "1"), "'rowId' type not INTEGER!"},
        {messageRow("7", "1.5", "'a'", "'SMS'", "1", "1"), "'handle_id' type not INTEGER!"},
        {messageRow("7", "1", "x'00'", "'SMS'", "1", "1"), "'text' type not TEXT!"},
        {messageRow("7", "1", "'a'", "2", "1", "1"), "'service' type not TEXT!"},
        {messageRow("7", "1", "'a'", "'SMS'", "'now'", "1"), "'date' type not INTEGER!"},
        {messageRow("7", "1", "'a'", "'SMS'", "1", "2.5"), "'date_read' type not INTEGER!"},
    };
    for (const Case& c : cases) {
        ResultSet result = select(messageRow("1", "1", "'first'", "'SMS'", "1", "1") + " UNION ALL " + c.row +
                                  " UNION ALL " + messageRow("3", "1", "'third'", "'SMS'", "1", "1"));
        Incident incident;
        auto messages = SmsTranslator::translateResultSetToSmsMessages(result, incident);
        EXPECT_EQ(-1, incident.getCode());
        EXPECT_EQ(c.message, incident.getMessage());
        EXPECT_EQ("translateResultSetToSmsMessages", incident.getFunctionName());
        ASSERT_EQ(1u, messages.size()) << c.message;
        EXPECT_EQ("first", messages[0]->getText());
    }
    Incident incident;
    auto handles = SmsTranslator::translateResultSetToSmsHandles(
        select("SELECT 1 AS rowId, '+86' AS id, 'cn' AS country, 'SMS' AS service, NULL AS uncanonicalized_id "
               "UNION ALL SELECT 2, 5, 'cn', 'SMS', NULL"),
        incident);
    EXPECT_EQ("'id' type not TEXT!", incident.getMessage());
    EXPECT_EQ("translateResultSetToSmsHandles", incident.getFunctionName());
    ASSERT_EQ(1u, handles.size());
    EXPECT_TRUE(handles[0]->isNull(SmsHandle::FIELD_UNCANONICALIZED_ID));
    EXPECT_EQ(1, handles[0]->getHandleId());
}

// Live messages read in place (as the live read does) are the messages a copied result gives:
// the same fields, the same first row of a wrong class, its failure named as its own.
TEST(SmsTranslator, RowsReadInPlaceGiveTheSameMessages) {
    const std::string rows[] = {
        messageRow("7", "3", "'你好'", "'SMS'", "500000000", "500000100") + " UNION ALL " +
            messageRow("8", "3", "NULL", "'iMessage'", "500000000123456789", "0") + " UNION ALL " +
            messageRow("9", "4294967297", "'x'", "NULL", "4294967301", "NULL"),
        messageRow("1", "1", "'first'", "'SMS'", "1", "1") + " UNION ALL " +
            messageRow("7", "1", "x'00'", "'SMS'", "1", "1") + " UNION ALL " +
            messageRow("3", "1", "'third'", "'SMS'", "1", "1"),
        messageRow("1", "1", "'first'", "'SMS'", "1", "1") + " UNION ALL " +
            messageRow("7", "1", "'a'", "'SMS'", "'now'", "1"),
        // Column names are found whatever their case and order.
        "SELECT 'b' AS TEXT, 2 AS ROWID, 3 AS Handle_Id, 'SMS' AS service, 4 AS date, 5 AS date_read, "
        "1 AS is_delivered, 0 AS is_from_me, 1 AS is_read, 0 AS is_sent",
    };
    for (const std::string& sql : rows) {
        Incident copiedIncident;
        const auto copied = SmsTranslator::translateResultSetToSmsMessages(select(sql), copiedIncident);

        Incident incident;
        void* db = SqliteAssistant::openDatabase("", incident);
        std::vector<std::shared_ptr<SmsMessage>> inPlace;
        std::vector<int> columns;
        SqliteAssistant::queryEach(
            db, 0, sql,
            [&](const tarvo::sqlite::baseapi::StatementRow& row) {
                auto message = SmsTranslator::translateRowToSmsMessage(row, columns, incident);
                if (message) inPlace.push_back(message);
                return message != nullptr;
            },
            incident);
        SqliteAssistant::closeDatabase(db);

        EXPECT_EQ(incident.getMessage(), copiedIncident.getMessage()) << sql;
        if (!incident.succeeded()) {
            EXPECT_EQ(incident.getFunctionName(), "translateRowToSmsMessage");
        }
        ASSERT_EQ(inPlace.size(), copied.size()) << sql;
        for (std::size_t i = 0; i < copied.size(); ++i) {
            std::ostringstream a, b;
            a << *inPlace[i];
            b << *copied[i];
            EXPECT_EQ(a.str(), b.str()) << sql;
            EXPECT_EQ(inPlace[i]->getValidFlags(), copied[i]->getValidFlags());
            for (unsigned long long bit : {SmsMessage::FIELD_ROW_ID, SmsMessage::FIELD_HANDLE_ID, SmsMessage::FIELD_TEXT,
                                           SmsMessage::FIELD_SERVICE, SmsMessage::FIELD_DATE, SmsMessage::FIELD_DATE_READ})
                EXPECT_EQ(inPlace[i]->isNull(bit), copied[i]->isNull(bit)) << sql << " " << bit;
        }
    }
}

TEST(SmsTranslator, MissingColumnThrowsAndEmptyResultSucceeds) {
    Incident incident;
    ResultSet noColumn = select("SELECT 1 AS rowId, '+86' AS id, 'cn' AS country, 'SMS' AS service");
    EXPECT_ANY_THROW(SmsTranslator::translateResultSetToSmsHandles(noColumn, incident));
    ResultSet empty = select(messageRow("1", "1", "'a'", "'SMS'", "1", "1") + " LIMIT 0");
    incident.set(-1, "old", "f", "g", 1);
    EXPECT_TRUE(SmsTranslator::translateResultSetToSmsMessages(empty, incident).empty());
    EXPECT_TRUE(incident.succeeded());
}

// A record as the carver hands it over: page 5, a cell head read back at offset 40 with
// rowid 1234, and the given values.
Record carvedRecord(const std::vector<std::shared_ptr<FieldValue>>& values) {
    std::vector<char> page(4096, 0);
    // payload size 300 (2 bytes) at 34, rowid 1234 (2 bytes) at 36, header size 60 at 38,
    // first serial type 0 at 39.
    const unsigned char head[] = {0x82, 0x2c, 0x89, 0x52, 0x3c, 0x00};
    std::copy(head, head + sizeof(head), page.begin() + 34);
    Record record;
    record.setPageNumber(5);
    record.setRecordSkippedHead(RecordSkippedHead::parse(page.data(), 40));
    for (const auto& value : values) record.add(value);
    return record;
}

std::shared_ptr<FieldValue> text(unsigned index, const std::string& name, const std::string& value) {
    return std::make_shared<FieldValue>(5, index, name, 13 + 2 * static_cast<long long>(value.size()), 0,
                                        static_cast<unsigned>(value.size()), value, false);
}

std::shared_ptr<FieldValue> integer(unsigned index, const std::string& name, long long value) {
    return std::make_shared<FieldValue>(5, index, name, 6LL, 0u, 8u, value);
}

TEST(SmsTranslator, CarvedMessage) {
    // A record of the oldest layout: it ends after "date_read", so the later columns are NULL.
    Record record = carvedRecord({
        std::make_shared<FieldValue>(5, 0, "ROWID"), text(1, "guid", "G-1"),
        text(2, "text", std::string("ok\tgo\xF0\x9F\x98\x80 \xE4\xBD\xA0")),  // tab washed away, emoji kept
        integer(3, "replace", 0), integer(5, "handle_id", 4294967297LL), text(6, "subject", "s"),
        std::make_shared<FieldValue>(5, 7, "country"), text(11, "service", "iMessage"),
        text(12, "account", "e:a@b.c"), integer(14, "error", 0),
        integer(15, "date", 500000000123456789LL),  // nanoseconds
        text(16, "date_read", "not a number"),
    });
    std::shared_ptr<SmsMessage> m = SmsMessage::translate(record);
    EXPECT_EQ(2, m->getObtainWay());
    EXPECT_EQ(5u, m->getPageNumber());
    EXPECT_EQ(34u, m->getPageOffset());
    EXPECT_EQ(1234, m->getRowId());
    EXPECT_EQ("okgo\xF0\x9F\x98\x80 你", m->getText());
    EXPECT_EQ(4294967297LL, m->getHandleId());
    EXPECT_EQ(500000000, m->getDate());
    EXPECT_FALSE(m->isValid(SmsMessage::FIELD_DATE_READ));  // wrong class: left unset
    EXPECT_FALSE(m->isValid(SmsMessage::FIELD_COUNTRY));    // NULL: left unset
    EXPECT_TRUE(m->isValid(SmsMessage::FIELD_DATE_DELIVERED) && m->isNull(SmsMessage::FIELD_DATE_DELIVERED));
    EXPECT_TRUE(m->isNull(SmsMessage::FIELD_CACHE_HAS_ATTACHMENTS));
    EXPECT_FALSE(m->isValid(SmsMessage::FIELD_SERVICE_CENTER));  // never read from a record
    std::ostringstream dump;
    dump << *m;
    EXPECT_EQ(0u, dump.str().find("PageNumber: 5\nStatus: Unknown\nRowId: 1234\nGuid: G-1\n")) << dump.str();
}

TEST(SmsTranslator, CarvedHandle) {
    Record record = carvedRecord({std::make_shared<FieldValue>(5, 0, "ROWID"), text(1, "id", "+8613800000000"),
                                  integer(2, "country", 86), text(3, "service", "SMS")});
    std::shared_ptr<SmsHandle> h = SmsHandle::translate(record);
    EXPECT_EQ(1234, h->getHandleId());
    EXPECT_EQ("+8613800000000", h->getId());
    EXPECT_FALSE(h->isValid(SmsHandle::FIELD_COUNTRY));
    EXPECT_TRUE(h->isNull(SmsHandle::FIELD_UNCANONICALIZED_ID));
    EXPECT_EQ(34u, h->getPageOffset());

    Record headless;
    headless.add(text(1, "id", "+1"));
    EXPECT_FALSE(SmsHandle::translate(headless)->isValid(SmsHandle::FIELD_HANDLE_ID));
}

} // namespace
