// The scan of a WeChat message database whose file is damaged: what SQLite reads of Friend and
// of the chat tables is listed, every friend under its own name and every chat under the
// friend its table is named after, whatever befell Friend_Ext, an index, the header, the end
// of the file or page 1, or its log beside it; and whatever could not be read whole is a
// failure of the scan.

#include "scan/ScanReport.h"
#include "scan/ScanStop.h"
#include "scan/WchatReadBack.h"
#include "scan/WchatStage.h"

#include "CommittedPageDamage.h"
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LogFrameEdit.h"
#include "LoggedTables.h"
#include "TableRenameKit.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"

#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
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
    std::map<std::string, std::size_t> carvedChats;               // user name -> recovered chats under it
    std::multiset<std::string> unknownLive;                       // live messages of no known friend
    std::multiset<std::string> unknownCarved;                     // recovered messages of no known friend
    std::size_t unknownGroups = 0;                                // their groups (one a chat table)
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
        for (const WchatChatRow& chat : WchatReadBack::friendChats(db, row.rcFriendId, WchatReadBack::NO_CAP)) {
            if (chat.obtainWay == 1) shown.liveChats[row.usrName].insert(chat.message);
            if (chat.obtainWay == 2 && row.obtainWay == 1) ++shown.carvedChats[row.usrName];
        }
    }
    for (const auto& group : report.session.lostChatGroupsByAccount.at(path)) {
        if (group.first < 0) ++shown.unknownGroups;
        for (const WchatLostChatRow& chat : group.second)
            if (chat.obtainWay == 1)
                shown.unknownLive.insert(chat.message);
            else
                shown.unknownCarved.insert(chat.message);
    }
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

// The lists of `shown` are those of `expected`: the friends, their live and recovered chats, and
// the live chats of no known friend.
void expectListsOf(const Shown& shown, const Shown& expected) {
    EXPECT_EQ(shown.friends, expected.friends);
    EXPECT_EQ(shown.liveChats, expected.liveChats);
    EXPECT_EQ(shown.carvedChats, expected.carvedChats);
    EXPECT_EQ(shown.unknownLive, expected.unknownLive);
}

// `bytes` and `log` (no log where it is empty) written as an account's MM.sqlite and its log,
// and scanned on each of `threadCounts`: the account is read with every friend of
// `intactShown` listed, the same live messages shown on every count, and `check` looks at each
// scan. The files are only read.
void expectScannedAlike(const std::string& bytes, const std::string& log, const Shown& intactShown,
                        const std::function<void(const Shown&)>& check,
                        const std::vector<unsigned>& threadCounts = {1, 3, 7}) {
    testkit::TempDir here;
    const std::string path = here.file("MM.sqlite");
    testkit::writeFile(path, bytes);
    if (!log.empty()) testkit::writeFile(path + "-wal", log);
    std::multiset<std::string> first;
    for (const unsigned threads : threadCounts) {
        SCOPED_TRACE(threads);
        const Shown shown = scanFile(path, threads);
        ASSERT_TRUE(shown.read) << shown.failureText();
        EXPECT_EQ(shown.friends, intactShown.friends);
        check(shown);
        if (::testing::Test::HasFatalFailure()) return;
        if (threads == threadCounts.front()) {
            first = allLive(shown);
        } else {
            EXPECT_EQ(allLive(shown), first);
        }
    }
    EXPECT_EQ(testkit::readFile(path), bytes);
    if (!log.empty()) {
        EXPECT_EQ(testkit::readFile(path + "-wal"), log);
    }
}

// The live chats of a scan split in two: one friend's, whose chat table's name is to be damaged,
// and the others'.
struct SplitChats {
    std::map<std::string, std::multiset<std::string>> others;
    std::multiset<std::string> lost;
};

SplitChats splitChats(const Shown& shown, const std::string& name) {
    SplitChats split{shown.liveChats, {}};
    split.lost = split.others.at(name);
    split.others.erase(name);
    return split;
}

