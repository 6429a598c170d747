#include <valtrix/sql/SqliteAssistant.h>
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "SqliteFixture.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"
#include <valtrix/wechat/WchatSourceDbDao.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

#include "format/TableBtree.h"
#include "wechat/WchatColumnStandIns.h"
#include "wechat/WchatFriendNameIndex.h"
#include "wechat/WchatLiveChatOrder.h"
#include "wechat/WchatLiveChatShards.h"
#include "wechat/WchatTranslator.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tarvo::sqlite;
using namespace tarvo::sqlite::wchat;
using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

// The result database's layout as the program reads it, written out independently.
const std::vector<std::pair<std::string, std::string>> kSchema = {
    {"WC_Friend",
     "create table WC_Friend (rcFriendId INTEGER not null PRIMARY KEY AUTOINCREMENT, validFlag BIGINT not null, "
     "obtainWay SMALLINT not null, pageNumber INTEGER, chatNum INTEGER, rcChatNum INTEGER, usrNamePy VARCHAR(32), "
     "nickNamePy VARCHAR(32), wcFriend SMALLINT, deduceFriendType VARCHAR(32), tableVer INTEGER, usrName "
     "VARCHAR(64), nickName VARCHAR(64), uin INTEGER, email VARCHAR(32), mobilePhone VARCHAR(32), sex SMALLINT, "
     "fullPY VARCHAR(32), img VARCHAR(32), type INTEGER, lastChatTime BIGINT, draft VARCHAR(512), conRemark "
     "VARCHAR(64), headImgUrl VARCHAR(256), headImgHDUrl VARCHAR(256), country VARCHAR(32), province VARCHAR(32), "
     "city VARCHAR(32), sign VARCHAR(256));"},
    {"WC_Chat",
     "create table WC_Chat (rcChatId INTEGER not null PRIMARY KEY AUTOINCREMENT, validFlag BIGINT not null, "
     "obtainWay SMALLINT not null, pageNumber INTEGER, pageOffset INTEGER, taggedUserName VARCHAR(64), "
     "fromUserName VARCHAR(64), tableVer INTEGER, mesLocalId BIGINT, mesSvrId BIGINT, createTime BIGINT, message "
     "VARCHAR(4096), status INTEGER, imgStatus INTEGER, type INTEGER, des INTEGER);"},
    {"WC_Chatroom",
     "create table WC_Chatroom (rcFriendId INTEGER not null, rcChatId INTEGER not null, deduceType SMALLINT not "
     "null, ratio REAL not null, primary key (rcFriendId, rcChatId), foreign key (rcChatId) references WC_Chat "
     "(rcChatId), foreign key (rcFriendId) references WC_Friend (rcFriendId));"},
    {"WC_ChatFriend",
     "create table WC_ChatFriend (rcFriendId INTEGER not null, rcChatId INTEGER not null, deduceType SMALLINT not "
     "null, ratio REAL not null, primary key (rcFriendId, rcChatId), foreign key (rcChatId) references WC_Chat "
     "(rcChatId), foreign key (rcFriendId) references WC_Friend (rcFriendId));"},
    {"WC_ChatInRoom",
     "create view WC_ChatInRoom as SELECT DISTINCT F.rcFriendId, F.usrName, F.nickName, F.conRemark, "
     "R.deduceType, R.ratio, C.validFlag, C.obtainWay, C.pageNumber, C.taggedUserName, C.fromUserName, "
     "C.mesLocalId, C.mesSvrId, datetime(C.createTime, 'unixepoch', 'localtime') AS created, C.message, "
     "C.rcChatId, C.status, C.imgStatus, C.type, C.des FROM WC_Chat AS C INNER JOIN WC_Chatroom AS R ON "
     "C.rcChatId = R.rcChatId INNER JOIN WC_Friend AS F ON F.rcFriendId = R.rcFriendId ORDER BY C.createTime ASC"},
    {"WC_LostFriendChat",
     "create view WC_LostFriendChat as SELECT C.rcChatId, C.validFlag, C.obtainWay, C.pageNumber, "
     "C.taggedUserName, C.fromUserName, C.tableVer, C.mesLocalId, C.mesSvrId, datetime(C.createTime, 'unixepoch', "
     "'localtime') AS created, C.message, C.status, C.imgStatus, C.type, C.des FROM WC_Chat C LEFT JOIN "
     "WC_Chatroom R ON C.rcChatId = R.rcChatId WHERE ifnull(R.rcChatId,'') = '' ORDER BY C.pageNumber, "
     "C.createTime;"},
};

