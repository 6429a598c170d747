// Reading a WeChat result database back: friends (service accounts left out, typed reads,
// sorting, the last chat of their own conversation in local time), chats of no known friend
// (the year rule, groups by page, the live chats of a conversation without its contact), a
// friend's chats (time order, whole or capped, the deleted-only filter), its pages (every chat
// once, from either end, through the order's index) and the count of deleted chats. The result database is made by the library's own writer,
// its rows put in by hand so odd values can be tried.

#include "scan/WchatReadBack.h"

#include "TestKit.h"
#include "TimeZone.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::wchat::WchatTargetDbDao;

// An empty result database with the recovery's tables and views.
class ResultDb {
public:
    ResultDb() {
        Incident incident;
        db = SqliteAssistant::openDatabase("", incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        WchatTargetDbDao::initialize(db, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    }
    ~ResultDb() {
        WchatTargetDbDao::releaseStatements(db);
        SqliteAssistant::closeDatabase(db);
    }
    void exec(const std::string& sql) {
        Incident incident;
        SqliteAssistant::executeSql(db, sql, incident);
        ASSERT_TRUE(incident.succeeded()) << sql << ": " << incident.getMessage();
    }
    // A friend row; `values` gives the columns after the fixed ones.
    void addFriend(long long id, const std::string& columns, const std::string& values) {
        exec("INSERT INTO WC_Friend (rcFriendId, validFlag, obtainWay" + (columns.empty() ? "" : ", " + columns) +
             ") VALUES (" + std::to_string(id) + ", 0, 1" + (values.empty() ? "" : ", " + values) + ")");
    }
    // A chat, linked to `friendId` unless that is 0.
    void addChat(long long chatId, long long friendId, const std::string& obtainWay, long long createTime,
                 const std::string& message, const std::string& page = "NULL") {
        exec("INSERT INTO WC_Chat (rcChatId, validFlag, obtainWay, pageNumber, createTime, message, type, des, "
             "mesLocalId, taggedUserName) VALUES (" +
             std::to_string(chatId) + ", 1, " + obtainWay + ", " + page + ", " + std::to_string(createTime) + ", '" +
             message + "', 1, 0, " + std::to_string(chatId) + ", 'wxid_m')");
        if (friendId)
            exec("INSERT INTO WC_Chatroom (rcFriendId, rcChatId, deduceType, ratio) VALUES (" +
                 std::to_string(friendId) + ", " + std::to_string(chatId) + ", 1, 1.0)");
    }
    // `friendId` sent chat `chatId` (of its own conversation or of a chat room).
    void addSender(long long chatId, long long friendId) {
        exec("INSERT INTO WC_ChatFriend (rcFriendId, rcChatId, deduceType, ratio) VALUES (" +
             std::to_string(friendId) + ", " + std::to_string(chatId) + ", 1, 1.0)");
    }
    // A live chat without a page, of no known friend, with its own local id.
    void addLiveChat(long long chatId, long long localId, long long createTime, const std::string& message) {
        exec("INSERT INTO WC_Chat (rcChatId, validFlag, obtainWay, createTime, message, type, des, mesLocalId) "
             "VALUES (" + std::to_string(chatId) + ", 1, 1, " + std::to_string(createTime) + ", '" + message +
             "', 1, 1, " + std::to_string(localId) + ")");
    }
    void* db = nullptr;
};

std::vector<std::string> messages(const std::vector<WchatChatRow>& chats) {
    std::vector<std::string> out;
    for (const auto& chat : chats) out.push_back(chat.message);
    return out;
}

TEST(WchatReadBack, FriendsAreReadTypedWithoutServiceAccountsLargestChatNumberFirst) {
    const testkit::ScopedTimeZone zone("CST-8");
    ResultDb result;
    result.addFriend(1, "usrName, nickName, chatNum, rcChatNum, lastChatTime, sex, headImgUrl",
                     "'wxid_a', 'A', 5, 2, 1650000000, 1, 'http://x/a/132'");
    result.addFriend(2, "usrName, chatNum", "'qqmail', 99");
    result.addFriend(3, "usrName, nickName, chatNum", "NULL, 'no user name', 5");
    result.addFriend(4, "usrName, chatNum, lastChatTime", "'wxid_null_count', NULL, 0");
    result.addFriend(5, "usrName, nickName, sex, chatNum, country", "'wxid_odd', X'3432', 'male', 'many', X'01'");
    result.addFriend(6, "usrName, chatNum, lastChatTime", "'12345678901@chatroom', 9, 1700000000");
    // The recovery's own column is not what the list shows: A's last chat is the newest of its
    // own conversation, not the later one A sent in the chat room.
    result.addChat(1, 1, "1", 1600000000, "own of a");
    result.addChat(2, 1, "2", 1599999000, "older of a");
    result.addChat(3, 6, "1", 1650000000, "a in the room");
    result.addSender(3, 1);
    result.addChat(4, 4, "1", 0, "at the epoch");
    result.addChat(5, 6, "1", 9223372036854775800, "beyond any calendar");
    result.addFriend(7, "usrName, uin, deduceFriendType, wcFriend, mobilePhone, conRemark, sign, city",
                     "'gh_public', 3000000000, 'GROUP', 1, '138', 'remark', 'sign', 'city'");
    const char* services[] = {"newsapp", "qqmail", "qmessage", "floatbottle", "medianote", "qqsync", "feedsapp",
                              "masssendapp", "blogapp", "voipapp", "voicevoipapp", "voiceinputapp"};
    long long id = 100;
    for (const char* service : services) result.addFriend(id++, "usrName", std::string("'") + service + "'");
    result.addFriend(id++, "usrName", "'QQMAIL'");  // only the exact names are service accounts

    const WchatFriendList list = WchatReadBack::friends(result.db);
    std::vector<std::string> order;
    for (const auto& row : list.friends) order.push_back(row.usrName + ":" + std::to_string(row.chatNum));
    EXPECT_EQ(order, (std::vector<std::string>{"12345678901@chatroom:9", "wxid_a:5", ":5", "wxid_null_count:0",
                                               "wxid_odd:0", "gh_public:0", "QQMAIL:0"}));
    EXPECT_EQ(list.byId.size(), 7u);
    EXPECT_EQ(list.byId.count(2), 0u);

    const WchatFriendRow& a = list.byId.at(1);
    EXPECT_EQ(a.nickName, "A");
    EXPECT_EQ(a.rcChatNum, 2);
    EXPECT_EQ(a.sex, 1);
    EXPECT_EQ(a.obtainWay, 1);
    EXPECT_EQ(a.lastChatTime, 1600000000);
    EXPECT_EQ(a.lastChatTimeText, "2020-09-13 20:26:40");  // the machine's zone, here UTC + 8 h
    EXPECT_EQ(a.headImgUrl, "http://x/a/132");
    EXPECT_EQ(list.byId.at(4).lastChatTimeText, "1970-01-01 08:00:00");
    EXPECT_EQ(list.byId.at(7).lastChatTimeText, "");  // no chat, no date
    EXPECT_EQ(list.byId.at(7).lastChatTime, 0);
    EXPECT_EQ(list.byId.at(3).usrName, "");
    const WchatFriendRow& odd = list.byId.at(5);
    EXPECT_EQ(odd.nickName, "");  // a blob where a text belongs
    EXPECT_EQ(odd.sex, 0);        // a text where a number belongs
    EXPECT_EQ(odd.chatNum, 0);
    EXPECT_EQ(odd.country, "");
    EXPECT_EQ(list.byId.at(6).lastChatTimeText, "");  // no calendar time
    const WchatFriendRow& pub = list.byId.at(7);
    EXPECT_EQ(pub.deduceFriendType, 0);  // the recovery writes a text there
    EXPECT_EQ(pub.wcFriend, 1);
    EXPECT_EQ(pub.mobilePhone, "138");
    EXPECT_EQ(pub.conRemark, "remark");
    EXPECT_EQ(pub.sign, "sign");
    EXPECT_EQ(pub.city, "city");
}

class LostChats : public ::testing::Test {
protected:
    // The view writes local time: pin it.
    const testkit::ScopedTimeZone zone{"UTC0"};
};

TEST_F(LostChats, GroupedByPageWithoutChatsBefore2010) {
    ResultDb result;
    result.addFriend(1, "usrName", "'wxid_a'");
    result.addChat(1, 1, "1", 1400000000, "attributed");
    result.addChat(2, 0, "2", 1300000000, "page 7 first", "7");
    result.addChat(3, 0, "2", 1300000100, "page 3", "3");
    result.addChat(4, 0, "2", 1300000200, "page 7 second", "7");
    result.addChat(5, 0, "2", 1262303999, "2009-12-31 23:59:59", "5");  // dropped
    result.addChat(6, 0, "2", 1262304000, "2010-01-01 00:00:00", "5");  // kept
    result.addChat(7, 0, "2", 1300000300, "no page");                   // dropped
    const WchatLostChats lost = WchatReadBack::lostChats(result.db);
    std::vector<std::string> all;
    for (const auto& row : lost.chats) all.push_back(row.message);
    EXPECT_EQ(all, (std::vector<std::string>{"2010-01-01 00:00:00", "page 7 first", "page 3", "page 7 second"}));
    ASSERT_EQ(lost.groups.size(), 3u);
    std::vector<int> keys;
    for (const auto& group : lost.groups) keys.push_back(group.first);
    EXPECT_EQ(keys, (std::vector<int>{3, 5, 7}));
    ASSERT_EQ(lost.groups.at(7).size(), 2u);
    EXPECT_EQ(lost.groups.at(7)[0].message, "page 7 first");
    EXPECT_EQ(lost.groups.at(7)[1].message, "page 7 second");
    const WchatLostChatRow& row = lost.groups.at(3)[0];
    EXPECT_EQ(row.created, "2011-03-13 07:08:20");
    EXPECT_EQ(row.obtainWay, 2);
    EXPECT_EQ(row.rcChatId, 3);
    EXPECT_EQ(row.pageNumber, 3);
    EXPECT_EQ(row.taggedUserName, "wxid_m");
    EXPECT_EQ(row.mesLocalId, 3);
    EXPECT_EQ(row.type, 1);
    EXPECT_EQ(row.createTime, 1300000100);
}

// Live chats of conversations whose contact rows are gone have no page: each conversation
// (consecutive ids, rising local ids) is a group of its own under -1, -2, ..., oldest first,
// whatever their times (1970, 2001, before 1970 and 2008 too); a carved chat without a page
// stays out, and so does a carved one dated before 2010.
TEST_F(LostChats, LiveChatsWithoutAContactAreGroupedByConversation) {
    ResultDb result;
    result.addFriend(1, "usrName", "'wxid_a'");
    result.addChat(1, 1, "1", 1400000000, "attributed");
    result.addLiveChat(2, 1, 1500000100, "gone 1");
    result.addLiveChat(3, 2, 1500000000, "gone 2, older");
    result.addLiveChat(4, 3, 1500000200, "gone 3");
    result.addLiveChat(5, 1, 1510000000, "stranger 1");  // the local ids start again
    result.addLiveChat(6, 2, 1230000000, "stranger of 2008");
    result.addLiveChat(8, 3, 1520000000, "another");  // not next to the one before
    result.addChat(9, 0, "2", 1500000300, "carved, page 4", "4");
    result.addChat(10, 0, "2", 1500000400, "carved, no page");
    result.addChat(11, 0, "2", 1000000000, "carved of 2001", "4");
    result.addLiveChat(12, 1, 0, "odd 0");
    result.addLiveChat(13, 2, 1000000000, "odd 2001");
    result.addLiveChat(14, 3, -5, "odd before 1970");
    const WchatLostChats lost = WchatReadBack::lostChats(result.db);

    std::vector<std::string> groups;
    for (const auto& group : lost.groups) {
        std::string line = std::to_string(group.first) + ":";
        for (const WchatLostChatRow& row : group.second) {
            line += " " + row.message;
            EXPECT_EQ(row.pageNumber, group.first) << row.message;
        }
        groups.push_back(line);
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"-4: odd before 1970 odd 0 odd 2001", "-3: another",
                                                "-2: stranger of 2008 stranger 1", "-1: gone 2, older gone 1 gone 3",
                                                "4: carved, page 4"}));
    ASSERT_EQ(lost.chats.size(), 10u);
    for (const WchatLostChatRow& row : lost.chats) EXPECT_NE(row.pageNumber, 0) << row.message;
    const WchatLostChatRow& live = lost.groups.at(-1).front();
    EXPECT_EQ(live.obtainWay, 1);
    EXPECT_EQ(live.createTime, 1500000000);
    EXPECT_EQ(live.created, "2017-07-14 02:40:00");
}

