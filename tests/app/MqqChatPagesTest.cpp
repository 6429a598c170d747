#include "scan/MqqChatReader.h"
#include "pages/MqqPageWriter.h"
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/SqliteWorkBound.h>
#include "SqliteFixture.h"
#include "TestKit.h"
#include "TimeZone.h"
#include "pages/WchatPageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

namespace {

using tarvo::sqlite::baseapi::SqliteAssistant;

std::string s(const QByteArray& bytes) { return bytes.toStdString(); }

// A QQ.db with the two kinds of chat table as QQ lays them out.
class MqqChatPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testkit::TempDir;
        testkit::SqliteFixture db(dir->file("QQ.db"));
        db.exec("BEGIN");
        db.exec("CREATE TABLE tb_c2cMsg_10001 (uin TEXT, time REAL, type INTEGER, flag INTEGER, content TEXT, "
                "read INTEGER, picUrl TEXT)");
        const std::vector<std::string> c2c = {"uin", "time", "type", "flag", "content"};
        db.insert("tb_c2cMsg_10001", c2c, {"10001", 1500000000.5, 0, 0, "mine & <b>"});
        db.insert("tb_c2cMsg_10001", c2c, {"10001", 1500000060.0, 1, 1, "theirs \"quoted\""});
        db.insert("tb_c2cMsg_10001", c2c, {testkit::Value::blob("10001"), 1500000120.0, 0, 1, "uin as a blob: shown, no uin"});
        db.insert("tb_c2cMsg_10001", c2c, {"10001", 4102444800LL, 0, 2, nullptr});  // past 2038
        db.insert("tb_c2cMsg_10001", c2c, {"10001", nullptr, nullptr, nullptr, "no time, type or flag"});
        db.exec("CREATE TABLE tb_c2cMsg_3000000000 (uin TEXT, time REAL, type INTEGER, flag INTEGER, content TEXT)");
        db.insert("tb_c2cMsg_3000000000", c2c, {"3000000000", 1.0, 0, 1, "a number above 32 bits"});
        db.exec("CREATE TABLE tb_TroopMsg_20002 (SendUin INTEGER, MsgTime INTEGER, sMsgType INTEGER, strMsg TEXT, "
                "nickName TEXT, MsgSeq INTEGER)");
        const std::vector<std::string> troop = {"SendUin", "MsgTime", "sMsgType", "strMsg", "nickName"};
        db.insert("tb_TroopMsg_20002", troop, {88888, 1500000000, 0, "from the owner", "我"});
        db.insert("tb_TroopMsg_20002", troop, {77777, 1500000030, 0, "from a member", "成员<i>"});
        db.insert("tb_TroopMsg_20002", troop, {"member", 1500000060, 0, "SendUin as text: shown, no sender", "x"});
        db.insert("tb_TroopMsg_20002", troop, {66666, 1500000090.0, 0, "REAL MsgTime", "y"});
        db.exec("CREATE TABLE tb_c2cMsg_10002 (uin TEXT, time REAL, type INTEGER, flag INTEGER, content TEXT)");
        db.exec("INSERT INTO tb_c2cMsg_10002 WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                "SELECT '10002', 1400000000.0 + i, 0, i % 2, 'm' FROM n");
        db.exec("COMMIT");
        db.close();
        tarvo::common::Incident incident;
        qq = SqliteAssistant::openDatabaseReadOnly(dir->file("QQ.db"), incident);
    }
    static void TearDownTestSuite() {
        SqliteAssistant::closeDatabase(qq);
        delete dir;
    }

    void SetUp() override {
        ASSERT_NE(qq, nullptr);
        friendDetail.uin = 10001;
        friendDetail.nick = "小明";
        friendDetail.remark = "同桌";
    }
    static testkit::TempDir* dir;
    static void* qq;
    MqqfriendDetail friendDetail;
    const testkit::ScopedTimeZone zone{"UTC0"};  // the pages show local time
};

testkit::TempDir* MqqChatPagesTest::dir = nullptr;
void* MqqChatPagesTest::qq = nullptr;

