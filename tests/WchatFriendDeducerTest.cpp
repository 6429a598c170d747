#include <gtest/gtest.h>
#include <sqlite3.h>

#include <iterator>
#include <map>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include <valtrix/sql/SqliteAssistant.h>
#include "SqliteFixture.h"
#include "format/TableBtree.h"
#include "TestKit.h"
#include <valtrix/wechat/WchatChat.h>
#include <valtrix/wechat/WchatFriend.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

#include "wechat/WchatFriendDeducer.h"
#include "wechat/WchatFriendTracer.h"

using tarvo::common::Incident;
using tarvo::sqlite::Database;
using tarvo::sqlite::TableBtree;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::wchat::WchatChat;
using tarvo::sqlite::wchat::WchatFriend;
using tarvo::sqlite::wchat::WchatFriendDeducer;
using tarvo::sqlite::wchat::WchatFriendTracer;
using tarvo::sqlite::wchat::WchatTargetDbDao;

namespace {

using Ids = std::set<long long>;
using Names = std::set<std::string>;
using Chats = std::vector<std::shared_ptr<WchatChat>>;

std::string hashOf(const std::string& usrName) { return WchatFriend::hashUsrName(usrName); }

std::shared_ptr<WchatChat> chat(const std::string& text) {
    auto c = std::make_shared<WchatChat>(2);
    c->setMessageAndOthers(text);
    return c;
}

// A source file whose chat tables span several leaf pages each, a result database holding
// the saved contacts, and the tracer and deducer over both.
class Deduction : public ::testing::Test {
protected:
    void SetUp() override {
        Incident incident;
        targetDb = SqliteAssistant::openDatabase("", incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        WchatTargetDbDao::initialize(targetDb, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    }

    void TearDown() override {
        WchatTargetDbDao::releaseStatements(targetDb);
        SqliteAssistant::closeDatabase(targetDb);
    }

    // Saves the contacts (user name, obtain way, members) and indexes them with chat tables
    // for `tableOwners` (user names, whose tables get `rowsPerTable` long rows each).
    void prepare(std::vector<std::shared_ptr<WchatFriend>> contacts, const std::vector<std::string>& tableOwners,
                 int rowsPerTable = 40) {
        Incident incident;
        WchatTargetDbDao::insertFriends(targetDb, contacts, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        saved = contacts;

        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::SqliteFixture db(dir.file("MM.sqlite"), options);
        for (const std::string& owner : tableOwners) {
            const std::string name = "Chat_" + hashOf(owner);
            db.exec("CREATE TABLE " + name + " (MesLocalID INTEGER PRIMARY KEY, Message TEXT)");
        }
        // Interleaved inserts scatter each table's leaves over the file.
        db.exec("BEGIN");
        for (int row = 0; row < rowsPerTable; ++row)
            for (const std::string& owner : tableOwners)
                db.run("INSERT INTO Chat_" + hashOf(owner) + " (Message) VALUES (?)", {std::string(200, 'm')});
        db.exec("COMMIT");
        db.close();

        database.open(db.path(), incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        std::vector<std::shared_ptr<TableBtree>> tables;
        for (const std::string& owner : tableOwners) {
            auto table = std::make_shared<TableBtree>(1);
            table->setTblName("Chat_" + hashOf(owner));
            tables.push_back(table);
        }
        // Root pages from the file itself.
        sqlite3* source = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.path().c_str(), &source, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        for (auto& table : tables) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(source, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &statement, nullptr);
            const std::string name = table->getTblName();
            sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
            table->setRootPage(static_cast<unsigned>(sqlite3_column_int(statement, 0)));
            sqlite3_finalize(statement);
            table->collect(database, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
            ASSERT_GE(table->getLeafPageNumbers().size(), 2u) << name;
            leaves[table->getTblName().substr(5)] = table->getLeafPageNumbers();
        }
        sqlite3_close(source);
        tracer.initialize(contacts, tables, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    }

    unsigned leaf(const std::string& owner, size_t index) const {
        const std::set<unsigned>& pages = leaves.at(hashOf(owner));
        auto it = pages.begin();
        std::advance(it, index);
        return *it;
    }

    long long idOf(const std::string& usrName) const {
        for (auto& c : saved)
            if (c->getUsrName() == usrName) return c->getRcFriendId();
        return 0;
    }

    std::vector<std::vector<std::string>> friendRows(const std::string& where) const {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT rcFriendId, obtainWay, ifnull(usrName,'NULL'), nickName, conRemark FROM "
                                "WC_Friend WHERE " + where + " ORDER BY rcFriendId";
        EXPECT_EQ(sqlite3_prepare_v2(static_cast<sqlite3*>(targetDb), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < 5; ++i) row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

    static std::shared_ptr<WchatFriend> contact(const std::string& usrName, unsigned short obtainWay = 1,
                                                const Names& members = Names()) {
        auto f = std::make_shared<WchatFriend>(obtainWay);
        f->setUsrName(usrName);
        for (const std::string& m : members) f->addMember(m);
        return f;
    }

    testkit::TempDir dir;
    void* targetDb = nullptr;
    Database database;
    WchatFriendTracer tracer;
    std::vector<std::shared_ptr<WchatFriend>> saved;
    std::map<std::string, std::set<unsigned>> leaves;
};

} // namespace

TEST_F(Deduction, ConversationRulesInOrder) {
    prepare({contact("alice"), contact("bob"), contact("carol"), contact("r1@chatroom", 1, {"alice", "bob"}),
             contact("r2@chatroom", 1, {"alice", "carol"}), contact("gh_news")},
            {"alice", "stranger"});
    WchatFriendDeducer deducer(targetDb, &tracer);
    const Chats chats = {chat("x")};
    const unsigned none = 100000;  // no page of any table

    struct Case {
        const char* name;
        unsigned page;
        Names tagged, from, to;
        bool found;
        unsigned short type;
        Ids ids;
    };
    const std::vector<Case> cases = {
        // A leaf of a known contact's table wins over every name of the page.
        {"page", leaf("alice", 0), {"bob"}, {"gh_news"}, {"carol"}, true, 2, {idOf("alice")}},
        {"to-user", none, {"bob"}, {"gh_news"}, {"carol", "nobody"}, true, 6, {idOf("carol")}},
        {"common room", none, {"alice", "bob"}, {"gh_news"}, {}, true, 4, {idOf("r1@chatroom")}},
        {"rooms of one", none, {"alice"}, {}, {}, true, 4, {idOf("r1@chatroom"), idOf("r2@chatroom")}},
        // Tagged senders without a common room: the from-user names are not tried.
        {"no common room", none, {"bob", "carol"}, {"gh_news"}, {}, false, 77, {}},
        {"from-user", none, {}, {"gh_news", "nobody"}, {}, true, 5, {idOf("gh_news")}},
        {"nothing known", none, {}, {"nobody"}, {"nobody"}, false, 77, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned short type = 77;
        Ids ids = {-5};
        EXPECT_EQ(deducer.deduceChatRoomsToChatsInPage(c.page, c.tagged, c.from, c.to, chats, type, ids), c.found);
        EXPECT_EQ(type, c.type);
        if (c.found) {
            EXPECT_EQ(ids, c.ids);
        }
    }
    EXPECT_TRUE(friendRows("obtainWay = 101").empty());
}

TEST_F(Deduction, PlaceholderPerUnknownChatTable) {
    prepare({contact("alice")}, {"alice", "ghost1", "ghost2"});
    WchatFriendDeducer deducer(targetDb, &tracer);
    const Chats chats = {chat("x")};
    unsigned short type = 0;
    Ids ids;

    ASSERT_TRUE(deducer.deduceChatRoomsToChatsInPage(leaf("ghost1", 0), {}, {}, {}, chats, type, ids));
    EXPECT_EQ(type, 3);
    ASSERT_EQ(ids.size(), 1u);
    const long long ghost1 = *ids.begin();
    auto rows = friendRows("obtainWay = 101");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{std::to_string(ghost1), "101", "NULL", "未知联系人-1", "未知联系人-1"}));

    // Another page of the same table: the same placeholder, no new row.
    ASSERT_TRUE(deducer.deduceChatRoomsToChatsInPage(leaf("ghost1", 1), {"nobody"}, {}, {}, chats, type, ids));
    EXPECT_EQ(type, 3);
    EXPECT_EQ(ids, Ids{ghost1});
    EXPECT_EQ(friendRows("obtainWay = 101").size(), 1u);

    ASSERT_TRUE(deducer.deduceChatRoomsToChatsInPage(leaf("ghost2", 0), {}, {}, {}, chats, type, ids));
    rows = friendRows("obtainWay = 101");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][3], "未知联系人-2");
    EXPECT_EQ(tracer.traceRcFriendIdByHashedUsrName(hashOf("ghost2")), std::stoll(rows[1][0]));
    // Placeholders do not join the page index: the page rule still finds nothing there.
    EXPECT_TRUE(tracer.traceRcFriendIdsByPageNumber(leaf("ghost1", 0)).empty());
}

TEST_F(Deduction, FailedPlaceholderUsesUpItsNumber) {
    prepare({contact("alice")}, {"ghost"});
    WchatFriendDeducer deducer(targetDb, &tracer);
    unsigned short type = 0;
    Ids ids;
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(static_cast<sqlite3*>(targetDb),
                           "CREATE TRIGGER refuse BEFORE INSERT ON WC_Friend BEGIN SELECT RAISE(ABORT, 'full'); END;",
                           nullptr, nullptr, &error), SQLITE_OK);
    EXPECT_FALSE(deducer.deduceChatRoomsToChatsInPage(leaf("ghost", 0), {}, {}, {}, {chat("x")}, type, ids));
    EXPECT_TRUE(ids.empty());
    ASSERT_EQ(sqlite3_exec(static_cast<sqlite3*>(targetDb), "DROP TRIGGER refuse;", nullptr, nullptr, &error),
              SQLITE_OK);
    EXPECT_TRUE(deducer.deduceChatRoomsToChatsInPage(leaf("ghost", 1), {}, {}, {}, {chat("x")}, type, ids));
    const auto rows = friendRows("obtainWay = 101");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], "未知联系人-2");
}

// Carving threads meeting pages of the same unknown table at once make one placeholder; the
// tracer's lock is taken before the result writer's, never after.
TEST_F(Deduction, OnePlaceholderForManyThreads) {
    prepare({contact("alice")}, {"ghost1", "ghost2"}, 60);
    WchatFriendDeducer deducer(targetDb, &tracer);
    std::vector<unsigned> pages;
    for (const char* owner : {"ghost1", "ghost2"})
        for (unsigned page : leaves.at(hashOf(owner))) pages.push_back(page);
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < pages.size(); ++i) {
                    unsigned short type = 0;
                    Ids ids;
                    const unsigned page = pages[(i + t) % pages.size()];
                    if (!deducer.deduceChatRoomsToChatsInPage(page, {}, {}, {}, {chat("x")}, type, ids) ||
                        ids.size() != 1 || type != 3)
                        ++failures[t];
                    // Writers of other threads share the connection meanwhile.
                    std::vector<std::shared_ptr<WchatChat>> batch = {chat("y")};
                    Incident incident;
                    WchatTargetDbDao::insertChats(targetDb, batch, incident);
                    WchatTargetDbDao::insertChatRooms(targetDb, 3, batch[0]->getRcChatId(), ids, incident);
                    if (!incident.succeeded()) ++failures[t];
                }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
    const auto rows = friendRows("obtainWay = 101");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ((Names{rows[0][3], rows[1][3]}), (Names{"未知联系人-1", "未知联系人-2"}));
}