TEST(WchatReadBack, KeepsLostChatByItsYear) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"2010-01-01 00:00:00", true}, {"2009-12-31 23:59:59", false}, {"1970-01-01 08:00:00", false},
        {"abcd-01-01", false},         {"", false},                     {"20", false},
        {"2011", true},                {" 2011", false},                {"+201", false},
    };
    for (const auto& c : cases) EXPECT_EQ(WchatReadBack::keepsLostChat(c.first), c.second) << c.first;
}

TEST(WchatReadBack, AFriendsChatsOldestFirstAllOrCapped) {
    ResultDb result;
    result.addFriend(1, "usrName", "'wxid_a'");
    result.addFriend(2, "usrName", "'wxid_b'");
    result.exec("BEGIN");
    // 2500 chats, written newest first so the order comes from the time.
    for (int i = 2500; i >= 1; --i) result.addChat(i, 1, i % 3 == 0 ? "2" : "1", 1500000000 + i, "m" + std::to_string(i));
    result.addChat(3000, 2, "1", 1400000000, "of b");
    result.exec("COMMIT");

    const auto all = WchatReadBack::friendChats(result.db, 1);
    ASSERT_EQ(all.size(), 2500u);
    EXPECT_EQ(all.front().message, "m1");
    EXPECT_EQ(all.back().message, "m2500");
    EXPECT_EQ(all.front().createTime, 1500000001);  // the moment itself, shown in local time
    EXPECT_EQ(all.front().rcFriendId, 1);
    EXPECT_EQ(all.front().rcChatId, 1);
    EXPECT_EQ(all.front().deduceType, 1);
    EXPECT_EQ(all.front().taggedUserName, "wxid_m");
    const auto capped = WchatReadBack::friendChats(result.db, 1, 2000);
    ASSERT_EQ(capped.size(), 2000u);
    EXPECT_EQ(capped.back().message, "m2000");
    EXPECT_EQ(messages(WchatReadBack::friendChats(result.db, 2)), (std::vector<std::string>{"of b"}));
    EXPECT_TRUE(WchatReadBack::friendChats(result.db, 3).empty());
    // The cap counts before the filter: of the first 2000, those recovered from deleted data.
    EXPECT_EQ(WchatReadBack::friendChats(result.db, 1, 2000, true).size(), 666u);
}

