// The scan of a WeChat message database whose file is damaged: what SQLite reads of Friend and
// of the chat tables is listed, every friend under its own name and every chat under the
// friend its table is named after, whatever befell Friend_Ext, an index, the header, the end
// of the file or page 1, or its log beside it; and whatever could not be read whole is a
// failure of the scan.

#include "scan/ScanReport.h"
#include "scan/ScanStop.h"
#include "scan/WchatReadBack.h"
#include "scan/WchatStage.h"

#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LoggedTables.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"

#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// An account of four contacts (one with no messages), three conversations, a deleted contact
// and deleted messages; the chat with ann fills several pages, the schema page 1 alone.
void makeAccount(const std::string& path) {
    testkit::WchatAccountFixture mm(path, 4096);
    for (const std::string name : {"wxid_ann", "wxid_bob", "wxid_cid", "wxid_gone"}) {
        testkit::WchatContact contact(name);
        contact.nickName = "Nick " + name;
        contact.conRemark = "Remark " + name;
        // The client stores blobs in ShortPY, declared TEXT.
        if (name == "wxid_bob") contact.shortPy = testkit::Value::blob(std::string("\x62\x00\x01", 3));
        mm.addContact(contact);
    }
    testkit::WchatContact room("555@chatroom");
    room.nickName = "Room";
    room.conChatRoomMem = "wxid_ann;wxid_bob";
    mm.addContact(room);
    mm.db().exec("BEGIN");
    for (int i = 0; i < 5; ++i)
        mm.addMessage("wxid_bob", testkit::WchatMessage::text(1600000100 + i, "to bob " + std::to_string(i)));
    mm.addMessage("555@chatroom", testkit::WchatMessage::text(1600000200, "wxid_ann:\nin the room"));
    for (int i = 0; i < 400; ++i)
        mm.addMessage("wxid_ann", testkit::WchatMessage::text(1600000000 + i, "to ann " + std::to_string(i) +
                                                                                  std::string(80, 'a'),
                                                              5000 + i, i % 2));
    mm.db().exec("COMMIT");
    mm.deleteMessages("wxid_ann", {4, 5});
    mm.deleteContact("wxid_gone");
    mm.close();
}

// What the views show of one scan.
struct Shown {
    std::map<std::string, std::string> friends;                   // live friends: user name -> nick name
    std::map<std::string, std::multiset<std::string>> liveChats;  // user name -> live messages under it
    std::multiset<std::string> unknownLive;                       // live messages of no known friend
    std::vector<ScanFailure> failures;
    bool read = false;  // the account was listed at all

    std::string failureText() const {
        std::string text;
        for (const ScanFailure& failure : failures) text += failure.reason.toStdString() + "\n";
        return text;
    }
    bool hasKind(ScanFailureKind kind) const {
        for (const ScanFailure& failure : failures)
            if (failure.kind == kind) return true;
        return false;
    }
};

Shown scanFile(const std::string& file, unsigned threads) {
    ScanReport report;
    ScanStop stop;
    BackupFileSets none;
    ScanContext context(none, report, stop);
    context.timing = ScanTiming::immediate();
    context.threads = threads;
    const QString path = QString::fromStdString(file);
    WchatStage::scanDatabaseFile(context, path, 0);
    Shown shown;
    shown.failures = report.session.failures;
    if (report.session.wchatSeekers.count(path) == 0) return shown;
    shown.read = true;
    void* db = report.session.wchatSeekers.at(path)->getTargetDb();
    for (const WchatFriendRow& row : report.session.wchatFriendsByAccount.at(path)) {
        if (row.obtainWay == 1) shown.friends[row.usrName] = row.nickName;
        for (const WchatChatRow& chat : WchatReadBack::friendChats(db, row.rcFriendId, WchatReadBack::NO_CAP))
            if (chat.obtainWay == 1) shown.liveChats[row.usrName].insert(chat.message);
    }
    for (const auto& group : report.session.lostChatGroupsByAccount.at(path))
        for (const WchatLostChatRow& chat : group.second)
            if (chat.obtainWay == 1) shown.unknownLive.insert(chat.message);
    return shown;
}