TEST_F(MqqChatPagesTest, StatementsNameTheTableByTheNumberOnly) {
    EXPECT_EQ(MqqChatReader::c2cStatement(10001), "select uin, time, type, flag, content from tb_c2cMsg_10001");
    EXPECT_EQ(MqqChatReader::troopStatement(3000000000LL),
              "select SendUin, MsgTime, sMsgType, strMsg, nickName from tb_TroopMsg_3000000000");
    EXPECT_EQ(MqqChatReader::c2cStatement(INT64_MIN), "select uin, time, type, flag, content from tb_c2cMsg_-9223372036854775808");
}

TEST_F(MqqChatPagesTest, OneToOneChatReadsItsTable) {
    std::ostringstream diagnostics;
    MqqChatReader chat = MqqChatReader::c2c(qq, 10001, friendDetail, &diagnostics);
    EXPECT_EQ(chat.total(), 5u);
    EXPECT_EQ(chat.pages(), 1u);
    const MqqChatPage page = chat.newest();
    EXPECT_EQ(page.page, 0u);
    EXPECT_EQ(page.pages, 1u);
    EXPECT_EQ(page.total, 5u);
    const std::vector<MqqChatMessage>& messages = page.messages;
    // Every row is a message, the one whose uin is no text too.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].uinText, "10001");
    EXPECT_EQ(messages[0].time, 1500000000.5);
    EXPECT_EQ(messages[0].flag, 0);
    EXPECT_EQ(messages[0].content, "mine & <b>");
    EXPECT_EQ(messages[1].type, 1);
    EXPECT_EQ(messages[1].flag, 1);
    EXPECT_EQ(messages[2].uinText, "");
    EXPECT_EQ(messages[2].time, 1500000120.0);
    EXPECT_EQ(messages[2].content, "uin as a blob: shown, no uin");
    EXPECT_EQ(messages[3].time, 4102444800.0);
    EXPECT_EQ(messages[3].flag, 2);
    EXPECT_EQ(messages[3].content, "");
    EXPECT_EQ(messages[4].time, 0.0);
    EXPECT_EQ(messages[4].type, 0);
    EXPECT_EQ(messages[4].flag, 0);
    for (const MqqChatMessage& message : messages) {
        EXPECT_EQ(message.nick, "小明");
        EXPECT_EQ(message.remark, "同桌");
        EXPECT_EQ(message.senderUin, 0);
    }
    EXPECT_NE(diagnostics.str().find("tb_c2cMsg_10001: 5 messages in 1 pages, in rowid order"), std::string::npos)
        << diagnostics.str();
    EXPECT_NE(diagnostics.str().find("select rowid, uin, time, type, flag, content from tb_c2cMsg_10001 not indexed order by rowid desc"),
              std::string::npos)
        << diagnostics.str();
    const std::vector<MqqChatMessage> big = MqqChatReader::c2c(qq, 3000000000LL, friendDetail).newest().messages;
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].content, "a number above 32 bits");
}

TEST_F(MqqChatPagesTest, GroupChatTellsTheOwnersMessages) {
    const std::vector<MqqChatMessage> messages = MqqChatReader::troop(qq, 20002, 88888.0).newest().messages;
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].senderUin, 88888);
    EXPECT_EQ(messages[0].flag, 0);
    EXPECT_EQ(messages[0].nick, "我");
    EXPECT_EQ(messages[0].time, 1500000000.0);
    EXPECT_EQ(messages[1].flag, 1);
    EXPECT_EQ(messages[1].nick, "成员<i>");
    // A sender that is no number: shown, the other side's.
    EXPECT_EQ(messages[2].content, "SendUin as text: shown, no sender");
    EXPECT_EQ(messages[2].senderUin, 0);
    EXPECT_EQ(messages[2].flag, 1);
    EXPECT_EQ(messages[3].content, "REAL MsgTime");
    EXPECT_EQ(messages[3].time, 1500000090.0);
    EXPECT_TRUE(messages[0].uinText.empty());
    EXPECT_TRUE(messages[0].remark.empty());
}

