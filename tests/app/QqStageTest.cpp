// The QQ stage against QQ databases made here: friends and groups with their message counts and
// newest times in UTC, the system chats and odd table names left out, hostile names never
// reaching SQL, missing stored files skipped without creating anything, progress per database.

#include "scan/MqqChatReader.h"
#include "scan/QqStage.h"
#include "scan/ScanMerge.h"
#include "scan/ScanReport.h"
#include "scan/ScanStop.h"

#include "BackupFixture.h"
#include "QqDbFixture.h"
#include "TestKit.h"
#include "TimeZone.h"
#include "Watchdog.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testkit::QqC2cMessage;
using testkit::QqFriend;
using testkit::QqTroop;
using testkit::QqTroopMessage;
using testkit::Value;

const char* const LOOSE_SUMMARY =
    "DROP TABLE tb_userSummary; CREATE TABLE tb_userSummary (uin, nick TEXT, remark TEXT, gender, age INTEGER, "
    "mobileNum TEXT, contactName TEXT, signature TEXT, latestPicUrl1 TEXT, latestPicUrl2 TEXT, groupId INTEGER, "
    "faceId INTEGER, lastUpdateTime INTEGER)";
const char* const LOOSE_TROOP =
    "DROP TABLE tb_troop; CREATE TABLE tb_troop (groupid, groupcode, GroupName, GroupMemNum INTEGER, "
    "GroupOwner INTEGER, GroupFlag INTEGER, GroupFaceId INTEGER)";

QqFriend friendRow(Value uin, const std::string& nick, Value gender = 0) {
    QqFriend f;
    f.uin = std::move(uin);
    f.nick = nick;
    f.remark = "r-" + nick;
    f.gender = std::move(gender);
    f.mobileNum = "138";
    f.contactName = "c";
    f.latestPicUrl1 = "http://p/1";
    return f;
}

// An account with every odd case; written and closed.
void buildOddAccount(const std::string& path) {
    testkit::QqDbFixture qq(path);
    qq.db().exec(LOOSE_SUMMARY);
    qq.db().exec(LOOSE_TROOP);
    qq.addFriend(friendRow(20001, "first", 1));
    qq.addFriend(friendRow(20001, "second"));              // the first row of a number wins
    qq.addFriend(friendRow("abc", "text number"));         // no integer: skipped
    qq.addFriend(friendRow(3000000000LL, "big", "male"));  // beyond 32 bits; gender not an integer
    // Newest time first in the table, so the newest is not simply the last row.
    qq.addC2cMessage(20001, QqC2cMessage::text(20001, 1600000000.75, "new", 1));
    qq.addC2cMessage(20001, QqC2cMessage::text(20001, 1500000000.5, "old", 0));
    qq.addC2cMessage(3000000000LL, QqC2cMessage::text(3000000000LL, -1500000000.0, "negative", 1));
    qq.addC2cMessage(10000, QqC2cMessage::text(10000, 1500000000.0, "system", 1));  // not above 10000
    qq.addC2cMessage(40004, QqC2cMessage::text(40004, 1400000000.0, "no summary row", 1));
    // A time column without a declared type keeps an integer as an integer.
    qq.db().exec("CREATE TABLE tb_c2cMsg_50005 (uin TEXT, time, type INTEGER, flag INTEGER, content TEXT);"
                 "INSERT INTO tb_c2cTables (uin, lastMsgTime) VALUES ('tb_c2cMsg_50005', 0);"
                 "INSERT INTO tb_c2cMsg_50005 VALUES ('50005', 1400000000, 0, 1, 'integer time')");
    qq.addC2cTableNamed("tb_c2cMsg_abc");
    qq.addC2cTableNamed("tb_c2cMsg_20000\"x");
    qq.addC2cTableNamed("tb_c2cMsg_60006; DROP TABLE tb_troop; --");
    qq.db().run("INSERT INTO tb_c2cTables (uin, lastMsgTime) VALUES ('tb_c2cMsg_70007', 0)");  // no such table
    qq.db().run("INSERT INTO tb_c2cTables (uin, lastMsgTime) VALUES (80008, 0)");  // not a name

    qq.addTroop(QqTroop::make(1, 123456, "家人"));
    qq.addTroop(QqTroop::make(2, 123456, "again"));  // the first row of a groupcode wins
    qq.addTroop(QqTroop::make(3, 654321, "同学"));
    QqTroop textCode = QqTroop::make(4, 0, "text code");
    textCode.groupcode = "777777";  // numeric text stays text without an affinity
    qq.addTroop(textCode);
    qq.addTroopMessage(123456, QqTroopMessage::text(20001, 1500000100, "a", "n"));
    qq.addTroopMessage(123456, QqTroopMessage::text(20001, -1600000100, "b", "n"));
    QqTroopMessage realTime = QqTroopMessage::text(20001, 0, "real time", "n");
    realTime.MsgTime = 1500000000.5;
    qq.addTroopMessage(654321, realTime);
    qq.addTroopMessage(999999, QqTroopMessage::text(1, 1500000000, "no troop row", "n"));
    qq.addTroopMessage(10000, QqTroopMessage::text(1, 1500000000, "system", "n"));
    qq.close();
}