namespace {

// Every chat of one friend through friendChatPage, from the newest page to the oldest, then
// back to the newest; the pages' messages in the order met.
struct Walk {
    std::vector<std::vector<std::string>> older;  // newest page first
    std::vector<std::vector<std::string>> newer;  // oldest page first
};

Walk walkPages(void* db, int64_t friendId, bool deletedOnly, unsigned limit) {
    Walk walk;
    WchatChatSlice page = WchatReadBack::friendChatPage(db, friendId, deletedOnly, WchatPageStep::Newest, {}, limit);
    while (!page.chats.empty() && walk.older.size() < 100) {
        walk.older.push_back(messages(page.chats));
        page = WchatReadBack::friendChatPage(db, friendId, deletedOnly, WchatPageStep::Older, page.oldest, limit);
    }
    page = WchatReadBack::friendChatPage(db, friendId, deletedOnly, WchatPageStep::Oldest, {}, limit);
    while (!page.chats.empty() && walk.newer.size() < 100) {
        walk.newer.push_back(messages(page.chats));
        page = WchatReadBack::friendChatPage(db, friendId, deletedOnly, WchatPageStep::Newer, page.newest, limit);
    }
    return walk;
}

std::vector<std::string> joined(const std::vector<std::vector<std::string>>& pages, bool reversed) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto& page = pages[reversed ? pages.size() - 1 - i : i];
        out.insert(out.end(), page.begin(), page.end());
    }
    return out;
}