TEST_F(MqqChatPagesTest, AMissingTableOrHandleGivesAnEmptyChat) {
    std::ostringstream diagnostics;
    MqqChatReader missing = MqqChatReader::c2c(qq, 10003, friendDetail, &diagnostics);
    EXPECT_EQ(missing.pages(), 0u);
    for (const MqqChatPage& page : {missing.newest(), missing.older(), missing.newer(), missing.oldest()}) {
        EXPECT_TRUE(page.messages.empty());
        EXPECT_EQ(page.page, 0u);
        EXPECT_EQ(page.pages, 0u);
    }
    EXPECT_EQ(diagnostics.str(), "tb_c2cMsg_10003 is missing\n");
    EXPECT_TRUE(MqqChatReader::troop(qq, 20003, 1).newest().messages.empty());
    EXPECT_TRUE(MqqChatReader::c2c(nullptr, 10001, friendDetail).newest().messages.empty());
    EXPECT_EQ(s(MqqPageWriter::renderC2CPage({}, MqqPageTarget::InApp)), s(WchatPageWriter::chatPageHead(false)) + "</div></body></html>");
}

MqqChatMessage message(int flag, const std::string& nick, const std::string& remark, const std::string& content, double time) {
    MqqChatMessage m;
    m.flag = flag;
    m.nick = nick;
    m.remark = remark;
    m.content = content;
    m.time = time;
    return m;
}

std::string block(const char* side, const std::string& date, const std::string& name, const std::string& content) {
    const std::string tri = std::string("icon-tri") + (std::string(side) == "rightside" ? "1" : "3");
    return std::string("<div class=\"chat ") + side + "\"><p class=\"chat-date\">" + date
           + "</p><ul class=\"chat-main\"><li class=\"chat-face\"><img src=\"images/faces05.png\" "
             "srcset=\"images/faces05@2x.png 2x\" width=\"40\" height=\"40\"></li><li><p class=\"chat-name\">"
           + name + "</p><div class=\"chat-box\"><p class=\"chat-cxt\">" + content + "</p><img class=\"icon-tir\" src=\"images/"
           + tri + ".png\" srcset=\"images/" + tri + "@2x.png 2x\"></div></li></ul></div>";
}

TEST_F(MqqChatPagesTest, MessageFragments) {
    struct Case {
        const char* what;
        MqqChatMessage message;
        bool troop;
        std::string expected;
    };
    const Case cases[] = {
        {"own message has no name", message(0, "N", "R", "a&b", 0), false,
         block("rightside", "1970-01-01 00:00:00", "", "a&amp;b")},
        {"friend with a remark", message(1, "N<", "R\"", "x", 1500000000), false,
         block("leftside", "2017-07-14 02:40:00", "R&quot;(N&lt;)", "x")},
        {"friend without a remark", message(1, "N", "", "x", -60), false, block("leftside", "1970-01-01 00:01:00", "N", "x")},
        {"any other flag is the friend's side", message(7, "N", "", "x", 4102444800.9), false,
         block("leftside", "2100-01-01 00:00:00", "N", "x")},
        {"group: the owner's message carries its nick", message(0, "我", "", "<b>", 1500000000), true,
         block("rightside", "2017-07-14 02:40:00", "我", "&lt;b&gt;")},
        {"group: a member's nick, never a remark", message(1, "成员", "R", "y", 1500000000), true,
         block("leftside", "2017-07-14 02:40:00", "成员", "y")},
        {"no time at all", message(1, "N", "", "x", std::numeric_limits<double>::quiet_NaN()), true,
         block("leftside", "", "N", "x")},
        {"a time beyond any calendar", message(1, "N", "", "x", 1e300), true, block("leftside", "", "N", "x")},
    };
    for (const Case& c : cases) {
        HtmlBuilder out;
        if (c.troop)
            MqqPageWriter::writeTroopMessageHtml(c.message, out, MqqPageTarget::InApp);
        else
            MqqPageWriter::writeC2CMessageHtml(c.message, out, MqqPageTarget::InApp);
        EXPECT_EQ(s(out.take()), c.expected) << c.what;
    }
}

