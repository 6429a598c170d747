#include <gtest/gtest.h>
#include <sqlite3.h>

// libstdc++'s <regex> trips a false -Wmaybe-uninitialized under the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/base/Logger.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/wechat/WchatFriend.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

#include "wechat/NativeWchatChatRecordFilter.h"
#include "wechat/NativeWchatChatTableRecordFilter.h"
#include "wechat/NativeWchatChatTableSeekEventHandler.h"
#include "wechat/NativeWchatChatToDbSeekEventHandler.h"
#include "wechat/NativeWchatFriendRecordFilter.h"
#include "wechat/NativeWchatFriendSeekEventHandler.h"
#include "wechat/WchatChatMemento.h"
#include "wechat/WchatFriendDeducer.h"
#include "wechat/WchatFriendTracer.h"

using tarvo::common::Incident;
using tarvo::sqlite::FieldValue;
using tarvo::sqlite::Record;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::wchat::WchatChat;
using tarvo::sqlite::wchat::WchatChatMemento;
using tarvo::sqlite::wchat::WchatFriend;
using tarvo::sqlite::wchat::WchatFriendDeducer;
using tarvo::sqlite::wchat::WchatFriendTracer;
using tarvo::sqlite::wchat::WchatTargetDbDao;

namespace {

// A carved field: NULL (nullptr), an integer or a text.
struct Field {
    enum Kind { Null, Integer, Text } kind;
    long long integer = 0;
    std::string text;
    Field(std::nullptr_t) : kind(Null) {}
    Field(long long v) : kind(Integer), integer(v) {}
    Field(int v) : kind(Integer), integer(v) {}
    Field(const char* v) : kind(Text), text(v) {}
    Field(const std::string& v) : kind(Text), text(v) {}
};

std::shared_ptr<Record> record(const std::vector<std::pair<std::string, Field>>& fields, unsigned page = 7) {
    auto r = std::make_shared<Record>();
    r->setPageNumber(page);
    unsigned index = 0;
    for (const auto& f : fields) {
        const Field& v = f.second;
        if (v.kind == Field::Null)
            r->add(std::make_shared<FieldValue>(page, index, f.first));
        else if (v.kind == Field::Integer)
            r->add(std::make_shared<FieldValue>(page, index, f.first, 6, 0, 8, v.integer));
        else
            r->add(std::make_shared<FieldValue>(page, index, f.first, 13 + 2 * static_cast<long long>(v.text.size()),
                                                0, static_cast<unsigned>(v.text.size()), v.text, false));
        ++index;
    }
    return r;
}

std::shared_ptr<Record> chatRecord(const std::string& message, long long mesSvrId, int createTime, unsigned page = 7) {
    return record({{"TableVer", 1}, {"MesSvrID", mesSvrId}, {"CreateTime", createTime}, {"Message", message},
                   {"Status", 2}, {"ImgStatus", 1}, {"Type", 1}, {"Des", 1}},
                  page);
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
    std::vector<std::string> lines;
};

} // namespace

TEST(WchatRecordFilterTest, FriendUserNames) {
    const NativeWchatFriendRecordFilter filter;
    struct Case {
        Field usrName;
        bool taken;
    };
    const std::vector<Case> cases = {
        {std::string(32, 'a'), true},   {std::string(33, 'a'), false}, {"12345678901@chatroom", true},
        {"wxid_a1-b|c", true},          {"Tom Li", false},             {"wxid.x", false},
        {"", false},                    {nullptr, false},              {42, false},
        {"微信", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usrName.text);
        EXPECT_EQ(filter.check(record({{"TableVer", 1}, {"UsrName", c.usrName}})), c.taken);
    }
    EXPECT_FALSE(filter.check(record({{"NickName", "a"}})));
}