std::string describe(const MqqfriendDetail& f) {
    return std::to_string(f.uin) + "|" + f.nick + "|" + f.remark + "|" + std::to_string(f.gender) + "|" +
           std::to_string(f.count) + "|" + f.lastTime;
}

std::string describe(const MqqgroupDetail& g) {
    return std::to_string(g.groupid) + "|" + std::to_string(g.groupcode) + "|" + g.GroupName + "|" +
           std::to_string(g.count) + "|" + g.lastTime;
}

TEST(QqStage, ReadsFriendsGroupsCountsAndTimes) {
    const testkit::ScopedTimeZone zone("UTC0");  // times are shown in local time
    testkit::TempDir dir;
    buildOddAccount(dir.file("QQ.db"));
    tarvo::common::Incident incident;
    void* db = tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(dir.file("QQ.db"), incident);
    ASSERT_NE(db, nullptr) << incident.getMessage();
    QqScanResult result;
    EXPECT_TRUE(QqStage::readAccount(db, "Documents/contents/10001234/QQ.db", result));
    tarvo::sqlite::baseapi::SqliteAssistant::closeDatabase(db);

    std::vector<std::string> friends;
    for (const auto& entry : result.friends.at("Documents/contents/10001234/QQ.db")) {
        friends.push_back(std::to_string(entry.first) + ":" + describe(entry.second));
    }
    EXPECT_EQ(friends, (std::vector<std::string>{
                           "20001:20001|first|r-first|1|2|2020-09-13 12:26:40",
                           // Chats without a summary row: under their number, without a name.
                           "40004:40004|||0|1|2014-05-13 16:53:20",
                           "50005:50005|||0|1|",
                           "3000000000:3000000000|big|r-big|0|1|2017-07-14 02:40:00",
                       }));
    const MqqfriendDetail& first = result.friends.at("Documents/contents/10001234/QQ.db").at(20001);
    EXPECT_EQ(first.mobileNum, "138");
    EXPECT_EQ(first.contactName, "c");
    EXPECT_EQ(first.latestPicUrl1, "http://p/1");

    std::vector<std::string> groups;
    for (const auto& entry : result.troops.at("Documents/contents/10001234/QQ.db"))
        groups.push_back(std::to_string(entry.first) + ":" + describe(entry.second));
    EXPECT_EQ(groups, (std::vector<std::string>{
                          "123456:1|123456|家人|2|2017-07-14 02:41:40",
                          "654321:3|654321|同学|1|",
                          "999999:0|999999||1|2017-07-14 02:40:00",
                      }));
}

