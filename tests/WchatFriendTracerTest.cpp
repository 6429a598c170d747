#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include "SqliteFixture.h"
#include "format/TableBtree.h"
#include "TestKit.h"
#include <valtrix/wechat/WchatChat.h>
#include <valtrix/wechat/WchatFriend.h>

#include "wechat/WchatChatMemento.h"
#include "wechat/WchatChatTableName.h"
#include "wechat/WchatFriendTracer.h"

using tarvo::common::Incident;
using tarvo::sqlite::Database;
using tarvo::sqlite::TableBtree;
using tarvo::sqlite::wchat::WchatChat;
using tarvo::sqlite::wchat::WchatChatMemento;
using tarvo::sqlite::wchat::WchatChatTableName;
using tarvo::sqlite::wchat::WchatFriend;
using tarvo::sqlite::wchat::WchatFriendTracer;

namespace {

using Friends = std::vector<std::shared_ptr<WchatFriend>>;
using Tables = std::vector<std::shared_ptr<TableBtree>>;
using Ids = std::set<long long>;
using Names = std::set<std::string>;

std::shared_ptr<WchatFriend> contact(const std::string& usrName, long long rcFriendId,
                                     unsigned short obtainWay = 1, const Names& members = Names()) {
    auto f = std::make_shared<WchatFriend>(obtainWay);
    f->setUsrName(usrName);
    if (rcFriendId != 0) f->setRcFriendId(rcFriendId);
    for (const std::string& m : members) f->addMember(m);
    return f;
}

std::string hashOf(const std::string& usrName) { return WchatFriend::hashUsrName(usrName); }

// A database with one small table per name (each on its own leaf page, its root), walked
// into table b-trees the way the pipeline collects them.
class ChatPages : public ::testing::Test {
protected:
    Tables build(const std::vector<std::string>& tableNames) {
        testkit::SqliteFixture db(dir.file("MM.sqlite"));
        for (const std::string& name : tableNames) {
            db.exec("CREATE TABLE \"" + name + "\" (MesLocalID INTEGER PRIMARY KEY, Message TEXT)");
            db.run("INSERT INTO \"" + name + "\" (Message) VALUES (?)", {"hi"});
        }
        Tables tables;
        for (const std::string& name : tableNames) {
            auto table = std::make_shared<TableBtree>(1);
            table->setTblName(name);
            table->setRootPage(static_cast<unsigned>(
                db.query("SELECT rootpage FROM sqlite_master WHERE name = ?", {name}).at(0).at(0).integer));
            tables.push_back(table);
        }
        db.close();
        Incident incident;
        database.open(db.path(), incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        for (auto& table : tables) {
            table->collect(database, incident);
            EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        }
        return tables;
    }

    testkit::TempDir dir;
    Database database;
};

} // namespace

TEST_F(ChatPages, IndexesContactsPagesAndGroups) {
    const std::string alice = "wxid_alice", bob = "wxid_bob", room = "123@chatroom";
    const Tables tables = build({"Chat_" + hashOf(alice), "Chat_" + hashOf(room), "Chat_" + hashOf("ghost"),
                                 "Chat_" + hashOf(bob).substr(1), "Chat_" + hashOf(bob) + "x", "Other"});
    const Friends friends = {contact(alice, 1), contact(bob, 2), contact(room, 3, 1, {alice, bob}),
                             contact(bob, 4, 2), contact("gh_carved", 5, 2)};
    WchatFriendTracer tracer;
    Incident incident(-7);
    tracer.initialize(friends, tables, incident);
    ASSERT_TRUE(incident.succeeded());

    // Live and carved contacts by user name; only live ones as "normal".
    EXPECT_EQ(tracer.traceRcFriendIdsByUsrName(bob), (Ids{2, 4}));
    EXPECT_EQ(tracer.traceNormalRcFriendIdByUsrName(bob), 2);
    EXPECT_EQ(tracer.traceRcFriendIdsByUsrName("gh_carved"), (Ids{5}));
    EXPECT_EQ(tracer.traceNormalRcFriendIdByUsrName("gh_carved"), 0);
    EXPECT_TRUE(tracer.traceRcFriendIdsByUsrName("nobody").empty());
    // The first contact of a hashed user name wins.
    EXPECT_EQ(tracer.traceRcFriendIdByHashedUsrName(hashOf(bob)), 2);
    EXPECT_EQ(tracer.traceRcFriendIdByHashedUsrName(hashOf("nobody")), 0);

    // Pages of well-named chat tables only; a page of a table without contact maps to no id.
    const unsigned alicePage = *tables[0]->getLeafPageNumbers().begin();
    const unsigned roomPage = *tables[1]->getLeafPageNumbers().begin();
    const unsigned ghostPage = *tables[2]->getLeafPageNumbers().begin();
    EXPECT_EQ(tracer.traceRcFriendIdsByPageNumber(alicePage), (Ids{1}));
    EXPECT_EQ(tracer.traceRcFriendIdsByPageNumber(roomPage), (Ids{3}));
    EXPECT_TRUE(tracer.traceRcFriendIdsByPageNumber(ghostPage).empty());
    EXPECT_EQ(tracer.traceHashedUsrNamesByPageNumber(ghostPage), (Names{hashOf("ghost")}));
    for (size_t i = 3; i < tables.size(); ++i) {
        const unsigned page = *tables[i]->getLeafPageNumbers().begin();
        EXPECT_TRUE(tracer.traceHashedUsrNamesByPageNumber(page).empty()) << tables[i]->getTblName();
        EXPECT_TRUE(tracer.traceRcFriendIdsByPageNumber(page).empty());
    }

    EXPECT_EQ(tracer.getGroupsOfFriend(alice), (Names{room}));
    EXPECT_TRUE(tracer.getGroupsOfFriend(room).empty());

    // After reset nothing is known and numbering starts again.
    tracer.getNextLostFriendNo();
    tracer.reset();
    EXPECT_TRUE(tracer.traceRcFriendIdsByUsrName(alice).empty());
    EXPECT_TRUE(tracer.traceRcFriendIdsByPageNumber(alicePage).empty());
    EXPECT_EQ(tracer.traceRcFriendIdByHashedUsrName(hashOf(alice)), 0);
    EXPECT_EQ(tracer.getNextLostFriendNo(), 1u);
}

TEST_F(ChatPages, ContactWithoutIdStopsIndexing) {
    const Tables tables = build({"Chat_" + hashOf("a")});
    const Friends friends = {contact("a", 1), contact("b", 2), contact("c", 0), contact("d", 4)};
    WchatFriendTracer tracer;
    Incident incident;
    tracer.initialize(friends, tables, incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), "No 'rcFriendId' or NULL!");
    EXPECT_EQ(incident.getFunctionName(), "indexSavedWchatFriends");
    EXPECT_EQ(tracer.traceRcFriendIdsByUsrName("b"), (Ids{2}));
    EXPECT_EQ(tracer.traceRcFriendIdByHashedUsrName(hashOf("a")), 1);
    EXPECT_TRUE(tracer.traceRcFriendIdsByUsrName("d").empty());
    EXPECT_TRUE(tracer.traceRcFriendIdsByPageNumber(*tables[0]->getLeafPageNumbers().begin()).empty());
    EXPECT_TRUE(tracer.traceHashedUsrNamesByPageNumber(*tables[0]->getLeafPageNumbers().begin()).empty());