// Every message SQLite reads of the chat tables of `file` (up to where a table fails).
std::multiset<std::string> sqliteMessages(const std::string& file) {
    std::multiset<std::string> messages;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return messages;
    }
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'Chat\\_%' ESCAPE '\\'",
                           -1, &list, nullptr) == SQLITE_OK)
        while (sqlite3_step(list) == SQLITE_ROW)
            tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    for (const std::string& table : tables) {
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT Message FROM \"" + table + "\"").c_str(), -1, &rows, nullptr) == SQLITE_OK)
            while (sqlite3_step(rows) == SQLITE_ROW)
                if (sqlite3_column_type(rows, 0) == SQLITE_TEXT)
                    messages.insert(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    return messages;
}

std::multiset<std::string> allLive(const Shown& shown) {
    std::multiset<std::string> all(shown.unknownLive);
    for (const auto& chats : shown.liveChats) all.insert(chats.second.begin(), chats.second.end());
    return all;
}

// The root page of an index of `file`.
unsigned indexRoot(const std::string& file, const std::string& index) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    unsigned root = 0;
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &statement, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(statement, 1, index.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) root = static_cast<unsigned>(sqlite3_column_int(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return root;
}

class WchatDamagedDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        intact = dir.file("MM.sqlite");
        makeAccount(intact);
        intactShown = scanFile(intact, 1);
        ASSERT_TRUE(intactShown.failures.empty()) << intactShown.failureText();
        ASSERT_EQ(intactShown.friends.size(), 4u);
        ASSERT_EQ(intactShown.liveChats["wxid_ann"].size(), 398u);
        ASSERT_EQ(intactShown.liveChats["wxid_bob"].size(), 5u);
    }

    testkit::TempDir dir;
    std::string intact;
    Shown intactShown;
};

// Damage to Friend's page or one of its records, to Friend_Ext or to Friend_Ext's index: SQLite
// still reads every friend of Friend (by its rowid, up to the damaged column) and every chat
// table, and so does the list; the chats stay with their friends.
TEST_F(WchatDamagedDatabase, FriendsAndChatsSqliteReadsStayListedUnderTheirFriends) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        const char* named;  // the table the failures name ("" when the damage costs nothing)
    };
    const Case cases[] = {
        {"Friend page freeblock loop",
         [this](const std::string& copy) {
             testkit::makeDamagedCopy(intact, copy, "Friend", testkit::DbDamage::FreeblockLoop);
         },
         ""},
        {"Friend record with a column past its end",
         [this](const std::string& copy) {
             testkit::makeDamagedCopy(intact, copy, "Friend", testkit::DbDamage::ColumnPastRecord);
         },
         "Friend"},
        {"Friend_Ext page cell count past its end",
         [this](const std::string& copy) {
             testkit::makeDamagedCopy(intact, copy, "Friend_Ext", testkit::DbDamage::CellCountPastEnd);
         },
         "Friend_Ext"},
        {"Friend_Ext index page damaged",
         [this](const std::string& copy) {
             std::string bytes = testkit::readFile(intact);
             const unsigned root = indexRoot(intact, "sqlite_autoindex_Friend_Ext_1");
             ASSERT_GT(root, 1u);
             bytes[(root - 1) * 4096] = '\x07';  // no page type
             testkit::writeFile(copy, bytes);
         },
         "Friend_Ext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = dir.file(std::string("copy-") + std::to_string(&c - cases) + ".sqlite");
        c.damage(copy);
        if (::testing::Test::HasFatalFailure()) return;
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(threads);
            const Shown shown = scanFile(copy, threads);
            ASSERT_TRUE(shown.read) << shown.failureText();
            EXPECT_EQ(shown.friends, intactShown.friends);
            EXPECT_EQ(shown.liveChats, intactShown.liveChats);
            EXPECT_EQ(shown.unknownLive, intactShown.unknownLive);
            // Every failure names the table damaged (the friends' own table is not blamed for
            // a failed join).
            for (const ScanFailure& failure : shown.failures)
                EXPECT_TRUE(failure.reason.startsWith(QStringLiteral("table refused: ") + QLatin1String(c.named) +
                                                      QLatin1Char(':')))
                    << failure.reason.toStdString();
            EXPECT_EQ(shown.failures.empty(), std::string(c.named).empty()) << shown.failureText();
        }
    }
}