// A heavy account lists more than ten thousand friends, groups and one-to-one chat tables:
// every one of them is read, none dropped past a bound.
TEST(QqStage, ListsEveryFriendGroupAndChatOfALargeAccount) {
    testkit::TempDir dir;
    constexpr int kFriends = 12000;
    constexpr int kChats = 10050;
    {
        testkit::QqDbFixture qq(dir.file("QQ.db"));
        qq.db().exec("BEGIN");
        qq.db().exec("INSERT INTO tb_userSummary (uin, nick) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                     "FROM n WHERE i < " + std::to_string(kFriends - 1) + ") SELECT 100000 + i, 'f' || i FROM n");
        qq.db().exec("INSERT INTO tb_troop (groupid, groupcode, GroupName) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
                     "SELECT i + 1 FROM n WHERE i < " + std::to_string(kFriends - 1) + ") SELECT i, 500000 + i, 'g' || i FROM n");
        // The chat tables are listed by name: only the last listed one is made.
        qq.db().exec("INSERT INTO tb_c2cTables (uin, lastMsgTime) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                     "FROM n WHERE i < " + std::to_string(kChats - 2) + ") SELECT 'tb_c2cMsg_' || (100000 + i), 0 FROM n");
        qq.addC2cMessage(100000 + kChats - 1, QqC2cMessage::text(100000 + kChats - 1, 1500000000.0, "last", 1));
        qq.db().exec("COMMIT");
        qq.close();
    }
    tarvo::common::Incident incident;
    void* db = tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(dir.file("QQ.db"), incident);
    ASSERT_NE(db, nullptr) << incident.getMessage();
    QqScanResult result;
    EXPECT_TRUE(QqStage::readAccount(db, "key", result));
    tarvo::sqlite::baseapi::SqliteAssistant::closeDatabase(db);
    const auto& friends = result.friends.at("key");
    const auto& troops = result.troops.at("key");
    EXPECT_EQ(friends.size(), size_t(kFriends));
    EXPECT_EQ(troops.size(), size_t(kFriends));
    // The last listed chat table is counted.
    EXPECT_EQ(friends.at(100000 + kChats - 1).count, 1);
    EXPECT_EQ(troops.at(500000 + kFriends - 1).GroupName, "g" + std::to_string(kFriends - 1));
}

TEST(QqStage, ChatNumbersAndStatements) {
    const struct {
        const char* name;
        int prefix;
        long long number;  // 0: not counted
    } cases[] = {
        {"tb_c2cMsg_10001", 10, 10001},         {"tb_c2cMsg_10000", 10, 0},
        {"tb_c2cMsg_3000000000", 10, 3000000000LL}, {"tb_c2cMsg_abc", 10, 0},
        {"tb_c2cMsg_20000\"x", 10, 0},          {"tb_c2cMsg_", 10, 0},
        {"tb_c2cMsg_10000.9", 10, 0},           {"tb_c2cMsg_10001.9", 10, 10001},
        {"tb_c2cMsg_1e5", 10, 100000},          {"tb_c2cMsg_inf", 10, 0},
        {"tb_TroopMsg_123456", 12, 123456},     {"tbXTroopMsgY123456", 12, 123456},
        {"短", 10, 0},
    };
    for (const auto& c : cases) {
        const auto number = QqStage::chatNumber(c.name, c.prefix);
        EXPECT_EQ(number.value_or(0), c.number) << c.name;
    }
    EXPECT_EQ(QqStage::c2cCountStatement(20001),
              "select count(*), max(time) as time, max(length(uin)), max(type), max(flag), max(length(content)) "
              "from \"tb_c2cMsg_20001\" not indexed");
    EXPECT_EQ(QqStage::troopCountStatement(123456),
              "select count(*), max(MsgTime) as MsgTime, max(SendUin), max(sMsgType), max(length(strMsg)), "
              "max(length(nickName)) from \"tb_TroopMsg_123456\" not indexed");
    {
        const testkit::ScopedTimeZone utc("UTC0");
        EXPECT_EQ(QqStage::timeText(-65.9), "1970-01-01 00:01:05");
        EXPECT_EQ(QqStage::timeText(static_cast<int64_t>(-65)), "1970-01-01 00:01:05");
        EXPECT_EQ(QqStage::timeText(1e300), "");
    }
    // The machine's zone, as SMS and WeChat show theirs.
    const testkit::ScopedTimeZone west("EST5");
    EXPECT_EQ(QqStage::timeText(1500000000.0), "2017-07-13 21:40:00");
    EXPECT_EQ(QqStage::timeText(static_cast<int64_t>(1500000000)), "2017-07-13 21:40:00");
}