    // A NULL id counts as none.
    auto nullId = contact("e", 0);
    nullId->setNullValue(WchatFriend::RC_FRIEND_ID);
    WchatFriendTracer other;
    other.initialize({nullId}, tables, incident);
    EXPECT_EQ(incident.getMessage(), "No 'rcFriendId' or NULL!");
}

TEST(WchatFriendTracerTest, EmptyUserNameIsIndexedNowhere) {
    WchatFriendTracer tracer;
    Incident incident;
    tracer.initialize({contact("", 9)}, {}, incident);
    ASSERT_TRUE(incident.succeeded());
    EXPECT_TRUE(tracer.traceRcFriendIdsByUsrName("").empty());
    EXPECT_EQ(tracer.traceRcFriendIdByHashedUsrName(hashOf("")), 0);
}

TEST(WchatFriendTracerTest, CommonChatRooms) {
    WchatFriendTracer tracer;
    Incident incident;
    tracer.initialize({contact("r1@chatroom", 1, 1, {"a", "c"}), contact("r2@chatroom", 2, 1, {"a", "b", "c"}),
                       contact("r3@chatroom", 3, 1, {"a", "c"})},
                      {}, incident);
    ASSERT_TRUE(incident.succeeded());
    EXPECT_TRUE(tracer.getGroupsOfFriends({}).empty());
    EXPECT_TRUE(tracer.getGroupsOfFriends({"stranger"}).empty());
    EXPECT_TRUE(tracer.getGroupsOfFriends({"a", "stranger"}).empty());
    EXPECT_EQ(tracer.getGroupsOfFriends({"a"}), (Names{"r1@chatroom", "r2@chatroom", "r3@chatroom"}));
    EXPECT_EQ(tracer.getGroupsOfFriends({"a", "b"}), (Names{"r2@chatroom"}));
    EXPECT_EQ(tracer.getGroupsOfFriends({"a", "c"}), (Names{"r1@chatroom", "r2@chatroom", "r3@chatroom"}));
    EXPECT_EQ(tracer.getGroupsOfFriends({"b", "c"}), (Names{"r2@chatroom"}));
}