// `shown` lists the chat table whose name was damaged by its rows' shape: every message of it
// live under an unknown friend, none shown as deleted, the other chats under their friends.
void expectReadUnderAnUnknownFriend(const Shown& shown, const SplitChats& chats) {
    EXPECT_EQ(shown.liveChats, chats.others);
    EXPECT_EQ(shown.unknownLive, chats.lost);
    for (const std::string& message : chats.lost)
        EXPECT_EQ(shown.unknownCarved.count(message), 0u) << message << " shown as deleted";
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

// The intact scan's lists with the friend `from` listed as `to`.
Shown renamed(Shown shown, const std::string& from, const std::string& to) {
    const auto move = [&](auto& map) {
        const auto found = map.find(from);
        if (found == map.end()) return;
        auto value = found->second;
        map.erase(found);
        map[to] = value;
    };
    move(shown.friends);
    move(shown.liveChats);
    move(shown.carvedChats);
    return shown;
}

// One byte of a user name changed in Friend's row or in its index (the client's unique index on
// UsrName): SQLite reads the row and the index as they are, and they disagree. The chat table
// is named after one of the two names, and its chats, live and recovered, stay with that row's
// friend, listed under the name the row reads; the disagreement is a failure of the database.
TEST_F(WchatDamagedDatabase, ANameFriendsIndexKeepsLeadsToTheFriendsChats) {
    struct Case {
        const char* name;
        const char* btree;  // where the name is changed
        const char* listed; // the name the friend is listed under
        const char* told;   // what the failure says of the row
    };
    const Case cases[] = {
        {"the row's name", "Friend", "wxid_anW",
         "the row of rowid 1 reads 'wxid_anW', the index 'wxid_ann'"},
        {"the index's name", "sqlite_autoindex_Friend_1", "wxid_ann",
         "the row of rowid 1 reads 'wxid_ann', the index 'wxid_anW'"},
    };
    // Deleted messages on a leaf of Ann's table, for the carving to find there.
    const std::string source = dir.file("deleted.sqlite");
    testkit::writeFile(source, testkit::readFile(intact));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(source.c_str(), &db), SQLITE_OK);
        const std::string sql = "PRAGMA secure_delete=OFF; DELETE FROM \"" +
                                testkit::WchatAccountFixture::chatTableName("wxid_ann") +
                                "\" WHERE MesLocalID IN (200, 201)";
        const int deleted = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(deleted, SQLITE_OK);
    }
    const Shown sound = scanFile(source, 1);
    ASSERT_TRUE(sound.failures.empty()) << sound.failureText();
    ASSERT_GT(sound.carvedChats.count("wxid_ann"), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = dir.file(std::string("name-") + std::to_string(&c - cases) + ".sqlite");
        testkit::makeChangedTextCopy(source, copy, c.btree, "wxid_ann", "wxid_anW");
        const Shown expected = renamed(sound, "wxid_ann", c.listed);
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(threads);
            const Shown shown = scanFile(copy, threads);
            ASSERT_TRUE(shown.read) << shown.failureText();
            expectListsOf(shown, expected);
            ASSERT_EQ(shown.failures.size(), 1u) << shown.failureText();
            EXPECT_EQ(shown.failures[0].kind, ScanFailureKind::TableReadInPart);
            EXPECT_EQ(shown.failures[0].reason.toStdString(),
                      std::string("table refused: Friend: Table[Friend] and its index sqlite_autoindex_Friend_1 "
                                  "disagree on 1 user name: ") +
                          c.told + " (the chats named after either name are listed under the row's friend)");
        }
    }
}

