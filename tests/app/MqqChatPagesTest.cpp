#include "MqqChatReader.h"
#include "MqqPageWriter.h"
#include "SqliteAssistant.h"
#include "SqliteFixture.h"
#include "TestKit.h"
#include "TimeZone.h"
#include "WchatPageWriter.h"

#include <gtest/gtest.h>

#include <cmath>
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
        db.insert("tb_c2cMsg_10001", c2c, {testkit::Value::blob("10001"), 1500000120.0, 0, 1, "uin as a blob: left out"});
        db.insert("tb_c2cMsg_10001", c2c, {"10001", 4102444800LL, 0, 2, nullptr});  // past 2038
        db.insert("tb_c2cMsg_10001", c2c, {"10001", nullptr, nullptr, nullptr, "no time, type or flag"});
        db.exec("CREATE TABLE tb_c2cMsg_3000000000 (uin TEXT, time REAL, type INTEGER, flag INTEGER, content TEXT)");
        db.insert("tb_c2cMsg_3000000000", c2c, {"3000000000", 1.0, 0, 1, "a number above 32 bits"});
        db.exec("CREATE TABLE tb_TroopMsg_20002 (SendUin INTEGER, MsgTime INTEGER, sMsgType INTEGER, strMsg TEXT, "
                "nickName TEXT, MsgSeq INTEGER)");
        const std::vector<std::string> troop = {"SendUin", "MsgTime", "sMsgType", "strMsg", "nickName"};
        db.insert("tb_TroopMsg_20002", troop, {88888, 1500000000, 0, "from the owner", "我"});
        db.insert("tb_TroopMsg_20002", troop, {77777, 1500000030, 0, "from a member", "成员<i>"});
        db.insert("tb_TroopMsg_20002", troop, {"member", 1500000060, 0, "SendUin as text: left out", "x"});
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
    EXPECT_EQ(MqqChatReader::c2cStatement(10001), "select  uin, time, type, flag, content from tb_c2cMsg_10001");
    EXPECT_EQ(MqqChatReader::troopStatement(3000000000LL),
              "select  SendUin, MsgTime, sMsgType, strMsg, nickName  from tb_TroopMsg_3000000000");
    EXPECT_EQ(MqqChatReader::c2cStatement(INT64_MIN), "select  uin, time, type, flag, content from tb_c2cMsg_-9223372036854775808");
}

TEST_F(MqqChatPagesTest, OneToOneChatReadsItsTable) {
    std::ostringstream diagnostics;
    const std::vector<MqqChatMessage> messages = MqqChatReader::getC2CMsg(qq, 10001, friendDetail, &diagnostics);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].uinText, "10001");
    EXPECT_EQ(messages[0].time, 1500000000.5);
    EXPECT_EQ(messages[0].flag, 0);
    EXPECT_EQ(messages[0].content, "mine & <b>");
    EXPECT_EQ(messages[1].type, 1);
    EXPECT_EQ(messages[1].flag, 1);
    EXPECT_EQ(messages[2].time, 4102444800.0);
    EXPECT_EQ(messages[2].flag, 2);
    EXPECT_EQ(messages[2].content, "");
    EXPECT_EQ(messages[3].time, 0.0);
    EXPECT_EQ(messages[3].type, 0);
    EXPECT_EQ(messages[3].flag, 0);
    for (const MqqChatMessage& message : messages) {
        EXPECT_EQ(message.nick, "小明");
        EXPECT_EQ(message.remark, "同桌");
        EXPECT_EQ(message.senderUin, 0);
    }
    EXPECT_EQ(diagnostics.str(), "select  uin, time, type, flag, content from tb_c2cMsg_10001\n5------------------5\n"
                                 "uin\ntime\ntype\nflag\ncontent\n");
    const std::vector<MqqChatMessage> big = MqqChatReader::getC2CMsg(qq, 3000000000LL, friendDetail);
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].content, "a number above 32 bits");
}

