#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/base/Logger.h>
#include <valtrix/carve/SeekProgressIndicator.h>
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "SqliteFixture.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"
#include <valtrix/wechat/WchatChatToDbSeeker.h>
#include <valtrix/wechat/WchatTargetDbDao.h>
#include "sql/LogAppliedCopy.h"

using tarvo::common::Incident;
using tarvo::sqlite::SeekProgressIndicator;
using tarvo::sqlite::wchat::WchatChatToDbSeeker;
using tarvo::sqlite::wchat::WchatTargetDbDao;
using testkit::WchatAccountFixture;
using testkit::WchatContact;
using testkit::WchatMessage;

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows query(void* db, const std::string& sql) {
    Rows result;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const unsigned char* text = sqlite3_column_text(statement, i);
            row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        result.push_back(row);
    }
    sqlite3_finalize(statement);
    return result;
}

std::string one(void* db, const std::string& sql) {
    const Rows rows = query(db, sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

class CollectingLogger : public tarvo::common::Logger {
public:
    void write(const std::string& text) override { lines.push_back(text); }
    void writeln(const std::string& text) override { lines.push_back(text); }
    void writeln(const std::string&, const std::string&, const std::string&, const std::string& text) override {
        lines.push_back(text);
    }
    void writeln(const std::string&, const std::string&, int, const std::string& message) override {
        lines.push_back(message);
    }
    void writeln(const Incident& incident) override { lines.push_back(incident.getMessage()); }
    void writeln(const tarvo::common::CommonException& exception) override { lines.push_back(exception.what()); }
    void flush() override {}
    bool has(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    std::vector<std::string> lines;
};

// Every stage's callbacks, written into one trace: "Name+" (with the thread count for the
// carving stages) on start, "Name=count" on done.

void registerTrace(WchatChatToDbSeeker& s, std::vector<std::string>& trace) {
    auto start = [&trace](const char* name) { return [&trace, name] { trace.push_back(std::string(name) + "+"); }; };
    auto seekStart = [&trace](const char* name) {
        return [&trace, name](unsigned threads) { trace.push_back(std::string(name) + "+" + std::to_string(threads)); };
    };
    auto done = [&trace](const char* name) { return [&trace, name](unsigned long long) { trace.push_back(name); }; };
    auto counted = [&trace](const char* name) {
        return [&trace, name](unsigned long long, unsigned count) {
            trace.push_back(std::string(name) + "=" + std::to_string(count));
        };
    };
    s.registerCallbacksToOpenSourceDb(start("OpenSourceDb"), done("OpenSourceDb"));
    s.registerCallbacksToCreateTargetDb(start("CreateTargetDb"), done("CreateTargetDb"));
    s.registerCallbacksToOpenDatabase(start("OpenDatabase"), [&trace](unsigned long long, unsigned pageSize, unsigned pages) {
        trace.push_back("OpenDatabase=" + std::to_string(pageSize) + "x" + std::to_string(pages > 0));
    });
    s.registerCallbacksToReadDatabaseData(start("ReadDatabaseData"), [&trace](unsigned long long, unsigned long long bytes) {
        trace.push_back("ReadDatabaseData=" + std::to_string(bytes % 4096 == 0 && bytes > 0));
    });
    s.registerCallbacksToSelectWchatFriends(start("SelectWchatFriends"), counted("SelectWchatFriends"));
    s.registerCallbacksToSeekWchatFriends(seekStart("SeekWchatFriends"), counted("SeekWchatFriends"));
    s.registerCallbacksToMergeWchatFriends(start("MergeWchatFriends"), counted("MergeWchatFriends"));
    s.registerCallbacksToSaveWchatFriendsToTargerDb(start("SaveWchatFriendsToTargerDb"), done("SaveWchatFriendsToTargerDb"));
    s.registerCallbacksToSelectWchatTableBtrees(start("SelectWchatTableBtrees"), counted("SelectWchatTableBtrees"));
    s.registerCallbacksToSeekWchatTableBtrees(seekStart("SeekWchatTableBtrees"), counted("SeekWchatTableBtrees"));
    s.registerCallbacksToMergeWchatTableBtrees(start("MergeWchatTableBtrees"), counted("MergeWchatTableBtrees"));
    s.registerCallbacksToCollectTableBtrees(start("CollectTableBtrees"), [&trace](unsigned long long, unsigned count) {
        trace.push_back(std::string("CollectTableBtrees") + (count > 0 ? ">0" : "=0"));
    });
    s.registerCallbacksToInitWchatFriendTracer(start("InitWchatFriendTracer"), done("InitWchatFriendTracer"));
    s.registerCallbacksToDumpWchatChats(start("DumpWchatChats"), counted("DumpWchatChats"));
    s.registerCallbacksToSeekWchatChats(seekStart("SeekWchatChats"), counted("SeekWchatChats"));
    s.registerCallbacksToPostProcess(start("PostProcess"), done("PostProcess"));
}

// Hides the last `cells` cells of a table's only leaf page from SQLite by lowering the page's
// cell count: the records stay whole in the page, as deleted rows do before their bytes are
// reused, but no query returns them.
void hideLastCells(const std::string& path, unsigned page, unsigned cells) {
    const std::uint64_t countOffset = static_cast<std::uint64_t>(page - 1) * 4096 + 3;
    const std::uint64_t count = testkit::getBigEndian(path, countOffset, 2);
    ASSERT_GT(count, cells);
    testkit::putBigEndian(path, countOffset, 2, count - cells);
}

// The sample account, plus rows no query returns any more: a message in Bob's conversation, a
// second copy of a live message of his, a message in the conversation whose contact is gone
// and a contact; and an edited message whose old text stays behind in the file.
class SampleAccount : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("MM.sqlite");
        auto mm = testkit::buildSampleWchatAccount(path);
        const std::string bob = WchatAccountFixture::chatTableName("wxid_bob_2");
        const std::string gone = WchatAccountFixture::chatTableName("wxid_gone_99");
        const long long okId = mm->db().query("SELECT MesSvrID FROM " + bob + " WHERE Message = 'OK'").at(0).at(0).integer;
        mm->addMessage("wxid_bob_2", WchatMessage::text(1600100240, "藏起来的消息", 9000000002LL, 1));
        mm->addMessage("wxid_bob_2", WchatMessage::text(1600100180, "OK (an older copy)", okId, 0));
        mm->addMessage("wxid_gone_99", WchatMessage::text(1600500120, "删除的旧话", 9000000001LL, 1));
        WchatContact erin("wxid_erin");
        erin.nickName = "Erin";
        mm->addContact(erin);
        mm->db().updateRows(WchatAccountFixture::chatTableName("wxid_carol"), "Message = ?", "MesSvrID IS NOT NULL",
                            {"Carol here, edited to a longer text than before"});
        const unsigned bobPage = mm->db().pagesOf(bob, true).at(0);
        const unsigned gonePage = mm->db().pagesOf(gone, true).at(0);
        const std::vector<unsigned> friendPages = mm->db().pagesOf("Friend", true);
        ASSERT_EQ(mm->db().pagesOf(bob, true).size(), 1u);
        ASSERT_EQ(friendPages.size(), 1u);
        mm->close();
        hideLastCells(path, bobPage, 2);
        hideLastCells(path, gonePage, 1);
        hideLastCells(path, friendPages[0], 1);
        const std::vector<unsigned char> bytes = testkit::readBytes(path);
        const std::string image(bytes.begin(), bytes.end());
        ASSERT_NE(image.find("Carol here"), std::string::npos);
    }

    testkit::TempDir dir;
    std::string path;
};

// The rows of a result database in a form that does not depend on the order of insertion.
std::multiset<std::string> contentOf(void* db) {
    std::multiset<std::string> content;
    const std::string friendName =
        "CASE WHEN F.obtainWay = 101 THEN 'placeholder' ELSE ifnull(F.usrName, '?') END";
    for (const auto& row : query(db, "SELECT obtainWay, ifnull(usrName,'NULL'), chatNum, ifnull(rcChatNum,'NULL') "
                                     "FROM WC_Friend WHERE obtainWay <> 101"))
        content.insert("friend " + row[0] + " " + row[1] + " " + row[2] + " " + row[3]);
    content.insert("placeholders " + one(db, "SELECT count(*) FROM WC_Friend WHERE obtainWay = 101"));
    for (const auto& row : query(db, "SELECT obtainWay, message, ifnull(mesSvrId,'NULL'), ifnull(pageNumber,'NULL'), "
                                     "ifnull(mesLocalId,'NULL') FROM WC_Chat"))
        content.insert("chat " + row[0] + " " + row[1] + " " + row[2] + " " + row[3] + " " + row[4]);
    for (const auto& row : query(db, "SELECT C.message, " + friendName + ", R.deduceType, R.ratio FROM WC_Chatroom R "
                                     "JOIN WC_Chat C USING (rcChatId) JOIN WC_Friend F USING (rcFriendId)"))
        content.insert("room " + row[0] + " " + row[1] + " " + row[2] + " " + row[3]);
    for (const auto& row : query(db, "SELECT C.message, " + friendName + ", R.deduceType, R.ratio FROM WC_ChatFriend R "
                                     "JOIN WC_Chat C USING (rcChatId) JOIN WC_Friend F USING (rcFriendId)"))
        content.insert("sender " + row[0] + " " + row[1] + " " + row[2] + " " + row[3]);
    return content;
}

std::map<std::string, std::string> snapshotFolder(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::vector<unsigned char> bytes = testkit::readBytes(entry.path().string());
        files[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
    }
    return files;
}

} // namespace