// A letter of a chat table's name in other case, in its schema row's tbl_name or name, or in
// every place the schema spells it (its CREATE text too): SQLite compares table names without
// case and reads every table as before, and so does the scan. Nothing is damaged.
TEST_F(WchatDamagedDatabase, TableNamesCompareAsSqliteComparesThem) {
    const std::string bytes = testkit::readFile(intact);
    const std::string bob = testkit::WchatAccountFixture::chatTableName("wxid_bob");
    const std::string ann = testkit::WchatAccountFixture::chatTableName("wxid_ann");
    const std::string room = testkit::WchatAccountFixture::chatTableName("555@chatroom");
    // `table` spelt `spelt` in the schema row's name (its first copy on page 1), else everywhere on page 1.
    const auto respelt = [&bytes](const std::string& table, const std::string& spelt, bool nameOnly) {
        std::string copy = bytes;
        for (std::size_t at = copy.find(table); at != std::string::npos && at < 4096; at = copy.find(table, at + 1)) {
            copy.replace(at, spelt.size(), spelt);
            if (nameOnly) break;
        }
        return copy;
    };
    const auto upperDigit = [](std::string name) {
        for (std::size_t i = 5; i < name.size(); ++i)
            if (name[i] >= 'a' && name[i] <= 'f') {
                name[i] = static_cast<char>(name[i] - 'a' + 'A');
                break;
            }
        return name;
    };
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases;
    for (const std::string& table : {bob, ann, room})
        for (unsigned seed : {1u, 2u}) {
            std::mt19937_64 random(seed);
            std::string what;
            std::string damaged = testkit::damageSchema(bytes, table, testkit::SchemaDamage::TableNameCase, random, what);
            cases.push_back({what, std::move(damaged)});
        }
    cases.push_back({"name chat_", respelt(bob, "c", true)});
    cases.push_back({"name with an upper-case digit", respelt(ann, upperDigit(ann), true)});
    cases.push_back({"spelt so everywhere", respelt(bob, "CHAT_" + upperDigit(bob).substr(5), false)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = dir.file("case.sqlite");
        testkit::writeFile(copy, c.bytes);
        ASSERT_EQ(sqliteMessages(copy), allLive(intactShown));
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(threads);
            const Shown shown = scanFile(copy, threads);
            ASSERT_TRUE(shown.read) << shown.failureText();
            expectListsOf(shown, intactShown);
            EXPECT_TRUE(shown.failures.empty()) << shown.failureText();
        }
    }
}

// Page 1 lost, as the interior page above the schema's leaves: the schema is rebuilt from its
// surviving leaves, the chat tables keep the names their rows give, and every chat stays with
// the friend its table is named after.
TEST(WchatDamagedSchema, ARebuiltSchemaKeepsTheChatsItsRowsNameWithTheirFriends) {
    testkit::TempDir dir;
    const std::string intact = dir.file("MM.sqlite");
    {
        testkit::WchatAccountFixture mm(intact, 4096);
        mm.db().exec("BEGIN");
        for (int i = 0; i < 40; ++i) {
            const std::string name = "wxid_p" + std::to_string(i);
            testkit::WchatContact contact(name);
            contact.nickName = "Nick " + name;
            mm.addContact(contact);
            for (int k = 0; k < 3; ++k)
                mm.addMessage(name, testkit::WchatMessage::text(1600000000 + k, name + " says " + std::to_string(k)));
        }
        mm.db().exec("COMMIT");
        mm.close();
    }
    const std::string bytes = testkit::readFile(intact);
    ASSERT_EQ(bytes[100], '\x05') << "the schema fits page 1";
    const Shown whole = scanFile(intact, 1);
    ASSERT_TRUE(whole.failures.empty()) << whole.failureText();
    ASSERT_EQ(whole.liveChats.size(), 40u);
    std::mt19937_64 random(3);
    std::string what;
    const std::string copy = dir.file("page-one.sqlite");
    testkit::writeFile(copy, testkit::damageFile(bytes, testkit::FileDamage::PageOneZeroed, random, what));
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(threads);
        const Shown shown = scanFile(copy, threads);
        ASSERT_TRUE(shown.read) << shown.failureText();
        expectListsOf(shown, whole);
        EXPECT_TRUE(shown.hasKind(ScanFailureKind::DatabaseMended)) << shown.failureText();
    }
}