TEST_F(MqqChatPagesTest, GroupChatTellsTheOwnersMessages) {
    const std::vector<MqqChatMessage> messages = MqqChatReader::getTroopMsg(qq, 20002, 88888.0);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].senderUin, 88888);
    EXPECT_EQ(messages[0].flag, 0);
    EXPECT_EQ(messages[0].nick, "我");
    EXPECT_EQ(messages[0].time, 1500000000.0);
    EXPECT_EQ(messages[1].flag, 1);
    EXPECT_EQ(messages[1].nick, "成员<i>");
    EXPECT_EQ(messages[2].content, "REAL MsgTime");
    EXPECT_EQ(messages[2].time, 1500000090.0);
    EXPECT_TRUE(messages[0].uinText.empty());
    EXPECT_TRUE(messages[0].remark.empty());
}

TEST_F(MqqChatPagesTest, AMissingTableOrHandleGivesAnEmptyChat) {
    std::ostringstream diagnostics;
    EXPECT_TRUE(MqqChatReader::getC2CMsg(qq, 10003, friendDetail, &diagnostics).empty());
    EXPECT_EQ(diagnostics.str(), "select  uin, time, type, flag, content from tb_c2cMsg_10003\n0------------------0\n");
    EXPECT_TRUE(MqqChatReader::getTroopMsg(qq, 20003, 1).empty());
    EXPECT_TRUE(MqqChatReader::getC2CMsg(nullptr, 10001, friendDetail).empty());
    EXPECT_EQ(s(MqqPageWriter::renderC2CPage({}, MqqPageTarget::InApp)), s(WchatPageWriter::chatPageHead(false)) + "</div></body></html>");
}

TEST_F(MqqChatPagesTest, AChatReadStopsAtTenThousandMessages) {
    EXPECT_EQ(MqqChatReader::getC2CMsg(qq, 10002, friendDetail).size(), 10000u);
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
    return std::string("<div class=\"chat ") + side + "\"><p class=\"chat-date\">" + date
           + "</p><ul class=\"chat-main\"><li class=\"chat-face\"><img src=\"images/faces05.png\" width=\"40\" "
             "height=\"40\"></li><li><p class=\"chat-name\">"
           + name + "</p><div class=\"chat-box\"><p class=\"chat-cxt\">" + content
           + "</p><img class=\"icon-tir\" src=\"images/icon-tri" + (std::string(side) == "rightside" ? "1" : "3")
           + ".png\"></div></li></ul></div>";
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
    const std::vector<MqqChatMessage> messages = MqqChatReader::getC2CMsg(qq, 10001, friendDetail);
    EXPECT_EQ(s(MqqPageWriter::renderC2CPage(messages, MqqPageTarget::InApp)),
              s(WchatPageWriter::chatPageHead(false)) + block("rightside", "2017-07-14 02:40:00", "", "mine &amp; &lt;b&gt;")
                  + block("leftside", "2017-07-14 02:41:00", "同桌(小明)", "theirs &quot;quoted&quot;")
                  + block("leftside", "2100-01-01 00:00:00", "同桌(小明)", "")
                  + block("rightside", "1970-01-01 00:00:00", "", "no time, type or flag") + "</div></body></html>");
    const std::vector<MqqChatMessage> group = MqqChatReader::getTroopMsg(qq, 20002, 88888.0);
    EXPECT_EQ(s(MqqPageWriter::renderTroopPage(group, MqqPageTarget::InApp)),
              s(WchatPageWriter::chatPageHead(false)) + block("rightside", "2017-07-14 02:40:00", "我", "from the owner")
                  + block("leftside", "2017-07-14 02:40:30", "成员&lt;i&gt;", "from a member")
                  + block("leftside", "2017-07-14 02:41:30", "y", "REAL MsgTime") + "</div></body></html>");
}

} // namespace