std::string plan(void* db, const std::string& sql) {
    std::string out;
    Incident incident;
    SqliteAssistant::queryEach(db, 0, "EXPLAIN QUERY PLAN " + sql, [&out](const auto& row) {
        std::size_t bytes = 0;
        const char* detail = row.text(3, bytes);
        if (detail) out.append(detail, bytes).append("\n");
        return true;
    }, incident);
    return out;
}

} // namespace

// A friend's pages, with and without the order the scan leaves: every chat on exactly one page,
// in time order with the id deciding between equal times and a NULL time first, the same pages
// walked from either end, the deleted-only pages, the count of both, and an unknown friend.
TEST(WchatReadBack, AFriendsPagesHoldEveryChatOnce) {
    for (const bool ordered : {true, false}) {
        SCOPED_TRACE(ordered ? "with the conversation order" : "without it");
        ResultDb result;
        result.addFriend(1, "usrName", "'wxid_a'");
        result.addFriend(2, "usrName", "'12345@chatroom'");
        result.exec("BEGIN");
        std::vector<std::string> expected;
        std::vector<std::string> recovered;
        // A NULL time first, then 23 chats of which chats 10 to 14 share one second.
        result.exec("INSERT INTO WC_Chat (rcChatId, validFlag, obtainWay, createTime, message) "
                    "VALUES (500, 1, 2, NULL, 'timeless')");
        result.exec("INSERT INTO WC_Chatroom (rcFriendId, rcChatId, deduceType, ratio) VALUES (1, 500, 1, 1.0)");
        expected.push_back("timeless");
        recovered.push_back("timeless");
        for (int i = 1; i <= 23; ++i) {
            const long long time = i >= 10 && i <= 14 ? 1500000010 : 1500000000 + i;
            // Ids falling with the time: only the time orders the pages.
            result.addChat(100 - i, 1, i % 4 == 0 ? "2" : "1", time, "m" + std::to_string(i));
            expected.push_back("m" + std::to_string(i));
            if (i % 4 == 0) recovered.push_back("m" + std::to_string(i));
        }
        // Equal times go by id: 86..90 carry chats 14..10, so those come out reversed.
        std::reverse(expected.begin() + 10, expected.begin() + 15);
        result.addChat(300, 2, "1", 1500000005, "in the room");
        result.exec("COMMIT");
        if (ordered) {
            Incident incident;
            WchatTargetDbDao::indexConversations(result.db, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        }

        EXPECT_EQ(WchatReadBack::friendChatCount(result.db, 1, false), 24);
        EXPECT_EQ(WchatReadBack::friendChatCount(result.db, 1, true), 6);
        EXPECT_EQ(WchatReadBack::friendChatCount(result.db, 3, false), 0);
        const Walk walk = walkPages(result.db, 1, false, 5);
        ASSERT_EQ(walk.older.size(), 5u);
        EXPECT_EQ(walk.older.front(), (std::vector<std::string>{"m19", "m20", "m21", "m22", "m23"}));
        EXPECT_EQ(walk.older.back(), (std::vector<std::string>{"timeless", "m1", "m2", "m3"}));
        EXPECT_EQ(joined(walk.older, true), expected);
        // From the oldest end the pages are cut from that end, and hold the same chats in order.
        EXPECT_EQ(joined(walk.newer, false), expected);
        EXPECT_EQ(joined(walkPages(result.db, 1, true, 4).older, true), recovered);
        const WchatChatSlice room = WchatReadBack::friendChatPage(result.db, 2, false, WchatPageStep::Newest, {}, 5);
        EXPECT_EQ(messages(room.chats), (std::vector<std::string>{"in the room"}));
        EXPECT_EQ(room.chats.front().rcFriendId, 2);
        EXPECT_TRUE(WchatReadBack::friendChatPage(result.db, 3, false, WchatPageStep::Newest, {}, 5).chats.empty());
    }
}

// A page is one range of the conversation order's key: no sort of the friend's chats, whatever
// their number (a million reads as fast as a hundred).
TEST(WchatReadBack, APageIsOneRangeOfTheConversationOrder) {
    ResultDb result;
    result.addFriend(1, "usrName", "'wxid_a'");
    result.addChat(1, 1, "1", 1500000000, "m");
    Incident incident;
    WchatTargetDbDao::postProcess(result.db, incident);
    WchatTargetDbDao::indexConversations(result.db, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    for (const bool deletedOnly : {false, true}) {
        for (const WchatPageStep step :
             {WchatPageStep::Newest, WchatPageStep::Older, WchatPageStep::Newer, WchatPageStep::Oldest}) {
            const std::string used = plan(result.db, WchatReadBack::friendChatPageStatement(result.db, deletedOnly, step));
            EXPECT_NE(used.find(deletedOnly ? "SEARCH O USING INDEX WC_ChatOrder_Recovered (rcFriendId=?"
                                            : "SEARCH O USING PRIMARY KEY (rcFriendId=?"),
                      std::string::npos)
                << used;
            EXPECT_EQ(used.find("TEMP B-TREE"), std::string::npos) << used;
            const bool keyed = step == WchatPageStep::Older || step == WchatPageStep::Newer;
            EXPECT_EQ(used.find("(createTime,rcChatId)") != std::string::npos, keyed) << used;
        }
    }
    // Built again (a second post-processing), the order is the same, not doubled.
    WchatTargetDbDao::indexConversations(result.db, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(WchatReadBack::friendChatCount(result.db, 1, false), 1);
}

// The lists are read whole: 12 000 friends and 12 000 chats of no known friend.
TEST(WchatReadBack, TheListsAreReadWhole) {
    ResultDb result;
    result.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) INSERT INTO "
                "WC_Friend (rcFriendId, validFlag, obtainWay, usrName) SELECT i, 0, 1, 'wxid_' || i FROM n");
    result.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) INSERT INTO "
                "WC_Chat (rcChatId, validFlag, obtainWay, pageNumber, createTime, message) "
                "SELECT i, 1, 2, 10 + i % 7, 1500000000 + i, 'lost ' || i FROM n");
    EXPECT_EQ(WchatReadBack::friends(result.db).friends.size(), 12000u);
    const WchatLostChats lost = WchatReadBack::lostChats(result.db);
    EXPECT_EQ(lost.chats.size(), 12000u);
    EXPECT_EQ(lost.groups.size(), 7u);
}