TEST(QqStage, StageOverABackupsDatabases) {
    testkit::TempDir dir;
    const std::string backup = dir.file("backup");
    std::filesystem::create_directories(backup + "/ab");
    // Stored names as a backup keeps them: flat, in a two-digit folder, and one that is missing.
    const std::string flat(40, 'a');
    const std::string nested = "ab" + std::string(38, 'c');
    const std::string missing(40, 'd');
    buildOddAccount(backup + "/" + flat);
    {
        testkit::QqDbFixture plain(backup + "/ab/" + nested);
        plain.db().exec("DROP TABLE tb_troop");  // an older client: the group query fails
        plain.addFriend(friendRow(30003, "only"));
        plain.close();
    }
    BackupFileSets sets;
    sets.backupDir = QString::fromStdString(backup);
    sets.mqqDatabases["Documents/contents/1/QQ.db"] = QString::fromStdString(flat);
    sets.mqqDatabases["Documents/contents/2/QQ.db"] = QString::fromStdString(missing);
    sets.mqqDatabases["Documents/contents/3/QQ.db"] = QString::fromStdString(nested);
    const auto before = testkit::treeDigest(backup);

    ScanReport report;
    {
        ScanStop stop;
        ScanContext context(sets, report, stop);
        context.timing = ScanTiming::immediate();
        QqStage().run(context);
    }
    // The missing one is skipped and reported.
    EXPECT_EQ(report.trace(),
              (std::vector<std::string>{"status 正在扫描QQ聊天记录...", "progress 11 0 33  ",
                                        "failed qq: Documents/contents/2/QQ.db: the stored file cannot be read: "
                                        "missing from the backup folder",
                                        "progress 11 0 66  ", "progress 11 0 100  ", "qq"}));
    ASSERT_EQ(report.session.mqqAccounts.size(), 2u);
    EXPECT_TRUE(report.session.mqqAccounts.count("Documents/contents/1/QQ.db"));
    EXPECT_TRUE(report.session.mqqAccounts.count("Documents/contents/3/QQ.db"));
    EXPECT_EQ(report.session.mqqFriends.at("Documents/contents/3/QQ.db").size(), 1u);
    EXPECT_TRUE(report.session.mqqTroops.at("Documents/contents/3/QQ.db").empty());
    EXPECT_EQ(report.session.mqqTroops.at("Documents/contents/1/QQ.db").size(), 3u);
    EXPECT_EQ(testkit::treeDigest(backup), before);
}