TEST_F(MqqChatPagesTest, PageOfAChatReadFromQqDb) {
    const std::vector<MqqChatMessage> messages = MqqChatReader::c2c(qq, 10001, friendDetail).newest().messages;
    EXPECT_EQ(s(MqqPageWriter::renderC2CPage(messages, MqqPageTarget::InApp)),
              s(WchatPageWriter::chatPageHead(false)) + block("rightside", "2017-07-14 02:40:00", "", "mine &amp; &lt;b&gt;")
                  + block("leftside", "2017-07-14 02:41:00", "同桌(小明)", "theirs &quot;quoted&quot;")
                  + block("leftside", "2017-07-14 02:42:00", "同桌(小明)", "uin as a blob: shown, no uin")
                  + block("leftside", "2100-01-01 00:00:00", "同桌(小明)", "")
                  + block("rightside", "1970-01-01 00:00:00", "", "no time, type or flag") + "</div></body></html>");
    const std::vector<MqqChatMessage> group = MqqChatReader::troop(qq, 20002, 88888.0).newest().messages;
    EXPECT_EQ(s(MqqPageWriter::renderTroopPage(group, MqqPageTarget::InApp)),
              s(WchatPageWriter::chatPageHead(false)) + block("rightside", "2017-07-14 02:40:00", "我", "from the owner")
                  + block("leftside", "2017-07-14 02:40:30", "成员&lt;i&gt;", "from a member")
                  + block("leftside", "2017-07-14 02:41:00", "x", "SendUin as text: shown, no sender")
                  + block("leftside", "2017-07-14 02:41:30", "y", "REAL MsgTime") + "</div></body></html>");
}

// Chats of many pages, in each order a table can give: every message on exactly one page,
// pages of kPageMessages from the newest end, the walk to the oldest page and back.
class MqqChatPagingTest : public ::testing::Test {
protected:
    struct Row {
        testkit::Value time;
        double order;     // the time's place among numbers; text after every number
        long long rowid;
        std::string id;
    };
    struct Table {
        std::string name;
        bool troop;
        bool byTime;              // the pages follow the time
        std::vector<Row> rows;    // as inserted
    };

    static std::vector<Table>* tables;
    static testkit::TempDir* dir;

    // A chat table of `count` rows whose times run by `timeOf`; `extra` is run after it is made.
    static Table make(testkit::SqliteFixture& db, const std::string& name, bool troop, int count, bool byTime,
                      const std::function<testkit::Value(int)>& timeOf, const std::string& extra = std::string()) {
        Table table{name, troop, byTime, {}};
        db.exec("CREATE TABLE " + name +
                (troop ? " (MsgId INTEGER PRIMARY KEY AUTOINCREMENT, SendUin INTEGER, MsgTime INTEGER, sMsgType INTEGER, "
                         "strMsg TEXT, nickName TEXT)"
                       : " (msgId INTEGER PRIMARY KEY AUTOINCREMENT, uin TEXT, time REAL, type INTEGER, flag INTEGER, "
                         "content TEXT)"));
        if (!extra.empty()) db.exec(extra);
        for (int i = 0; i < count; ++i) {
            const testkit::Value time = timeOf(i);
            const std::string id = "m" + std::to_string(i);
            const long long rowid =
                troop ? db.insert(name, {"SendUin", "MsgTime", "sMsgType", "strMsg", "nickName"}, {1, time, 0, id, "n"})
                      : db.insert(name, {"uin", "time", "type", "flag", "content"}, {"1", time, 0, 1, id});
            table.rows.push_back({time, 0, rowid, id});
        }
        return table;
    }

