// The SMS result database: its exact schema (the program reads it), the writers, the
// removal of duplicate messages, the view and its local-time dates, and the release of
// the cached statements before a connection closes.

#include <valtrix/sms/SmsTargetDbDao.h>
#include <valtrix/sql/SqliteAssistant.h>
#include "TestKit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <deque>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::isms::SmsHandle;
using tarvo::sqlite::isms::LiveSmsMessage;
using tarvo::sqlite::isms::SmsMessage;
using tarvo::sqlite::isms::SmsTargetDbDao;

namespace {

// The schema as sqlite_master keeps it (without the closing semicolons).
const std::map<std::string, std::string> EXPECTED_SCHEMA = {
    {"ISMS_Handle",
     "CREATE TABLE ISMS_Handle (rcHandleId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, validFlag BIGINT NOT NULL, "
     "obtainWay SMALLINT NOT NULL, pageNumber INTEGER, pageOffset INTEGER, handleId INTEGER NOT NULL, country "
     "VARCHAR(16), service VARCHAR(16), id VARCHAR(64) NOT NULL, smsNum INTEGER NOT NULL DEFAULT 0, rcSmsNum "
     "INTEGER NOT NULL DEFAULT 0)"},
    {"ISMS_Message",
     "CREATE TABLE ISMS_Message (rcSmsId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, validFlag BIGINT NOT NULL, "
     "obtainWay SMALLINT NOT NULL, pageNumber INTEGER, pageOffset INTEGER, srcSmsId INTEGER, handleId INTEGER, "
     "content VARCHAR(512), service VARCHAR(16), \"date\" INTEGER, dateRead INTEGER, isDeliverd INTEGER, isFromMe "
     "INTEGER, isRead INTEGER, isSent INTEGER)"},
    {"Handle_Id_Index", "CREATE INDEX Handle_Id_Index on ISMS_Handle (id ASC)"},
    {"Handle_SmsNum_Index", "CREATE INDEX Handle_SmsNum_Index on ISMS_Handle (smsNum ASC)"},
    {"Handle_HandleId_Index", "CREATE UNIQUE INDEX Handle_HandleId_Index on ISMS_Handle (handleId ASC)"},
    {"Message_ObtainWay_Index", "CREATE INDEX Message_ObtainWay_Index on ISMS_Message (obtainWay ASC)"},
    {"Message_HandleId_Index", "CREATE INDEX Message_HandleId_Index on ISMS_Message (handleId ASC)"},
    {"Message_Date_Index", "CREATE INDEX Message_Date_Index on ISMS_Message (\"date\" ASC)"},
    {"ISMS_ShortMessage",
     "CREATE VIEW ISMS_ShortMessage AS  SELECT M.handleId, H.id, H.country, M.rcSmsId, M.validFlag, M.obtainWay, "
     "M.pageNumber, M.pageOffset, M.srcSmsId, M.content, M.service, datetime(M.date + 978307200, 'unixepoch', "
     "'localtime') AS date, M.dateRead, M.isDeliverd, M.isFromMe, M.isRead, M.isSent FROM ISMS_Message M LEFT JOIN "
     "ISMS_Handle H ON M.handleId=H.handleId ORDER BY h.id, m.date"},
};

struct ResultDb {
    void* db = nullptr;
    explicit ResultDb(const std::string& path = "") {
        Incident incident;
        db = SqliteAssistant::openDatabase(path, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    }
    ~ResultDb() {
        SmsTargetDbDao::releaseStatements(db);
        SqliteAssistant::closeDatabase(db);
    }
    ResultSet query(const std::string& sql) {
        ResultSet result;
        Incident incident;
        SqliteAssistant::query(db, 0, sql, result, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        return result;
    }
    std::string text(const std::string& sql, unsigned row = 0, unsigned col = 0) {
        ResultSet result = query(sql);
        if (row >= result.getRowsNum()) return "<no row>";
        auto value = result.getValue(row, col);
        if (value->isNull()) return "<NULL>";
        if (value->isInteger()) return std::to_string(value->getIntegerValue());
        return value->getTextValue();
    }
};

std::shared_ptr<SmsHandle> handle(long long handleId, const std::string& id, unsigned short obtainWay = 1) {
    auto h = std::make_shared<SmsHandle>(obtainWay);
    h->setHandleId(handleId);
    h->setId(id);
    h->setCountry("cn");
    h->setService("SMS");
    return h;
}

std::shared_ptr<SmsMessage> message(unsigned short obtainWay, long long handleId, const std::string& text, int date) {
    auto m = std::make_shared<SmsMessage>(obtainWay);
    m->setHandleId(handleId);
    m->setText(text);
    m->setDate(date);
    m->setService("SMS");
    return m;
}

void initialize(ResultDb& r) {
    Incident incident;
    SmsTargetDbDao::initialize(r.db, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
}

void insert(ResultDb& r, std::vector<std::shared_ptr<SmsMessage>> messages) {
    Incident incident;
    SmsTargetDbDao::insertSmsMessages(r.db, messages, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
}

void insert(ResultDb& r, std::vector<std::shared_ptr<SmsHandle>> handles) {
    Incident incident;
    SmsTargetDbDao::insertSmsHandles(r.db, handles, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
}

void postProcess(ResultDb& r) {
    Incident incident;
    SmsTargetDbDao::postProcess(r.db, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
}

class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld = old != nullptr;
        if (old) previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (hadOld) setenv("TZ", previous.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld = false;
    std::string previous;
};

TEST(SmsTargetDbDao, SchemaIsExactlyTheOneTheProgramReads) {
    ResultDb r;
    initialize(r);
    postProcess(r);
    ResultSet schema = r.query("SELECT name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    std::map<std::string, std::string> actual;
    for (unsigned i = 0; i < schema.getRowsNum(); ++i)
        actual[schema.getValue(i, 0u)->getTextValue()] = schema.getValue(i, 1u)->getTextValue();
    EXPECT_EQ(EXPECTED_SCHEMA, actual);
    ResultSet view = r.query("SELECT * FROM ISMS_ShortMessage");
    std::vector<std::string> columns = {"handleId", "id",      "country",  "rcSmsId",  "validFlag", "obtainWay",
                                        "pageNumber", "pageOffset", "srcSmsId", "content", "service", "date",
                                        "dateRead",  "isDeliverd", "isFromMe", "isRead",   "isSent"};
    EXPECT_EQ(columns, view.getColNames());
}

TEST(SmsTargetDbDao, WritesRowsWithTheirIdsAndNullForMissingFields) {
    ResultDb r;
    initialize(r);
    std::vector<std::shared_ptr<SmsHandle>> handles = {handle(7, "+8613800000001"), handle(9, "+8613800000002", 2)};
    handles[1]->setPageNumber(12);
    handles[1]->setPageOffset(3001);
    Incident incident;
    SmsTargetDbDao::insertSmsHandles(r.db, handles, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(1, handles[0]->getRcHandleId());
    EXPECT_EQ(2, handles[1]->getRcHandleId());
    EXPECT_TRUE(handles[1]->isValid(SmsHandle::FIELD_RC_HANDLE_ID));
    EXPECT_EQ("<NULL>", r.text("SELECT pageNumber FROM ISMS_Handle WHERE handleId = 7"));
    EXPECT_EQ("12|3001|2", r.text("SELECT pageNumber||'|'||pageOffset||'|'||obtainWay FROM ISMS_Handle WHERE handleId = 9"));

    auto live = message(1, 7, "hello", 500000000);
    live->setRowId(44);
    live->setNullValue(SmsMessage::FIELD_DATE_READ);
    unsigned long long flags = live->getValidFlags();
    auto carved = std::make_shared<SmsMessage>(2);  // only a text
    carved->setText("bare");
    std::vector<std::shared_ptr<SmsMessage>> messages = {live, carved};
    SmsTargetDbDao::insertSmsMessages(r.db, messages, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(1, live->getRcSmsId());
    EXPECT_EQ(2, carved->getRcSmsId());
    EXPECT_EQ(flags, live->getValidFlags());  // the row id of the result sets no bit
    EXPECT_EQ(std::to_string(flags), r.text("SELECT validFlag FROM ISMS_Message WHERE rcSmsId = 1"));
    EXPECT_EQ("44|7|hello|SMS|500000000", r.text("SELECT srcSmsId||'|'||handleId||'|'||content||'|'||service||'|'||"
                                                 "\"date\" FROM ISMS_Message WHERE rcSmsId = 1"));
    EXPECT_EQ("<NULL>", r.text("SELECT dateRead FROM ISMS_Message WHERE rcSmsId = 1"));
    EXPECT_EQ("0", r.text("SELECT count(*) FROM ISMS_Message WHERE rcSmsId = 2 AND coalesce(srcSmsId, handleId, "
                          "service, \"date\", dateRead, isDeliverd, isFromMe, isRead, isSent) IS NOT NULL"));

    EXPECT_EQ(3, SmsTargetDbDao::insertSmsMessage(r.db, *message(2, 7, "one", 1), incident));
    EXPECT_TRUE(incident.succeeded());

    std::vector<std::shared_ptr<SmsMessage>> none;
    SmsTargetDbDao::insertSmsMessages(r.db, none, incident);
    EXPECT_TRUE(incident.succeeded());
}

TEST(SmsTargetDbDao, WritingIntoAnUnpreparedDatabaseFailsAtThePrepare) {
    ResultDb r;
    std::vector<std::shared_ptr<SmsMessage>> messages = {message(1, 1, "x", 1)};
    Incident incident;
    SmsTargetDbDao::insertSmsMessages(r.db, messages, incident);
    EXPECT_EQ(-1, incident.getCode());
    EXPECT_EQ(0u, incident.getMessage().find("sqlite3_prepare_v2: ")) << incident.getMessage();
    EXPECT_NE(std::string::npos, incident.getMessage().find("no such table"));
    EXPECT_EQ(0, messages[0]->getRcSmsId());
}

// A refused row fails its own insert only: the kept statement must not carry the failure
// into the next call, which would lose a good row as well.
TEST(SmsTargetDbDao, AFailedInsertDoesNotPoisonTheNextOne) {
    ResultDb r;
    initialize(r);
    Incident incident;
    SqliteAssistant::executeSql(r.db, "CREATE TRIGGER refuse_handle BEFORE INSERT ON ISMS_Handle WHEN NEW.id = "
                                      "'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END; CREATE TRIGGER "
                                      "refuse_message BEFORE INSERT ON ISMS_Message WHEN NEW.content = 'boom' "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                                incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    std::vector<std::shared_ptr<SmsHandle>> handles = {handle(7, "+8613800000001"), handle(8, "boom"),
                                                       handle(9, "+8613800000003")};
    SmsTargetDbDao::insertSmsHandles(r.db, handles, incident);
    EXPECT_EQ(-1, incident.getCode());
    EXPECT_EQ(std::string("sqlite3_step: ") + sqlite3_errstr(SQLITE_CONSTRAINT), incident.getMessage());
    EXPECT_EQ(1, handles[0]->getRcHandleId());
    EXPECT_FALSE(handles[2]->isValid(SmsHandle::FIELD_RC_HANDLE_ID));
    std::vector<std::shared_ptr<SmsHandle>> next = {handle(9, "+8613800000003")};
    SmsTargetDbDao::insertSmsHandles(r.db, next, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ("7,9", r.text("SELECT group_concat(handleId) FROM (SELECT handleId FROM ISMS_Handle ORDER BY rcHandleId)"));

    std::vector<std::shared_ptr<SmsMessage>> messages = {message(1, 7, "one", 1), message(1, 7, "boom", 2)};
    SmsTargetDbDao::insertSmsMessages(r.db, messages, incident);
    EXPECT_EQ(-1, incident.getCode());
    EXPECT_EQ(std::string("sqlite3_step: ") + sqlite3_errstr(SQLITE_CONSTRAINT), incident.getMessage());
    EXPECT_EQ(0, SmsTargetDbDao::insertSmsMessage(r.db, *message(2, 7, "boom", 3), incident));
    EXPECT_EQ(-1, incident.getCode());
    incident.reset();
    EXPECT_EQ(2, SmsTargetDbDao::insertSmsMessage(r.db, *message(2, 7, "two", 4), incident));
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    messages = {message(1, 8, "three", 5)};
    SmsTargetDbDao::insertSmsMessages(r.db, messages, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ("one|two|three", r.text("SELECT group_concat(content, '|') FROM (SELECT content FROM ISMS_Message "
                                      "ORDER BY rcSmsId)"));
}

// Many rows go in whole batches; every row still gets the id of its own row, and a row SQLite
// refuses inside a batch stops the writing at that row, as one insert per row would.
TEST(SmsTargetDbDao, BatchesGiveEachRowItsIdAndStopAtARefusedRow) {
    struct Case {
        int rows;
        int refused;  // the index of the refused row, -1 for none
    };
    for (Case c : {Case{1, -1}, Case{64, -1}, Case{200, -1}, Case{200, 0}, Case{200, 63}, Case{200, 64},
                   Case{200, 150}, Case{200, 199}, Case{256, -1}, Case{600, -1}, Case{600, 0}, Case{600, 255},
                   Case{600, 256}, Case{600, 520}, Case{600, 599}}) {
        ResultDb r;
        initialize(r);
        Incident incident;
        SqliteAssistant::executeSql(r.db, "CREATE TRIGGER refuse BEFORE INSERT ON ISMS_Message WHEN NEW.content = "
                                          "'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                                    incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        // One row before, so that ids do not start at 1.
        insert(r, {message(1, 1, "first", 1)});
        std::vector<std::shared_ptr<SmsMessage>> messages;
        for (int i = 0; i < c.rows; ++i)
            messages.push_back(message(static_cast<unsigned short>(1 + i % 2), 1 + i % 3,
                                       i == c.refused ? "boom" : "m" + std::to_string(i), i));
        SmsTargetDbDao::insertSmsMessages(r.db, messages, incident);
        const int written = c.refused < 0 ? c.rows : c.refused;
        EXPECT_EQ(incident.succeeded(), c.refused < 0) << c.rows << " " << c.refused;
        if (c.refused >= 0) {
            EXPECT_EQ(incident.getMessage(), std::string("sqlite3_step: ") + sqlite3_errstr(SQLITE_CONSTRAINT));
        }
        EXPECT_EQ(r.text("SELECT count(*) FROM ISMS_Message"), std::to_string(written + 1));
        for (int i = 0; i < c.rows; ++i) {
            if (i < written) {
                ASSERT_EQ(messages[i]->getRcSmsId(), i + 2) << c.rows << " " << c.refused << " " << i;
                ASSERT_EQ(r.text("SELECT content||'|'||handleId||'|'||obtainWay||'|'||\"date\" FROM ISMS_Message "
                                 "WHERE rcSmsId = " + std::to_string(i + 2)),
                          "m" + std::to_string(i) + "|" + std::to_string(1 + i % 3) + "|" +
                              std::to_string(1 + i % 2) + "|" + std::to_string(i));
            } else {
                ASSERT_EQ(messages[i]->getRcSmsId(), 0) << c.rows << " " << c.refused << " " << i;
            }
        }
        // The kept statements carry nothing into the next call.
        insert(r, {message(2, 1, "after", 7)});
        EXPECT_EQ(r.text("SELECT content FROM ISMS_Message ORDER BY rcSmsId DESC LIMIT 1"), "after");
    }
}

TEST(SmsTargetDbDao, PostProcessingRemovesCarvedDuplicatesAndCountsBeforeThat) {
    ResultDb r;
    initialize(r);
    insert(r, std::vector<std::shared_ptr<SmsHandle>>{handle(1, "+861"), handle(2, "+862")});
    auto nullText = std::make_shared<SmsMessage>(1);
    nullText->setHandleId(1);
    nullText->setNullValue(SmsMessage::FIELD_TEXT);
    nullText->setDate(10);
    insert(r, {message(1, 1, "twin", 100), message(1, 1, "twin", 100),          // live twins: both stay
               message(1, 1, "live", 200), message(2, 1, "live", 200),          // carved copy of live: goes
               message(2, 2, "gone", 300), message(2, 2, "gone", 300),
               message(2, 2, "gone", 300),                                      // three carved: last stays
               message(2, 2, "gone", 301),                                      // other date: stays
               nullText, nullText});                                            // NULL text: never removed
    postProcess(r);
    EXPECT_EQ("1,2,3,7,8,9,10", r.text("SELECT group_concat(rcSmsId) FROM (SELECT rcSmsId FROM ISMS_Message ORDER BY 1)"));
    EXPECT_EQ("6|1", r.text("SELECT smsNum||'|'||rcSmsNum FROM ISMS_Handle WHERE handleId = 1"));
    EXPECT_EQ("4|4", r.text("SELECT smsNum||'|'||rcSmsNum FROM ISMS_Handle WHERE handleId = 2"));

    Incident incident;
    SmsTargetDbDao::postProcess(r.db, incident);  // a second time: the indexes exist
    EXPECT_EQ(-1, incident.getCode());
    EXPECT_NE(std::string::npos, incident.getMessage().find("already exists")) << incident.getMessage();
}

// The carved messages are counted and the repeated ones removed in one grouping pass each:
// the counts and the rows that stay must be exactly those of the original design's UPDATE and
// two DELETE statements, on random tables with many repeats, live and carved rows, NULL
// texts, NULL dates and messages of unknown handles; with and without the live rows' dates.
TEST(SmsTargetDbDao, CountsAndRepeatedMessagesAsTheOriginalStatementsLeaveThem) {
    const char* const reference[] = {
        "UPDATE ISMS_Handle SET smsNum = (SELECT count(1) FROM ISMS_Message WHERE ISMS_Message.handleId = "
        "ISMS_Handle.handleId);",
        "UPDATE ISMS_Handle SET rcSmsNum = (SELECT count(1) FROM ISMS_Message M WHERE (M.handleId = "
        "ISMS_Handle.handleId) AND (M.obtainWay=2));",
        "DELETE FROM ISMS_Message WHERE (content||'#'||ifnull([date],'')) IN (SELECT (content||'#'||ifnull([date],'')) "
        "FROM ISMS_Message GROUP BY (content||'#'||ifnull([date],'')) HAVING(count((content||'#'||ifnull([date],'')))>1)) "
        "AND rcSmsId NOT IN (SELECT rcSmsId FROM ISMS_Message WHERE obtainway=1) AND rcSmsId NOT IN (SELECT "
        "MAX(rcSmsId) FROM ISMS_Message GROUP BY (content||'#'||ifnull([date],'')));",
        "DELETE FROM ISMS_Message WHERE (content||'#'||ifnull([date],'')) IN (SELECT (content||'#'||ifnull([date],'')) "
        "FROM ISMS_Message GROUP BY (content||'#'||ifnull([date],'')) HAVING (count((content||'#'||ifnull([date],'')))>1)) "
        "AND rcSmsId NOT IN (SELECT rcSmsId FROM ISMS_Message WHERE obtainway=1);",
    };
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::shared_ptr<SmsMessage>> rows;
        const int count = 20 + static_cast<int>(random() % 200);
        for (int i = 0; i < count; ++i) {
            auto m = std::make_shared<SmsMessage>(static_cast<unsigned short>(random() % 3 == 0 ? 1 : 2));
            if (random() % 13 == 0)
                m->setNullValue(SmsMessage::FIELD_HANDLE_ID);
            else
                m->setHandleId(1 + random() % 4);
            if (random() % 11 == 0)
                m->setNullValue(SmsMessage::FIELD_TEXT);
            else
                m->setText("t" + std::to_string(random() % 6));
            if (random() % 9 == 0)
                m->setNullValue(SmsMessage::FIELD_DATE);
            else
                m->setDate(static_cast<int>(random() % 4));
            rows.push_back(m);
        }
        // The live rows as the recovery holds them, for the look-ups spared by their dates.
        std::deque<LiveSmsMessage> live;
        for (const auto& m : rows) {
            if (m->getObtainWay() != 1) continue;
            live.emplace_back();
            if (m->isNull(SmsMessage::FIELD_TEXT))
                live.back().setNullValue(SmsMessage::FIELD_TEXT);
            else
                live.back().setText(std::string(m->getText()));
            if (m->isNull(SmsMessage::FIELD_DATE))
                live.back().setNullValue(SmsMessage::FIELD_DATE);
            else
                live.back().setDate(m->getDate());
        }
        const std::vector<long long> liveDates = SmsTargetDbDao::liveDatesOf(live);
        ResultDb ours, keyed, original;
        for (ResultDb* r : {&ours, &keyed, &original}) {
            initialize(*r);
            insert(*r, std::vector<std::shared_ptr<SmsHandle>>{handle(1, "+861"), handle(2, "+862"), handle(3, "+863")});
            insert(*r, rows);
        }
        postProcess(ours);
        Incident keyedIncident;
        SmsTargetDbDao::postProcess(keyed.db, keyedIncident, &liveDates);
        ASSERT_TRUE(keyedIncident.succeeded()) << keyedIncident.getMessage();
        for (const char* statement : reference) {
            Incident incident;
            SqliteAssistant::executeSql(original.db, statement, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        }
        const std::string kept = "SELECT group_concat(rcSmsId) FROM (SELECT rcSmsId FROM ISMS_Message ORDER BY 1)";
        ASSERT_EQ(original.text(kept), ours.text(kept)) << "round " << round;
        ASSERT_EQ(original.text(kept), keyed.text(kept)) << "round " << round;
        const std::string counts = "SELECT group_concat(n) FROM (SELECT handleId||':'||smsNum||':'||rcSmsNum AS n "
                                   "FROM ISMS_Handle ORDER BY handleId)";
        ASSERT_EQ(original.text(counts), ours.text(counts)) << "round " << round;
        ASSERT_EQ(original.text(counts), keyed.text(counts)) << "round " << round;
    }
}

TEST(SmsTargetDbDao, ViewShowsLocalTimeAndMessagesWithoutHandle) {
    ResultDb r;
    initialize(r);
    insert(r, std::vector<std::shared_ptr<SmsHandle>>{handle(1, "+861")});
    auto noDate = std::make_shared<SmsMessage>(1);
    noDate->setHandleId(1);
    noDate->setText("no date");
    insert(r, {message(1, 1, "epoch", 0), message(2, 5, "orphan", 473299200), noDate});
    postProcess(r);
    {
        TimeZone utc("UTC0");
        EXPECT_EQ("2001-01-01 00:00:00", r.text("SELECT date FROM ISMS_ShortMessage WHERE content = 'epoch'"));
        EXPECT_EQ("2016-01-01 00:00:00", r.text("SELECT date FROM ISMS_ShortMessage WHERE content = 'orphan'"));
    }
    {
        TimeZone shanghai("CST-8");
        EXPECT_EQ("2001-01-01 08:00:00", r.text("SELECT date FROM ISMS_ShortMessage WHERE content = 'epoch'"));
        EXPECT_EQ("2016-01-01 08:00:00", r.text("SELECT date FROM ISMS_ShortMessage WHERE content = 'orphan'"));
    }
    EXPECT_EQ("<NULL>", r.text("SELECT date FROM ISMS_ShortMessage WHERE content = 'no date'"));
    // A message whose handle row is gone keeps its own handle id: its conversation stays together.
    EXPECT_EQ("5|<NULL>|<NULL>|2",
              r.text("SELECT ifnull(handleId,'<NULL>')||'|'||ifnull(id,'<NULL>')||'|'||ifnull(country,'<NULL>')||'|'||"
                     "obtainWay FROM ISMS_ShortMessage WHERE content = 'orphan'"));
}

size_t openDescriptorsTo(const std::string& path) {
    size_t count = 0;
    std::string target = std::filesystem::canonical(path).string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored).string() == target) ++count;
    }
    return count;
}

TEST(SmsTargetDbDao, ReleasedStatementsLetTheConnectionReallyClose) {
    testkit::TempDir dir;
    const std::string path = dir.file("result.db");
    Incident incident;
    void* db = SqliteAssistant::openDatabase(path, incident);
    SmsTargetDbDao::initialize(db, incident);
    std::vector<std::shared_ptr<SmsMessage>> messages = {message(2, 1, "x", 1)};
    SmsTargetDbDao::insertSmsMessages(db, messages, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_EQ(1u, openDescriptorsTo(path));
    SmsTargetDbDao::releaseStatements(db);
    SqliteAssistant::closeDatabase(db);
    EXPECT_EQ(0u, openDescriptorsTo(path));

    // A new connection gets a fresh statement, even at the address of the old one.
    void* again = SqliteAssistant::openDatabase(path, incident);
    SmsTargetDbDao::insertSmsMessages(again, messages, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    SmsTargetDbDao::releaseStatements(again);
    SqliteAssistant::closeDatabase(again);
}

} // namespace
