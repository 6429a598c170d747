// A large chat whose log rewrote every leaf of its table but none of its interior pages, the
// file cut at half: the interior pages past the cut are in neither the file nor the log, while
// every leaf is whole in the log. A table leaf of the committed image that no other tree and no
// free-list page holds is still its table's: every message of the chat is shown live, under its
// friend, none as deleted, alike on 1, 3 and 7 threads (the same messages stored in the same
// order, the table named read in part in the same words), with 1,024- and 4,096-byte pages.

#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "LogSession.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::wchat::WchatChatToDbSeeker;
using testkit::WchatAccountFixture;
using testkit::WchatContact;
using testkit::WchatMessage;

const char* const BIG = "wxid_big";

// The account: a short chat, the big one of `messages` messages, another short chat after it.
void writeAccount(const std::string& path, unsigned pageSize, unsigned messages) {
    WchatAccountFixture mm(path, pageSize);
    mm.addContact(WchatContact("wxid_small"));
    for (unsigned i = 0; i < 5; ++i)
        mm.addMessage("wxid_small", WchatMessage::text(1500000000 + static_cast<int>(i), "small " + std::to_string(i),
                                                      7000000 + i));
    mm.addContact(WchatContact(BIG));
    mm.addConversation(BIG);
    mm.db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(messages) + ") INSERT INTO " + WchatAccountFixture::chatTableName(BIG) +
                 " (MesSvrID, CreateTime, Message, Status, Type, Des) SELECT 6000000 + i, 1600000000 + i, "
                 "'big message number ' || i || ' of the long chat', 2, 1, i % 2 FROM n");
    mm.addContact(WchatContact("wxid_after"));
    for (unsigned i = 0; i < 5; ++i)
        mm.addMessage("wxid_after", WchatMessage::text(1700000000 + static_cast<int>(i), "after " + std::to_string(i),
                                                      9000000 + i));
    mm.close();
}

// The page numbers the log's frames hold.
std::set<unsigned> loggedPages(const std::string& wal, unsigned pageSize) {
    const std::string bytes = testkit::readFile(wal);
    std::set<unsigned> pages;
    for (std::size_t at = 32; at + 24 + pageSize <= bytes.size(); at += 24 + pageSize) {
        const unsigned char* frame = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        pages.insert((static_cast<unsigned>(frame[0]) << 24) | (static_cast<unsigned>(frame[1]) << 16) |
                     (static_cast<unsigned>(frame[2]) << 8) | frame[3]);
    }
    return pages;
}

std::string one(void* db, const std::string& sql) {
    Incident incident;
    ResultSet rows;
    SqliteAssistant::query(db, 0, sql, rows, incident);
    EXPECT_TRUE(incident.succeeded()) << sql << ": " << incident.getMessage();
    if (!incident.succeeded() || rows.getRowsNum() == 0) return "";
    const auto value = rows.getValue(0, 0u);
    return value->isInteger() ? std::to_string(value->getIntegerValue()) : value->isText() ? value->getTextValue() : "";
}

struct Shown {
    std::string outcome;
    std::string liveUnderFriend;  // live messages of the big chat under its friend
    std::string liveInAll;        // live messages of the big chat, under any friend or none
    std::string carved;           // its messages shown deleted
    std::string distinctLive;     // distinct server ids among its live messages
    std::string order;            // the server ids of its live messages in the order stored
    std::string parts;            // the tables read in part, as reported

    bool operator==(const Shown& other) const {
        return outcome == other.outcome && liveUnderFriend == other.liveUnderFriend && liveInAll == other.liveInAll &&
               carved == other.carved && distinctLive == other.distinctLive && order == other.order &&
               parts == other.parts;
    }
};