// A freeblock of page 1 that names itself as the next: SQLite reads the schema whole. Every live
// message is shown live; where the scan reads page 1 as SQLite does (nothing mended), every chat
// stays with its friend as in the intact file.
TEST_F(WchatDamagedDatabase, AFreeblockLoopOnPageOneLosesNoLiveChat) {
    std::string bytes = testkit::readFile(intact);
    const auto get16 = [&bytes](std::size_t at) {
        return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8) |
               static_cast<unsigned char>(bytes[at + 1]);
    };
    const auto put16 = [&bytes](std::size_t at, unsigned value) {
        bytes[at] = static_cast<char>(value >> 8);
        bytes[at + 1] = static_cast<char>(value & 0xFF);
    };
    unsigned freeblock = get16(101);
    if (freeblock == 0) {
        // The gap between the cell pointers and the cells becomes a freeblock.
        freeblock = get16(105) - 4;
        ASSERT_GE(freeblock, 108u + 2 * get16(103));
        put16(101, freeblock);
        put16(freeblock + 2, 4);
    }
    put16(freeblock, freeblock);
    const std::string copy = dir.file("page-one-loop.sqlite");
    testkit::writeFile(copy, bytes);
    ASSERT_EQ(sqliteMessages(copy), allLive(intactShown));
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(threads);
        const Shown shown = scanFile(copy, threads);
        ASSERT_TRUE(shown.read) << shown.failureText();
        EXPECT_EQ(allLive(shown), allLive(intactShown));
        if (!shown.hasKind(ScanFailureKind::DatabaseMended)) expectListsOf(shown, intactShown);
    }
}

// Friend or Friend_Ext lost (its pages zeroed) or refused by SQLite (no page type on Friend's
// root, a view in Friend's place): each table is read on its own, and what is lost is the
// fields the table gives. Every live message is shown live (under no known friend when Friend
// is lost, in a group of its chat table), and the loss is a failure naming the table.
TEST_F(WchatDamagedDatabase, ALostOrRefusedFriendTableCostsItsFieldsNeverTheChats) {
    const std::string bytes = testkit::readFile(intact);
    const auto zeroed = [this, &bytes](const std::string& table) {
        const testkit::TableBtreePages pages = testkit::tableBtreePages(intact, table);
        std::vector<unsigned> all = pages.leaves;
        all.insert(all.end(), pages.interiors.begin(), pages.interiors.end());
        std::string copy = bytes;
        for (unsigned page : all) std::fill(copy.begin() + (page - 1) * 4096, copy.begin() + page * 4096, '\0');
        return copy;
    };
    std::string refusedRoot = bytes;
    refusedRoot[(testkit::tableBtreePages(intact, "Friend").root - 1) * 4096] = '\x07';  // no page type
    struct Case {
        const char* name;
        std::string bytes;
        const char* change;  // SQL run on the copy
        const char* table;   // the table the failure names
    };
    const Case cases[] = {
        {"Friend's pages lost", zeroed("Friend"), "", "Friend"},
        {"Friend's root refused", refusedRoot, "", "Friend"},
        {"a view in Friend's place", bytes,
         "PRAGMA secure_delete=OFF; DROP TABLE Friend; CREATE VIEW Friend AS SELECT 'wxid_ann' AS UsrName", "Friend"},
        {"Friend_Ext's pages lost", zeroed("Friend_Ext"), "", "Friend_Ext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = dir.file(std::string("lost-") + std::to_string(&c - cases) + ".sqlite");
        testkit::writeFile(copy, c.bytes);
        if (*c.change) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
            const int changed = sqlite3_exec(db, c.change, nullptr, nullptr, nullptr);
            sqlite3_close(db);
            ASSERT_EQ(changed, SQLITE_OK);
        }
        const bool friendLost = std::string(c.table) == "Friend";
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(threads);
            const Shown shown = scanFile(copy, threads);
            ASSERT_TRUE(shown.read) << shown.failureText();
            EXPECT_EQ(allLive(shown), allLive(intactShown));
            if (friendLost) {
                EXPECT_TRUE(shown.friends.empty());
                EXPECT_EQ(shown.unknownLive, allLive(intactShown));
                EXPECT_EQ(shown.unknownGroups, 3u);  // one a chat table
            } else {
                EXPECT_EQ(shown.friends, intactShown.friends);
                EXPECT_EQ(shown.liveChats, intactShown.liveChats);
            }
            ASSERT_FALSE(shown.failures.empty());
            for (const ScanFailure& failure : shown.failures)
                EXPECT_TRUE(failure.reason.startsWith(QStringLiteral("table refused: ") + QLatin1String(c.table) +
                                                      QLatin1Char(':')))
                    << failure.reason.toStdString();
        }
    }
}