TEST_F(SampleAccount, RecoversLiveAndDeletedMessagesWithConversationsAndSenders) {
    const auto before = snapshotFolder(dir.path());
    CollectingLogger logger;
    WchatChatToDbSeeker seeker(path, "", &logger);
    SeekProgressIndicator friendsProgress, tablesProgress, chatsProgress;
    seeker.registerSeekFriendsProgressIndicator(&friendsProgress);
    seeker.registerSeekTableBtreesProgressIndicator(&tablesProgress);
    seeker.registerSeekChatProgressIndicator(&chatsProgress);
    Incident incident;
    seeker.seek(2, 3, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    void* db = seeker.getTargetDb();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(snapshotFolder(dir.path()), before);

    for (SeekProgressIndicator* progress : {&friendsProgress, &tablesProgress, &chatsProgress}) {
        unsigned total = 0, pages = 0, records = 0;
        unsigned long long ms = 0;
        bool completed = false;
        progress->get(total, ms, pages, records, completed);
        EXPECT_TRUE(completed);
        EXPECT_EQ(pages, total);
        EXPECT_GT(total, 0u);
    }

    auto roomOf = [&](const std::string& message) {
        return query(db, "SELECT ifnull(F.usrName, F.nickName), R.deduceType, C.obtainWay FROM WC_Chat C "
                         "JOIN WC_Chatroom R USING (rcChatId) JOIN WC_Friend F USING (rcFriendId) "
                         "WHERE C.message = '" + message + "' ORDER BY C.obtainWay");
    };
    auto senderOf = [&](const std::string& message) {
        return query(db, "SELECT ifnull(F.usrName, F.nickName), R.deduceType FROM WC_Chat C "
                         "JOIN WC_ChatFriend R USING (rcChatId) JOIN WC_Friend F USING (rcFriendId) "
                         "WHERE C.message = '" + message + "'");
    };
    // Live one-to-one and group messages: the table's contact as conversation, senders by name.
    EXPECT_EQ(roomOf("有空，去爬山吧"), (Rows{{"wxid_alice01", "1", "1"}}));
    EXPECT_EQ(senderOf("有空，去爬山吧"), (Rows{{"wxid_alice01", "13"}}));
    EXPECT_EQ(roomOf("wxid_carol:\n周六几点出发？"), (Rows{{"12345678901@chatroom", "1", "1"}}));
    EXPECT_EQ(senderOf("wxid_carol:\n周六几点出发？"), (Rows{{"wxid_carol", "11"}}));
    EXPECT_EQ(senderOf("早上八点"), (Rows{{"12345678901@chatroom", "13"}}));
    EXPECT_EQ(senderOf("<msg><img length=\"10240\" md5=\"d41d8cd98f00b204e9800998ecf8427e\" "
                       "fromusername=\"wxid_alice01\" tousername=\"wxid_self\" /></msg>"),
              (Rows{{"wxid_alice01", "12"}}));

    // A message no query returns, carved back to its conversation (its page is a leaf of
    // Bob's table) and to its sender; a carved copy of a live message is not stored again.
    EXPECT_EQ(roomOf("藏起来的消息"), (Rows{{"wxid_bob_2", "2", "2"}}));
    EXPECT_EQ(one(db, "SELECT mesLocalId IS NOT NULL AND pageNumber > 0 AND pageOffset > 0 FROM WC_Chat "
                      "WHERE message = '藏起来的消息'"),
              "1");
    EXPECT_EQ(one(db, "SELECT count(*) FROM WC_Chat WHERE message = 'OK (an older copy)'"), "0");
    EXPECT_EQ(one(db, "SELECT count(*) FROM WC_Chat WHERE message = 'OK'"), "1");
    EXPECT_EQ(one(db, "SELECT count(*) FROM WC_Chat WHERE message = '有空，去爬山吧'"), "1");
    // The edited message: its old copy is never stored beside the live one.
    EXPECT_EQ(one(db, "SELECT count(*) FROM WC_Chat WHERE message = 'Carol here'"), "0");
    EXPECT_EQ(one(db, "SELECT count(*) FROM WC_Chat WHERE message LIKE 'Carol here, edited%'"), "1");

    // The conversation without a contact: one placeholder for its table, which gets the carved
    // message; its live messages stay among the chats of unrecognised friends.
    EXPECT_EQ(query(db, "SELECT nickName, conRemark, usrName IS NULL FROM WC_Friend WHERE obtainWay = 101"),
              (Rows{{"未知联系人-1", "未知联系人-1", "1"}}));
    EXPECT_EQ(roomOf("删除的旧话"), (Rows{{"未知联系人-1", "3", "2"}}));
    EXPECT_EQ(query(db, "SELECT message FROM WC_LostFriendChat WHERE obtainWay = 1 ORDER BY created"),
              (Rows{{"你还记得我吗"}, {"记得"}}));

    // The contact no query returns is recovered with flags bit 0; the dropped conversation's
    // messages are carved.
    EXPECT_EQ(query(db, "SELECT obtainWay, nickName FROM WC_Friend WHERE usrName = 'wxid_erin'"), (Rows{{"2", "Erin"}}));
    EXPECT_EQ(one(db, "SELECT obtainWay FROM WC_Chat WHERE message = '老李，借的钱什么时候还'"), "2");

    // Post-processing ran: counts and indexes.
    EXPECT_EQ(one(db, "SELECT chatNum FROM WC_Friend WHERE usrName = 'wxid_bob_2'"), "4");
    EXPECT_EQ(one(db, "SELECT rcChatNum FROM WC_Friend WHERE usrName = 'wxid_bob_2'"), "1");
    EXPECT_EQ(one(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'Chat_CreateTime_Index'"),
              "1");
    // Erin's hidden row is still in Friend's index: that disagreement is told, nothing else.
    ASSERT_EQ(logger.lines.size(), 1u) << logger.lines.front();
    EXPECT_NE(logger.lines[0].find("the index names 'wxid_erin' for rowid 6, which the table lacks"), std::string::npos)
        << logger.lines[0];

    // Without flags the deleted contact stays unknown.
    WchatChatToDbSeeker plain(path, "", nullptr);
    plain.seek(1, 0, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(one(plain.getTargetDb(), "SELECT count(*) FROM WC_Friend WHERE usrName = 'wxid_erin'"), "0");
    EXPECT_EQ(one(plain.getTargetDb(), "SELECT count(*) FROM WC_Friend WHERE obtainWay = 2"), "0");
}

TEST_F(SampleAccount, SameRowsForAnyThreadCountAndForASecondRun) {
    std::multiset<std::string> first;
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(threads);
        WchatChatToDbSeeker seeker(path, "", nullptr);
        Incident incident;
        seeker.seek(threads, 3, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        const auto content = contentOf(seeker.getTargetDb());
        if (first.empty()) {
            first = content;
            EXPECT_GT(first.size(), 40u);
        } else {
            EXPECT_EQ(content, first);
        }
        if (threads == 3) {
            // Seeking again starts from nothing.
            seeker.seek(threads, 3, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
            EXPECT_EQ(contentOf(seeker.getTargetDb()), first);
        }
    }
}

namespace {

// A minimal account: one contact and its conversation.
std::unique_ptr<WchatAccountFixture> smallAccount(const std::string& path, unsigned messages = 3) {
    auto mm = std::make_unique<WchatAccountFixture>(path);
    mm->addContact(WchatContact("wxid_small"));
    mm->db().exec("BEGIN");
    for (unsigned i = 0; i < messages; ++i)
        mm->addMessage("wxid_small", WchatMessage::text(1600000000 + i, "m" + std::to_string(i), 7000000 + i));
    mm->db().exec("COMMIT");
    return mm;
}

// A chat table without rowids holding `rows` messages 'n1', 'n2', ... at local ids 3, 6, ...
void addRowidlessChatTable(WchatAccountFixture& mm, unsigned rows) {
    const std::string noRowid = WchatAccountFixture::chatTableName("wxid_norowid");
    mm.db().exec("CREATE TABLE " + noRowid +
                 "(TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY, MesSvrID INTEGER DEFAULT 0, "
                 "CreateTime INTEGER DEFAULT 0, Message TEXT, Status INTEGER DEFAULT 0, ImgStatus INTEGER "
                 "DEFAULT 0, Type INTEGER, Des INTEGER) WITHOUT ROWID");
    mm.db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                 ") INSERT INTO " + noRowid + " (MesLocalID, MesSvrID, CreateTime, Message, Type, Des) "
                 "SELECT i * 3, 8000000 + i, 1600000000 + i, 'n' || i, 1, 1 FROM n");
}

} // namespace

TEST(WchatChatToDbSeekerTest, CallbackTraceForEveryFlagCombination) {
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");
    smallAccount(path)->close();
    const std::vector<std::string> head = {"OpenSourceDb+", "OpenSourceDb", "CreateTargetDb+", "CreateTargetDb",
                                           "OpenDatabase+", "OpenDatabase=4096x1", "ReadDatabaseData+",
                                           "ReadDatabaseData=1", "SelectWchatFriends+", "SelectWchatFriends=1"};
    for (unsigned flags = 0; flags < 4; ++flags) {
        SCOPED_TRACE(flags);
        WchatChatToDbSeeker seeker(path, "", nullptr);
        std::vector<std::string> trace;
        registerTrace(seeker, trace);
        Incident incident;
        seeker.seek(3, flags | 4, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        std::vector<std::string> expected = head;
        if (flags & 1) {
            for (const char* step : {"SeekWchatFriends+3", "MergeWchatFriends+", "MergeWchatFriends=1"}) {
                if (std::string(step) == "MergeWchatFriends+") {
                    ASSERT_GT(trace.size(), expected.size() + 1);
                    expected.push_back(trace[expected.size()]);  // the carved friends' count
                }
                expected.push_back(step);
            }
        }
        expected.insert(expected.end(), {"SaveWchatFriendsToTargerDb+", "SaveWchatFriendsToTargerDb",
                                         "SelectWchatTableBtrees+", "SelectWchatTableBtrees=1"});
        if (flags & 2) {
            expected.push_back("SeekWchatTableBtrees+3");
            ASSERT_GT(trace.size(), expected.size());
            expected.push_back(trace[expected.size()]);
            expected.insert(expected.end(), {"MergeWchatTableBtrees+", "MergeWchatTableBtrees=1"});
        }
        expected.insert(expected.end(), {"CollectTableBtrees+", "CollectTableBtrees>0", "InitWchatFriendTracer+",
                                         "InitWchatFriendTracer", "DumpWchatChats+", "DumpWchatChats=3",
                                         "SeekWchatChats+3"});
        ASSERT_GT(trace.size(), expected.size());
        expected.push_back(trace[expected.size()]);
        expected.insert(expected.end(), {"PostProcess+", "PostProcess"});
        EXPECT_EQ(trace, expected);
        if (flags & 1) {
            EXPECT_EQ(trace[11], "SeekWchatFriends=1");  // the live row is carved as well
        }
    }
}

TEST(WchatChatToDbSeekerTest, ThreadCountZeroCountsAsOne) {
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");
    smallAccount(path)->close();
    WchatChatToDbSeeker seeker(path, "", nullptr);
    std::vector<std::string> trace;
    registerTrace(seeker, trace);
    Incident incident;
    seeker.seek(0, 3, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    for (const char* stage : {"SeekWchatFriends+1", "SeekWchatTableBtrees+1", "SeekWchatChats+1"})
        EXPECT_NE(std::find(trace.begin(), trace.end(), stage), trace.end()) << stage;
}

TEST(WchatChatToDbSeekerTest, LiveTablesArePagedByAThousandRows) {
    for (unsigned rows : {999u, 1000u, 1001u}) {
        SCOPED_TRACE(rows);
        testkit::TempDir dir;
        smallAccount(dir.file("MM.sqlite"), rows)->close();
        WchatChatToDbSeeker seeker(dir.file("MM.sqlite"), "", nullptr);
        unsigned dumped = 0;
        seeker.registerCallbacksToDumpWchatChats(nullptr, [&](unsigned long long, unsigned count) { dumped = count; });
        Incident incident;
        seeker.seek(1, 0, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(dumped, rows);
        EXPECT_EQ(one(seeker.getTargetDb(), "SELECT count(DISTINCT mesLocalId) FROM WC_Chat WHERE obtainWay = 1"),
                  std::to_string(rows));
        EXPECT_EQ(one(seeker.getTargetDb(), "SELECT count(*) FROM WC_Chatroom WHERE deduceType = 1"),
                  std::to_string(rows));
    }
}

// Pages follow the rowid: gaps across a page boundary lose nothing and repeat nothing, and a
// table without rowids is still read whole, each in the table's order.
TEST(WchatChatToDbSeekerTest, LiveTablesWithRowidGapsOrWithoutRowidsAreReadWhole) {
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");
    {
        auto mm = smallAccount(path, 2600);
        mm->db().exec("PRAGMA secure_delete=OFF");
        mm->db().exec("DELETE FROM " + WchatAccountFixture::chatTableName("wxid_small") +
                      " WHERE MesLocalID = 1 OR MesLocalID BETWEEN 999 AND 1500 OR MesLocalID = 2600");
        addRowidlessChatTable(*mm, 1500);
        mm->close();
    }
    WchatChatToDbSeeker seeker(path, "", nullptr);
    unsigned dumped = 0;
    seeker.registerCallbacksToDumpWchatChats(nullptr, [&](unsigned long long, unsigned count) { dumped = count; });
    Incident incident;
    seeker.seek(1, 0, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    const unsigned small = 2600 - 1 - 502 - 1;
    EXPECT_EQ(dumped, small + 1500);
    for (const auto& expected : {std::make_pair(std::string("m"), small), std::make_pair(std::string("n"), 1500u)}) {
        SCOPED_TRACE(expected.first);
        const Rows rows = query(seeker.getTargetDb(), "SELECT mesLocalId FROM WC_Chat WHERE obtainWay = 1 AND "
                                                      "message LIKE '" + expected.first + "%' ORDER BY rcChatId");
        ASSERT_EQ(rows.size(), expected.second);
        for (size_t i = 1; i < rows.size(); ++i)
            ASSERT_LT(std::stoll(rows[i - 1][0]), std::stoll(rows[i][0])) << "row " << i;
        if (expected.first == "m") {
            EXPECT_EQ(rows.front()[0], "2");
            EXPECT_EQ(rows.back()[0], "2599");
            EXPECT_EQ(one(seeker.getTargetDb(),
                          "SELECT count(*) FROM WC_Chat WHERE obtainWay = 1 AND message LIKE 'm%' AND "
                          "mesLocalId BETWEEN 999 AND 1500"),
                      "0");
        }
    }
}

TEST(WchatChatToDbSeekerTest, FailuresOfTheStages) {
    testkit::TempDir dir;
    const std::string table = WchatAccountFixture::chatTableName("x");
    const struct {
        const char* name;
        std::vector<std::string> statements;
        bool read;
    } withoutFriend[] = {
        {"neither a Friend table nor a chat table: stops in stage 5 with the query's error",
         {"CREATE TABLE other (x)"},
         false},
        {"no Friend table beside a chat table: the chats are read, the friends named refused",
         {WchatAccountFixture::chatTableDefinition(table),
          "INSERT INTO " + table + " (CreateTime, Message, Type, Des) VALUES (1600000000, 'kept', 1, 1)"},
         true},
    };
    for (const auto& c : withoutFriend) {
        SCOPED_TRACE(c.name);
        testkit::SqliteFixture db(dir.file(std::string(c.read ? "nofriend" : "nothing") + ".sqlite"));
        for (const std::string& statement : c.statements) db.exec(statement);
        db.close();
        WchatChatToDbSeeker seeker(db.path(), "", nullptr);
        std::vector<std::string> trace;
        registerTrace(seeker, trace);
        Incident incident;
        seeker.seek(1, 3, incident);
        if (!c.read) {
            EXPECT_FALSE(incident.succeeded());
            EXPECT_NE(incident.getMessage().find("Friend"), std::string::npos) << incident.getMessage();
            EXPECT_EQ(trace.back(), "SelectWchatFriends+");
            continue;
        }
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(trace.back(), "PostProcess");
        ASSERT_EQ(seeker.getRefusedTables().size(), 1u);
        EXPECT_EQ(seeker.getRefusedTables()[0].rfind("Friend: ", 0), 0u) << seeker.getRefusedTables()[0];
        EXPECT_EQ(one(seeker.getTargetDb(), "SELECT count(*) FROM WC_Chat WHERE obtainWay = 1 AND message = 'kept'"),
                  "1");
    }
    {
        SCOPED_TRACE("no chat table: carving fails inside, post-processing runs, the run succeeds");
        auto mm = std::make_unique<WchatAccountFixture>(dir.file("nochat.sqlite"));
        mm->addContact(WchatContact("wxid_a"));
        mm->close();
        CollectingLogger logger;
        WchatChatToDbSeeker seeker(dir.file("nochat.sqlite"), "", &logger);
        std::vector<std::string> trace;
        registerTrace(seeker, trace);
        Incident incident;
        seeker.seek(1, 3, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        ASSERT_GE(trace.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(trace.end() - 4, trace.end()),
                  (std::vector<std::string>{"SeekWchatChats+1", "SeekWchatChats=0", "PostProcess+", "PostProcess"}));
        EXPECT_NE(std::find(trace.begin(), trace.end(), "DumpWchatChats=0"), trace.end());
        EXPECT_TRUE(logger.has("table[Chat_...] not exist!"));
    }
    {
        SCOPED_TRACE("an odd live chat table is skipped and logged");
        auto mm = smallAccount(dir.file("odd.sqlite"));
        const std::string odd = "Chat_" + std::string(31, 'a');
        mm->addChatTableNamed(odd);
        mm->addMessage(odd, WchatMessage::text(1, "odd", 1));
        mm->addChatTableNamed("chat_settings");
        mm->close();
        CollectingLogger logger;
        WchatChatToDbSeeker seeker(dir.file("odd.sqlite"), "", &logger);
        Incident incident;
        seeker.seek(1, 0, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(one(seeker.getTargetDb(), "SELECT count(*) FROM WC_Chat WHERE obtainWay = 1"), "3");
        EXPECT_TRUE(logger.has("chatTableName[" + odd + "]"));
        EXPECT_TRUE(logger.has("chatTableName[chat_settings]"));
        // Asked for directly, such a table is refused.
        EXPECT_EQ(seeker.dumpWchatChats(odd, incident), 0u);
        EXPECT_EQ(incident.getCode(), -1);
        EXPECT_EQ(incident.getMessage(), "chatTableName[" + odd + "] invalid!");
    }
    {
        SCOPED_TRACE("an existing target is left alone");
        smallAccount(dir.file("target.sqlite"))->close();
        const std::string target = dir.file("result.db");
        testkit::writeBytes(target, {'k', 'e', 'e', 'p'});
        WchatChatToDbSeeker seeker(dir.file("target.sqlite"), target, nullptr);
        std::vector<std::string> trace;
        registerTrace(seeker, trace);
        Incident incident;
        seeker.seek(1, 3, incident);
        EXPECT_EQ(incident.getMessage(), target + " already exist!");
        EXPECT_EQ(incident.getFunctionName(), "createTargetDb");
        EXPECT_EQ(trace.back(), "CreateTargetDb+");
        EXPECT_EQ(testkit::readBytes(target), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
        EXPECT_EQ(seeker.getTargetDb(), nullptr);
    }
    {
        SCOPED_TRACE("a named target is created and filled");
        const std::string target = dir.file("named.db");
        WchatChatToDbSeeker seeker(dir.file("target.sqlite"), target, nullptr);
        Incident incident;
        seeker.seek(1, 3, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_TRUE(std::filesystem::exists(target));
        seeker.reset();
        EXPECT_EQ(seeker.getTargetDb(), nullptr);
    }
    {
        SCOPED_TRACE("a chat table without a column a message is read from is read with it NULL and named");
        auto mm = smallAccount(dir.file("column.sqlite"));
        const std::string name = WchatAccountFixture::chatTableName("wxid_other");
        mm->db().exec("CREATE TABLE " + name + " (TableVer INTEGER, MesLocalID INTEGER PRIMARY KEY, MesSvrID INTEGER, "
                      "CreateTime INTEGER, Message TEXT, Status INTEGER, ImgStatus INTEGER, Type INTEGER)");
        mm->db().run("INSERT INTO " + name + " (Message) VALUES ('no des')");
        mm->close();
        WchatChatToDbSeeker seeker(dir.file("column.sqlite"), "", nullptr);
        std::vector<std::string> trace;
        registerTrace(seeker, trace);
        Incident incident;
        seeker.seek(1, 0, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(trace.back(), "PostProcess");
        EXPECT_TRUE(seeker.getSkippedChatTables().empty());
        EXPECT_EQ(seeker.getPartChatTables(),
                  (std::vector<std::string>{name + ": Table[" + name + "] damaged: no column " + name +
                                            ".Des in its definition, read as NULL"}));
        EXPECT_EQ(one(seeker.getTargetDb(), "SELECT count(*) FROM WC_Chat WHERE obtainWay = 1"), "4");
        EXPECT_EQ(one(seeker.getTargetDb(), "SELECT ifnull(des, 'NULL') FROM WC_Chat WHERE message = 'no des'"), "NULL");
        // A run starts with no table noted.
        seeker.seek(1, 0, incident);
        EXPECT_EQ(seeker.getPartChatTables().size(), 1u);
    }
    {
        SCOPED_TRACE("a missing source");
        WchatChatToDbSeeker seeker(dir.file("absent.sqlite"), "", nullptr);
        Incident incident;
        seeker.seek(1, 3, incident);
        EXPECT_FALSE(incident.succeeded());
        EXPECT_FALSE(std::filesystem::exists(dir.file("absent.sqlite")));
    }
}

TEST(WchatChatToDbSeekerTest, FriendsAreMergedByUserName) {
    auto make = [](unsigned short way, const std::string& name, const std::string& nick) {
        auto f = std::make_shared<tarvo::sqlite::wchat::WchatFriend>(way);
        f->setUsrName(name);
        f->setNickName(nick);
        return f;
    };
    const WchatChatToDbSeeker::Friends live = {make(1, "a", "live a"), make(1, "b", "live b")};
    const WchatChatToDbSeeker::Friends carved = {make(2, "b", "old b"), make(2, "c", "first c"),
                                                 make(2, "c", "second c"), make(2, "d", "d")};
    WchatChatToDbSeeker::Friends merged;
    WchatChatToDbSeeker::mergeWchatFriends(live, carved, merged);
    std::vector<std::string> nicks;
    for (auto& f : merged) nicks.push_back(f->getNickName());
    EXPECT_EQ(nicks, (std::vector<std::string>{"live a", "live b", "first c", "d"}));
    EXPECT_EQ(merged[0].get(), live[0].get());
}

// A contact's numeric id is kept whole: WeChat's ids run past 2^31 and past 2^32, live and
// carved alike; a 32-bit field would have stored them negative or cut.
TEST(WchatChatToDbSeekerTest, ContactIdsKeepAllTheirBits) {
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");
    const std::vector<std::pair<std::string, long long>> ids = {
        {"wxid_small_id", 1234567LL}, {"wxid_past_31", 3000000000LL}, {"wxid_past_32", 9876543210LL},
        {"wxid_gone_past_31", 4000000000LL}};
    {
        WchatAccountFixture mm(path);
        for (const auto& id : ids) {
            WchatContact contact(id.first);
            contact.uin = id.second;
            contact.nickName = "Nick of " + id.first;
            mm.addContact(contact);
        }
        mm.deleteContact("wxid_gone_past_31");
        mm.close();
    }
    WchatChatToDbSeeker seeker(path, "", nullptr);
    Incident incident;
    seeker.seek(2, 3, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    for (const auto& id : ids) {
        EXPECT_EQ(one(seeker.getTargetDb(), "SELECT uin FROM WC_Friend WHERE usrName = '" + id.first + "'"),
                  std::to_string(id.second))
            << id.first;
    }
    EXPECT_EQ(one(seeker.getTargetDb(), "SELECT obtainWay FROM WC_Friend WHERE usrName = 'wxid_gone_past_31'"), "2");
}

// Rows removed by a real DELETE (secure_delete off) from pages that stay in use: SQLite turns
// each cell into a freeblock and overwrites its first four bytes (the cell's head, and with a
// one-byte rowid the first column's type too), yet the messages come back in their
// conversation and the contact with its names; a carved live row is never stored twice.
TEST(WchatChatToDbSeekerTest, RowsDeletedInsideLivePagesComeBackWithTheirConversation) {
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");
    std::vector<std::pair<std::string, std::string>> deleted;  // user name, message
    {
        WchatAccountFixture mm(path);
        for (const char* name : {"wxid_anna", "wxid_ben", "wxid_cora", "wxid_dan", "wxid_eve"}) {
            WchatContact contact(name);
            contact.nickName = std::string("Nick of ") + name;
            contact.conRemark = std::string("Remark of ") + name;
            mm.addContact(contact);
        }
        mm.db().exec("BEGIN");
        long long svr = 8100000000LL;
        // Anna's conversation fits one leaf page; Ben's spreads over several.
        for (const auto& conversation :
             {std::make_pair(std::string("wxid_anna"), 30), std::make_pair(std::string("wxid_ben"), 400)})
            for (int i = 1; i <= conversation.second; ++i)
                mm.addMessage(conversation.first,
                              WchatMessage::text(1600000000 + i, conversation.first + " says " + std::to_string(i) +
                                                                     ": 我们明天见面吧 see you tomorrow",
                                                 svr++, i % 2));
        mm.db().exec("COMMIT");
        const std::string ben = WchatAccountFixture::chatTableName("wxid_ben");
        const size_t benPages = mm.db().pagesOf(ben, true).size();
        ASSERT_GT(benPages, 3u);
        for (const auto& target : {std::make_pair(std::string("wxid_anna"), std::vector<long long>{9, 20}),
                                   std::make_pair(std::string("wxid_ben"), std::vector<long long>{150, 151, 290})}) {
            mm.deleteMessages(target.first, target.second);
            for (long long id : target.second)
                deleted.emplace_back(target.first,
                                     target.first + " says " + std::to_string(id) + ": 我们明天见面吧 see you tomorrow");
        }
        mm.deleteContact("wxid_cora");
        ASSERT_EQ(mm.db().query("SELECT count(*) FROM Friend").at(0).at(0).integer, 4);
        ASSERT_EQ(mm.db().pagesOf(ben, true).size(), benPages);  // no page was merged away
        mm.close();
    }

    WchatChatToDbSeeker seeker(path, "", nullptr);
    Incident incident;
    seeker.seek(3, 3, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    void* db = seeker.getTargetDb();
    for (const auto& message : deleted) {
        SCOPED_TRACE(message.second);
        EXPECT_EQ(query(db, "SELECT F.usrName, R.deduceType, C.obtainWay FROM WC_Chat C JOIN WC_Chatroom R "
                            "USING (rcChatId) JOIN WC_Friend F USING (rcFriendId) WHERE C.message = '" +
                                message.second + "'"),
                  (Rows{{message.first, "2", "2"}}));
    }
    EXPECT_EQ(one(db, "SELECT count(*) FROM WC_Chat WHERE obtainWay = 1"), std::to_string(30 + 400 - 5));
    EXPECT_EQ(one(db, "SELECT count(*) FROM WC_Chat WHERE obtainWay = 2"), "5");
    EXPECT_EQ(query(db, "SELECT obtainWay, nickName FROM WC_Friend WHERE usrName = 'wxid_cora'"),
              (Rows{{"2", "Nick of wxid_cora"}}));

    // Without flags the contact stays gone; the messages are carved all the same.
    WchatChatToDbSeeker plain(path, "", nullptr);
    plain.seek(1, 0, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(one(plain.getTargetDb(), "SELECT count(*) FROM WC_Friend WHERE usrName = 'wxid_cora'"), "0");
    EXPECT_EQ(one(plain.getTargetDb(), "SELECT count(*) FROM WC_Chat WHERE obtainWay = 2"), "5");
}

// A long message written in the log and deleted there (secure delete off), its overflow pages
// then taken by a newer long message of the same conversation: carved from the log's older page
// images it comes back whole, not with the newer message's text spliced in.
TEST(WchatChatToDbSeekerTest, ALongMessageOfTheLogKeepsTheOverflowPagesOfItsMoment) {
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");
    auto longText = [](const std::string& tag) {
        std::string text;
        for (int part = 0; text.size() < 9000; ++part) text += tag + " part " + std::to_string(part) + ", ";
        return text;
    };
    const std::string older = longText("written first"), newer = longText("written later");
    {
        testkit::SqliteOptions options;
        options.journalMode = "WAL";
        options.keepWal = true;
        WchatAccountFixture mm(path, options);
        mm.addContact(WchatContact("wxid_anna"));
        for (int i = 1; i <= 5; ++i)
            mm.addMessage("wxid_anna", WchatMessage::text(1600000000 + i, "short " + std::to_string(i), 8100000000LL + i));
        mm.db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        mm.db().exec("PRAGMA wal_autocheckpoint=0; PRAGMA secure_delete=OFF");
        const long long first = mm.addMessage("wxid_anna", WchatMessage::text(1600000100, older, 8100000100LL));
        mm.deleteMessages("wxid_anna", {first});
        mm.addMessage("wxid_anna", WchatMessage::text(1600000200, newer, 8100000200LL));
        mm.close();
    }
    WchatChatToDbSeeker seeker(path, "", nullptr);
    Incident incident;
    seeker.seek(3, 3, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    void* db = seeker.getTargetDb();
    EXPECT_EQ(one(db, "SELECT count(*) FROM WC_Chat WHERE obtainWay = 1 AND message = '" + newer + "'"), "1");
    EXPECT_EQ(one(db, "SELECT count(*) FROM WC_Chat WHERE obtainWay = 2 AND message = '" + older + "'"), "1");
    // A copy cut short is no harm; a copy with another text's bytes is.
    for (const auto& row : query(db, "SELECT message FROM WC_Chat WHERE message LIKE 'written first%'"))
        EXPECT_EQ(0, older.compare(0, row.at(0).size(), row.at(0))) << row.at(0);
}

namespace {

// What a result holds from the database's own pages, in a form that does not depend on the order
// of insertion: the live contacts and messages, the carved messages found on a page numbered up
// to `ownPages`, the carved contacts whose user name those pages (`ownImage`) hold (a contact's
// page is not kept), and the conversation and sender links between those.
std::multiset<std::string> ownPagesContentOf(void* db, unsigned ownPages, const std::string& ownImage) {
    auto ownFriend = [&](const std::string& way, const std::string& name) {
        return way == "1" || (way == "2" && ownImage.find(name) != std::string::npos);
    };
    const std::string ownChat =
        "(C.obtainWay = 1 OR (C.obtainWay = 2 AND C.pageNumber <= " + std::to_string(ownPages) + "))";
    std::multiset<std::string> content;
    for (const auto& row :
         query(db, "SELECT obtainWay, ifnull(usrName,'NULL'), ifnull(nickName,'NULL') FROM WC_Friend"))
        if (ownFriend(row[0], row[1])) content.insert("friend " + row[0] + " " + row[1] + " " + row[2]);
    for (const auto& row : query(db, "SELECT obtainWay, message, ifnull(mesSvrId,'NULL'), ifnull(pageNumber,'NULL'), "
                                     "ifnull(mesLocalId,'NULL') FROM WC_Chat C WHERE " + ownChat))
        content.insert("chat " + row[0] + " " + row[1] + " " + row[2] + " " + row[3] + " " + row[4]);
    for (const char* link : {"WC_Chatroom", "WC_ChatFriend"})
        for (const auto& row : query(db, std::string("SELECT C.message, F.obtainWay, ifnull(F.usrName,'NULL'), "
                                                     "R.deduceType FROM ") + link +
                                             " R JOIN WC_Chat C USING (rcChatId) JOIN WC_Friend F USING (rcFriendId) "
                                             "WHERE " + ownChat))
            if (ownFriend(row[1], row[2]))
                content.insert(std::string(link) + " " + row[0] + " " + row[2] + " " + row[3]);
    return content;
}

} // namespace

// Messages and contacts written in the log and deleted there (secure delete off) lie in the log's
// older page images, which the carving reads from the log where they are. A log cut or changed
// after it was applied, before the contacts or the messages are carved, costs those images only:
// the run succeeds, tells the loss once among its partial failures, and keeps every row of the
// database's own pages that a scan of the whole log finds. The backup keeps its bytes.
TEST(WchatChatToDbSeekerTest, ALogCutOrChangedBeforeItsOlderImagesAreReadIsOneFailureAndTheRestStays) {
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");
    const std::string log = path + "-wal";
    const std::string says = ": 我们明天见面吧 see you tomorrow";
    {
        testkit::SqliteOptions options;
        options.journalMode = "WAL";
        options.keepWal = true;
        WchatAccountFixture mm(path, options);
        mm.db().exec("PRAGMA secure_delete=OFF");
        for (const char* name : {"wxid_anna", "wxid_ben", "wxid_cora", "wxid_dan"}) {
            WchatContact contact(name);
            contact.nickName = std::string("Nick of ") + name;
            mm.addContact(contact);
        }
        long long svr = 8200000000LL;
        mm.db().exec("BEGIN");
        for (const char* name : {"wxid_anna", "wxid_ben"})
            for (int i = 1; i <= 60; ++i)
                mm.addMessage(name, WchatMessage::text(1600000000 + i, name + (" " + std::to_string(i)) + says, svr++));
        mm.db().exec("COMMIT");
        // Rows deleted before the log: carved from the file's own pages.
        mm.deleteMessages("wxid_anna", {5, 17});
        mm.deleteContact("wxid_dan");
        mm.db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        mm.db().exec("PRAGMA wal_autocheckpoint=0");
        // Rows written and deleted in the log, each change a commit of its own, pages written over
        // and over: their older images hold the deleted rows.
        for (int round = 0; round < 4; ++round) {
            const std::string passing = "wxid_log_" + std::to_string(round);
            WchatContact contact(passing);
            contact.nickName = "Nick of log contact " + std::to_string(round);
            mm.addContact(contact);
            std::vector<long long> gone;
            for (int i = 1; i <= 12; ++i) {
                const long long id = mm.addMessage(
                    "wxid_cora", WchatMessage::text(1600100000 + round * 100 + i,
                                                    "cora " + std::to_string(round) + "." + std::to_string(i) + says,
                                                    svr++, i % 2));
                if (i % 4 == 0) gone.push_back(id);
            }
            mm.deleteMessages("wxid_cora", gone);
            mm.deleteMessages("wxid_ben", {20 + round});
            mm.deleteContact(passing);
        }
        mm.close();
    }
    unsigned ownPages = 0;
    std::string ownImage;
    std::uint64_t loggedImage = 0;  // where a frame's page that is an older image lies in the log
    {
        Incident incident;
        const tarvo::sqlite::LogAppliedCopy copy(path, incident, true);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        ownPages = copy.databasePages();
        ownImage = testkit::readFile(copy.path());
        ASSERT_EQ(ownImage.size(), std::size_t{ownPages} * 4096);
        const auto& older = copy.olderPageMap();
        ASSERT_NE(older, nullptr);
        for (std::size_t i = 0; i < older->size() && loggedImage == 0; ++i)
            if (older->place(i).from == tarvo::sqlite::OlderPageMap::From::Log) loggedImage = older->place(i).offset;
        ASSERT_GT(loggedImage, 0u);
    }
    const std::string storedLog = testkit::readFile(log);
    const std::uintmax_t oneFrame = 32 + 24 + 4096;
    ASSERT_GT(storedLog.size(), 4 * oneFrame);

    std::multiset<std::string> whole;
    unsigned wholeRows = 0;
    {
        WchatChatToDbSeeker seeker(path, "", nullptr);
        Incident incident;
        seeker.seek(1, 3, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        ASSERT_TRUE(seeker.getPartialFailures().empty()) << seeker.getPartialFailures().front();
        void* db = seeker.getTargetDb();
        whole = ownPagesContentOf(db, ownPages, ownImage);
        wholeRows = static_cast<unsigned>(std::stoul(one(db, "SELECT count(*) FROM WC_Chat")) +
                                          std::stoul(one(db, "SELECT count(*) FROM WC_Friend")));
        // The older images do hold deleted messages and contacts.
        const std::string older = " WHERE obtainWay = 2 AND pageNumber > " + std::to_string(ownPages);
        EXPECT_NE(one(db, "SELECT count(*) FROM WC_Chat" + older), "0");
        const auto carvedFriends = query(db, "SELECT usrName FROM WC_Friend WHERE obtainWay = 2");
        EXPECT_TRUE(std::any_of(carvedFriends.begin(), carvedFriends.end(), [&](const std::vector<std::string>& row) {
            return ownImage.find(row[0]) == std::string::npos;
        }));
        // So do the database's own pages.
        EXPECT_NE(one(db, "SELECT count(*) FROM WC_Chat WHERE obtainWay = 2 AND pageNumber <= " +
                              std::to_string(ownPages)),
                  "0");
    }

    auto liveOf = [](const std::multiset<std::string>& content) {
        std::multiset<std::string> live;
        for (const std::string& row : content)
            if (row.rfind("chat 1 ", 0) == 0 || row.rfind("friend 1 ", 0) == 0) live.insert(row);
        return live;
    };
    std::string changedLog = storedLog;
    changedLog[loggedImage + 100] = static_cast<char>(changedLog[loggedImage + 100] ^ 0x5a);
    struct Damage {
        const char* name;
        std::string logAfter;
        std::function<void()> make;
        std::string problem;
    };
    const std::vector<Damage> damages = {
        {"cut to one frame", storedLog.substr(0, oneFrame), [&] { std::filesystem::resize_file(log, oneFrame); },
         "the log cannot be read again (cut while it was read?)"},
        {"one byte of an image changed", changedLog,
         [&] {
             std::fstream file(log, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(static_cast<std::streamoff>(loggedImage + 100));
             file.put(changedLog[loggedImage + 100]);
         },
         "the log changed since it was read"}};
    for (const Damage& damage : damages)
        for (const char* moment : {"contact carving", "message carving"})
            for (unsigned threads : {1u, 3u, 7u}) {
                SCOPED_TRACE(std::string(damage.name) + " before the " + moment + ", " + std::to_string(threads) +
                             " threads");
                testkit::writeFile(log, storedLog);
                std::map<std::string, std::string> expected = snapshotFolder(dir.path());
                expected[std::filesystem::path(log).filename().string()] = damage.logAfter;
                WchatChatToDbSeeker seeker(path, "", nullptr);
                if (std::string(moment) == "contact carving")
                    seeker.registerCallbacksToSeekWchatFriends([&](unsigned) { damage.make(); }, nullptr);
                else
                    seeker.registerCallbacksToSeekWchatChats([&](unsigned) { damage.make(); }, nullptr);
                Incident incident;
                seeker.seek(threads, 3, incident);
                ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
                const std::vector<std::string> failures = seeker.getPartialFailures();
                ASSERT_EQ(failures.size(), 1u) << (failures.empty() ? "none" : failures.back());
                EXPECT_NE(failures[0].find(damage.problem), std::string::npos) << failures[0];
                void* db = seeker.getTargetDb();
                const std::multiset<std::string> own = ownPagesContentOf(db, ownPages, ownImage);
                std::vector<std::string> lost;
                std::set_difference(whole.begin(), whole.end(), own.begin(), own.end(), std::back_inserter(lost));
                EXPECT_TRUE(lost.empty()) << lost.size() << " lost, the first: " << lost.front();
                // Nor is a row live that the log had deleted.
                EXPECT_EQ(liveOf(own), liveOf(whole));
                if (damage.logAfter.size() < storedLog.size()) {
                    EXPECT_LT(std::stoul(one(db, "SELECT count(*) FROM WC_Chat")) +
                                  std::stoul(one(db, "SELECT count(*) FROM WC_Friend")),
                              wholeRows);
                }
                EXPECT_TRUE(snapshotFolder(dir.path()) == expected) << "the backup's files were written";
            }
}

// Messages, nicknames and drafts with emoji, joined emoji and flags, deleted by a real DELETE or
// with their conversation dropped: they come back exactly as the client stored them.
TEST(WchatChatToDbSeekerTest, DeletedMessagesAndContactsKeepTheirEmoji) {
    const std::vector<std::string> texts = {
        "\xE5\xA5\xBD\xE7\x9A\x84\xF0\x9F\x91\x8D",                                          // 好的👍
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBB see you",                                          // light skin tone
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6 "
        "\xE5\x85\xA8\xE5\xAE\xB6\xE7\xA6\x8F",                                               // family of four
        "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",                  // flags CN, JP
        "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xE2\x9A\xA7\xEF\xB8\x8F ok",               // transgender flag
        "\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x94\xA5",                              // heart on fire
        "\xF0\xA0\x80\x8B\xF0\xAA\x9A\xB2 \xF0\x9F\xAB\xA8",                                  // ext. B, shaking face
        "[\xE5\xBE\xAE\xE7\xAC\x91]\xF0\x9F\x98\x82\xF0\x9F\x98\x82\xF0\x9F\x98\x82",        // [微笑]😂😂😂
    };
    const std::string nick = "\xE5\xB0\x8F\xE7\xBE\x8E\xF0\x9F\x8C\xB8\xF0\x9F\x90\xB1";   // 小美🌸🐱
    const std::string draft = "\xE6\x98\x8E\xE5\xA4\xA9\xE8\xA7\x81 \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBE";
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");
    std::vector<std::pair<std::string, std::string>> deleted;  // user name, message
    {
        WchatAccountFixture mm(path);
        for (const char* name : {"wxid_mei", "wxid_tom", "wxid_gone"}) {
            WchatContact contact(name);
            contact.nickName = nick + " " + name;
            contact.draft = draft;
            mm.addContact(contact);
        }
        mm.db().exec("BEGIN");
        long long svr = 8200000000LL;
        for (const char* name : {"wxid_mei", "wxid_tom", "wxid_gone"})
            for (size_t round = 0; round < 4; ++round)
                for (size_t i = 0; i < texts.size(); ++i)
                    mm.addMessage(name, WchatMessage::text(1600000000 + static_cast<long long>(round * 100 + i),
                                                           texts[i] + " " + name + " #" + std::to_string(round),
                                                           svr++, static_cast<int>(i % 2)));
        mm.db().exec("COMMIT");
        // Mei: the second round deleted; Tom: single messages; the gone conversation dropped.
        // MesLocalID counts from 1 in each conversation, a round of texts after the other.
        const long long n = static_cast<long long>(texts.size());
        auto textOf = [&](const std::string& name, long long id) {
            return texts[(id - 1) % n] + " " + name + " #" + std::to_string((id - 1) / n);
        };
        std::vector<long long> meiIds, tomIds = {2, n + 3, 2 * n + 5, 3 * n + 7};
        for (long long id = n + 1; id <= 2 * n; ++id) meiIds.push_back(id);
        mm.deleteMessages("wxid_mei", meiIds);
        mm.deleteMessages("wxid_tom", tomIds);
        for (long long id : meiIds) deleted.emplace_back("wxid_mei", textOf("wxid_mei", id));
        for (long long id : tomIds) deleted.emplace_back("wxid_tom", textOf("wxid_tom", id));
        mm.deleteContact("wxid_tom");
        mm.dropConversation("wxid_gone");
        mm.close();
    }

    WchatChatToDbSeeker seeker(path, "", nullptr);
    Incident incident;
    seeker.seek(3, 3, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    void* db = seeker.getTargetDb();
    auto quoted = [](const std::string& text) { return "'" + text + "'"; };  // the texts hold no quote
    for (const auto& message : deleted) {
        SCOPED_TRACE(message.second);
        EXPECT_EQ(query(db, "SELECT obtainWay FROM WC_Chat WHERE message = " + quoted(message.second)), (Rows{{"2"}}));
        // Conversations are traced through the live contacts: Tom's messages go to a placeholder.
        if (message.first == "wxid_mei") {
            EXPECT_EQ(query(db, "SELECT F.usrName FROM WC_Chat C JOIN WC_Chatroom R USING (rcChatId) "
                                "JOIN WC_Friend F USING (rcFriendId) WHERE C.message = " + quoted(message.second)),
                      (Rows{{message.first}}));
        }
    }
    // The dropped conversation's messages are carved, every one with its emoji.
    for (size_t round = 0; round < 4; ++round)
        for (const std::string& text : texts)
            EXPECT_EQ(one(db, "SELECT count(*) FROM WC_Chat WHERE obtainWay = 2 AND message = " +
                                  quoted(text + " wxid_gone #" + std::to_string(round))),
                      "1")
                << text << " #" << round;
    // The deleted contact comes back with its nickname and draft whole.
    EXPECT_EQ(query(db, "SELECT obtainWay, nickName, draft FROM WC_Friend WHERE usrName = 'wxid_tom'"),
              (Rows{{"2", nick + " wxid_tom", draft}}));
    EXPECT_EQ(query(db, "SELECT nickName FROM WC_Friend WHERE usrName = 'wxid_mei'"), (Rows{{nick + " wxid_mei"}}));
}

// The live tables are read ahead on threads of their own while one thread stores them: the
// rows, their ids and their links are the same, in the same order, on 1, 3 and 7 threads, with
// tables of every size (one of several pages, one without rowids, empty ones) and a table
// listed that is no conversation.
TEST(WchatChatToDbSeekerTest, TheLiveDumpStoresTheSameRowsInTheSameOrderOnAnyThreadCount) {
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");
    {
        auto mm = smallAccount(path, 2500);
        mm->db().exec("BEGIN");
        for (unsigned t = 0; t < 40; ++t) {
            const std::string user = "wxid_t" + std::to_string(t);
            if (t % 4 != 0) mm->addContact(WchatContact(user));
            mm->addConversation(user);
            for (unsigned i = 0; i < (t % 5) * 7; ++i)
                mm->addMessage(user, WchatMessage::text(1600000000 + static_cast<int>(i), user + " " + std::to_string(i),
                                                        9000000 + t * 100 + i, static_cast<int>(i % 2)));
        }
        addRowidlessChatTable(*mm, 1200);
        mm->db().exec("CREATE TABLE Chat_notaconversation (Message TEXT)");
        mm->db().exec("COMMIT");
        mm->close();
    }
    Rows first;
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(threads);
        WchatChatToDbSeeker seeker(path, "", nullptr);
        unsigned dumped = 0;
        seeker.registerCallbacksToDumpWchatChats(nullptr, [&](unsigned long long, unsigned count) { dumped = count; });
        Incident incident;
        seeker.seek(threads, 0, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(dumped, 2500u + 1200u + 8 * (0 + 7 + 14 + 21 + 28));
        const std::string live = "(SELECT max(rcChatId) FROM WC_Chat WHERE obtainWay = 1)";
        Rows rows = query(seeker.getTargetDb(),
                          "SELECT rcChatId, mesLocalId, mesSvrId, message FROM WC_Chat WHERE obtainWay = 1 "
                          "ORDER BY rcChatId");
        for (const char* links : {"WC_Chatroom", "WC_ChatFriend"}) {
            const Rows linked = query(seeker.getTargetDb(), std::string("SELECT rcChatId, rcFriendId, deduceType FROM ") +
                                                                links + " WHERE rcChatId <= " + live +
                                                                " ORDER BY rcChatId, rcFriendId");
            rows.insert(rows.end(), linked.begin(), linked.end());
        }
        if (first.empty())
            first = rows;
        else
            EXPECT_EQ(rows, first);
    }
    EXPECT_GT(first.size(), 3 * 2500u);
}

// Conversations longer than a shard of pages are stored by several threads at once and appended
// in turn: every row of the three tables keeps its rowid, and the chat ids their sequence, on 1,
// 3 and 7 threads, with a conversation of an unknown contact and small ones between the long.
TEST(WchatChatToDbSeekerTest, ConversationsStoredInShardsKeepTheirRowidsOnAnyThreadCount) {
    const unsigned shardRows = WchatChatToDbSeeker::LIVE_PAGES_PER_SHARD * WchatChatToDbSeeker::LIVE_CHATS_PER_QUERY;
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");
    {
        auto mm = smallAccount(path, 2 * shardRows + 300);
        mm->db().exec("BEGIN");
        for (unsigned t = 0; t < 6; ++t) {
            const std::string user = "wxid_s" + std::to_string(t);
            if (t != 2) mm->addContact(WchatContact(user));
            mm->addConversation(user);
            const unsigned messages = t == 2 ? shardRows + 10 : 5 * t + 1;
            mm->db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(messages) + ") INSERT INTO " + WchatAccountFixture::chatTableName(user) +
                          " (MesSvrID, CreateTime, Message, Type, Des) SELECT 5000000 + i + " + std::to_string(t) +
                          " * 100000, 1600000000 + i, '" + user + " ' || i, 1, i % 2 FROM n");
        }
        mm->db().exec("COMMIT");
        mm->close();
    }
    Rows first;
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(threads);
        WchatChatToDbSeeker seeker(path, "", nullptr);
        Incident incident;
        seeker.seek(threads, 0, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        void* db = seeker.getTargetDb();
        Rows rows = query(db, "SELECT rowid, obtainWay, mesLocalId, mesSvrId, createTime, message, des FROM WC_Chat "
                              "ORDER BY rowid");
        for (const char* links : {"WC_Chatroom", "WC_ChatFriend"}) {
            const Rows linked = query(db, std::string("SELECT rowid, rcChatId, rcFriendId, deduceType, ratio FROM ") +
                                              links + " ORDER BY rowid");
            rows.insert(rows.end(), linked.begin(), linked.end());
        }
        rows.push_back({one(db, "SELECT seq FROM sqlite_sequence WHERE name = 'WC_Chat'")});
        rows.push_back({one(db, "SELECT group_concat(chatNum || '/' || ifnull(lastChatTime, '-'), ' ') FROM "
                                "WC_Friend ORDER BY rcFriendId")});
        if (first.empty())
            first = rows;
        else
            EXPECT_EQ(rows, first);
    }
    EXPECT_GT(first.size(), 6 * shardRows);
}

// A conversation longer than two shards of pages with a long run of rows deleted, intact and
// with each kind of damage to its table: what is stored (the live rows with their ids and
// links, the carved ones, the tables named as read in part or skipped, the counts) is the same
// on 1, 3 and 7 threads, and no live message comes back carved as well. One case per kind of
// damage: each carves the conversation three times, which takes a sanitized build some ten
// seconds, and all of them in one case ran past ctest's time limit on a loaded machine.
namespace {

const unsigned longShardRows = WchatChatToDbSeeker::LIVE_PAGES_PER_SHARD * WchatChatToDbSeeker::LIVE_CHATS_PER_QUERY;

// Writes the intact account: the long conversation with its middle shard deleted, and a short
// one after it.
void writeLongConversation(const std::string& path, const std::string& big, unsigned messages) {
    auto mm = smallAccount(path, 40);
    mm->db().exec("BEGIN");
    mm->addContact(WchatContact("wxid_big"));
    mm->addConversation("wxid_big");
    mm->db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                  std::to_string(messages) + ") INSERT INTO " + big +
                  " (MesSvrID, CreateTime, Message, Type, Des) SELECT 6000000 + i, 1600000000 + i, "
                  "'big ' || i, 1, i % 2 FROM n");
    mm->db().exec("DELETE FROM " + big + " WHERE rowid > " + std::to_string(longShardRows) + " AND rowid <= " +
                  std::to_string(2 * longShardRows));
    mm->addContact(WchatContact("wxid_after"));
    mm->addConversation("wxid_after");
    for (unsigned i = 0; i < 30; ++i)
        mm->addMessage("wxid_after", WchatMessage::text(1600000000 + static_cast<int>(i), "after " + std::to_string(i),
                                                        9100000 + i));
    mm->db().exec("COMMIT");
    mm->close();
}

// No damage (the intact account), or one kind.
struct LongConversationCase {
    std::optional<testkit::DbDamage> damage;
};

// The case's name in the test's name.
void PrintTo(const LongConversationCase& c, std::ostream* out) {
    *out << (c.damage ? testkit::dbDamageName(*c.damage) : std::string("Intact"));
}

std::vector<LongConversationCase> longConversationCases() {
    std::vector<LongConversationCase> cases = {{std::nullopt}};
    for (testkit::DbDamage damage : testkit::allDbDamages()) cases.push_back({damage});
    return cases;
}

class ALongConversation : public ::testing::TestWithParam<LongConversationCase> {};

} // namespace

TEST_P(ALongConversation, DamagedOrNotIsStoredAlikeOnAnyThreadCount) {
    const unsigned shardRows = longShardRows;
    const unsigned messages = 2 * shardRows + 700;
    const std::optional<testkit::DbDamage> damage = GetParam().damage;
    testkit::TempDir dir;
    const std::string intact = dir.file("MM.sqlite");
    const std::string big = WchatAccountFixture::chatTableName("wxid_big");
    writeLongConversation(intact, big, messages);
    std::string path = intact;
    if (damage) {
        path = dir.file("damaged.sqlite");
        try {
            testkit::makeDamagedCopy(intact, path, big, *damage);
        } catch (const std::runtime_error& e) {
            GTEST_SKIP() << "this table has nothing for this kind of damage: " << e.what();
        }
    } else {
        // Most kinds of damage find something to damage in the table.
        std::size_t kinds = 0;
        for (testkit::DbDamage kind : testkit::allDbDamages()) {
            try {
                testkit::makeDamagedCopy(intact, dir.file("probe.sqlite"), big, kind);
                ++kinds;
            } catch (const std::runtime_error&) {
            }
        }
        EXPECT_GT(kinds, 2u);
    }
    Rows first;
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(threads);
        WchatChatToDbSeeker seeker(path, "", nullptr);
        Incident incident;
        seeker.seek(threads, 0, incident);
        Rows rows = {{incident.succeeded() ? "ok" : incident.getMessage()}};
        for (const std::string& table : seeker.getSkippedChatTables()) rows.push_back({"skipped", table});
        for (const std::string& table : seeker.getPartChatTables()) rows.push_back({"part", table});
        if (incident.succeeded()) {
            void* db = seeker.getTargetDb();
            // The live rows with their ids and links; the carved ones (stored in the order the
            // carving threads find them) by their content.
            const Rows chats = query(db, "SELECT rowid, mesLocalId, mesSvrId, createTime, message, des FROM WC_Chat "
                                         "WHERE obtainWay = 1 ORDER BY rowid");
            rows.insert(rows.end(), chats.begin(), chats.end());
            const std::string live = "(SELECT max(rcChatId) FROM WC_Chat WHERE obtainWay = 1)";
            for (const char* links : {"WC_Chatroom", "WC_ChatFriend"}) {
                const Rows linked = query(db, std::string("SELECT rowid, rcChatId, rcFriendId, deduceType FROM ") +
                                                  links + " WHERE rcChatId <= " + live + " ORDER BY rowid");
                rows.insert(rows.end(), linked.begin(), linked.end());
            }
            const Rows carved = query(db, "SELECT mesLocalId, mesSvrId, createTime, message, des FROM WC_Chat WHERE "
                                          "obtainWay <> 1 ORDER BY 2, 3, 4, 1, 5");
            rows.insert(rows.end(), carved.begin(), carved.end());
            EXPECT_EQ(one(db, "SELECT count(*) FROM WC_Chat C WHERE obtainWay <> 1 AND EXISTS (SELECT 1 FROM "
                              "WC_Chat L WHERE L.obtainWay = 1 AND L.mesSvrId = C.mesSvrId)"),
                      "0");
            rows.push_back({one(db, "SELECT group_concat(chatNum || '/' || ifnull(rcChatNum, '-') || '/' || "
                                    "ifnull(lastChatTime, '-'), ' ') FROM WC_Friend ORDER BY rcFriendId")});
        }
        if (first.empty()) {
            first = rows;
            continue;
        }
        // The first row that differs, for a readable failure.
        std::size_t at = 0;
        while (at < rows.size() && at < first.size() && rows[at] == first[at]) ++at;
        EXPECT_EQ(rows.size(), first.size());
        if (at < rows.size() || at < first.size())
            ADD_FAILURE() << "row " << at << ": " << (at < rows.size() ? ::testing::PrintToString(rows[at]) : "-")
                          << " instead of " << (at < first.size() ? ::testing::PrintToString(first[at]) : "-");
    }
    if (!damage) {
        EXPECT_GT(first.size(), 3 * (messages - shardRows));
    }
}

INSTANTIATE_TEST_SUITE_P(WchatChatToDbSeekerTest, ALongConversation, ::testing::ValuesIn(longConversationCases()));

// The conversation order a scan leaves is the one a sort of every conversation's messages
// gives, whether the live messages came in time order (a few late ones among them, taken
// without a sort) or not (a conversation whose times fall), with deleted messages carved among
// them, on 1, 3 and 7 threads.
TEST(WchatChatToDbSeekerTest, TheConversationOrderIsTheOneASortGivesWhateverOrderTheMessagesCameIn) {
    for (const bool falling : {false, true}) {
        SCOPED_TRACE(falling ? "with a conversation whose times fall" : "in time order but for a few");
        testkit::TempDir dir;
        const std::string path = dir.file("MM.sqlite");
        {
            WchatAccountFixture mm(path);
            std::vector<std::string> users = {"wxid_inorder", "wxid_late"};
            if (falling) users.push_back("wxid_falling");
            for (const std::string& user : users) mm.addContact(WchatContact(user));
            mm.db().exec("BEGIN");
            long long svr = 8200000000LL;
            for (int i = 1; i <= 600; ++i)
                mm.addMessage("wxid_inorder", WchatMessage::text(1600000000 + i / 3, "in order " + std::to_string(i),
                                                                 svr++, i % 2));
            for (int i = 1; i <= 300; ++i)
                mm.addMessage("wxid_late", WchatMessage::text(1600000000 + i - (i % 50 == 0 ? 100 : 0),
                                                              "late " + std::to_string(i), svr++, i % 2));
            if (falling)
                for (int i = 1; i <= 200; ++i)
                    mm.addMessage("wxid_falling", WchatMessage::text(1600001000 - i, "falling " + std::to_string(i),
                                                                     svr++, i % 2));
            mm.db().exec("COMMIT");
            mm.deleteMessages("wxid_inorder", {5, 300, 301});
            mm.deleteMessages("wxid_late", {100, 220});
            if (falling) mm.deleteMessages("wxid_falling", {50});
            mm.close();
        }
        const auto order = [](void* db) {
            Rows rows = query(db, "SELECT rcFriendId, createTime, rcChatId, obtainWay FROM WC_ChatOrder");
            const Rows counts = query(db, "SELECT rcFriendId, chats, recovered FROM WC_ChatOrderCount");
            rows.insert(rows.end(), counts.begin(), counts.end());
            return rows;
        };
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(threads);
            WchatChatToDbSeeker seeker(path, "", nullptr);
            Incident incident;
            seeker.seek(threads, 0, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
            void* db = seeker.getTargetDb();
            // Deleted messages carved among the live ones, every message in the order.
            ASSERT_GE(std::stoi(one(db, "SELECT count(*) FROM WC_ChatOrder WHERE obtainWay = 2")), 2);
            ASSERT_EQ(one(db, "SELECT count(*) FROM WC_ChatOrder WHERE obtainWay = 1"), falling ? "1094" : "895");
            const Rows scanned = order(db);
            WchatTargetDbDao::indexConversations(db, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
            EXPECT_EQ(scanned, order(db));
        }
    }
}