TEST(WchatFriendTracerTest, PlaceholderNumbersAndRegistration) {
    WchatFriendTracer tracer;
    EXPECT_EQ(tracer.getNextLostFriendNo(), 1u);
    EXPECT_EQ(tracer.getNextLostFriendNo(), 2u);
    tracer.addHashedUsrNameToRcFriendId("h1", 10);
    tracer.addHashedUsrNameToRcFriendId("h1", 11);
    EXPECT_EQ(tracer.traceRcFriendIdByHashedUsrName("h1"), 10);

    // A failed placeholder leaves the name unresolved and uses up its number.
    std::vector<unsigned> numbers;
    auto failing = [&](unsigned n) { numbers.push_back(n); return 0LL; };
    auto making = [&](unsigned n) { numbers.push_back(n); return 100LL + n; };
    EXPECT_EQ(tracer.traceOrMakeRcFriendIdByHashedUsrName("h2", failing), 0);
    EXPECT_EQ(tracer.traceRcFriendIdByHashedUsrName("h2"), 0);
    EXPECT_EQ(tracer.traceOrMakeRcFriendIdByHashedUsrName("h2", making), 104);
    EXPECT_EQ(tracer.traceOrMakeRcFriendIdByHashedUsrName("h2", making), 104);
    EXPECT_EQ(tracer.traceOrMakeRcFriendIdByHashedUsrName("h1", making), 10);
    EXPECT_EQ(numbers, (std::vector<unsigned>{3, 4}));
}

// Many threads meeting the same unknown chat tables at once make one placeholder per table.
TEST(WchatFriendTracerTest, OnePlaceholderPerTableUnderContention) {
    WchatFriendTracer tracer;
    std::atomic<int> made{0};
    const int tables = 5, threads = 12, rounds = 200;
    std::vector<std::vector<long long>> seen(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                const std::string hashed = "h" + std::to_string((r + t) % tables);
                seen[t].push_back(tracer.traceOrMakeRcFriendIdByHashedUsrName(hashed, [&](unsigned n) {
                    ++made;
                    std::this_thread::yield();
                    return 1000LL + n;
                }));
            }
        });
    }
    for (auto& thread : pool) thread.join();
    EXPECT_EQ(made.load(), tables);
    std::set<long long> ids;
    for (int t = 0; t < threads; ++t)
        for (int r = 0; r < rounds; ++r) {
            const std::string hashed = "h" + std::to_string((r + t) % tables);
            EXPECT_EQ(seen[t][r], tracer.traceRcFriendIdByHashedUsrName(hashed));
            ids.insert(seen[t][r]);
        }
    EXPECT_EQ(ids, (Ids{1001, 1002, 1003, 1004, 1005}));
    EXPECT_EQ(tracer.getNextLostFriendNo(), 6u);
}