// Friend's last pages cut off with the end of the file (its rows written after the chats): the
// friends on them are lost, never their chats. Every live message is shown live, the friends
// whose rows survive with their chats, and the cut is reported.
TEST(WchatDamagedFriendTable, FriendsPagesCutOffCostTheFriendsNeverTheChats) {
    testkit::TempDir dir;
    const std::string intact = dir.file("MM.sqlite");
    std::vector<std::string> chatTables;
    {
        testkit::WchatAccountFixture mm(intact, 4096);
        mm.db().exec("BEGIN");
        for (int i = 0; i < 20; ++i) {
            const std::string name = "wxid_f" + std::to_string(i);
            for (int k = 0; k < 5; ++k)
                mm.addMessage(name, testkit::WchatMessage::text(1600000000 + k, name + " says " + std::to_string(k)));
            chatTables.push_back(testkit::WchatAccountFixture::chatTableName(name));
        }
        for (int i = 0; i < 200; ++i) {
            testkit::WchatContact contact("wxid_f" + std::to_string(i));
            contact.nickName = "Nick " + std::to_string(i) + std::string(100, 'n');
            mm.addContact(contact);
        }
        mm.db().exec("COMMIT");
        mm.close();
    }
    unsigned lastChatPage = 0;
    for (const std::string& table : chatTables)
        for (unsigned page : testkit::tableBtreePages(intact, table).leaves) lastChatPage = std::max(lastChatPage, page);
    std::vector<unsigned> friendLeaves;
    for (unsigned page : testkit::tableBtreePages(intact, "Friend").leaves)
        if (page > lastChatPage) friendLeaves.push_back(page);
    std::sort(friendLeaves.begin(), friendLeaves.end());
    ASSERT_GE(friendLeaves.size(), 4u);
    const unsigned cut = friendLeaves[friendLeaves.size() / 2];
    const std::string copy = dir.file("cut.sqlite");
    testkit::writeFile(copy, testkit::readFile(intact).substr(0, static_cast<std::size_t>(cut - 1) * 4096));

    const Shown whole = scanFile(intact, 1);
    ASSERT_TRUE(whole.failures.empty()) << whole.failureText();
    ASSERT_EQ(whole.liveChats.size(), 20u);
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(threads);
        const Shown shown = scanFile(copy, threads);
        ASSERT_TRUE(shown.read) << shown.failureText();
        EXPECT_EQ(allLive(shown), allLive(whole));
        EXPECT_GT(shown.friends.size(), 0u);
        EXPECT_LT(shown.friends.size(), whole.friends.size());
        for (const auto& chats : shown.liveChats) EXPECT_EQ(chats.second, whole.liveChats.at(chats.first)) << chats.first;
        for (const auto& listed : shown.friends) EXPECT_EQ(listed.second, whole.friends.at(listed.first));
        EXPECT_TRUE(shown.hasKind(ScanFailureKind::DatabaseCutShort)) << shown.failureText();
    }
}

} // namespace