Shown run(const std::string& path, unsigned threads, std::string& reported) {
    WchatChatToDbSeeker seeker(path, "", nullptr);
    Incident incident;
    seeker.seek(threads, 3, incident);
    Shown shown;
    shown.outcome = incident.succeeded() ? "ok" : incident.getMessage();
    reported.clear();
    for (const std::string& part : seeker.getPartChatTables()) {
        reported += "part " + part + "\n";
        shown.parts += part + "\n";
    }
    for (const std::string& part : seeker.getPartialFailures()) reported += part + "\n";
    if (!incident.succeeded()) return shown;
    void* db = seeker.getTargetDb();
    const std::string big = "C.message LIKE 'big message number %'";
    shown.liveUnderFriend = one(db, "SELECT count(*) FROM WC_Chat C JOIN WC_Chatroom R ON R.rcChatId = C.rcChatId "
                                    "JOIN WC_Friend F ON F.rcFriendId = R.rcFriendId WHERE F.usrName = '" +
                                        std::string(BIG) + "' AND C.obtainWay = 1 AND " + big);
    shown.liveInAll = one(db, "SELECT count(*) FROM WC_Chat C WHERE C.obtainWay = 1 AND " + big);
    shown.carved = one(db, "SELECT count(*) FROM WC_Chat C WHERE C.obtainWay <> 1 AND " + big);
    shown.distinctLive = one(db, "SELECT count(DISTINCT mesSvrId) FROM WC_Chat C WHERE C.obtainWay = 1 AND " + big);
    shown.order = one(db, "SELECT group_concat(mesSvrId) FROM (SELECT C.mesSvrId FROM WC_Chat C WHERE C.obtainWay = 1 "
                          "AND " + big + " ORDER BY C.rcChatId)");
    return shown;
}

struct Case {
    unsigned pageSize;
    unsigned messages;
};

class LostInteriorPages : public testing::TestWithParam<Case> {};

TEST_P(LostInteriorPages, EveryMessageOfTheChatIsLiveUnderItsFriend) {
    const Case c = GetParam();
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");
    writeAccount(path, c.pageSize, c.messages);
    const std::string table = WchatAccountFixture::chatTableName(BIG);
    const testkit::TableBtreePages tree = testkit::tableBtreePages(path, table);
    {
        // Every message's status rewritten in the log: each record keeps its size, so each leaf
        // is written again and no interior page.
        testkit::LogSession log(path);
        log.exec("PRAGMA journal_mode=WAL");
        log.exec("UPDATE " + table + " SET Status = 3");
    }
    const std::set<unsigned> logged = loggedPages(path + "-wal", c.pageSize);
    for (unsigned leaf : tree.leaves) ASSERT_TRUE(logged.count(leaf)) << "leaf " << leaf << " not in the log";
    for (unsigned interior : tree.interiors) ASSERT_FALSE(logged.count(interior)) << "interior " << interior;

    // The file cut at half: some interior pages below the root are lost with it.
    const std::uintmax_t pages = std::filesystem::file_size(path) / c.pageSize;
    const unsigned kept = static_cast<unsigned>(pages / 2);
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(kept) * c.pageSize);
    ASSERT_LE(tree.root, kept);
    const auto lost = std::count_if(tree.interiors.begin(), tree.interiors.end(), [&](unsigned n) { return n > kept; });
    ASSERT_GT(lost, 0) << "no interior page past the cut";

    std::vector<Shown> runs;
    for (unsigned threads : {1u, 3u, 7u}) {
        std::string reported;
        const Shown shown = run(path, threads, reported);
        SCOPED_TRACE(std::to_string(threads) + " threads:\n" + reported);
        ASSERT_EQ(shown.outcome, "ok");
        EXPECT_EQ(shown.liveUnderFriend, std::to_string(c.messages));
        EXPECT_EQ(shown.liveInAll, std::to_string(c.messages));
        EXPECT_EQ(shown.distinctLive, std::to_string(c.messages));
        EXPECT_EQ(shown.carved, "0");
        runs.push_back(shown);
    }
    EXPECT_FALSE(runs[0].parts.empty());
    EXPECT_TRUE(runs[1] == runs[0]) << runs[1].parts << "\n" << runs[0].parts;
    EXPECT_TRUE(runs[2] == runs[0]) << runs[2].parts << "\n" << runs[0].parts;
}

INSTANTIATE_TEST_SUITE_P(Chat, LostInteriorPages, testing::Values(Case{1024, 20000}, Case{4096, 50000}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return "Pages" + std::to_string(info.param.pageSize);
                         });

} // namespace