// A damaged header: the pages are all there, and the scan shows what the intact file gives,
// live, and says the file was mended.
TEST_F(WchatDamagedDatabase, AHeaderDamageGivesTheIntactFilesFriendsAndChats) {
    const std::string bytes = testkit::readFile(intact);
    for (testkit::FileDamage damage : testkit::headerDamages()) {
        if (damage == testkit::FileDamage::PageOneZeroed || damage == testkit::FileDamage::ReservedBytes) continue;
        SCOPED_TRACE(testkit::fileDamageName(damage));
        std::mt19937_64 random(7);
        std::string what;
        const std::string copy = dir.file("header-" + testkit::fileDamageName(damage) + ".sqlite");
        testkit::writeFile(copy, testkit::damageFile(bytes, damage, random, what));
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(threads);
            const Shown shown = scanFile(copy, threads);
            ASSERT_TRUE(shown.read) << shown.failureText();
            EXPECT_EQ(shown.friends, intactShown.friends);
            EXPECT_EQ(shown.liveChats, intactShown.liveChats);
            EXPECT_EQ(shown.unknownLive, intactShown.unknownLive);
            EXPECT_TRUE(shown.hasKind(ScanFailureKind::DatabaseMended)) << shown.failureText();
        }
    }
}

// A copy cut short: every message SQLite reads whole on the surviving pages (with a sound
// header) is shown live, and the scan says how much of the file is missing.
TEST_F(WchatDamagedDatabase, ACutCopyShowsTheRowsOfItsSurvivingPages) {
    const std::string bytes = testkit::readFile(intact);
    for (testkit::FileDamage damage : testkit::cutDamages()) {
        SCOPED_TRACE(testkit::fileDamageName(damage));
        std::mt19937_64 random(11);
        std::string what;
        const std::string cut = testkit::damageFile(bytes, damage, random, what);
        const std::string copy = dir.file("cut-" + testkit::fileDamageName(damage) + ".sqlite");
        testkit::writeFile(copy, cut);
        const std::string truthFile = dir.file("truth-" + testkit::fileDamageName(damage) + ".sqlite");
        testkit::writeFile(truthFile, testkit::mendHeader(cut, bytes));
        // A row whose bytes run into the part-page cut off is not the intact file's.
        std::multiset<std::string> truth;
        const std::multiset<std::string> whole = allLive(intactShown);
        for (const std::string& message : sqliteMessages(truthFile))
            if (whole.count(message) > 0) truth.insert(message);
        ASSERT_FALSE(truth.empty()) << what;
        std::multiset<std::string> first;
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(threads);
            const Shown shown = scanFile(copy, threads);
            ASSERT_TRUE(shown.read) << shown.failureText();
            const std::multiset<std::string> live = allLive(shown);
            for (const std::string& message : truth) EXPECT_EQ(live.count(message), truth.count(message)) << message;
            EXPECT_TRUE(shown.hasKind(ScanFailureKind::DatabaseCutShort)) << shown.failureText();
            EXPECT_NE(shown.failureText().find("cut short: "), std::string::npos) << shown.failureText();
            if (threads == 1) {
                first = live;
            } else {
                EXPECT_EQ(live, first);
            }
        }
    }
}

// Page 1 zeroed: the schema is gone, the tables are found by their rows' shape. Every live
// message is shown live, under an unknown friend now that its table's name is lost.
TEST_F(WchatDamagedDatabase, PageOneZeroedFindsFriendsAndChatsByShape) {
    std::mt19937_64 random(3);
    std::string what;
    const std::string copy = dir.file("page-one.sqlite");
    testkit::writeFile(copy,
                       testkit::damageFile(testkit::readFile(intact), testkit::FileDamage::PageOneZeroed, random, what));
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(threads);
        const Shown shown = scanFile(copy, threads);
        ASSERT_TRUE(shown.read) << shown.failureText();
        EXPECT_EQ(shown.friends, intactShown.friends);
        EXPECT_EQ(allLive(shown), allLive(intactShown));
        EXPECT_TRUE(shown.hasKind(ScanFailureKind::DatabaseMended)) << shown.failureText();
    }
}

// A schema without Friend (its row lost, its pages not found by shape): no friend is read from
// it, which is a failure, and every chat is read all the same; the friends' records left on
// the freed pages are carved by the client's layout.
TEST_F(WchatDamagedDatabase, WithoutFriendTheChatsAreStillRead) {
    const std::string copy = dir.file("no-friend.sqlite");
    testkit::writeFile(copy, testkit::readFile(intact));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
    const int dropped = sqlite3_exec(db, "PRAGMA secure_delete=OFF; DROP TABLE Friend", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(dropped, SQLITE_OK);
    const Shown shown = scanFile(copy, 3);
    ASSERT_TRUE(shown.read) << shown.failureText();
    EXPECT_EQ(allLive(shown), allLive(intactShown));
    EXPECT_NE(shown.failureText().find("table refused: Friend: Table[Friend] missing"), std::string::npos)
        << shown.failureText();
}

} // namespace