TEST_F(ChatPages, OutputListsTheIndexes) {
    const Tables tables = build({"Chat_" + hashOf("a")});
    WchatFriendTracer tracer;
    Incident incident;
    tracer.initialize({contact("a", 1), contact("r@chatroom", 2, 1, {"a"})}, tables, incident);
    const std::string path = dir.file("tracer.txt");
    {
        std::ofstream out(path);
        tracer.output(out);
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = std::to_string(*tables[0]->getLeafPageNumbers().begin());
    EXPECT_EQ(text.str(), "---- unToRcFriendIdss ----\na: 1\nr@chatroom: 2\n"
                          "---- unToGroupss ----\na: r@chatroom\n"
                          "---- hunToRcFriendIds ----\n" + hashOf("a") + ": 1\n" + hashOf("r@chatroom") + ": 2\n"
                          "---- lpnToHashedUsrNamess ----\n" + page + ": " + hashOf("a") + "\n"
                          "---- lpnToRcFriendIdss ----\n" + page + ": 1\n");
}

TEST_F(ChatPages, IndexingInTwoHalvesEqualsInitialize) {
    Tables tables = build({"Chat_" + hashOf("a"), "Chat_" + hashOf("r@chatroom"), "Chat_" + hashOf("ghost")});
    // A carved table can share its pages with a live one: the page then lists both.
    auto twin = std::make_shared<TableBtree>(*tables[0]);
    twin->setTblName("Chat_" + hashOf("b"));
    tables.push_back(twin);
    const Friends friends = {contact("a", 1), contact("b", 2), contact("r@chatroom", 3, 1, {"a", "b"})};
    auto dump = [this](const WchatFriendTracer& tracer, const char* name) {
        const std::string path = dir.file(name);
        {
            std::ofstream out(path);
            tracer.output(out);
        }
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    WchatFriendTracer whole, halves;
    Incident incident;
    whole.initialize(friends, tables, incident);
    ASSERT_TRUE(incident.succeeded());
    halves.indexFriends(friends, incident);
    ASSERT_TRUE(incident.succeeded());
    halves.indexChatTables(tables);
    EXPECT_EQ(dump(halves, "halves.txt"), dump(whole, "whole.txt"));
    const unsigned shared = *tables[0]->getLeafPageNumbers().begin();
    EXPECT_EQ(halves.traceRcFriendIdsByPageNumber(shared), (Ids{1, 2}));
    EXPECT_EQ(halves.traceHashedUsrNamesByPageNumber(shared), (Names{hashOf("a"), hashOf("b")}));
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// SQLite compares table names without regard to ASCII case: so do the chat tables' names.
TEST(WchatChatTableNameTest, NamesCompareAsSqliteComparesThem) {
    const std::string hash = hashOf("wxid_alice");
    struct Case {
        std::string name;
        std::string hashed;  // "" for no conversation's table
    };
    const std::vector<Case> cases = {
        {"Chat_" + hash, hash},
        {"chat_" + hash, hash},
        {"CHAT_" + upper(hash), hash},
        {"Chat_" + hash.substr(0, 5) + upper(hash.substr(5, 1)) + hash.substr(6), hash},
        {"Chat_" + hash.substr(1), ""},
        {"Chat_" + hash + "0", ""},
        {"Chat-" + hash, ""},
        {"Chat_", ""},
        {"chat_settings", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WchatChatTableName::is(c.name), !c.hashed.empty());
        EXPECT_EQ(WchatChatTableName::hashedUsrName(c.name), c.hashed);
    }
}

// A chat table whose name the schema spells in other letters is its contact's all the same.
TEST_F(ChatPages, ChatTableNamesOfAnyCaseMapToTheirContacts) {
    const Tables tables = build({"chat_" + hashOf("a"), "CHAT_" + upper(hashOf("b")), "Chat_" + hashOf("c")});
    WchatFriendTracer tracer;
    Incident incident;
    tracer.initialize({contact("a", 1), contact("b", 2), contact("c", 3)}, tables, incident);
    ASSERT_TRUE(incident.succeeded());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const unsigned page = *tables[i]->getLeafPageNumbers().begin();
        EXPECT_EQ(tracer.traceRcFriendIdsByPageNumber(page), (Ids{static_cast<long long>(i) + 1}));
        EXPECT_EQ(tracer.traceHashedUsrNamesByPageNumber(page), (Names{hashOf(std::string(1, static_cast<char>('a' + i)))}));
    }
}

// A name the index of Friend gives a contact whose row reads another: the chat table named after
// it, and the chat-room messages it sent, are the contact's. A name a contact has stays its own.
TEST_F(ChatPages, ANameFromTheIndexLeadsToItsContact) {
    const Tables tables = build({"Chat_" + hashOf("wxid_alice01"), "Chat_" + hashOf("wxid_bob")});
    WchatFriendTracer tracer;
    Incident incident;
    tracer.indexFriends({contact("wxid_alicW01", 1), contact("wxid_bob", 2), contact("gh_carved", 3, 2)}, incident);
    ASSERT_TRUE(incident.succeeded());
    tracer.addUsrNameOf("wxid_alice01", 1, true);
    tracer.addUsrNameOf("wxid_bob", 1, true);    // Bob's name and table stay Bob's
    tracer.addUsrNameOf("gh_carved2", 3, false);
    tracer.addUsrNameOf("", 1, true);
    tracer.indexChatTables(tables);
    EXPECT_EQ(tracer.traceRcFriendIdByHashedUsrName(hashOf("wxid_alice01")), 1);
    EXPECT_EQ(tracer.traceRcFriendIdByHashedUsrName(hashOf("wxid_alicW01")), 1);
    EXPECT_EQ(tracer.traceRcFriendIdsByPageNumber(*tables[0]->getLeafPageNumbers().begin()), (Ids{1}));
    EXPECT_EQ(tracer.traceRcFriendIdsByPageNumber(*tables[1]->getLeafPageNumbers().begin()), (Ids{2}));
    EXPECT_EQ(tracer.traceRcFriendIdsByUsrName("wxid_alice01"), (Ids{1}));
    EXPECT_EQ(tracer.traceNormalRcFriendIdByUsrName("wxid_alice01"), 1);
    EXPECT_EQ(tracer.traceRcFriendIdsByUsrName("wxid_bob"), (Ids{2}));
    EXPECT_EQ(tracer.traceRcFriendIdByHashedUsrName(hashOf("wxid_bob")), 2);
    EXPECT_EQ(tracer.traceRcFriendIdsByUsrName("gh_carved2"), (Ids{3}));
    EXPECT_EQ(tracer.traceNormalRcFriendIdByUsrName("gh_carved2"), 0);
    EXPECT_TRUE(tracer.traceRcFriendIdsByUsrName("").empty());
}

namespace {

std::shared_ptr<WchatChat> message(long long mesSvrId, int createTime, const std::string& text = "x") {
    auto chat = std::make_shared<WchatChat>(1);
    chat->setMesSvrId(mesSvrId);
    chat->setCreateTime(createTime);
    chat->setMessageAndOthers(text);
    return chat;
}

} // namespace

// A live message whose server id could not be read (its column missing from a damaged
// definition) is known by its creation time to a carved copy that carries the id; one with
// neither key by its text. A message with a known server id stays known by that alone.
TEST(WchatChatMementoTest, MessagesOfUnknownKeysAreKnownByTimeElseText) {
    WchatChatMemento memento;
    auto unknownId = message(0, 500, "unknown id");
    unknownId->setNullValue(WchatChat::MES_SVR_ID);
    EXPECT_TRUE(memento.remember(*unknownId));
    WchatChat noKey(1);
    noKey.setNullValue(WchatChat::MES_SVR_ID);
    noKey.setNullValue(WchatChat::CREATE_TIME);
    noKey.setMessageAndOthers("no key at all");
    EXPECT_TRUE(memento.remember(noKey));
    EXPECT_TRUE(memento.remember(*message(0x1234, 600)));

    EXPECT_TRUE(memento.exists(*message(0x5555, 500, "unknown id")));  // its carved copy, with its id
    EXPECT_TRUE(memento.exists(*message(0, 500)));
    EXPECT_FALSE(memento.exists(*message(0x5555, 501)));
    EXPECT_TRUE(memento.exists(*message(0x6666, 700, "no key at all")));
    EXPECT_FALSE(memento.exists(*message(0x6666, 700, "another text")));
    // A known server id is never matched by the creation time of another message.
    EXPECT_FALSE(memento.exists(*message(0x7777, 600)));
}

TEST(WchatChatMementoTest, KeysAreServerIdsElseCreationTimes) {
    WchatChatMemento memento;
    EXPECT_EQ(memento.remember({message(0x1234, 100), message(0, 200), message(0x99, 300)}), 3u);

    EXPECT_TRUE(memento.exists(*message(0x1234, 999, "other text")));
    // Same lowest byte, different id: same bucket, told apart.
    EXPECT_FALSE(memento.exists(*message(0x5534, 100)));
    EXPECT_FALSE(memento.exists(*message(0x1234 + (1LL << 40), 100)));
    // No server id: matched by creation time whatever the text.
    EXPECT_TRUE(memento.exists(*message(0, 200, "another")));
    EXPECT_FALSE(memento.exists(*message(0, 201)));
    // A message with a server id is never matched by its creation time.
    EXPECT_FALSE(memento.exists(*message(0x77, 200)));
    EXPECT_FALSE(memento.exists(*message(0, 100)));

    // A NULL server id counts as none; a message without any key is never remembered.
    auto nullId = message(0, 300);
    nullId->setNullValue(WchatChat::MES_SVR_ID);
    EXPECT_FALSE(memento.exists(*nullId));
    EXPECT_TRUE(memento.remember(*nullId));
    EXPECT_TRUE(memento.exists(*nullId));
    WchatChat keyless(2);
    EXPECT_FALSE(memento.remember(keyless));
    EXPECT_FALSE(memento.exists(keyless));
    auto nullTime = std::make_shared<WchatChat>(2);
    nullTime->setNullValue(WchatChat::CREATE_TIME | WchatChat::MES_SVR_ID);
    EXPECT_FALSE(memento.remember(*nullTime));
    EXPECT_EQ(memento.remember({nullTime, message(5, 5)}), 1u);

    // Negative ids land in their own bucket too.
    EXPECT_TRUE(memento.remember(*message(-3, 1)));
    EXPECT_TRUE(memento.exists(*message(-3, 2)));

    memento.reset();
    EXPECT_FALSE(memento.exists(*message(0x1234, 100)));
    EXPECT_FALSE(memento.exists(*message(0, 200)));
}