// Tables the stage and the chat viewer read that are views recursing without end (under a work
// bound too large to end them): each is passed over at once, named in a failure, and the
// account's other tables are read.
TEST(QqStage, ViewsNamedLikeItsTablesArePassedOverAndReported) {
    const char* const endless = " AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT ";
    testkit::TempDir dir;
    const std::string backup = dir.file("backup");
    std::filesystem::create_directories(backup);
    const std::string stored(40, 'a');
    {
        testkit::QqDbFixture qq(backup + "/" + stored);
        qq.addFriend(friendRow(20001, "kept"));
        qq.addC2cMessage(20001, QqC2cMessage::text(20001, 1500000000.0, "read", 1));
        // A chat listed in tb_c2cTables whose table is a view.
        qq.db().exec(std::string("INSERT INTO tb_c2cTables (uin, lastMsgTime) VALUES ('tb_c2cMsg_30003', 0);"
                                 "CREATE VIEW tb_c2cMsg_30003") +
                     endless + "'30003' AS uin, x AS time, 0 AS type, 1 AS flag, 'c' AS content FROM r");
        // A group table listed by a name whose number names a view.
        qq.addTroopMessageTo("tb_TroopMsg_123456.0", QqTroopMessage::text(20001, 1500000000, "a", "n"));
        qq.db().exec(std::string("CREATE VIEW tb_TroopMsg_123456") + endless +
                     "1 AS SendUin, x AS MsgTime, 0 AS sMsgType, 's' AS strMsg, 'n' AS nickName FROM r");
        // The group list itself.
        qq.db().exec(std::string("DROP TABLE tb_troop; CREATE VIEW tb_troop") + endless +
                     "x AS groupid, x AS groupcode, 'g' AS GroupName FROM r");
        qq.close();
    }
    BackupFileSets sets;
    sets.backupDir = QString::fromStdString(backup);
    sets.mqqDatabases["Documents/contents/1/QQ.db"] = QString::fromStdString(stored);
    const auto before = testkit::treeDigest(backup);

    const testkit::UnboundedSqlWork unbounded;
    ScanReport report;
    testkit::finishWithin(std::chrono::seconds(60), "the QQ stage over views", [&] {
        ScanStop stop;
        ScanContext context(sets, report, stop);
        context.timing = ScanTiming::immediate();
        QqStage().run(context);
    });
    const std::string failed = "failed qq: Documents/contents/1/QQ.db: table skipped: ";
    EXPECT_EQ(report.trace(), (std::vector<std::string>{
                                  "status 正在扫描QQ聊天记录...",
                                  failed + "tb_c2cMsg_30003 is a view, not a table",
                                  failed + "tb_troop is a view, not a table",
                                  failed + "tb_TroopMsg_123456 is a view, not a table",
                                  "progress 11 0 100  ",
                                  "progress 11 0 100  ",
                                  "qq",
                              }));
    const auto& friends = report.session.mqqFriends.at("Documents/contents/1/QQ.db");
    ASSERT_EQ(friends.count(20001), 1u);
    EXPECT_EQ(friends.at(20001).count, 1);
    EXPECT_EQ(friends.count(30003), 0u);
    EXPECT_TRUE(report.session.mqqTroops.at("Documents/contents/1/QQ.db").empty());

    // The viewer asked for the chats behind the views reads none of them.
    void* db = report.session.mqqAccounts.at("Documents/contents/1/QQ.db").get();
    testkit::finishWithin(std::chrono::seconds(60), "the QQ chat reads over views", [&] {
        std::ostringstream diagnostics;
        EXPECT_TRUE(MqqChatReader::c2c(db, 30003, MqqfriendDetail(), &diagnostics).newest().messages.empty());
        EXPECT_NE(diagnostics.str().find("tb_c2cMsg_30003 is a view, not a table"), std::string::npos);
        EXPECT_TRUE(MqqChatReader::troop(db, 123456, 0).newest().messages.empty());
        EXPECT_EQ(MqqChatReader::c2c(db, 20001, MqqfriendDetail()).newest().messages.size(), 1u);
    });
    EXPECT_EQ(testkit::treeDigest(backup), before);
}

TEST(QqStage, NoQqStillAnnouncesTheStage) {
    BackupFileSets sets;
    ScanReport report;
    ScanStop stop;
    ScanContext context(sets, report, stop);
    context.timing = ScanTiming::immediate();
    QqStage().run(context);
    EXPECT_EQ(report.trace(), (std::vector<std::string>{"status 正在扫描QQ聊天记录...", "progress 11 0 100  ", "qq"}));
    EXPECT_TRUE(report.session.mqqAccounts.empty());
}

TEST(ScanMerge, QqAccountsKeepTheFirstEntryOfAPath) {
    testkit::TempDir dir;
    testkit::QqDbFixture(dir.file("a.db")).close();
    std::map<QString, SqliteConnection> accounts;
    std::map<QString, std::map<int64_t, MqqfriendDetail>> friends;
    std::map<QString, std::map<int64_t, MqqgroupDetail>> troops;
    for (const char* nick : {"first", "second"}) {
        QqScanResult result;
        tarvo::common::Incident incident;
        result.accounts.emplace("P", SqliteConnection(tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(
                                         dir.file("a.db"), incident)));
        result.friends["P"][1].nick = nick;
        ScanMerge::qq(std::move(result), accounts, friends, troops);
    }
    EXPECT_EQ(accounts.size(), 1u);
    EXPECT_EQ(friends.at("P").at(1).nick, "first");
}

} // namespace