    static void SetUpTestSuite() {
        dir = new testkit::TempDir;
        tables = new std::vector<Table>;
        testkit::SqliteFixture db(dir->file("QQ.db"));
        db.exec("BEGIN");
        const auto falling = [](int i) { return testkit::Value(1500000000.0 - i); };
        const auto shuffled = [](int i) { return testkit::Value(1400000000.0 + (i * 7919) % 1000); };
        // No index: the order of storage, whatever the times.
        tables->push_back(make(db, "tb_c2cMsg_30001", false, 1203, false, falling));
        // An index on the time: time order, equal times by rowid, a text time after every number.
        tables->push_back(make(db, "tb_c2cMsg_30002", false, 1203, true,
                               [&](int i) { return i == 17 ? testkit::Value("not a time") : shuffled(i); },
                               "CREATE INDEX c2c_time ON tb_c2cMsg_30002 (time)"));
        // An index on the time, but a message without one: the order of storage.
        tables->push_back(make(db, "tb_c2cMsg_30003", false, 1001, false,
                               [&](int i) { return i == 500 ? testkit::Value(nullptr) : shuffled(i); },
                               "CREATE INDEX c2c_time3 ON tb_c2cMsg_30003 (time)"));
        // An index on the recent messages only covers not every row: the order of storage.
        tables->push_back(make(db, "tb_c2cMsg_30004", false, 700, false, shuffled,
                               "CREATE INDEX c2c_recent ON tb_c2cMsg_30004 (time) WHERE time > 1400000500"));
        // A group with an index led by its time, on a table of exactly two pages.
        tables->push_back(make(db, "tb_TroopMsg_40001", true, 1000, true,
                               [](int i) { return testkit::Value(1600000000LL - (i % 300)); },
                               "CREATE INDEX troop_time ON tb_TroopMsg_40001 (MsgTime, SendUin)"));
        // An index on the time of a chat some of whose messages were deleted: the index agrees
        // with the table's count, not with its rowids' span, and gives the order.
        tables->push_back(make(db, "tb_c2cMsg_30006", false, 1100, true, shuffled,
                               "CREATE INDEX c2c_time6 ON tb_c2cMsg_30006 (time)"));
        db.exec("DELETE FROM tb_c2cMsg_30006 WHERE msgId % 10 = 3");
        std::vector<Row>& kept = tables->back().rows;
        kept.erase(std::remove_if(kept.begin(), kept.end(), [](const Row& row) { return row.rowid % 10 == 3; }),
                   kept.end());
        // An index on the time that lacks messages (made on some of them, its schema text then
        // made that of a whole index): it agrees with nothing, and the table gives the order.
        tables->push_back(make(db, "tb_c2cMsg_30007", false, 900, false, shuffled,
                               "CREATE INDEX c2c_lacking ON tb_c2cMsg_30007 (time) WHERE time > 1400000500"));
        db.exec("PRAGMA writable_schema=ON;"
                "UPDATE sqlite_master SET sql = 'CREATE INDEX c2c_lacking ON tb_c2cMsg_30007 (time)' "
                "WHERE name = 'c2c_lacking';"
                "PRAGMA writable_schema=OFF");
        // A column named rowid hides that name of the rowid, not the rowid.
        db.exec("CREATE TABLE tb_c2cMsg_30005 (rowid TEXT, uin TEXT, time REAL, type INTEGER, flag INTEGER, content TEXT)");
        Table hidden{"tb_c2cMsg_30005", false, false, {}};
        for (int i = 0; i < 600; ++i) {
            const std::string id = "m" + std::to_string(i);
            const long long rowid = db.insert("tb_c2cMsg_30005", {"rowid", "uin", "time", "type", "flag", "content"},
                                              {"same", "1", 1500000000.0, 0, 1, id});
            hidden.rows.push_back({1500000000.0, 0, rowid, id});
        }
        tables->push_back(hidden);
        db.exec("COMMIT");
        db.close();
        for (Table& table : *tables)
            for (Row& row : table.rows)
                row.order = row.time.kind == testkit::Value::Text      ? 1e300
                            : row.time.kind == testkit::Value::Integer ? static_cast<double>(row.time.integer)
                                                                       : row.time.real;
    }
    static void TearDownTestSuite() {
        delete tables;
        delete dir;
    }