namespace {

// An account as a phone keeps it (see LoggedTables): forty friends with a chat table each (the
// schema spread over pages of its own), every table written again in the log, and messages
// only the log holds.
void makeLoggedAccount(const std::string& path, unsigned longTexts = 0) {
    std::vector<std::string> added;
    {
        testkit::WchatAccountFixture mm(path, 4096);
        mm.db().exec("BEGIN");
        // Texts of 9,000 bytes, each on a chain of overflow pages.
        for (unsigned i = 0; i < longTexts; ++i)
            mm.addMessage("wxid_friend1", testkit::WchatMessage::text(1500000000 + i, "long " + std::to_string(i) + " " +
                                                                                          std::string(8992, 'L'),
                                                                      6000 + i, 1));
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
        const auto check = [&](const Shown& shown) {
            EXPECT_EQ(allLive(shown), allLive(intactShown));
            if (shown.failureText().find("schema rebuilt") == std::string::npos) {
                EXPECT_EQ(shown.liveChats, intactShown.liveChats);
            }
            EXPECT_TRUE(shown.hasKind(c.kind)) << shown.failureText();
        };
        ASSERT_NO_FATAL_FAILURE(expectScannedAlike(c.file, c.log, intactShown, check,
                                                   i % 3 == 0 ? std::vector<unsigned>{1, 3, 7} : std::vector<unsigned>{1}));
    }
}

// A chat table's schema row whose name no longer gives its friend's hash (a digit of it made no
// hex digit, or a byte no UTF-8): SQLite refuses the whole file. The table is read from the
// root its row gives, every message of it live under an unknown friend (the one only the log
// holds too), none shown only as deleted, and the failure says so; every other chat stays under
// its friend. On 1, 3 and 7 threads, the files only read.
TEST(WchatDamagedSchema, AChatTableWhoseNameIsDamagedIsReadUnderAnUnknownFriend) {
    testkit::TempDir dir;
    const std::string intact = dir.file("MM.sqlite");
    makeLoggedAccount(intact);
    const Shown intactShown = scanFile(intact, 1);
    ASSERT_TRUE(intactShown.failures.empty()) << intactShown.failureText();
    const std::string victim = "wxid_friend4";
    const SplitChats chats = splitChats(intactShown, victim);
    ASSERT_EQ(chats.lost.size(), 13u);
    ASSERT_EQ(chats.lost.count("written in the log to " + victim), 1u);
    const std::string table = testkit::WchatAccountFixture::chatTableName(victim);
    for (const testkit::SchemaDamage damage :
         {testkit::SchemaDamage::NameCharacter, testkit::SchemaDamage::NameNotUtf8}) {
        std::mt19937_64 random(17);
        std::string what;
        const std::string bytes = testkit::damageSchema(testkit::readFile(intact), table, damage, random, what);
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(expectScannedAlike(bytes, testkit::readFile(intact + "-wal"), intactShown,
                                                   [&](const Shown& shown) {
            expectReadUnderAnUnknownFriend(shown, chats);
            EXPECT_TRUE(shown.hasKind(ScanFailureKind::SchemaMended)) << shown.failureText();
            EXPECT_NE(shown.failureText().find(" was damaged: its rows read from its pages, under an unknown friend"),
                      std::string::npos)
                << shown.failureText();
        }));
    }
}

namespace {

void setHeaderField(std::string& bytes, std::size_t at, std::size_t width, unsigned long value) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

// The account beside its whole log (which holds page 1 and every chat's pages, two 9,000-byte
// texts among them), page 1 damaged in the file or in the log: the file cut inside page 1, its
// header's magic, page size or text encoding made random, the log's page 1 saying UTF-16. The
// committed image is read, its page 1 and header mended as the file's would be: the account
// is read, every message SQLite reads of the intact pair is live (no text holds a NUL), every
// friend listed, and the damage is a failure; on 1, 3 and 7 threads alike.
TEST(WchatDamagedLog, PageOneOfTheCommittedImageIsReadAndMended) {
    testkit::TempDir dir;
    const std::string intact = dir.file("MM.sqlite");
    makeLoggedAccount(intact, 2);
    const std::string bytes = testkit::readFile(intact);
    const std::string log = testkit::readFile(intact + "-wal");
    ASSERT_TRUE(testkit::logHoldsPage(log, 1));
    const Shown intactShown = scanFile(intact, 1);
    ASSERT_TRUE(intactShown.failures.empty()) << intactShown.failureText();
    ASSERT_EQ(allLive(intactShown), sqliteMessages(intact));
    ASSERT_EQ(allLive(intactShown).size(), 40u * 12 + 20 + 2);

    struct Case {
        std::string name;
        std::function<void(std::string& file, std::string& log)> damage;
    };
    std::vector<Case> cases;
    for (const std::size_t cut : {100u, 2048u, 4095u})
        cases.push_back({"cut at " + std::to_string(cut), [cut](std::string& file, std::string&) { file.resize(cut); }});
    cases.push_back({"magic random", [](std::string& file, std::string&) {
                         std::mt19937_64 random(4101);
                         for (std::size_t i = 0; i < 16; ++i) file[i] = static_cast<char>(random() & 0xFF);
                     }});
    cases.push_back({"page size random", [](std::string& file, std::string&) { setHeaderField(file, 16, 2, 0x9D03); }});
    for (const unsigned long encoding : {3ul, 99ul}) {
        cases.push_back({"text encoding " + std::to_string(encoding),
                         [encoding](std::string& file, std::string&) { setHeaderField(file, 56, 4, encoding); }});
        cases.push_back({"the log's text encoding " + std::to_string(encoding), [encoding](std::string&, std::string& wal) {
                             std::string header = testkit::committedImage(std::string(), wal).substr(0, 100);
                             setHeaderField(header, 56, 4, encoding);
                             wal = testkit::withLogHeader(wal, header);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = bytes, wal = log;
        c.damage(file, wal);
        ASSERT_NO_FATAL_FAILURE(expectScannedAlike(file, wal, intactShown, [&](const Shown& shown) {
            EXPECT_EQ(allLive(shown), allLive(intactShown));
            for (const std::string& message : allLive(shown))
                EXPECT_EQ(message.find('\0'), std::string::npos) << message.substr(0, 40);
            EXPECT_TRUE(shown.hasKind(ScanFailureKind::DatabaseMended) || shown.hasKind(ScanFailureKind::DatabaseCutShort))
                << shown.failureText();
        }));
    }
}

// A chat table's row damaged in the log's copy of page 1 (which holds the whole schema), the
// file's own page 1 sound: the mend the file's page 1 gets is made on the committed image, so
// every chat is read as from the intact pair (a table whose name is damaged under an unknown
// friend), and the damage is a failure; on 1, 3 and 7 threads.
TEST(WchatDamagedLog, SchemaDamageInTheLogsPageOneIsMended) {
    testkit::TempDir dir;
    const std::string intact = dir.file("MM.sqlite");
    makeAccount(intact);
    testkit::rewriteTablesInLog(intact);
    const std::string bytes = testkit::readFile(intact);
    const std::string log = testkit::readFile(intact + "-wal");
    const Shown intactShown = scanFile(intact, 1);
    ASSERT_TRUE(intactShown.failures.empty()) << intactShown.failureText();
    const std::string table = testkit::WchatAccountFixture::chatTableName("wxid_bob");
    for (const testkit::SchemaDamage damage : {testkit::SchemaDamage::CreateParen, testkit::SchemaDamage::NameCharacter}) {
        std::mt19937_64 random(23);
        std::string what;
        const std::string wal = testkit::damageLogSchema(bytes, log, table, damage, random, what);
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(expectScannedAlike(bytes, wal, intactShown, [&](const Shown& shown) {
            EXPECT_EQ(allLive(shown), allLive(intactShown));
            if (damage == testkit::SchemaDamage::CreateParen) {
                EXPECT_EQ(shown.liveChats, intactShown.liveChats);
            } else {
                EXPECT_EQ(shown.unknownLive, intactShown.liveChats.at("wxid_bob"));
            }
            EXPECT_TRUE(shown.hasKind(ScanFailureKind::SchemaMended)) << shown.failureText();
        }));
    }
}

// A chat table whose name, tbl_name and CREATE text a damaged byte changed alike, or whose
// Message column its CREATE text names otherwise: SQLite reads the file whole, but the reader
// looking for "Chat_<hash>" or "Message" finds nothing. The renamed table is read by its rows'
// shape, every message live under an unknown friend; the renamed column is read as Message, the
// chat under its friend as in the intact file. Each is told; on 1, 3 and 7 threads.
TEST(WchatRenamedTable, EveryLiveMessageIsShownLive) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.sqlite");
    makeAccount(intact);
    const Shown intactShown = scanFile(intact, 1);
    ASSERT_TRUE(intactShown.failures.empty()) << intactShown.failureText();
    const std::string table = testkit::WchatAccountFixture::chatTableName("wxid_bob");
    const SplitChats chats = splitChats(intactShown, "wxid_bob");
    ASSERT_EQ(chats.lost.size(), 5u);
    const struct {
        const char* name;
        std::string newName;  // the table's, or with `column` the column's
        const char* column;
        const char* told;
    } cases[] = {
        {"hash digit no hex", table.substr(0, table.size() - 1) + "z", nullptr,
         " was damaged: its rows read from its pages, under an unknown friend"},
        {"hash byte no UTF-8", table.substr(0, table.size() - 1) + "\xFF", nullptr,
         " was damaged: its rows read from its pages, under an unknown friend"},
        {"Message column", "MJssage", "Message", " was damaged: its column MJssage read as Message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string what;
        const std::string bytes = c.column ? testkit::renameColumn(testkit::readFile(intact), table, c.column,
                                                                   c.newName, what)
                                           : testkit::renameTable(testkit::readFile(intact), table, c.newName, what);
        ASSERT_NO_FATAL_FAILURE(expectScannedAlike(bytes, "", intactShown, [&](const Shown& shown) {
            ASSERT_EQ(shown.failures.size(), 1u) << shown.failureText();
            EXPECT_EQ(shown.failures[0].kind, ScanFailureKind::SchemaMended) << shown.failureText();
            EXPECT_NE(shown.failureText().find(c.told), std::string::npos) << shown.failureText();
            if (c.column) {
                EXPECT_EQ(shown.liveChats, intactShown.liveChats);
            } else {
                expectReadUnderAnUnknownFriend(shown, chats);
            }
        }));
    }
}

// A chat table renamed by a commit the log beside MM.sqlite holds (the log's page 1 written
// again), the file's own schema as it was: the name is judged as SQLite reads the pair, so the
// table is read by its rows' shape, every message live under an unknown friend, none shown as
// deleted, the other chats under their friends, and the rename told; on 1, 3 and 7 threads.
TEST(WchatRenamedTable, ARenameTheLogCommitsIsReadAsTheFilesIs) {
    testkit::TempDir dir;
    const std::string intact = dir.file("MM.sqlite");
    makeAccount(intact);
    testkit::rewriteTablesInLog(intact);
    const Shown intactShown = scanFile(intact, 1);
    ASSERT_TRUE(intactShown.failures.empty()) << intactShown.failureText();
    const std::string table = testkit::WchatAccountFixture::chatTableName("wxid_bob");
    const SplitChats chats = splitChats(intactShown, "wxid_bob");
    ASSERT_EQ(chats.lost.size(), 5u);
    testkit::ImageDamage damage{testkit::readFile(intact), testkit::readFile(intact + "-wal"), std::string()};
    std::mt19937_64 random(31);
    testkit::renameTableEverywhere(damage, table, random);
    SCOPED_TRACE(damage.what);
    ASSERT_EQ(damage.file, testkit::readFile(intact)) << "the file as it was";
    ASSERT_TRUE(testkit::logHoldsPage(damage.log, 1));
    expectScannedAlike(damage.file, damage.log, intactShown, [&](const Shown& shown) {
        EXPECT_TRUE(shown.hasKind(ScanFailureKind::SchemaMended)) << shown.failureText();
        EXPECT_NE(shown.failureText().find(" was damaged: its rows read from its pages, under an unknown friend"),
                  std::string::npos)
            << shown.failureText();
        expectReadUnderAnUnknownFriend(shown, chats);
    });
}