// The user-name test has the meaning of the whole-text match of "[\w|@|-]+", any case.
TEST(WchatRecordFilterTest, UserNameTestAgreesWithTheExpression) {
    const std::regex expression("[\\w|@|-]+", std::regex::ECMAScript | std::regex::icase);
    const std::string alphabet = "aZ09_|@- .:\n\t\xe5\xbe\xae\x80\xff";
    std::mt19937 random(20261214);
    for (int round = 0; round < 5000; ++round) {
        std::string text(random() % 8, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        EXPECT_EQ(NativeWchatFriendRecordFilter::isUsrName(text), std::regex_match(text, expression))
            << ::testing::PrintToString(text);
    }
}

TEST(WchatRecordFilterTest, ChatTablesAndMessages) {
    const NativeWchatChatTableRecordFilter tables;
    const std::string name = "Chat_" + std::string(32, 'f');
    struct Case {
        Field tblName;
        Field rootPage;
        bool taken;
    };
    const std::vector<Case> cases = {
        {name, 2, true},
        {name, 1, false},
        {name, nullptr, false},
        {name, "5", false},
        {"Chat_" + std::string(31, 'f'), 5, false},
        {"Chat_" + std::string(33, 'f'), 5, false},
        // SQLite compares table names without regard to case.
        {"chat_" + std::string(32, 'f'), 5, true},
        {"CHAT_" + std::string(32, 'F'), 5, true},
        {nullptr, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tblName.text);
        EXPECT_EQ(tables.check(record({{"type", "table"}, {"name", c.tblName}, {"tbl_name", c.tblName},
                                       {"rootpage", c.rootPage}, {"sql", "CREATE TABLE x(a)"}})),
                  c.taken);
    }
    // A table is named by its row's name; tbl_name is only a note beside it.
    EXPECT_TRUE(tables.check(record({{"type", "table"}, {"name", name}, {"tbl_name", "Friend"}, {"rootpage", 5},
                                     {"sql", "CREATE TABLE x(a)"}})));
    EXPECT_FALSE(tables.check(record({{"type", "index"}, {"name", "sqlite_autoindex_x_1"}, {"tbl_name", name},
                                      {"rootpage", 5}, {"sql", nullptr}})));

    const NativeWchatChatRecordFilter messages;
    EXPECT_TRUE(messages.check(chatRecord("hi", 1, 1)));
    EXPECT_FALSE(messages.check(chatRecord("", 1, 1)));
    EXPECT_FALSE(messages.check(record({{"Message", nullptr}})));
    EXPECT_FALSE(messages.check(record({{"Message", 5}})));
    EXPECT_FALSE(messages.check(record({{"CreateTime", 5}})));
}

TEST(WchatSeekEventHandlerTest, FriendAndChatTableHandlersCollectInOrder) {
    NativeWchatFriendSeekEventHandler friends;
    friends.beforeSeekPage(3);
    auto first = record({{"UsrName", "wxid_a"}, {"NickName", "A\xff"}});
    auto second = record({{"UsrName", "wxid_b"}});
    EXPECT_EQ(friends.seekedRecord(first), 1);
    EXPECT_EQ(friends.seekedRecord(second), 1);
    friends.afterSeekPage(3);
    ASSERT_EQ(friends.getFriends().size(), 2u);
    EXPECT_EQ(friends.getFriends()[0]->getUsrName(), "wxid_a");
    EXPECT_EQ(friends.getFriends()[0]->getObtainWay(), 2);
    EXPECT_EQ(friends.getFriends()[0]->getNickName(), "A");  // carved texts are washed
    EXPECT_EQ(friends.getFriends()[1]->getUsrName(), "wxid_b");

    NativeWchatChatTableSeekEventHandler tables;
    auto schemaRow = record({{"type", "table"}, {"name", "Chat_x"}, {"tbl_name", "Chat_x"}, {"rootpage", 9}});
    EXPECT_EQ(tables.seekedRecord(schemaRow), 1);
    ASSERT_EQ(tables.getChatTables().size(), 1u);
    EXPECT_EQ(tables.getChatTables()[0]->getTblName(), "Chat_x");
    EXPECT_EQ(tables.getChatTables()[0]->getRootPage(), 9u);
}

namespace {

class ChatHandler : public ::testing::Test {
protected:
    void SetUp() override {
        Incident incident;
        targetDb = SqliteAssistant::openDatabase("", incident);
        ASSERT_TRUE(incident.succeeded());
        WchatTargetDbDao::initialize(targetDb, incident);
        std::vector<std::shared_ptr<WchatFriend>> contacts;
        for (const char* name : {"alice", "bob", "room@chatroom"}) {
            auto f = std::make_shared<WchatFriend>(1);
            f->setUsrName(name);
            if (std::string(name) == "room@chatroom") {
                f->addMember("alice");
                f->addMember("bob");
            }
            contacts.push_back(f);
        }
        WchatTargetDbDao::insertFriends(targetDb, contacts, incident);
        ASSERT_TRUE(incident.succeeded());
        for (auto& f : contacts) ids[f->getUsrName()] = f->getRcFriendId();
        tracer.initialize(contacts, {}, incident);
        ASSERT_TRUE(incident.succeeded());
        live.setMesSvrId(1000);
        live.setCreateTime(50);
        memento.remember(live);
    }
    void TearDown() override {
        WchatTargetDbDao::releaseStatements(targetDb);
        SqliteAssistant::closeDatabase(targetDb);
    }

    std::vector<std::vector<std::string>> rows(const std::string& sql) const {
        std::vector<std::vector<std::string>> result;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(static_cast<sqlite3*>(targetDb), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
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

    void* targetDb = nullptr;
    WchatFriendTracer tracer;
    WchatChatMemento memento;
    WchatChat live{1};
    std::map<std::string, long long> ids;
};

} // namespace

TEST_F(ChatHandler, StoresNewChatsOfAPageWithTheirConversationAndSenders) {
    WchatFriendDeducer deducer(targetDb, &tracer);
    NativeWchatChatToDbSeekEventHandler handler(targetDb, &deducer, &memento, nullptr);
    handler.beforeSeekPage(7);
    // A copy of a live chat is not stored, but its tagged sender speaks for the page.
    auto copy = chatRecord("alice:\nold", 1000, 50);
    auto fresh = chatRecord("bob:\nnew", 1001, 51);
    auto empty = chatRecord("", 1002, 52);
    auto plain = chatRecord("plain", 0, 53);
    EXPECT_EQ(handler.seekedRecord(copy), 0);
    EXPECT_EQ(handler.seekedRecord(fresh), 1);
    EXPECT_EQ(handler.seekedRecord(empty), 0);
    EXPECT_EQ(handler.seekedRecord(plain), 1);
    handler.afterSeekPage(7);

    const std::string room = std::to_string(ids["room@chatroom"]);
    const std::string bob = std::to_string(ids["bob"]);
    EXPECT_EQ(rows("SELECT message, obtainWay, pageNumber FROM WC_Chat ORDER BY rcChatId"),
              (std::vector<std::vector<std::string>>{{"bob:\nnew", "2", "7"}, {"plain", "2", "7"}}));
    // alice and bob share one room: code 4 for every stored chat of the page.
    EXPECT_EQ(rows("SELECT C.message, R.rcFriendId, R.deduceType, R.ratio FROM WC_Chatroom R JOIN WC_Chat C "
                   "USING (rcChatId) ORDER BY C.rcChatId"),
              (std::vector<std::vector<std::string>>{{"bob:\nnew", room, "4", "1.0"}, {"plain", room, "4", "1.0"}}));
    EXPECT_EQ(rows("SELECT C.message, F.rcFriendId, F.deduceType FROM WC_ChatFriend F JOIN WC_Chat C "
                   "USING (rcChatId)"),
              (std::vector<std::vector<std::string>>{{"bob:\nnew", bob, "11"}}));

    // A page of copies only stores nothing; the next page starts with empty name sets.
    handler.beforeSeekPage(8);
    EXPECT_EQ(handler.seekedRecord(copy), 0);
    handler.afterSeekPage(8);
    handler.beforeSeekPage(9);
    auto lonely = chatRecord("who am I", 0, 99);
    EXPECT_EQ(handler.seekedRecord(lonely), 1);
    handler.afterSeekPage(9);
    EXPECT_EQ(rows("SELECT count(*) FROM WC_Chat")[0][0], "3");
    EXPECT_EQ(rows("SELECT message FROM WC_LostFriendChat"), (std::vector<std::vector<std::string>>{{"who am I"}}));
}

TEST_F(ChatHandler, FailuresGoToTenLinesPerKind) {
    WchatFriendDeducer deducer(targetDb, &tracer);
    CollectingLogger logger;
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(static_cast<sqlite3*>(targetDb),
                           "CREATE TRIGGER refuse BEFORE INSERT ON WC_Chat BEGIN SELECT RAISE(ABORT, 'no room'); END;",
                           nullptr, nullptr, &error),
              SQLITE_OK);
    {
        NativeWchatChatToDbSeekEventHandler handler(targetDb, &deducer, &memento, &logger);
        for (unsigned page = 1; page <= 15; ++page) {
            handler.beforeSeekPage(page);
            auto r = chatRecord("bob:\nhi", 5000 + page, 1, page);
            EXPECT_EQ(handler.seekedRecord(r), 1);
            handler.afterSeekPage(page);
        }
    }
    ASSERT_EQ(logger.lines.size(), 11u);  // ten failures, then the limiter's notice
    EXPECT_EQ(logger.lines[0].rfind("sqlite3_step", 0), 0u) << logger.lines[0];
    EXPECT_EQ(rows("SELECT count(*) FROM WC_Chat")[0][0], "0");

    // Without a logger failures are dropped quietly.
    NativeWchatChatToDbSeekEventHandler quiet(targetDb, &deducer, &memento, nullptr);
    quiet.beforeSeekPage(1);
    auto r = chatRecord("x", 1, 1);
    quiet.seekedRecord(r);
    quiet.afterSeekPage(1);
}