// sqlite_master keeps a CREATE statement as written, with its leading keywords upper-cased
// and without the closing semicolon.
std::string asStored(std::string sql)
{
    for (const char* keyword : {"create table", "create view"}) {
        if (sql.compare(0, std::string(keyword).size(), keyword) == 0) {
            for (size_t i = 0; i < std::string(keyword).size(); ++i) {
                sql[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
            }
        }
    }
    if (!sql.empty() && sql.back() == ';') {
        sql.pop_back();
    }
    return sql;
}

// A result database on a private temporary connection, closed the way the pipeline does.
class ResultDb {
public:
    ResultDb()
    {
        Incident incident;
        db = SqliteAssistant::openDatabase("", incident);
        EXPECT_NE(db, nullptr) << incident.getMessage();
        WchatTargetDbDao::initialize(db, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    }
    ~ResultDb()
    {
        WchatTargetDbDao::releaseStatements(db);
        SqliteAssistant::closeDatabase(db);
    }
    ResultDb(const ResultDb&) = delete;
    ResultDb& operator=(const ResultDb&) = delete;

    ResultSet query(const std::string& sql) const
    {
        Incident incident;
        ResultSet rs;
        SqliteAssistant::query(db, 0, sql, rs, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage() << " in " << sql;
        return rs;
    }
    long long count(const std::string& sql) const { return query(sql).getValue(0, 0u)->getIntegerValue(); }
    void exec(const std::string& sql) const
    {
        Incident incident;
        SqliteAssistant::executeSql(db, sql, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage() << " in " << sql;
    }

    void* db = nullptr;
};

std::shared_ptr<WchatFriend> makeFriend(const std::string& usrName)
{
    auto f = std::make_shared<WchatFriend>(1);
    f->setUsrName(usrName);
    return f;
}

std::shared_ptr<WchatChat> makeChat(int createTime, const std::string& message, unsigned short obtainWay = 1)
{
    auto c = std::make_shared<WchatChat>(obtainWay);
    c->setCreateTime(createTime);
    c->setMessageAndOthers(message);
    return c;
}

bool isNullAt(const ResultSet& rs, unsigned row, const std::string& column)
{
    return rs.getValue(row, column)->isNull();
}

class RecordingLogger : public tarvo::common::Logger {
public:
    void write(const std::string&) override {}
    void writeln(const std::string& text) override { lines.push_back(text); }
    void writeln(const std::string&, const std::string&, const std::string&, const std::string& text) override
    {
        lines.push_back(text);
    }
    void writeln(const std::string&, const std::string&, int, const std::string& message) override
    {
        lines.push_back(message);
    }
    void writeln(const Incident& incident) override { lines.push_back(incident.getMessage()); }
    void writeln(const tarvo::common::CommonException& e) override { lines.push_back(e.getDebugInfo()); }
    void flush() override {}

    std::vector<std::string> lines;
};

} // namespace

TEST(WchatTargetDbDaoTest, LayoutMatchesTheProgramsReadsByteForByte)
{
    ResultDb result;
    const ResultSet rs = result.query("SELECT name, type, sql FROM sqlite_master WHERE name LIKE 'WC\\_%' ESCAPE '\\' "
                                      "ORDER BY rowid");
    ASSERT_EQ(rs.getRowsNum(), kSchema.size());
    for (unsigned i = 0; i < rs.getRowsNum(); ++i) {
        EXPECT_EQ(rs.getValue(i, "name")->getTextValue(), kSchema[i].first);
        EXPECT_EQ(rs.getValue(i, "sql")->getTextValue(), asStored(kSchema[i].second));
    }
    for (const auto& table : {"WC_Friend", "WC_Chat", "WC_Chatroom", "WC_ChatFriend", "WC_ChatInRoom",
                              "WC_LostFriendChat"}) {
        EXPECT_EQ(result.count(std::string("SELECT count(*) FROM ") + table), 0) << table;
    }
    EXPECT_EQ(result.count("SELECT count(*) FROM WC_ChatRoom"), 0);  // names match in any letter case
}

TEST(WchatTargetDbDaoTest, InitializeStopsAtTheFirstFailingStatement)
{
    Incident incident;
    void* db = SqliteAssistant::openDatabase("", incident);
    SqliteAssistant::executeSql(db, "CREATE TABLE WC_Friend (x)", incident);
    WchatTargetDbDao::initialize(db, incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_NE(incident.getMessage().find("WC_Friend"), std::string::npos) << incident.getMessage();
    ResultSet rs;
    Incident queried;
    SqliteAssistant::query(db, 0, "SELECT name FROM sqlite_master", rs, queried);
    EXPECT_EQ(rs.getRowsNum(), 1u);
    SqliteAssistant::closeDatabase(db);
}

TEST(WchatTargetDbDaoTest, FieldsWithoutValueOrNullAreStoredNull)
{
    ResultDb result;
    auto empty = std::make_shared<WchatFriend>(2);
    empty->setUsrName("");
    empty->setNullValue(WchatFriend::NICK_NAME);
    empty->setWcFriend(true);
    empty->setLastChatTime(-5);
    auto bare = std::make_shared<WchatFriend>(101);
    bare->setHashedUsrName("0123456789abcdef0123456789abcdef");
    std::vector<std::shared_ptr<WchatFriend>> friends = {empty, bare};
    Incident incident;
    WchatTargetDbDao::insertFriends(result.db, friends, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(empty->getRcFriendId(), 1);
    EXPECT_EQ(bare->getRcFriendId(), 2);
    EXPECT_TRUE(empty->isValid(WchatFriend::RC_FRIEND_ID));

    const ResultSet rs = result.query("SELECT * FROM WC_Friend ORDER BY rcFriendId");
    EXPECT_EQ(rs.getValue(0, "usrName")->getTextValue(), "");
    EXPECT_TRUE(isNullAt(rs, 0, "nickName"));
    EXPECT_TRUE(isNullAt(rs, 0, "email"));
    EXPECT_TRUE(isNullAt(rs, 0, "pageNumber"));
    EXPECT_TRUE(isNullAt(rs, 0, "chatNum"));
    EXPECT_EQ(rs.getValue(0, "wcFriend")->getIntegerValue(), 1);
    EXPECT_EQ(rs.getValue(0, "lastChatTime")->getIntegerValue(), -5);
    EXPECT_EQ(rs.getValue(0, "tableVer")->isNull(), true);  // start value 1, but never set
    // The mask as it was when stored, before the id was written back.
    EXPECT_EQ(rs.getValue(0, "validFlag")->getIntegerValue(),
              static_cast<long long>(empty->getValidFlags() & ~WchatFriend::RC_FRIEND_ID));
    EXPECT_EQ(rs.getValue(0, "obtainWay")->getIntegerValue(), 2);
    EXPECT_TRUE(isNullAt(rs, 1, "usrName"));
    EXPECT_EQ(rs.getValue(1, "obtainWay")->getIntegerValue(), 101);
    EXPECT_EQ(rs.getValue(1, "validFlag")->getIntegerValue(), static_cast<long long>(WchatFriend::HASHED_USR_NAME));

    // Ids and page positions above 2^31 are kept whole.
    auto chat = makeChat(1600000000, "hi", 2);
    chat->setMesSvrId(9000000000000000001LL);
    chat->setPageNumber(3000000000u);
    chat->setPageOffset(4000u);
    EXPECT_EQ(WchatTargetDbDao::insertChat(result.db, *chat, incident), 1);
    const ResultSet chats = result.query("SELECT * FROM WC_Chat");
    EXPECT_EQ(chats.getValue(0, "mesSvrId")->getIntegerValue(), 9000000000000000001LL);
    EXPECT_EQ(chats.getValue(0, "pageNumber")->getIntegerValue(), 3000000000LL);
    EXPECT_TRUE(isNullAt(chats, 0, "taggedUserName"));
    EXPECT_FALSE(chat->isValid(WchatChat::RC_CHAT_ID));  // the single insert writes nothing back

    result.exec("INSERT INTO WC_Friend (rcFriendId, validFlag, obtainWay) VALUES (5000000000, 0, 1)");
    std::set<long long> big = {5000000000LL};
    WchatTargetDbDao::insertChatRooms(result.db, 3, 7000000000LL, big, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    const ResultSet link = result.query("SELECT rcFriendId, rcChatId FROM WC_Chatroom");
    EXPECT_EQ(link.getValue(0, "rcFriendId")->getIntegerValue(), 5000000000LL);
    EXPECT_EQ(link.getValue(0, "rcChatId")->getIntegerValue(), 7000000000LL);
}

TEST(WchatTargetDbDaoTest, LinkRowsAndRatios)
{
    ResultDb result;
    Incident incident;
    WchatTargetDbDao::insertChatRooms(result.db, 2, 10, {1, 2, 3}, incident);
    WchatTargetDbDao::insertChatRooms(result.db, 1, {20, 21}, 4, incident);
    WchatTargetDbDao::insertChatRooms(result.db, 4, {30, 31}, std::set<long long>{5, 6}, incident);
    WchatTargetDbDao::insertChatRooms(result.db, 2, 40, std::set<long long>{}, incident);
    WchatTargetDbDao::insertChatRooms(result.db, 1, std::set<long long>{}, 4, incident);
    WchatTargetDbDao::insertChatRooms(result.db, 4, {50}, std::set<long long>{}, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    const ResultSet rooms = result.query("SELECT rcChatId, rcFriendId, deduceType, ratio FROM WC_Chatroom "
                                         "ORDER BY rowid");
    const struct {
        long long chat, friendId, type;
        double ratio;
    } rows[] = {{10, 1, 2, 1.0 / 3}, {10, 2, 2, 1.0 / 3}, {10, 3, 2, 1.0 / 3}, {20, 4, 1, 1.0}, {21, 4, 1, 1.0},
                {30, 5, 4, 0.5},     {30, 6, 4, 0.5},     {31, 5, 4, 0.5},     {31, 6, 4, 0.5}};
    ASSERT_EQ(rooms.getRowsNum(), sizeof rows / sizeof rows[0]);
    for (unsigned i = 0; i < rooms.getRowsNum(); ++i) {
        EXPECT_EQ(rooms.getValue(i, "rcChatId")->getIntegerValue(), rows[i].chat) << i;
        EXPECT_EQ(rooms.getValue(i, "rcFriendId")->getIntegerValue(), rows[i].friendId) << i;
        EXPECT_EQ(rooms.getValue(i, "deduceType")->getIntegerValue(), rows[i].type) << i;
        EXPECT_DOUBLE_EQ(rooms.getValue(i, "ratio")->getRealValue(), rows[i].ratio) << i;
    }

    WchatTargetDbDao::insertChatFriends(result.db, {{11, {7, 11}}, {10, {8, 13}}}, incident);
    WchatTargetDbDao::insertChatFriends(result.db, 12, 12, {1, 2, 3, 4}, incident);
    WchatTargetDbDao::insertChatFriends(result.db, {}, incident);
    WchatTargetDbDao::insertChatFriends(result.db, 12, 13, {}, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    const ResultSet senders = result.query("SELECT rcChatId, rcFriendId, deduceType, ratio FROM WC_ChatFriend "
                                           "ORDER BY rowid");
    ASSERT_EQ(senders.getRowsNum(), 6u);
    EXPECT_EQ(senders.getValue(0, "rcChatId")->getIntegerValue(), 10);  // ascending key order
    EXPECT_EQ(senders.getValue(0, "rcFriendId")->getIntegerValue(), 8);
    EXPECT_EQ(senders.getValue(0, "deduceType")->getIntegerValue(), 13);
    EXPECT_DOUBLE_EQ(senders.getValue(1, "ratio")->getRealValue(), 1.0);
    EXPECT_DOUBLE_EQ(senders.getValue(2, "ratio")->getRealValue(), 0.25);
}

TEST(WchatTargetDbDaoTest, BatchStopsAtTheFailingRowAndTheNextBatchStillWorks)
{
    ResultDb result;
    result.exec("CREATE TRIGGER refuse BEFORE INSERT ON WC_Chat WHEN NEW.message = 'boom' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    std::vector<std::shared_ptr<WchatChat>> chats = {makeChat(1, "one"), makeChat(2, "two"), makeChat(3, "three"),
                                                     makeChat(4, "boom"), makeChat(5, "five")};
    Incident incident;
    WchatTargetDbDao::insertChats(result.db, chats, incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), std::string("sqlite3_step: ") + sqlite3_errstr(SQLITE_CONSTRAINT));
    EXPECT_EQ(incident.getFunctionName(), "_insertChat");
    EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chat"), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chats[i]->getRcChatId(), i + 1);
    }
    EXPECT_FALSE(chats[3]->isValid(WchatChat::RC_CHAT_ID));
    EXPECT_FALSE(chats[4]->isValid(WchatChat::RC_CHAT_ID));

    // The failed statement is reused cleanly.
    std::vector<std::shared_ptr<WchatChat>> more = {makeChat(6, "six")};
    WchatTargetDbDao::insertChats(result.db, more, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(more[0]->getRcChatId(), 4);

    // A duplicate link fails on its own row only.
    WchatTargetDbDao::insertChatRooms(result.db, 1, 1, std::set<long long>{1}, incident);
    WchatTargetDbDao::insertChatRooms(result.db, 1, 1, std::set<long long>{1}, incident);
    EXPECT_EQ(incident.getFunctionName(), "_insertChatRoom");
    WchatTargetDbDao::insertChatRooms(result.db, 1, 2, std::set<long long>{1}, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chatroom"), 2);
}

TEST(WchatTargetDbDaoTest, PostProcessCounts)
{
    ResultDb result;
    // friend: its chats as (createTime, obtainWay, in WC_Chatroom, in WC_ChatFriend); the counts.
    struct ChatSpec {
        int createTime;
        unsigned short obtainWay;
        bool room, sender;
    };
    struct Case {
        const char* name;
        std::vector<ChatSpec> chats;
        long long chatNum;
        long long rcChatNum;     // -1: NULL
        long long lastChatTime;  // -1: NULL
    };
    const std::vector<Case> cases = {
        {"no chats", {}, 0, -1, -1},
        {"live only", {{100, 1, true, true}, {300, 1, true, true}}, 2, -1, 300},
        {"live and carved", {{100, 1, true, false}, {200, 2, true, true}, {150, 2, true, false}}, 3, 2, 200},
        {"sender only", {{500, 2, false, true}}, 0, -1, 500},
        {"room only", {{700, 2, true, false}}, 1, 1, -1},
    };
    Incident incident;
    std::vector<std::shared_ptr<WchatFriend>> friends;
    for (const auto& c : cases) {
        friends.push_back(makeFriend(c.name));
        friends.back()->setLastChatTime(999);  // replaced by the count
    }
    WchatTargetDbDao::insertFriends(result.db, friends, incident);
    ASSERT_TRUE(incident.succeeded());
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::shared_ptr<WchatChat>> chats;
        for (const auto& shape : cases[i].chats) {
            chats.push_back(makeChat(shape.createTime, "m", shape.obtainWay));
        }
        WchatTargetDbDao::insertChats(result.db, chats, incident);
        for (size_t j = 0; j < chats.size(); ++j) {
            const long long friendId = friends[i]->getRcFriendId();
            if (cases[i].chats[j].room) {
                WchatTargetDbDao::insertChatRooms(result.db, 1, chats[j]->getRcChatId(), {friendId}, incident);
            }
            if (cases[i].chats[j].sender) {
                WchatTargetDbDao::insertChatFriends(result.db, 13, chats[j]->getRcChatId(), {friendId}, incident);
            }
        }
    }
    RecordingLogger logger;
    WchatTargetDbDao::postProcess(result.db, incident, &logger);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_TRUE(logger.lines.empty());
    const ResultSet rs = result.query("SELECT usrName, chatNum, rcChatNum, lastChatTime FROM WC_Friend ORDER BY rcFriendId");
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const unsigned row = static_cast<unsigned>(i);
        EXPECT_EQ(rs.getValue(row, "chatNum")->getIntegerValue(), cases[i].chatNum);
        if (cases[i].rcChatNum < 0) {
            EXPECT_TRUE(isNullAt(rs, row, "rcChatNum"));
        } else {
            EXPECT_EQ(rs.getValue(row, "rcChatNum")->getIntegerValue(), cases[i].rcChatNum);
        }
        if (cases[i].lastChatTime < 0) {
            EXPECT_TRUE(isNullAt(rs, row, "lastChatTime"));
        } else {
            EXPECT_EQ(rs.getValue(row, "lastChatTime")->getIntegerValue(), cases[i].lastChatTime);
        }
    }
    EXPECT_EQ(result.count("SELECT count(*) FROM sqlite_master WHERE type='index' AND name IN "
                           "('Friend_UsrName_Index', 'Chat_CreateTime_Index')"),
              2);
    EXPECT_EQ(result.count("SELECT count(*) FROM WC_Friend WHERE usrName = 'room only'"), 1);
}

// Every row of the three chat tables in storage order, as text.
// The rows of each query in turn, each a single text column.
std::vector<std::string> textRows(const ResultDb& result, std::initializer_list<const char*> queries)
{
    std::vector<std::string> rows;
    for (const char* sql : queries) {
        const ResultSet rs = result.query(sql);
        for (unsigned r = 0; r < rs.getRowsNum(); ++r) rows.push_back(rs.getValue(r, 0u)->getTextValue());
    }
    return rows;
}

std::vector<std::string> storedChatRows(const ResultDb& result)
{
    return textRows(
        result,
        {"SELECT 'chat|' || rowid || '|' || quote(obtainWay) || '|' || quote(createTime) || '|' || quote(message) || "
         "'|' || quote(taggedUserName) || '|' || quote(fromUserName) FROM WC_Chat ORDER BY rowid",
         "SELECT 'room|' || rowid || '|' || quote(rcFriendId) || '|' || quote(rcChatId) || '|' || quote(deduceType) || "
         "'|' || quote(ratio) || '|' || typeof(ratio) FROM WC_Chatroom ORDER BY rowid",
         "SELECT 'sender|' || rowid || '|' || quote(rcFriendId) || '|' || quote(rcChatId) || '|' || quote(deduceType) "
         "|| '|' || quote(ratio) || '|' || typeof(ratio) FROM WC_ChatFriend ORDER BY rowid"});
}

TEST(WchatTargetDbDaoTest, LiveChatsInOneCallAreStoredAsChatsRoomsAndSendersOneByOne)
{
    // A page of a conversation: a sender deduced for some chats only (from the user name, the
    // owner otherwise, none for the chats without a name in the even ones).
    const auto page = [](int first, int count) {
        std::vector<std::shared_ptr<WchatChat>> chats;
        for (int i = first; i < first + count; ++i) {
            chats.push_back(makeChat(1600000000 + i, "message " + std::to_string(i)));
            if (i % 3 == 0) chats.back()->setFromUserName("wxid_" + std::to_string(i % 2));
            if (i % 4 == 0) chats.back()->setTaggedUserName("wxid_tagged");
        }
        return chats;
    };
    const auto deduce = [](const WchatChat& chat, long long& senderId, unsigned short& type) {
        if (chat.isValid(WchatChat::FROM_USER_NAME)) {
            senderId = chat.getFromUserName() == "wxid_0" ? 7 : 8;
            type = 2;
            return true;
        }
        if (chat.getCreateTime() % 2 == 0) return false;
        senderId = 5;
        type = 3;
        return true;
    };
    struct Page {
        int first, count;
        long long owner;  // 0: the conversation's contact is unknown
    };
    const std::vector<Page> pages = {{0, 7, 4}, {7, 1, 4}, {8, 5, 0}, {13, 4, 9}, {17, 0, 4}, {21, 3, 4}};

    ResultDb oneByOne;
    ResultDb together;
    Incident incident;
    for (const Page& p : pages) {
        std::vector<std::shared_ptr<WchatChat>> chats = page(p.first, p.count);
        WchatTargetDbDao::insertChats(oneByOne.db, chats, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        std::set<long long> ids;
        std::map<long long, std::pair<long long, unsigned short>> senders;
        for (const auto& chat : chats) {
            ids.insert(chat->getRcChatId());
            long long senderId = 0;
            unsigned short type = 0;
            if (deduce(*chat, senderId, type)) senders[chat->getRcChatId()] = {senderId, type};
        }
        if (p.owner != 0) WchatTargetDbDao::insertChatRooms(oneByOne.db, 6, ids, p.owner, incident);
        WchatTargetDbDao::insertChatFriends(oneByOne.db, senders, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();

        std::vector<std::shared_ptr<WchatChat>> same = page(p.first, p.count);
        WchatTargetDbDao::insertLiveChats(together.db, same, 6, p.owner, deduce, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        for (size_t i = 0; i < chats.size(); ++i) EXPECT_EQ(same[i]->getRcChatId(), chats[i]->getRcChatId());

        // Carved rows stored between two pages leave a gap in neither way of storing.
        if (p.first == 8) {
            std::vector<std::shared_ptr<WchatChat>> carved = {makeChat(5, "carved", 2)};
            WchatTargetDbDao::insertChats(oneByOne.db, carved, incident);
            carved = {makeChat(5, "carved", 2)};
            WchatTargetDbDao::insertChats(together.db, carved, incident);
        }
    }
    const std::vector<std::string> expected = storedChatRows(oneByOne);
    EXPECT_EQ(storedChatRows(together), expected);
    EXPECT_EQ(together.count("SELECT count(*) FROM WC_Chatroom"), 15);
    EXPECT_GT(together.count("SELECT count(*) FROM WC_ChatFriend"), 10);
}

TEST(WchatTargetDbDaoTest, LiveChatsStopAtTheFailingChatWithoutLinks)
{
    ResultDb result;
    result.exec("CREATE TRIGGER refuse BEFORE INSERT ON WC_Chat WHEN NEW.message = 'boom' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    std::vector<std::shared_ptr<WchatChat>> chats = {makeChat(1, "one"), makeChat(2, "boom"), makeChat(3, "three")};
    Incident incident;
    WchatTargetDbDao::insertLiveChats(result.db, chats, 6, 4,
                                      [](const WchatChat&, long long& senderId, unsigned short& type) {
                                          senderId = 4;
                                          type = 1;
                                          return true;
                                      },
                                      incident);
    EXPECT_FALSE(incident.succeeded());
    EXPECT_EQ(incident.getFunctionName(), "_insertChat");
    EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chat"), 1);
    EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chatroom"), 0);
    EXPECT_EQ(result.count("SELECT count(*) FROM WC_ChatFriend"), 0);
}

namespace {

// Pages of live chats of several conversations (owner 0: the contact is unknown), some with a
// sender deduced from the user name, some from the owner, some without one.
struct LivePageCase {
    int first, count;
    long long owner;
};
const std::vector<LivePageCase> kLivePages = {{0, 7, 4},  {7, 1, 4},  {8, 5, 0},  {13, 4, 9}, {17, 0, 4},
                                              {21, 3, 4}, {24, 9, 11}, {33, 2, 0}, {35, 6, 4}};

std::vector<std::shared_ptr<WchatChat>> livePage(const LivePageCase& p)
{
    std::vector<std::shared_ptr<WchatChat>> chats;
    for (int i = p.first; i < p.first + p.count; ++i) {
        chats.push_back(makeChat(1600000000 + i, "message " + std::to_string(i)));
        if (i % 3 == 0) chats.back()->setFromUserName("wxid_" + std::to_string(i % 2));
        if (i % 4 == 0) chats.back()->setTaggedUserName("wxid_tagged");
    }
    return chats;
}

bool deduceLiveSender(const WchatChat& chat, long long owner, long long& senderId, unsigned short& type)
{
    if (chat.isValid(WchatChat::FROM_USER_NAME)) {
        senderId = chat.getFromUserName() == "wxid_0" ? 7 : 8;
        type = 2;
        return true;
    }
    if (owner == 0 || chat.getCreateTime() % 2 == 0) return false;
    senderId = owner;
    type = 3;
    return true;
}

// A result database whose last chat was deleted: the next id comes from the sequence, not
// from the largest id left.
void storeAndDeleteOneChat(ResultDb& result)
{
    std::vector<std::shared_ptr<WchatChat>> carved = {makeChat(5, "carved", 2), makeChat(6, "gone", 2)};
    Incident incident;
    WchatTargetDbDao::insertChats(result.db, carved, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    result.exec("DELETE FROM WC_Chat WHERE message = 'gone'");
}

std::vector<std::string> storedRowsAndSequence(const ResultDb& result)
{
    std::vector<std::string> rows = storedChatRows(result);
    rows.push_back("seq|" + std::to_string(result.count("SELECT seq FROM sqlite_sequence WHERE name = 'WC_Chat'")));
    return rows;
}

// The rows and sequence of every live page stored one by one in a result database whose last
// chat was deleted.
std::vector<std::string> livePagesStoredOneByOne()
{
    ResultDb direct;
    storeAndDeleteOneChat(direct);
    Incident incident;
    for (const LivePageCase& p : kLivePages) {
        std::vector<std::shared_ptr<WchatChat>> chats = livePage(p);
        const long long owner = p.owner;
        WchatTargetDbDao::insertLiveChats(
            direct.db, chats, 6, owner,
            [owner](const WchatChat& chat, long long& senderId, unsigned short& type) {
                return deduceLiveSender(chat, owner, senderId, type);
            },
            incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    }
    return storedRowsAndSequence(direct);
}

} // namespace

// Pages stored apart in shards, by the threads of WchatLiveChatShards or by the calling thread,
// and appended in turn, leave the rows, ids, link rows and sequence that storing each page in
// the result database gives; with any number of storing threads and pages per shard.
TEST(WchatTargetDbDaoTest, LiveShardsAppendedInTurnEqualThePagesStoredOneByOne)
{
    Incident incident;
    const std::vector<std::string> expected = livePagesStoredOneByOne();
    ASSERT_GT(expected.size(), 60u);

    for (unsigned storers : {1u, 3u, 7u}) {
        for (unsigned pagesPerShard : {1u, 2u, 4u, 100u}) {
            SCOPED_TRACE(std::to_string(storers) + " storers, " + std::to_string(pagesPerShard) + " pages a shard");
            ResultDb sharded;
            storeAndDeleteOneChat(sharded);
            {
                WchatLiveChatShards shards(sharded.db, storers, pagesPerShard, 6, deduceLiveSender);
                for (const LivePageCase& p : kLivePages) {
                    std::vector<std::shared_ptr<WchatChat>> chats = livePage(p);
                    ASSERT_TRUE(shards.add(chats, p.owner, incident)) << incident.getMessage();
                    EXPECT_TRUE(chats.empty());
                }
                ASSERT_TRUE(shards.flush(incident)) << incident.getMessage();
            }
            EXPECT_EQ(storedRowsAndSequence(sharded), expected);
        }
    }
}

// A shard's chats take the ids that follow those of the result database when it is appended,
// whatever ids it was opened to give: foreseen rightly (its rows are then stored as they are),
// unknown, too low or too high.
TEST(WchatTargetDbDaoTest, AShardGetsTheIdsThatFollowOnWhateverItsIdsWereForeseenAs)
{
    const std::vector<std::string> expected = livePagesStoredOneByOne();
    ASSERT_GT(expected.size(), 60u);
    // The last id of the result database below is 2 (the sequence's; the chat was deleted).
    for (long long idsAfter : {2LL, 0LL, 1LL, 50LL}) {
        SCOPED_TRACE("ids after " + std::to_string(idsAfter));
        ResultDb result;
        storeAndDeleteOneChat(result);
        Incident incident;
        ASSERT_EQ(WchatTargetDbDao::lastChatId(result.db, incident), 2);
        std::string name;
        void* shard = WchatTargetDbDao::openLiveShard(name, incident, idsAfter);
        ASSERT_NE(shard, nullptr) << incident.getMessage();
        std::vector<WchatTargetDbDao::LivePage> pages;
        for (const LivePageCase& p : kLivePages) {
            pages.emplace_back();
            pages.back().chats = livePage(p);
            pages.back().rcFriendId = p.owner;
        }
        WchatTargetDbDao::insertLiveShardPages(shard, pages, 6, deduceLiveSender, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        WchatTargetDbDao::appendLiveShard(result.db, name, incident, idsAfter);
        WchatTargetDbDao::closeLiveShard(shard);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(storedRowsAndSequence(result), expected);
    }
}

// A shard that cannot be appended leaves nothing of itself in the result database, and the
// failure reaches the thread that hands the pages on, at once and on every later call.
TEST(WchatTargetDbDaoTest, AShardThatCannotBeAppendedFailsTheStoringAndAddsNothing)
{
    {
        ResultDb result;
        result.exec("DROP TABLE WC_ChatFriend");
        std::string name;
        Incident incident;
        void* shard = WchatTargetDbDao::openLiveShard(name, incident);
        ASSERT_NE(shard, nullptr) << incident.getMessage();
        std::vector<WchatTargetDbDao::LivePage> pages(1);
        pages[0].chats = livePage(kLivePages[0]);
        pages[0].rcFriendId = 4;
        WchatTargetDbDao::insertLiveShardPages(shard, pages, 6, deduceLiveSender, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        WchatTargetDbDao::appendLiveShard(result.db, name, incident);
        EXPECT_FALSE(incident.succeeded());
        EXPECT_NE(incident.getMessage().find("WC_ChatFriend"), std::string::npos) << incident.getMessage();
        EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chat"), 0);
        EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chatroom"), 0);
        // The shard was let go of by the result connection: it attaches another one as well.
        result.exec("CREATE TABLE WC_ChatFriend (rcFriendId INTEGER not null, rcChatId INTEGER not null, "
                    "deduceType SMALLINT not null, ratio REAL not null, primary key (rcFriendId, rcChatId))");
        WchatTargetDbDao::appendLiveShard(result.db, name, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chat"), 7);
        WchatTargetDbDao::closeLiveShard(shard);
    }
    for (unsigned storers : {1u, 3u, 7u}) {
        SCOPED_TRACE(storers);
        ResultDb result;
        result.exec("DROP TABLE WC_Chatroom");
        WchatLiveChatShards shards(result.db, storers, 1, 6, deduceLiveSender);
        Incident incident;
        bool added = true;
        for (const LivePageCase& p : kLivePages) {
            std::vector<std::shared_ptr<WchatChat>> chats = livePage(p);
            added = added && shards.add(chats, p.owner, incident);
        }
        const bool flushed = shards.flush(incident);
        EXPECT_FALSE(flushed);
        EXPECT_NE(incident.getMessage().find("WC_Chatroom"), std::string::npos) << incident.getMessage();
        std::vector<std::shared_ptr<WchatChat>> more = livePage(kLivePages[1]);
        Incident later;
        EXPECT_FALSE(shards.add(more, 4, later));
        EXPECT_EQ(later.getMessage(), incident.getMessage());
        EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chat"), 0);
    }
}

TEST(WchatTargetDbDaoTest, PostProcessDropsTheLinksOfTheCarvedCopiesItDeletes)
{
    for (bool copies : {false, true}) {
        SCOPED_TRACE(copies);
        ResultDb result;
        std::vector<std::shared_ptr<WchatChat>> chats = {makeChat(10, "live"), makeChat(20, "carved", 2)};
        if (copies) chats.push_back(makeChat(20, "carved", 2));  // an older page image holds it again
        for (size_t i = 0; i < chats.size(); ++i) {
            chats[i]->setPageNumber(static_cast<unsigned>(3 + i));
            chats[i]->setPageOffset(100);
        }
        Incident incident;
        WchatTargetDbDao::insertChats(result.db, chats, incident);
        for (const auto& chat : chats) {
            WchatTargetDbDao::insertChatRooms(result.db, 1, chat->getRcChatId(), {1}, incident);
            WchatTargetDbDao::insertChatFriends(result.db, 2, chat->getRcChatId(), {1, 2}, incident);
        }
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        WchatTargetDbDao::postProcess(result.db, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        // The later copy goes with its links; every other row stays.
        const std::pair<const char*, long long> counts[] = {
            {"SELECT count(*) FROM WC_Chat", 2},
            {"SELECT count(*) FROM WC_Chat WHERE rcChatId = 3", 0},
            {"SELECT count(*) FROM WC_Chatroom", 2},
            {"SELECT count(*) FROM WC_ChatFriend", 4},
            {"SELECT count(*) FROM WC_Chatroom WHERE rcChatId NOT IN (SELECT rcChatId FROM WC_Chat)", 0},
            {"SELECT count(*) FROM WC_ChatFriend WHERE rcChatId NOT IN (SELECT rcChatId FROM WC_Chat)", 0},
        };
        for (const auto& expected : counts) EXPECT_EQ(result.count(expected.first), expected.second) << expected.first;
    }
}

// The friends' counts and every chat and link row after postProcess, as text.
std::vector<std::string> postProcessedRows(const ResultDb& result)
{
    std::vector<std::string> rows = storedChatRows(result);
    const ResultSet rs = result.query("SELECT 'friend|' || rcFriendId || '|' || quote(chatNum) || '|' || "
                                      "quote(rcChatNum) || '|' || quote(lastChatTime) FROM WC_Friend ORDER BY rowid");
    for (unsigned r = 0; r < rs.getRowsNum(); ++r) rows.push_back(rs.getValue(r, 0u)->getTextValue());
    return rows;
}

// Live chats stored first and carved ones after them: postProcess told where the carved ones
// start gives what it gives looking at every chat, carved copies dropped or not.
TEST(WchatTargetDbDaoTest, PostProcessFromTheFirstCarvedChatGivesTheSameRows)
{
    // A chat of a friend: (friend index, createTime, message, carved, in WC_Chatroom, in WC_ChatFriend).
    struct ChatSpec {
        size_t owner;
        int createTime;
        const char* message;
        bool carved, room, sender;
    };
    const std::vector<std::string> names = {"live only", "live and carved", "carved only", "sender only", "none"};
    const std::vector<ChatSpec> live = {
        {0, 100, "a", false, true, true},  {0, 300, "b", false, true, false}, {1, 150, "c", false, true, true},
        {3, 900, "d", false, false, true}, {1, 120, "e", false, true, true},
    };
    const std::vector<ChatSpec> carved = {
        {1, 200, "f", true, true, true}, {2, 400, "g", true, true, false}, {2, 410, "h", true, true, true},
        {3, 950, "i", true, false, true},
    };
    for (bool copies : {false, true}) {
        for (int boundAt : {0, 1, 2}) {  // 0: none; 1: rcChatId 1; 2: the first carved chat's
            SCOPED_TRACE(std::string(copies ? "copies" : "no copies") + ", bound " + std::to_string(boundAt));
            auto build = [&](ResultDb& result, long long& firstCarved) {
                Incident incident;
                std::vector<std::shared_ptr<WchatFriend>> friends;
                for (const std::string& name : names) friends.push_back(makeFriend(name));
                WchatTargetDbDao::insertFriends(result.db, friends, incident);
                std::vector<ChatSpec> specs = live;
                specs.insert(specs.end(), carved.begin(), carved.end());
                if (copies) specs.push_back(carved[0]), specs.push_back(carved[3]);  // older page images
                firstCarved = static_cast<long long>(live.size()) + 1;
                for (size_t i = 0; i < specs.size(); ++i) {
                    std::vector<std::shared_ptr<WchatChat>> chats = {
                        makeChat(specs[i].createTime, specs[i].message, specs[i].carved ? 2 : 1)};
                    chats[0]->setPageNumber(static_cast<unsigned>(10 + i));
                    chats[0]->setPageOffset(64);
                    WchatTargetDbDao::insertChats(result.db, chats, incident);
                    const long long owner = friends[specs[i].owner]->getRcFriendId();
                    if (specs[i].room)
                        WchatTargetDbDao::insertChatRooms(result.db, 1, chats[0]->getRcChatId(), {owner}, incident);
                    if (specs[i].sender)
                        WchatTargetDbDao::insertChatFriends(result.db, 13, chats[0]->getRcChatId(), {owner}, incident);
                }
                ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
            };
            ResultDb whole, bounded;
            long long firstCarved = 0;
            build(whole, firstCarved);
            build(bounded, firstCarved);
            Incident incident;
            WchatTargetDbDao::postProcess(whole.db, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
            RecordingLogger logger;
            WchatTargetDbDao::postProcess(bounded.db, incident, &logger,
                                          boundAt == 0 ? 0 : boundAt == 1 ? 1 : firstCarved);
            EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
            EXPECT_TRUE(logger.lines.empty());
            const std::vector<std::string> expected = postProcessedRows(whole);
            EXPECT_EQ(postProcessedRows(bounded), expected);
            EXPECT_EQ(whole.count("SELECT count(*) FROM WC_Chat"), static_cast<long long>(live.size() + carved.size()));
        }
    }
}

// Which messages the live dump's order notes as late: those whose time is below one noted
// before them in the same conversation, across pages and whatever other conversations come
// between; no time counts as the earliest.
TEST(WchatLiveChatOrderTest, AMessageIsLateWhenItsTimeIsBelowOneBeforeItInItsConversation)
{
    struct Page {
        long long rcFriendId;
        std::vector<int> times;  // -1: no time
    };
    struct Case {
        const char* name;
        std::vector<Page> pages;
        unsigned long long chats, late;
    };
    const std::vector<Case> cases = {
        {"nothing noted", {}, 0, 0},
        {"rising and equal times", {{1, {10, 20, 20, 30}}, {1, {30, 40}}}, 6, 0},
        {"no time first, then times", {{1, {-1, -1, 5}}}, 3, 0},
        {"no time after a time", {{1, {5, -1, 6}}}, 3, 1},
        {"one late message, then back in time order", {{1, {10, 30, 20, 40}}}, 4, 1},
        {"late across pages", {{1, {10, 50}}, {1, {40, 60}}}, 4, 1},
        {"each conversation has its own clock", {{1, {100, 200}}, {2, {10, 20}}, {1, {300}}, {2, {15}}}, 6, 1},
        {"a page of no conversation is not noted", {{0, {50, 10}}, {1, {5}}}, 1, 0},
        {"falling times", {{1, {5, 4, 3, 2, 1}}}, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WchatLiveChatOrder order;
        order.note({makeChat(1, "stale")}, 9);  // forgotten by reset
        order.reset();
        for (const Page& page : c.pages) {
            std::vector<std::shared_ptr<WchatChat>> chats;
            for (int time : page.times) {
                chats.push_back(time < 0 ? std::make_shared<WchatChat>(1) : makeChat(time, "m"));
            }
            order.note(chats, page.rcFriendId);
        }
        EXPECT_EQ(order.chats(), c.chats);
        EXPECT_EQ(order.late(), c.late);
        EXPECT_EQ(order.mostlyInOrder(), c.chats > 0 && c.late * WchatLiveChatOrder::LATE_SHARE <= c.chats);
    }
    // One late message in sixteen is still mostly in order; two are not.
    WchatLiveChatOrder order;
    std::vector<std::shared_ptr<WchatChat>> chats;
    for (int i = 0; i < 16; ++i) chats.push_back(makeChat(i == 7 || i == 12 ? 0 : 100 + i, "m"));
    order.note(chats, 1);
    EXPECT_FALSE(order.mostlyInOrder());
    chats[12] = makeChat(112, "m");
    order.reset();
    order.note(chats, 1);
    EXPECT_TRUE(order.mostlyInOrder());
}

// The conversation order begun with the live links while the messages are carved, and
// completed with the carved ones, holds what the order built in one go holds: the live links
// taken as they come or sorted, up to any rowid they were stored by.
TEST(WchatTargetDbDaoTest, TheConversationOrderBegunWithTheLiveLinksIsTheOneBuiltInOneGo)
{
    // Pages of the live dump as they are stored: a's in time order, b's with equal times, a
    // message without a time and late ones, c's falling. Then carved messages, linked in page
    // order, times anywhere.
    const std::vector<std::pair<size_t, std::vector<int>>> pages = {
        {0, {100, 200, 300}}, {1, {50, 50, -1, 40}}, {0, {400, 400}}, {2, {900, 800, 700}}, {1, {60, 45, 70}},
    };
    const std::vector<std::pair<size_t, int>> carved = {{0, 250}, {1, 10}, {0, 50}, {2, 850}, {1, 55}};
    const auto storeLive = [&](ResultDb& result) {
        Incident incident;
        std::vector<std::shared_ptr<WchatFriend>> friends = {makeFriend("wxid_a"), makeFriend("wxid_b"),
                                                             makeFriend("wxid_c")};
        WchatTargetDbDao::insertFriends(result.db, friends, incident);
        const auto none = [](const WchatChat&, long long&, unsigned short&) { return false; };
        for (const auto& page : pages) {
            std::vector<std::shared_ptr<WchatChat>> chats;
            for (int time : page.second) {
                chats.push_back(time < 0 ? std::make_shared<WchatChat>(1) : makeChat(time, "live"));
            }
            WchatTargetDbDao::insertLiveChats(result.db, chats, 1, friends[page.first]->getRcFriendId(), none,
                                              incident);
        }
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    };
    const auto storeCarved = [&](ResultDb& result) {
        Incident incident;
        for (const auto& chat : carved) {
            std::vector<std::shared_ptr<WchatChat>> chats = {makeChat(chat.second, "carved", 2)};
            WchatTargetDbDao::insertChats(result.db, chats, incident);
            WchatTargetDbDao::insertChatRooms(result.db, 1, chats[0]->getRcChatId(),
                                              {static_cast<long long>(chat.first) + 1}, incident);
        }
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    };
    const auto order = [](const ResultDb& result) {
        return textRows(result, {"SELECT rcFriendId || '|' || createTime || '|' || rcChatId || '|' || obtainWay FROM "
                                 "WC_ChatOrder",
                                 "SELECT rcFriendId || '|' || chats || '|' || recovered FROM WC_ChatOrderCount",
                                 "SELECT 'recovered|' || rcChatId FROM WC_ChatOrder INDEXED BY "
                                 "WC_ChatOrder_Recovered WHERE obtainWay <> 1 ORDER BY rcFriendId, createTime, rcChatId"});
    };
    ResultDb whole;
    storeLive(whole);
    storeCarved(whole);
    Incident incident;
    WchatTargetDbDao::postProcess(whole.db, incident);
    WchatTargetDbDao::indexConversations(whole.db, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    const std::vector<std::string> expected = order(whole);
    ASSERT_EQ(expected.size(), 20u + 3u + 5u);

    const long long lastLiveLink = 15;
    for (const bool inOrder : {true, false}) {
        for (const long long bound : {lastLiveLink, 1LL, lastLiveLink - 4, 0LL}) {
            SCOPED_TRACE(std::string(inOrder ? "as they come" : "sorted") + ", links up to " + std::to_string(bound));
            ResultDb result;
            storeLive(result);
            ASSERT_EQ(result.count("SELECT max(rowid) FROM WC_Chatroom"), lastLiveLink);
            RecordingLogger logger;
            const long long begun = WchatTargetDbDao::beginConversationOrder(result.db, bound, inOrder, &logger);
            EXPECT_TRUE(logger.lines.empty());
            EXPECT_EQ(begun, bound);
            storeCarved(result);
            WchatTargetDbDao::postProcess(result.db, incident, &logger, 16);
            WchatTargetDbDao::indexConversations(result.db, incident, begun);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
            EXPECT_TRUE(logger.lines.empty());
            EXPECT_EQ(order(result), expected);
        }
    }

    // An order begun that cannot be completed is dropped: the live links alone would read as
    // every message of the conversations.
    ResultDb result;
    storeLive(result);
    const long long begun = WchatTargetDbDao::beginConversationOrder(result.db, lastLiveLink, true);
    ASSERT_EQ(begun, lastLiveLink);
    storeCarved(result);
    result.exec("CREATE INDEX WC_ChatOrder_Recovered ON WC_Chat (message)");
    WchatTargetDbDao::indexConversations(result.db, incident, begun);
    EXPECT_FALSE(incident.succeeded());
    EXPECT_EQ(result.count("SELECT count(*) FROM sqlite_master WHERE name = 'WC_ChatOrder'"), 0);
    // One that cannot be begun is left to be built in one go.
    ResultDb unbegun;
    storeLive(unbegun);
    unbegun.exec("CREATE TABLE WC_ChatOrder (x)");
    RecordingLogger logger;
    EXPECT_EQ(WchatTargetDbDao::beginConversationOrder(unbegun.db, lastLiveLink, true, &logger), 0);
    EXPECT_EQ(logger.lines.size(), 1u);
    storeCarved(unbegun);
    WchatTargetDbDao::indexConversations(unbegun.db, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(unbegun.count("SELECT count(*) FROM WC_ChatOrder"), 20);
}

TEST(WchatTargetDbDaoTest, PostProcessKeepsTheLastOutcomeAndLogsEarlierFailures)
{
    ResultDb result;
    result.exec("create index Friend_UsrName_Index on WC_Friend (usrName ASC)");
    Incident incident;
    RecordingLogger logger;
    WchatTargetDbDao::postProcess(result.db, incident, &logger);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_NE(logger.lines[0].find("Friend_UsrName_Index"), std::string::npos) << logger.lines[0];

    // Without a logger the same run is silent and still succeeds.
    ResultDb second;
    second.exec("create index Friend_UsrName_Index on WC_Friend (usrName ASC)");
    WchatTargetDbDao::postProcess(second.db, incident);
    EXPECT_TRUE(incident.succeeded());
}

TEST(WchatTargetDbDaoTest, LostChatsViewAndRoomView)
{
    ResultDb result;
    Incident incident;
    std::vector<std::shared_ptr<WchatFriend>> friends = {makeFriend("wxid_a")};
    friends[0]->setNickName("A");
    WchatTargetDbDao::insertFriends(result.db, friends, incident);
    auto late = makeChat(300, "late", 2);
    late->setPageNumber(2);
    auto early = makeChat(100, "early", 2);
    early->setPageNumber(2);
    auto first = makeChat(900, "first page", 2);
    first->setPageNumber(1);
    auto linked = makeChat(0, "linked");
    std::vector<std::shared_ptr<WchatChat>> chats = {late, early, first, linked};
    WchatTargetDbDao::insertChats(result.db, chats, incident);
    WchatTargetDbDao::insertChatRooms(result.db, 1, {linked->getRcChatId()}, friends[0]->getRcFriendId(), incident);
    ASSERT_TRUE(incident.succeeded());

    const ResultSet lost = result.query("SELECT message, created FROM WC_LostFriendChat");
    ASSERT_EQ(lost.getRowsNum(), 3u);
    EXPECT_EQ(lost.getValue(0, "message")->getTextValue(), "first page");
    EXPECT_EQ(lost.getValue(1, "message")->getTextValue(), "early");
    EXPECT_EQ(lost.getValue(2, "message")->getTextValue(), "late");
    const ResultSet expected = result.query("SELECT datetime(100, 'unixepoch', 'localtime')");
    EXPECT_EQ(lost.getValue(1, "created")->getTextValue(), expected.getValue(0, 0u)->getTextValue());

    const ResultSet room = result.query("SELECT nickName, message, deduceType FROM WC_ChatInRoom");
    ASSERT_EQ(room.getRowsNum(), 1u);
    EXPECT_EQ(room.getValue(0, "message")->getTextValue(), "linked");
    EXPECT_EQ(room.getValue(0, "nickName")->getTextValue(), "A");
}

TEST(WchatTargetDbDaoTest, StatementsFollowTheConnectionAndAreReleased)
{
    Incident incident;
    {
        ResultDb first;
        std::vector<std::shared_ptr<WchatFriend>> a = {makeFriend("a1"), makeFriend("a2")};
        WchatTargetDbDao::insertFriends(first.db, a, incident);
        ResultDb second;
        std::vector<std::shared_ptr<WchatFriend>> b = {makeFriend("b1")};
        WchatTargetDbDao::insertFriends(second.db, b, incident);
        std::vector<std::shared_ptr<WchatFriend>> a3 = {makeFriend("a3")};
        WchatTargetDbDao::insertFriends(first.db, a3, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(first.count("SELECT count(*) FROM WC_Friend"), 3);
        EXPECT_EQ(second.count("SELECT count(*) FROM WC_Friend"), 1);
        EXPECT_EQ(a3[0]->getRcFriendId(), 3);

        // A cached statement is prepared on `first` now; releasing it leaves the connection free.
        auto* handle = static_cast<sqlite3*>(first.db);
        WchatTargetDbDao::insertChatRooms(first.db, 1, 1, std::set<long long>{1}, incident);
        EXPECT_NE(sqlite3_next_stmt(handle, nullptr), nullptr);
        WchatTargetDbDao::releaseStatements(first.db);
        EXPECT_EQ(sqlite3_next_stmt(handle, nullptr), nullptr);
        // And it is prepared again when needed.
        WchatTargetDbDao::insertChatRooms(first.db, 1, 2, std::set<long long>{1}, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(first.count("SELECT count(*) FROM WC_Chatroom"), 2);
    }
}

TEST(WchatTargetDbDaoTest, ConcurrentBatchesOnOneConnection)
{
    for (unsigned threads : {1u, 3u, 7u}) {
        ResultDb result;
        std::vector<std::thread> workers;
        std::vector<std::vector<long long>> ids(threads);
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int batch = 0; batch < 20; ++batch) {
                    std::vector<std::shared_ptr<WchatChat>> chats;
                    for (int i = 0; i < 10; ++i) {
                        chats.push_back(makeChat(batch * 10 + i, "t" + std::to_string(t)));
                    }
                    Incident incident;
                    WchatTargetDbDao::insertChats(result.db, chats, incident);
                    for (auto& c : chats) {
                        ids[t].push_back(c->getRcChatId());
                    }
                    WchatTargetDbDao::insertChatRooms(result.db, 1, chats.front()->getRcChatId(),
                                                      std::set<long long>{t + 1LL}, incident);
                }
            });
        }
        for (auto& w : workers) {
            w.join();
        }
        std::set<long long> all;
        for (unsigned t = 0; t < threads; ++t) {
            all.insert(ids[t].begin(), ids[t].end());
            // Each stored id carries that thread's text.
            EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chat WHERE message = 't" + std::to_string(t) +
                                   "' AND rcChatId IN (" + [&] {
                                       std::string list;
                                       for (long long id : ids[t]) {
                                           list += (list.empty() ? "" : ",") + std::to_string(id);
                                       }
                                       return list;
                                   }() + ")"),
                      200);
        }
        EXPECT_EQ(all.size(), threads * 200u);
        EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chat"), threads * 200);
        EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chatroom"), threads * 20);
    }
}

TEST(WchatTargetDbDaoTest, FriendIdsByUserNameAreBound)
{
    ResultDb result;
    std::vector<std::shared_ptr<WchatFriend>> friends = {makeFriend("o'brien"), makeFriend("x"),
                                                         makeFriend("o'brien")};
    Incident incident;
    WchatTargetDbDao::insertFriends(result.db, friends, incident);
    EXPECT_EQ(WchatTargetDbDao::selectRcFriendIdsByUsrName(result.db, "o'brien", incident),
              (std::set<long long>{1, 3}));
    EXPECT_TRUE(incident.succeeded());
    EXPECT_TRUE(WchatTargetDbDao::selectRcFriendIdsByUsrName(result.db, "' OR 1=1 --", incident).empty());
}

// ---- the source side, on generated account databases ----

namespace {

void* openSource(const std::string& path)
{
    Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    return db;
}

} // namespace

TEST(WchatSourceDbDaoTest, LiveAccountIntoTheResultDatabase)
{
    testkit::TempDir dir;
    auto mm = testkit::buildSampleWchatAccount(dir.file("MM.sqlite"));
    mm->close();
    void* source = openSource(mm->path());
    ResultDb result;
    Incident incident;

    auto friends = WchatSourceDbDao::selectWchatFriends(source, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_EQ(friends.size(), mm->liveContacts().size());
    WchatTargetDbDao::insertFriends(result.db, friends, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    std::map<std::string, long long> friendIdByHash;
    for (const auto& f : friends) {
        friendIdByHash[f->getHashedUsrName()] = f->getRcFriendId();
    }

    const auto tables = WchatSourceDbDao::selectWchatTableBtrees(source, incident);
    ASSERT_TRUE(incident.succeeded());
    ASSERT_EQ(tables.size(), mm->liveConversations().size());
    size_t liveMessages = 0;
    for (const auto& table : tables) {
        EXPECT_GT(table->getRootPage(), 1u);
        const std::string name = table->getTblName();
        const auto& conversation = [&]() -> const testkit::WchatStoredConversation& {
            for (const auto* c : mm->liveConversations()) {
                if (c->tableName == name) {
                    return *c;
                }
            }
            throw std::runtime_error("unexpected table " + name);
        }();
        auto chats = WchatSourceDbDao::selectWchatChats(source, name, 0, 1000, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        // Every live message, in storage order, with its local id.
        std::vector<const testkit::WchatStoredMessage*> expected;
        for (const auto& m : conversation.messages) {
            if (!m.deleted) {
                expected.push_back(&m);
            }
        }
        ASSERT_EQ(chats.size(), expected.size()) << name;
        for (size_t i = 0; i < chats.size(); ++i) {
            EXPECT_EQ(chats[i]->getMesLocalId(), expected[i]->mesLocalId);
            EXPECT_EQ(chats[i]->getMesSvrId(), expected[i]->row.mesSvrId.integer);
            EXPECT_EQ(chats[i]->getMessage(), expected[i]->row.message.bytes);
        }
        liveMessages += chats.size();
        WchatTargetDbDao::insertChats(result.db, chats, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        const auto owner = friendIdByHash.find(name.substr(5));
        if (owner != friendIdByHash.end()) {
            std::set<long long> chatIds;
            for (const auto& c : chats) {
                chatIds.insert(c->getRcChatId());
            }
            WchatTargetDbDao::insertChatRooms(result.db, 1, chatIds, owner->second, incident);
            ASSERT_TRUE(incident.succeeded());
        }
    }
    WchatTargetDbDao::postProcess(result.db, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    SqliteAssistant::closeDatabase(source);

    EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chat"), static_cast<long long>(liveMessages));
    EXPECT_EQ(result.count("SELECT chatNum FROM WC_Friend WHERE usrName = 'wxid_alice01'"), 5);
    EXPECT_EQ(result.count("SELECT chatNum FROM WC_Friend WHERE usrName = '12345678901@chatroom'"), 5);
    EXPECT_EQ(result.count("SELECT chatNum FROM WC_Friend WHERE usrName = 'wxid_bob_2'"), 3);
    // The conversation without a contact row is listed among the lost chats.
    EXPECT_EQ(result.count("SELECT count(*) FROM WC_LostFriendChat"), 2);
    EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chat WHERE taggedUserName = 'wxid_carol' AND "
                           "message = 'wxid_carol:\n周六几点出发？'"),
              1);
    EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chat WHERE fromUserName = 'gh_3dfda90e39d6'"), 1);
    EXPECT_EQ(result.count("SELECT count(*) FROM WC_Chat WHERE mesSvrId > 4000000000000"),
              static_cast<long long>(liveMessages) - 1);
    const ResultSet alice = result.query("SELECT * FROM WC_Friend WHERE usrName = 'wxid_alice01'");
    EXPECT_EQ(alice.getValue(0, "city")->getTextValue(), "Shenzhen");
    EXPECT_EQ(alice.getValue(0, "conRemark")->getTextValue(), "阿丽");
    EXPECT_EQ(alice.getValue(0, "obtainWay")->getIntegerValue(), 1);
    const ResultSet room = result.query("SELECT deduceFriendType FROM WC_Friend WHERE usrName LIKE '%@chatroom'");
    EXPECT_EQ(room.getValue(0, 0u)->getTextValue(), "GROUP");
}

// Friend_Ext as an account may keep it: a table (joined), missing (Friend alone, the extras
// NULL), or a view of that name (not joined, named as refused). A view named Friend fails the
// read.
TEST(WchatSourceDbDaoTest, FriendsWithoutAFriendExtTable)
{
    struct Case {
        const char* name;
        const char* change;  // run on the account after its rows are written
        bool read;
        const char* remark;  // alice's, as read
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        {"joined", "", true, "阿丽", {}},
        {"missing", "DROP TABLE Friend_Ext", true, nullptr, {}},
        {"view", "ALTER TABLE Friend_Ext RENAME TO Friend_Ext_Old; "
                 "CREATE VIEW Friend_Ext AS SELECT * FROM Friend_Ext_Old",
         true, nullptr, {"Friend_Ext: is a view, not a table"}},
        {"friend view", "ALTER TABLE Friend RENAME TO Friend_Old; CREATE VIEW Friend AS SELECT * FROM Friend_Old",
         false, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        testkit::WchatContact alice("wxid_alice01");
        alice.nickName = "Alice";
        alice.conRemark = "阿丽";
        testkit::WchatContact bob("wxid_bob_2");
        bob.nickName = "Bob";
        bob.hasExt = false;
        {
            testkit::WchatAccountFixture mm(dir.file("MM.sqlite"));
            mm.addContact(alice);
            mm.addContact(bob);
            if (*c.change) mm.db().exec(c.change);
            mm.close();
        }
        void* source = openSource(dir.file("MM.sqlite"));
        Incident incident;
        std::vector<std::string> refused;
        const auto friends = WchatSourceDbDao::selectWchatFriends(source, incident, nullptr, &refused);
        SqliteAssistant::closeDatabase(source);
        EXPECT_EQ(refused, c.refused);
        if (!c.read) {
            EXPECT_FALSE(incident.succeeded());
            EXPECT_NE(incident.getMessage().find("Table[Friend] is a view"), std::string::npos) << incident.getMessage();
            EXPECT_TRUE(friends.empty());
            continue;
        }
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        ASSERT_EQ(friends.size(), 2u);
        EXPECT_EQ(friends[0]->getUsrName(), "wxid_alice01");
        EXPECT_EQ(friends[0]->getNickName(), "Alice");
        EXPECT_EQ(friends[1]->getNickName(), "Bob");
        if (c.remark) {
            EXPECT_EQ(friends[0]->getConRemark(), c.remark);
        } else {
            EXPECT_TRUE(friends[0]->isNull(WchatFriend::CON_REMARK));
        }
    }
}

// A Friend table SQLite reads only up to a damaged leaf: the friends before it are kept and the
// read is named as refused in part, so that the scan reports the friends it could not list.
TEST(WchatSourceDbDaoTest, AFriendTableReadInPartIsNamed)
{
    testkit::TempDir dir;
    {
        testkit::WchatAccountFixture mm(dir.file("MM.sqlite"));
        for (int i = 0; i < 400; ++i) {
            testkit::WchatContact contact("wxid_friend_" + std::to_string(i));
            contact.nickName = "Friend " + std::to_string(i) + std::string(60, 'n');
            mm.addContact(contact);
        }
        mm.close();
    }
    const auto copy = testkit::makeDamagedCopy(dir.file("MM.sqlite"), dir.file("bad.sqlite"), "Friend",
                                               testkit::DbDamage::CellCountPastEnd);
    void* source = openSource(copy.path);
    Incident incident;
    std::vector<std::string> refused;
    const auto friends = WchatSourceDbDao::selectWchatFriends(source, incident, nullptr, &refused);
    SqliteAssistant::closeDatabase(source);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_GT(friends.size(), 0u) << copy.what;
    EXPECT_LT(friends.size(), 400u) << copy.what;
    ASSERT_EQ(refused.size(), 1u) << copy.what;
    EXPECT_EQ(refused[0].rfind("Friend: Table[Friend] damaged: ", 0), 0u) << refused[0];
}

// Friend's rows against its index of user names: a name changed in a row or in the index, an
// index entry whose rowid the table lacks, an index SQLite cannot read, a table without one.
TEST(WchatFriendNameIndexTest, RowsAndTheirIndexDisagreeOnUserNames)
{
    testkit::TempDir dir;
    const std::string intact = dir.file("MM.sqlite");
    {
        testkit::WchatAccountFixture mm(intact);
        for (const char* name : {"wxid_alice01", "wxid_bob_22", "123@chatroom"}) {
            testkit::WchatContact contact(name);
            contact.nickName = std::string("Nick ") + name;
            mm.addContact(contact);
        }
        mm.close();
    }
    using Row = WchatFriendNameIndex::Disagreement;
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> copy;
        std::vector<Row> expected;
        bool unread;
    };
    const std::string index = "sqlite_autoindex_Friend_1";
    const Case cases[] = {
        {"intact", [&](const std::string&) { return intact; }, {}, false},
        {"a row's name changed",
         [&](const std::string& target) {
             return testkit::makeChangedTextCopy(intact, target, "Friend", "wxid_alice01", "wxid_alicW01").path;
         },
         {{1, "wxid_alicW01", "wxid_alice01", false}},
         false},
        {"the index's name changed",
         [&](const std::string& target) {
             return testkit::makeChangedTextCopy(intact, target, index, "wxid_bob_22", "wxid_bob_2X").path;
         },
         {{2, "wxid_bob_22", "wxid_bob_2X", false}},
         false},
        {"the index's name and rowid changed",
         [&](const std::string& target) {
             // Bob's rowid (2) follows his name in the index's record.
             return testkit::makeChangedTextCopy(intact, target, index, std::string("wxid_bob_22\x02", 12),
                                                 std::string("wxid_bob_2X\x63", 12))
                 .path;
         },
         {{99, "", "wxid_bob_2X", true}, {0, "wxid_bob_22", "", false}},
         false},
        {"the index's rowid changed alone: the names agree",
         [&](const std::string& target) {
             return testkit::makeChangedTextCopy(intact, target, index, std::string("wxid_bob_22\x02", 12),
                                                 std::string("wxid_bob_22\x63", 12))
                 .path;
         },
         {},
         false},
        {"the index unreadable",
         [&](const std::string& target) {
             const auto copy = testkit::makeChangedTextCopy(intact, target, index, "wxid_bob_22", "wxid_bob_2X");
             std::string bytes = testkit::readFile(copy.path);
             bytes[(copy.pages.at(0) - 1) * 4096] = '\x07';  // no page type
             testkit::writeFile(copy.path, bytes);
             return copy.path;
         },
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* source = openSource(c.copy(dir.file(std::string("copy-") + std::to_string(&c - cases) + ".sqlite")));
        Incident incident;
        const auto friends = WchatSourceDbDao::selectWchatFriends(source, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        ASSERT_EQ(friends.size(), 3u);
        const WchatFriendNameIndex::Result result = WchatFriendNameIndex::compare(source, friends);
        SqliteAssistant::closeDatabase(source);
        EXPECT_EQ(result.index, index);
        EXPECT_EQ(result.unread.empty(), !c.unread) << result.unread;
        ASSERT_EQ(result.disagreements.size(), c.expected.size()) << WchatFriendNameIndex::describe(result);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(result.disagreements[i].rowid, c.expected[i].rowid) << i;
            EXPECT_EQ(result.disagreements[i].rowName, c.expected[i].rowName) << i;
            EXPECT_EQ(result.disagreements[i].indexName, c.expected[i].indexName) << i;
            EXPECT_EQ(result.disagreements[i].rowLacked, c.expected[i].rowLacked) << i;
        }
        EXPECT_EQ(WchatFriendNameIndex::describe(result).empty(), c.expected.empty());
    }

    // A Friend without an index of its user names (or one of other names only) has no second witness.
    testkit::SqliteFixture plain(dir.file("plain.sqlite"));
    plain.exec("CREATE TABLE Friend (UsrName TEXT, NickName TEXT)");
    plain.exec("CREATE INDEX Nicks ON Friend (NickName)");
    plain.exec("CREATE INDEX Folded ON Friend (UsrName COLLATE NOCASE)");
    plain.run("INSERT INTO Friend VALUES (?, ?)", {"wxid_alice01", "Alice"});
    plain.close();
    void* source = openSource(dir.file("plain.sqlite"));
    Incident incident;
    const auto friends = WchatSourceDbDao::selectWchatFriends(source, incident);
    ASSERT_EQ(friends.size(), 1u);
    const WchatFriendNameIndex::Result none = WchatFriendNameIndex::compare(source, friends);
    SqliteAssistant::closeDatabase(source);
    EXPECT_TRUE(none.index.empty());
    EXPECT_TRUE(none.disagreements.empty());
}

// The line tells the first five rows and counts the others; a name is told up to 64 bytes.
TEST(WchatFriendNameIndexTest, TheLineTellsTheFirstRowsAndCountsTheRest)
{
    WchatFriendNameIndex::Result result;
    result.index = "sqlite_autoindex_Friend_1";
    EXPECT_EQ(WchatFriendNameIndex::describe(result), "");
    result.disagreements.push_back({1, "wxid_alicW01", "wxid_alice01", false});
    EXPECT_EQ(WchatFriendNameIndex::describe(result),
              "Table[Friend] and its index sqlite_autoindex_Friend_1 disagree on 1 user name: the row of rowid 1 "
              "reads 'wxid_alicW01', the index 'wxid_alice01' (the chats named after either name are listed under "
              "the row's friend)");
    result.disagreements.clear();
    result.disagreements.push_back({7, "", std::string(100, 'n'), true});
    for (int i = 0; i < 6; ++i) result.disagreements.push_back({0, "wxid_" + std::to_string(i), "", false});
    EXPECT_EQ(WchatFriendNameIndex::describe(result),
              "Table[Friend] and its index sqlite_autoindex_Friend_1 disagree on 7 user names: the index names '" +
                  std::string(64, 'n') +
                  "...' for rowid 7, which the table lacks; the row of 'wxid_0' is missing from the index; the row of "
                  "'wxid_1' is missing from the index; the row of 'wxid_2' is missing from the index; the row of "
                  "'wxid_3' is missing from the index; and 2 more");
}

// A friend whose nickname is of the wrong storage class (what a page of another table put in
// Friend's place reads as) costs that field, never the friend: every friend is read, the
// nickname left unset, and the damage is named once.
TEST(WchatSourceDbDaoTest, AFriendOfTheWrongKindIsReadWithoutThatValue)
{
    testkit::TempDir dir;
    {
        testkit::WchatAccountFixture mm(dir.file("MM.sqlite"));
        for (int i = 0; i < 400; ++i) {
            testkit::WchatContact contact("wxid_friend_" + std::to_string(i));
            contact.nickName = "Friend " + std::to_string(i);
            mm.addContact(contact);
        }
        mm.db().exec("UPDATE Friend SET NickName = x'0102' WHERE UsrName IN ('wxid_friend_250', 'wxid_friend_390')");
        mm.db().exec("UPDATE Friend SET Sex = 'x' WHERE UsrName = 'wxid_friend_251'");
        mm.close();
    }
    void* source = openSource(dir.file("MM.sqlite"));
    Incident incident;
    std::vector<std::string> refused;
    const auto friends = WchatSourceDbDao::selectWchatFriends(source, incident, nullptr, &refused);
    SqliteAssistant::closeDatabase(source);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_EQ(friends.size(), 400u);
    EXPECT_EQ(friends[250]->getUsrName(), "wxid_friend_250");
    EXPECT_FALSE(friends[250]->isValid(WchatFriend::NICK_NAME));
    EXPECT_EQ(friends[251]->getNickName(), "Friend 251");
    EXPECT_FALSE(friends[251]->isValid(WchatFriend::SEX));
    EXPECT_EQ(friends[399]->getNickName(), "Friend 399");
    EXPECT_EQ(refused, std::vector<std::string>{
                           "Friend: Table[Friend] damaged: 'NickName' type not TEXT!, such values left unset"});
}

// A definition damaged so that a column the read takes has another name (a flipped bit in the
// schema): the friends are read, that field NULL, and the damage is named. The user name is
// the key of the join with Friend_Ext: where either definition lacks it, the join cannot be
// made, and the friends are read from Friend alone (without their remarks and extras) rather
// than not at all.
TEST(WchatSourceDbDaoTest, AColumnTheDefinitionLacksIsReadAsNull)
{
    struct Case {
        const char* name;
        std::vector<std::string> alter;  // run on the account as it is made
        const char* renamed;             // a table whose UsrName a flipped bit renames (nullptr: none)
        const char* usrName;             // the friend's as read
        const char* remark;              // nullptr: NULL
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        {"FullPY and ConIntRes1",
         {"ALTER TABLE Friend RENAME COLUMN FullPY TO FullPZ", "ALTER TABLE Friend_Ext RENAME COLUMN ConIntRes1 TO ConIntRes9"},
         nullptr, "wxid_alice01", "阿丽",
         {"Friend: Table[Friend] damaged: no column Friend.FullPY, Friend_Ext.ConIntRes1 in its definition, read as "
          "NULL"}},
        {"Friend_Ext.UsrName", {}, "Friend_Ext", "wxid_alice01", nullptr,
         {"Friend_Ext: Table[Friend_Ext] damaged: no column Friend_Ext.UsrName in its definition, friends read "
          "without their remarks and extras"}},
        {"Friend.UsrName", {}, "Friend", "", nullptr,
         {"Friend_Ext: Table[Friend_Ext] not joined: Friend has no column UsrName, friends read without their "
          "remarks and extras",
          "Friend: Table[Friend] damaged: no column Friend.UsrName in its definition, read as NULL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        {
            testkit::WchatAccountFixture mm(dir.file("MM.sqlite"));
            testkit::WchatContact alice("wxid_alice01");
            alice.nickName = "Alice";
            alice.conRemark = "阿丽";
            mm.addContact(alice);
            for (const std::string& sql : c.alter) mm.db().exec(sql);
            mm.close();
        }
        std::string path = dir.file("MM.sqlite");
        if (c.renamed) {
            testkit::DamageOptions options;
            options.column = "UsrName";
            path = testkit::makeDamagedCopy(path, dir.file("bad.sqlite"), c.renamed, testkit::DbDamage::RenamedColumn,
                                            options)
                       .path;
        }
        void* source = openSource(path);
        Incident incident;
        std::vector<std::string> refused;
        const auto friends = WchatSourceDbDao::selectWchatFriends(source, incident, nullptr, &refused);
        SqliteAssistant::closeDatabase(source);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        ASSERT_EQ(friends.size(), 1u);
        EXPECT_EQ(friends[0]->getUsrName(), c.usrName);
        EXPECT_EQ(friends[0]->getNickName(), "Alice");
        if (c.remark) {
            EXPECT_EQ(friends[0]->getConRemark(), c.remark);
            EXPECT_TRUE(friends[0]->isNull(WchatFriend::FULL_PY));
            EXPECT_TRUE(friends[0]->isNull(WchatFriend::WC_FRIEND));
        } else {
            EXPECT_TRUE(friends[0]->isNull(WchatFriend::CON_REMARK));
        }
        EXPECT_EQ(refused, c.refused);
    }
}

// The type column of a schema row is only a note beside the definition SQLite runs: a flipped
// bit there ("tabLe") leaves the table readable. Its chats and friends are read like any.
TEST(WchatSourceDbDaoTest, ATableWhoseSchemaTypeIsDamagedIsRead)
{
    testkit::TempDir dir;
    const std::string alice = testkit::WchatAccountFixture::chatTableName("wxid_alice01");
    {
        auto mm = testkit::buildSampleWchatAccount(dir.file("MM.sqlite"));
        mm->db().exec("PRAGMA writable_schema = ON");
        mm->db().exec("UPDATE sqlite_master SET type = 'tabLe' WHERE name IN ('Friend', '" + alice + "')");
        mm->db().exec("PRAGMA writable_schema = OFF");
        mm->close();
    }
    void* source = openSource(dir.file("MM.sqlite"));
    EXPECT_EQ(SqliteAssistant::schemaType(source, "Friend"), "table");
    EXPECT_EQ(SqliteAssistant::schemaType(source, "sqlite_autoindex_Friend_1"), "index");
    Incident incident;
    std::vector<std::string> refused;
    EXPECT_FALSE(WchatSourceDbDao::selectWchatFriends(source, incident, nullptr, &refused).empty());
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_TRUE(refused.empty());
    std::set<std::string> names;
    for (const auto& table : WchatSourceDbDao::selectWchatTableBtrees(source, incident)) names.insert(table->getTblName());
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(names.count(alice), 1u);
    EXPECT_GT(names.size(), 3u);
    SqliteAssistant::closeDatabase(source);
}

TEST(WchatSourceDbDaoTest, PagesOfAChatTable)
{
    testkit::TempDir dir;
    testkit::WchatAccountFixture mm(dir.file("MM.sqlite"));
    mm.db().exec("BEGIN");
    for (int i = 0; i < 1000; ++i) {
        mm.addMessage("wxid_full", testkit::WchatMessage::text(i, "m" + std::to_string(i)));
    }
    for (int i = 0; i < 999; ++i) {
        mm.addMessage("wxid_short", testkit::WchatMessage::text(i, "m" + std::to_string(i)));
    }
    mm.db().exec("COMMIT");
    mm.close();
    void* source = openSource(mm.path());
    Incident incident;
    const std::string full = testkit::WchatAccountFixture::chatTableName("wxid_full");
    EXPECT_EQ(WchatSourceDbDao::selectWchatChats(source, full, 0, 1000, incident).size(), 1000u);
    EXPECT_TRUE(WchatSourceDbDao::selectWchatChats(source, full, 1000, 1000, incident).empty());
    EXPECT_TRUE(incident.succeeded());
    const auto tail = WchatSourceDbDao::selectWchatChats(source, full, 990, 1000, incident);
    ASSERT_EQ(tail.size(), 10u);
    EXPECT_EQ(tail[0]->getMesLocalId(), 991);
    const std::string shorter = testkit::WchatAccountFixture::chatTableName("wxid_short");
    EXPECT_EQ(WchatSourceDbDao::selectWchatChats(source, shorter, 0, 1000, incident).size(), 999u);
    SqliteAssistant::closeDatabase(source);
}

// A NUL inside a message is part of it: read from the account and stored in the result
// database whole.
TEST(WchatSourceDbDaoTest, AMessageKeepsTheNulInsideIt)
{
    testkit::TempDir dir;
    testkit::WchatAccountFixture mm(dir.file("MM.sqlite"));
    const std::string text = std::string("<msg><voicemsg leng") + '\0' + "=\"3\"/></msg>";
    mm.addMessage("wxid_nul", testkit::WchatMessage::text(1600000000, text));
    mm.close();
    void* source = openSource(mm.path());
    Incident incident;
    auto chats = WchatSourceDbDao::selectWchatChats(
        source, testkit::WchatAccountFixture::chatTableName("wxid_nul"), 0, 10, incident);
    SqliteAssistant::closeDatabase(source);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]->getMessage(), text);
    ResultDb result;
    WchatTargetDbDao::insertChats(result.db, chats, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(result.count("SELECT length(CAST(message AS BLOB)) FROM WC_Chat"), static_cast<long long>(text.size()));
}

TEST(WchatSourceDbDaoTest, RowidSlicesGiveTheRowsOfOffsetPages)
{
    testkit::TempDir dir;
    testkit::WchatAccountFixture mm(dir.file("MM.sqlite"));
    mm.db().exec("BEGIN");
    for (int i = 0; i < 2300; ++i) {
        mm.addMessage("wxid_gaps", testkit::WchatMessage::text(i, "m" + std::to_string(i)));
    }
    mm.db().exec("COMMIT");
    const std::string table = testkit::WchatAccountFixture::chatTableName("wxid_gaps");
    mm.db().exec("PRAGMA secure_delete=OFF");
    mm.db().exec("DELETE FROM " + table + " WHERE MesLocalID BETWEEN 900 AND 1100 OR MesLocalID % 7 = 0");
    mm.db().exec("CREATE TABLE Chat_without (MesLocalID INTEGER PRIMARY KEY, Message TEXT) WITHOUT ROWID");
    mm.close();
    void* source = openSource(mm.path());
    Incident incident;

    std::vector<std::string> byOffset;
    for (unsigned offset = 0;; offset += 500) {
        const auto page = WchatSourceDbDao::selectWchatChats(source, table, offset, 500, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        for (const auto& chat : page) {
            byOffset.push_back(std::to_string(chat->getMesLocalId()) + ":" + chat->getMessage());
        }
        if (page.size() < 500) {
            break;
        }
    }
    std::vector<std::string> byRowid;
    auto reader = WchatSourceDbDao::chatReader(source, table, 500, ULLONG_MAX);
    for (;;) {
        const auto slice = WchatSourceDbDao::nextWchatChats(reader, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        for (const auto& chat : slice) {
            byRowid.push_back(std::to_string(chat->getMesLocalId()) + ":" + chat->getMessage());
        }
        if (slice.empty()) {
            break;
        }
    }
    EXPECT_EQ(byRowid, byOffset);
    EXPECT_EQ(byRowid.size(), 1800u);  // 2300 less 900..1100 and the other multiples of 7
    EXPECT_FALSE(reader.isDamaged());
    EXPECT_EQ(reader.getRowsRead(), 1800u);

    // A table without rowids: the query's failure and no rows.
    auto without = WchatSourceDbDao::chatReader(source, "Chat_without", 500, ULLONG_MAX);
    EXPECT_TRUE(WchatSourceDbDao::nextWchatChats(without, incident).empty());
    EXPECT_EQ(incident.getCode(), -1);
    SqliteAssistant::closeDatabase(source);
}

// A chat as text: each field's value, "null" for a NULL, "-" for a field never set.
std::string describe(const WchatChat& c)
{
    // (+: the flags are used as values, never by address)
    const std::pair<unsigned long long, std::string> fields[] = {
        {+WchatChat::TABLE_VER, std::to_string(c.getTableVer())},
        {+WchatChat::MES_LOCAL_ID, std::to_string(c.getMesLocalId())},
        {+WchatChat::MES_SVR_ID, std::to_string(c.getMesSvrId())},
        {+WchatChat::CREATE_TIME, std::to_string(c.getCreateTime())},
        {+WchatChat::MESSAGE, c.getMessage()},
        {+WchatChat::STATUS, std::to_string(c.getStatus())},
        {+WchatChat::IMG_STATUS, std::to_string(c.getImgStatus())},
        {+WchatChat::TYPE, std::to_string(c.getType())},
        {+WchatChat::DES, std::to_string(c.getDes())},
        {+WchatChat::TAGGED_USER_NAME, c.getTaggedUserName()},
        {+WchatChat::FROM_USER_NAME, c.getFromUserName()},
    };
    std::string text = std::to_string(c.getObtainWay());
    for (const auto& field : fields) {
        text += "|" + (!c.isValid(field.first) ? std::string("-") : c.isNull(field.first) ? "null" : field.second);
    }
    return text;
}

// What a read of one page gives: the chats, then the failure or the exception.
std::vector<std::string> pageOutcome(const std::function<std::vector<std::shared_ptr<WchatChat>>(Incident&)>& read)
{
    std::vector<std::string> outcome;
    Incident incident;
    try {
        for (const auto& chat : read(incident)) outcome.push_back(describe(*chat));
        outcome.push_back(incident.succeeded() ? "ok"
                                               : "failed: " + incident.getMessage() + " in " + incident.getFunctionName());
    } catch (const std::exception& e) {
        outcome.push_back(std::string("threw: ") + e.what());
    }
    return outcome;
}

TEST(WchatSourceDbDaoTest, RowsTranslatedInPlaceGiveWhatTheCopyOfTheirPageGives)
{
    testkit::TempDir dir;
    testkit::WchatAccountFixture mm(dir.file("MM.sqlite"));
    const std::string columns = "(mesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, mesSvrID INTEGER DEFAULT 0, "
                                "createTime INTEGER DEFAULT 0, message TEXT, status INTEGER DEFAULT 0, imgStatus "
                                "INTEGER DEFAULT 0, type INTEGER, des INTEGER, tablever INTEGER DEFAULT 1";
    struct Case {
        const char* name;
        std::string ddl;
        std::vector<std::string> rows;  // VALUES lists
    };
    const std::vector<Case> cases = {
        {"names in another case, NULLs, a NUL inside a message",
         "CREATE TABLE t " + columns + ")",
         {"(1, 11, 100, 'one', 2, 3, 1, 0, 1)", "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
          "(5, 12, 300, 'a' || char(0) || 'b', 0, 0, 10000, 1, 2)", "(6, 13, 400, '<msg/>', 0, 0, 49, 0, 1)"}},
        {"a blob message stops the page",
         "CREATE TABLE t " + columns + ")",
         {"(1, 11, 100, 'one', 2, 3, 1, 0, 1)", "(2, 12, 200, x'00ff', 0, 0, 1, 0, 1)",
          "(3, 13, 300, 'three', 0, 0, 1, 0, 1)"}},
        {"a text time stops the page",
         "CREATE TABLE t " + columns + ")",
         {"(1, 11, 100, 'one', 2, 3, 1, 0, 1)", "(2, 12, 'late', 'two', 0, 0, 1, 0, 1)"}},
        {"a column the definition lacks, read as NULL",
         "CREATE TABLE t (MesLocalID INTEGER PRIMARY KEY, TableVer INTEGER, MesSvrID INTEGER, CreateTime INTEGER, "
         "Message TEXT, Status INTEGER, ImgStatus INTEGER, Type INTEGER)",
         {"(1, 1, 11, 100, 'one', 0, 0, 1)"}},
        {"a missing column in an empty table",
         "CREATE TABLE t (MesLocalID INTEGER PRIMARY KEY, Message TEXT)",
         {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string table = "Chat_case" + std::to_string(i);
        std::string ddl = cases[i].ddl;
        ddl.replace(ddl.find("TABLE t ") + 6, 1, table);
        mm.db().exec(ddl);
        for (const std::string& values : cases[i].rows) mm.db().exec("INSERT INTO " + table + " VALUES " + values);
    }
    mm.close();
    void* source = openSource(mm.path());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string table = "Chat_case" + std::to_string(i);
        const std::vector<std::string> copied = pageOutcome([&](Incident& incident) {
            ResultSet page;
            std::string lacking;
            const std::string standIns =
                WchatColumnStandIns::selectList(WchatColumnStandIns::ofChatTable(source, table, lacking));
            SqliteAssistant::query(source, 0, "SELECT *" + standIns + ", rowid FROM " + table + " ORDER BY rowid LIMIT 10",
                                   page, incident);
            EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
            return WchatTranslator::translateResultSetToWchatChats(page, incident);
        });
        const std::vector<std::string> inPlace = pageOutcome([&](Incident& incident) {
            auto reader = WchatSourceDbDao::chatReader(source, table, 10, ULLONG_MAX);
            return WchatSourceDbDao::nextWchatChats(reader, incident);
        });
        EXPECT_EQ(inPlace, copied);
        EXPECT_EQ(inPlace.size(), i == 0 ? 5u : i >= 1 && i <= 3 ? 2u : 1u);
    }
    SqliteAssistant::closeDatabase(source);
}

TEST(WchatSourceDbDaoTest, OddTableNamesAreQuoted)
{
    testkit::TempDir dir;
    testkit::WchatAccountFixture mm(dir.file("MM.sqlite"));
    const std::string odd = "Chat_a\"b; DROP TABLE Friend; --";
    mm.addChatTableNamed(odd);
    mm.addMessage(odd, testkit::WchatMessage::text(1, "quoted"));
    mm.addChatTableNamed("chat_lower");
    mm.addChatTableNamed("ChatX");
    mm.close();
    void* source = openSource(mm.path());
    Incident incident;
    const auto chats = WchatSourceDbDao::selectWchatChats(source, odd, 0, 1000, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]->getMessage(), "quoted");
    EXPECT_EQ(WchatSourceDbDao::quoteIdentifier("a\"b"), "\"a\"\"b\"");

    std::set<std::string> names;
    for (const auto& t : WchatSourceDbDao::selectWchatTableBtrees(source, incident)) {
        names.insert(t->getTblName());
    }
    EXPECT_EQ(names, (std::set<std::string>{odd, "chat_lower"}));

    // A table that is not there: the query's failure, no rows.
    const auto none = WchatSourceDbDao::selectWchatChats(source, "Chat_missing", 0, 1000, incident);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_NE(incident.getMessage().find("no such table"), std::string::npos) << incident.getMessage();
    SqliteAssistant::closeDatabase(source);
}

TEST(WchatSourceDbDaoTest, SourceWithoutFriendTableFails)
{
    testkit::TempDir dir;
    {
        testkit::SqliteFixture db(dir.file("empty.sqlite"));
        db.exec("CREATE TABLE other (x)");
    }
    void* source = openSource(dir.file("empty.sqlite"));
    Incident incident;
    EXPECT_TRUE(WchatSourceDbDao::selectWchatFriends(source, incident).empty());
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_TRUE(WchatSourceDbDao::selectWchatTableBtrees(source, incident).empty());
    EXPECT_TRUE(incident.succeeded());
    SqliteAssistant::closeDatabase(source);
}

TEST(WchatSourceDbDaoTest, MegabyteSingleLineMessage)
{
    testkit::TempDir dir;
    testkit::WchatAccountFixture mm(dir.file("MM.sqlite"));
    std::string text = "wxid_big:\n<msg fromusername=\"wxid_big\">";
    text.append(1 << 20, 'x');
    text += "</msg>";
    mm.addMessage("12345@chatroom", testkit::WchatMessage::text(1, text));
    mm.close();
    void* source = openSource(mm.path());
    ResultDb result;
    Incident incident;
    auto chats = WchatSourceDbDao::selectWchatChats(
        source, testkit::WchatAccountFixture::chatTableName("12345@chatroom"), 0, 1000, incident);
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]->getTaggedUserName(), "wxid_big");
    EXPECT_EQ(chats[0]->getFromUserName(), "wxid_big");
    WchatTargetDbDao::insertChats(result.db, chats, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(result.count("SELECT length(message) FROM WC_Chat"), static_cast<long long>(text.size()));
    SqliteAssistant::closeDatabase(source);
}