TEST_F(Deduction, Senders) {
    prepare({contact("alice"), contact("bob"), contact("carved", 2), contact("gh_x")}, {"alice"});
    WchatFriendDeducer deducer(targetDb, &tracer);
    const long long owner = idOf("alice");

    struct Case {
        std::string text;
        long long owner;
        bool liveFound;
        unsigned short liveType;
        long long liveId;
        bool carvedFound;
        unsigned short carvedType;
        Ids carvedIds;
    };
    const std::string fromX = "<msg fromusername=\"gh_x\" a=\"1\"/>";
    const std::vector<Case> cases = {
        {"bob:\nhello", owner, true, 11, idOf("bob"), true, 11, {idOf("bob")}},
        // A carved contact names no live sender; the carved deduction knows it.
        {"carved:\n" + fromX, owner, true, 12, idOf("gh_x"), true, 11, {idOf("carved")}},
        {"carved:\nhi", owner, true, 13, owner, true, 11, {idOf("carved")}},
        {"nobody:\n" + fromX, owner, true, 12, idOf("gh_x"), true, 12, {idOf("gh_x")}},
        {"plain text", owner, true, 13, owner, false, 99, {}},
        {"plain text", 0, false, 99, -1, false, 99, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " owner " + std::to_string(c.owner));
        const auto message = chat(c.text);
        unsigned short type = 99;
        long long id = -1;
        EXPECT_EQ(deducer.deduceNormalChatFriend(*message, c.owner, type, id), c.liveFound);
        EXPECT_EQ(type, c.liveType);
        EXPECT_EQ(id, c.liveId);
        type = 99;
        Ids ids = {-3};
        EXPECT_EQ(deducer.deduceChatFriends(*message, type, ids), c.carvedFound);
        EXPECT_EQ(type, c.carvedType);
        EXPECT_EQ(ids, c.carvedIds);
    }
}