namespace {

// An account as a phone keeps it (see LoggedTables): forty friends with a chat table each (the
// schema spread over pages of its own), every table written again in the log, and messages
// only the log holds.
void makeLoggedAccount(const std::string& path) {
    std::vector<std::string> added;
    {
        testkit::WchatAccountFixture mm(path, 4096);
        mm.db().exec("BEGIN");
        for (int f = 0; f < 40; ++f) {
            const std::string name = "wxid_friend" + std::to_string(f);
            testkit::WchatContact contact(name);
            contact.nickName = "Nick " + std::to_string(f);
            mm.addContact(contact);
            for (int i = 0; i < 12; ++i)
                mm.addMessage(name, testkit::WchatMessage::text(1600000000 + f * 100 + i,
                                                                "to " + name + " " + std::to_string(i) + " " +
                                                                    std::string(static_cast<std::size_t>(40 + i * 9), 'm'),
                                                                7000 + f * 100 + i, i % 2));
            if (f % 2 == 0)
                added.push_back("INSERT INTO \"" + testkit::WchatAccountFixture::chatTableName(name) +
                                "\" (MesSvrID, CreateTime, Message, Status, ImgStatus, Type, Des) VALUES (" +
                                std::to_string(9000 + f) + ", " + std::to_string(1700000000 + f) +
                                ", 'written in the log to " + name + "', 2, 1, 1, 1)");
        }
        mm.db().exec("COMMIT");
        mm.close();
    }
    testkit::rewriteTablesInLog(path, added);
}

} // namespace

// The log beside the account damaged (its header written over), or the file cut short beside
// its whole log: every message live in the log's last committed image of its chat table is
// shown live, every friend listed; where the cut leaves the schema whole the chats stay under
// their friends. Each is a failure of its own kind, on 1, 3 and 7 threads.
TEST(WchatDamagedLog, LiveMessagesOfTheLogStayLive) {
    testkit::TempDir dir;
    const std::string intact = dir.file("MM.sqlite");
    makeLoggedAccount(intact);
    const Shown intactShown = scanFile(intact, 1);
    ASSERT_TRUE(intactShown.failures.empty()) << intactShown.failureText();
    ASSERT_EQ(intactShown.friends.size(), 40u);
    ASSERT_EQ(allLive(intactShown).size(), 40u * 12 + 20);
    const std::string bytes = testkit::readFile(intact);
    const std::string log = testkit::readFile(intact + "-wal");

    struct Case {
        std::string name;
        std::string file;
        std::string log;
        ScanFailureKind kind;
    };
    std::vector<Case> cases = {{"the log's header written over", bytes, std::string(32, '\x7f') + log.substr(32),
                                ScanFailureKind::LogMended}};
    for (std::size_t present = 1; present * 4096 < bytes.size(); present += 5)
        cases.push_back({"cut to " + std::to_string(present) + " pages", bytes.substr(0, present * 4096), log,
                         ScanFailureKind::DatabaseCutShort});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        testkit::TempDir here;
        const std::string file = here.file("MM.sqlite");
        testkit::writeFile(file, c.file);
        testkit::writeFile(file + "-wal", c.log);
        std::multiset<std::string> first;
        for (unsigned threads : {1u, 3u, 7u}) {
            if (threads > 1 && i % 3 != 0) break;
            SCOPED_TRACE(threads);
            const Shown shown = scanFile(file, threads);
            ASSERT_TRUE(shown.read) << shown.failureText();
            EXPECT_EQ(shown.friends, intactShown.friends);
            EXPECT_EQ(allLive(shown), allLive(intactShown));
            if (shown.failureText().find("schema rebuilt") == std::string::npos) {
                EXPECT_EQ(shown.liveChats, intactShown.liveChats);
            }
            EXPECT_TRUE(shown.hasKind(c.kind)) << shown.failureText();
            if (threads == 1) {
                first = allLive(shown);
            } else {
                EXPECT_EQ(allLive(shown), first);
            }
        }
        EXPECT_EQ(testkit::readFile(file), c.file);
        EXPECT_EQ(testkit::readFile(file + "-wal"), c.log);
    }
}