TEST(WchatReadBack, DeletedOnlyKeepsEveryChatNotReadLive) {
    ResultDb result;
    result.addFriend(1, "usrName", "'wxid_a'");
    result.addChat(1, 1, "1", 1500000001, "live");
    result.addChat(2, 1, "2", 1500000002, "carved");
    result.addChat(3, 1, "257", 1500000003, "odd way");  // not 1, whatever 8 bits of it are
    result.addChat(4, 1, "'live?'", 1500000004, "text way");
    EXPECT_EQ(messages(WchatReadBack::friendChats(result.db, 1, WchatReadBack::NO_CAP, true)),
              (std::vector<std::string>{"carved", "odd way", "text way"}));
    int count = -1;
    ASSERT_TRUE(WchatReadBack::deletedChatCount(result.db, count));
    EXPECT_EQ(count, 1);
}

TEST(WchatReadBack, ADatabaseWithoutTheTablesGivesNothing) {
    Incident incident;
    void* db = SqliteAssistant::openDatabase("", incident);
    EXPECT_TRUE(WchatReadBack::friends(db).friends.empty());
    EXPECT_TRUE(WchatReadBack::lostChats(db).chats.empty());
    EXPECT_TRUE(WchatReadBack::friendChats(db, 1).empty());
    int count = 7;
    EXPECT_FALSE(WchatReadBack::deletedChatCount(db, count));
    EXPECT_EQ(count, 7);
    SqliteAssistant::closeDatabase(db);
    EXPECT_TRUE(WchatReadBack::friends(nullptr).friends.empty());
}

} // namespace