    // The messages' ids in the order the pages must give them, oldest first.
    static std::vector<std::string> expectedOrder(const Table& table) {
        std::vector<Row> rows = table.rows;
        std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            if (table.byTime && a.order != b.order) return a.order < b.order;
            return a.rowid < b.rowid;
        });
        std::vector<std::string> ids;
        for (const Row& row : rows) ids.push_back(row.id);
        return ids;
    }

    static std::vector<std::string> ids(const MqqChatPage& page) {
        std::vector<std::string> out;
        for (const MqqChatMessage& m : page.messages) out.push_back(m.content);
        return out;
    }
};

std::vector<MqqChatPagingTest::Table>* MqqChatPagingTest::tables = nullptr;
testkit::TempDir* MqqChatPagingTest::dir = nullptr;

TEST_F(MqqChatPagingTest, EveryMessageOnExactlyOnePageThereAndBack) {
    tarvo::common::Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(dir->file("QQ.db"), incident);
    ASSERT_NE(db, nullptr);
    const std::size_t size = MqqChatReader::kPageMessages;
    for (const Table& table : *tables) {
        SCOPED_TRACE(table.name);
        const int64_t number = std::stoll(table.name.substr(table.name.rfind('_') + 1));
        MqqChatReader chat = table.troop ? MqqChatReader::troop(db, number, 1) : MqqChatReader::c2c(db, number, MqqfriendDetail());
        EXPECT_EQ(chat.timeOrdered(), table.byTime);
        EXPECT_EQ(chat.total(), table.rows.size());
        const std::size_t pages = (table.rows.size() + size - 1) / size;
        ASSERT_EQ(chat.pages(), pages);

        // From the newest page to the oldest.
        std::vector<std::vector<std::string>> walked;
        MqqChatPage page = chat.newest();
        for (std::size_t k = 0; k < pages; ++k) {
            EXPECT_EQ(page.page, k);
            EXPECT_EQ(page.pages, pages);
            EXPECT_EQ(page.total, table.rows.size());
            EXPECT_EQ(page.messages.size(), k + 1 < pages ? size : table.rows.size() - (pages - 1) * size);
            walked.push_back(ids(page));
            if (k + 1 < pages) page = chat.older();
        }
        std::vector<std::string> all;
        for (auto it = walked.rbegin(); it != walked.rend(); ++it) all.insert(all.end(), it->begin(), it->end());
        EXPECT_EQ(all, expectedOrder(table));
        // Past the oldest page stays there.
        page = chat.older();
        EXPECT_EQ(page.page, pages - 1);
        EXPECT_EQ(ids(page), walked.back());

        // Back to the newest page, the same pages on the way.
        for (std::size_t k = pages - 1; k-- > 0;) {
            page = chat.newer();
            EXPECT_EQ(page.page, k);
            EXPECT_EQ(ids(page), walked[k]);
        }
        EXPECT_EQ(ids(chat.newer()), walked.front());

        // Straight to the oldest page, and one newer from there.
        page = chat.oldest();
        EXPECT_EQ(page.page, pages - 1);
        EXPECT_EQ(ids(page), walked.back());
        page = chat.newer();
        EXPECT_EQ(page.page, pages - 2);
        EXPECT_EQ(ids(page), walked[pages - 2]);
    }
    SqliteAssistant::closeDatabase(db);
}

// A page read is one statement under the bound of the database's size: a bound far too small
// ends it with what it read, and says so.
TEST_F(MqqChatPagingTest, APageReadStaysUnderTheWorkBound) {
    tarvo::sqlite::baseapi::SqliteWorkBound::setBudget(3000, 0);
    tarvo::common::Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(dir->file("QQ.db"), incident);
    tarvo::sqlite::baseapi::SqliteWorkBound::setBudget(0, 0);
    ASSERT_NE(db, nullptr);
    std::ostringstream diagnostics;
    MqqChatReader chat = MqqChatReader::c2c(db, 30001, MqqfriendDetail(), &diagnostics);
    const MqqChatPage page = chat.newest();
    EXPECT_LT(page.messages.size(), MqqChatReader::kPageMessages);
    EXPECT_NE(diagnostics.str().find("more than the database's size can justify"), std::string::npos) << diagnostics.str();
    SqliteAssistant::closeDatabase(db);
}

} // namespace
