// The QQ lists of a damaged QQ.db: every friend, group and chat table SQLite reads is listed,
// each chat with at least the rows SQLite reads of it, and what could not be read is reported.
//   - one damaged page (an index page of tb_c2cTables, a freeblock loop, a bad cell pointer or
//     a damaged b-tree header on a chat table's leaf, on tb_userSummary's or tb_c2cTables'):
//     only that table's unreadable rows are lost;
//   - a damaged header: the intact file's lists, with the mend reported;
//   - a copy cut short: what the surviving pages hold, reported as "cut short: N of M pages";
//   - page 1 zeroed: the chat tables found by their rows' shape, under an unknown friend.
// The ground truth is the kit's census of what SQLite reads (testkit::LiveRowCensus).

#include "scan/MqqChatReader.h"
#include "scan/QqStage.h"
#include "scan/ResumedTableRead.h"
#include "scan/ScanReport.h"
#include "scan/ScanStop.h"
#include "sources/SqliteConnection.h"

#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LiveRowCensus.h"
#include "QqDbFixture.h"
#include "SqliteFixture.h"
#include "TableRenameKit.h"
#include "BackupFixture.h"
#include "CommittedPageDamage.h"
#include "LogFrameEdit.h"
#include "LoggedTables.h"
#include "TestKit.h"
#include "TimeZone.h"
#include "Watchdog.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using tarvo::sqlite::baseapi::SqliteAssistant;
using testkit::QqC2cMessage;
using testkit::QqTroop;
using testkit::QqTroopMessage;

const long long BIG_CHAT = 123456789;
const long long BIG_GROUP = 612345678;
const int FRIENDS = 60;
const int BIG_MESSAGES = 400;
const int GROUP_MESSAGES = 300;

long long friendUin(int i) { return 200000 + i; }

// A small account on 1024-byte pages: friends and chat tables enough for several pages of
// tb_userSummary, tb_c2cTables and its index, and a long chat and a long group chat over
// many leaves.
void buildAccount(const std::string& path) {
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::QqDbFixture qq(path, options);
    qq.db().exec("BEGIN");
    for (int i = 0; i < FRIENDS; ++i) {
        testkit::QqFriend row(friendUin(i));
        row.nick = "friend " + std::to_string(i) + " with a longer nick";
        qq.addFriend(row);
        qq.addC2cMessage(friendUin(i), QqC2cMessage::text(friendUin(i), 1500000000.0 + i, "hello " + std::to_string(i), 1));
        qq.addC2cMessage(friendUin(i), QqC2cMessage::text(friendUin(i), 1500000100.5 + i, "bye " + std::to_string(i), 0));
    }
    testkit::QqFriend big(BIG_CHAT);
    big.nick = "小明";
    qq.addFriend(big);
    for (int i = 0; i < BIG_MESSAGES; ++i)
        qq.addC2cMessage(BIG_CHAT, QqC2cMessage::text(BIG_CHAT, 1600000000.25 + i, "message number " + std::to_string(i) +
                                                                                    " of the long chat", i % 2));
    for (int i = 0; i < 30; ++i) qq.addTroop(QqTroop::make(i, 700000 + i, "group " + std::to_string(i)));
    qq.addTroop(QqTroop::make(99, BIG_GROUP, "大学同学群"));
    for (int i = 0; i < GROUP_MESSAGES; ++i)
        qq.addTroopMessage(BIG_GROUP, QqTroopMessage::text(friendUin(i % FRIENDS), 1500010000 + i,
                                                           "group text " + std::to_string(i), "nick"));
    qq.addTroopMessage(700001, QqTroopMessage::text(friendUin(1), 1500020000, "short group chat", "n"));
    qq.db().exec("COMMIT");
    qq.close();
}

long long rootPage(const std::string& file, const std::string& name) {
    tarvo::common::Incident incident;
    void* db = SqliteAssistant::openFileAloneReadOnly(file, incident);
    long long root = 0;
    sqlite3_stmt* statement = nullptr;
    if (db && sqlite3_prepare_v2(static_cast<sqlite3*>(db), "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1,
                                 &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) root = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    if (db) SqliteAssistant::closeDatabase(db);
    return root;
}

// The page in the middle of a table's leaves.
unsigned middleLeaf(const std::string& file, const std::string& table) {
    const testkit::TableBtreePages pages = testkit::tableBtreePages(file, table);
    if (pages.leaves.empty()) throw std::runtime_error(table + " has no leaf");
    return pages.leaves[pages.leaves.size() / 2];
}

const unsigned PAGE = 1024;

std::string c2cTable(long long uin) { return testkit::QqDbFixture::c2cTableName(uin); }

const int MIXED_MESSAGES = 30;

// 小明's long chat, and under friend 1's table a chat whose messages name two numbers (whose it
// is stays unknown).
void addLongAndMixedChats(testkit::QqDbFixture& qq) {
    testkit::QqFriend ming(BIG_CHAT);
    ming.nick = "小明";
    qq.addFriend(ming);
    for (int i = 0; i < BIG_MESSAGES; ++i)
        qq.addC2cMessage(BIG_CHAT, QqC2cMessage::text(BIG_CHAT, 1600000000.25 + i, "long chat " + std::to_string(i), i % 2));
    for (int i = 0; i < MIXED_MESSAGES; ++i)
        qq.addC2cMessage(friendUin(1), QqC2cMessage::text(friendUin(i % 2), 1600000000.0 + i, "mixed " + std::to_string(i), 1));
}

struct PageCase {
    const char* name;
    // Damages the copy at `file` (made from the intact account).
    void (*damage)(const std::string& file);
    bool reported;  // a list or count is read only in part
};

void kitDamage(const std::string& file, const std::string& table, testkit::DbDamage kind) {
    testkit::makeDamagedCopy(file, file, table, kind);
}

void badCellPointer(const std::string& file, const std::string& table) {
    const unsigned leaf = middleLeaf(file, table);
    testkit::putBigEndian(file, static_cast<std::uint64_t>(leaf - 1) * PAGE + 8, 2, 0xFFF0);
}

void badPageHeader(const std::string& file, const std::string& table) {
    const unsigned leaf = middleLeaf(file, table);
    testkit::putBigEndian(file, static_cast<std::uint64_t>(leaf - 1) * PAGE, 1, 0x07);
}

// What SQLite makes of a table: its count, and whether it reads every row.
struct ResultSetProbe {
    long long count = -1;
    bool readWhole = false;
    ResultSetProbe(void* db, const std::string& table) {
        sqlite3* connection = static_cast<sqlite3*>(db);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, ("SELECT count(*) FROM " + table).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        statement = nullptr;
        if (sqlite3_prepare_v2(connection, ("SELECT * FROM " + table).c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            int rc = SQLITE_ROW;
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            }
            readWhole = rc == SQLITE_DONE;
        }
        sqlite3_finalize(statement);
    }
};

const PageCase PAGE_CASES[] = {
    {"IndexPageOfTheChatList",
     [](const std::string& f) {
         const long long root = rootPage(f, "sqlite_autoindex_tb_c2cTables_1");
         ASSERT_GT(root, 1);
         testkit::putBigEndian(f, static_cast<std::uint64_t>(root - 1) * PAGE, 1, 0x07);
     },
     false},
    // SQLite reads past a freeblock loop: nothing is lost, nothing to report.
    {"ChatFreeblockLoop", [](const std::string& f) { kitDamage(f, c2cTable(BIG_CHAT), testkit::DbDamage::FreeblockLoop); },
     false},
    {"ChatCellCountPastEnd",
     [](const std::string& f) { kitDamage(f, c2cTable(BIG_CHAT), testkit::DbDamage::CellCountPastEnd); }, true},
    {"ChatBadCellPointer", [](const std::string& f) { badCellPointer(f, c2cTable(BIG_CHAT)); }, true},
    {"ChatBadPageHeader", [](const std::string& f) { badPageHeader(f, c2cTable(BIG_CHAT)); }, true},
    {"GroupChatBadPageHeader",
     [](const std::string& f) { badPageHeader(f, testkit::QqDbFixture::troopTableName(BIG_GROUP)); }, true},
    {"FriendsFreeblockLoop", [](const std::string& f) { kitDamage(f, "tb_userSummary", testkit::DbDamage::FreeblockLoop); },
     false},
    {"FriendsBadPageHeader", [](const std::string& f) { badPageHeader(f, "tb_userSummary"); }, true},
    {"ChatListBadPageHeader", [](const std::string& f) { badPageHeader(f, "tb_c2cTables"); }, true},
};

// What the lists show, as the census reads a scan's JSON.
testkit::ShownRows shownOf(const std::map<int64_t, MqqfriendDetail>& friends,
                           const std::map<int64_t, MqqgroupDetail>& troops) {
    testkit::ShownRows shown;
    for (const auto& entry : friends) shown.qqFriends[entry.first] = entry.second.count;
    for (const auto& entry : troops) shown.qqGroups[entry.first] = entry.second.count;
    shown.parsed = true;
    return shown;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += text + "\n";
    return out;
}

class QqDamagedPage : public testing::TestWithParam<PageCase> {};

TEST_P(QqDamagedPage, ListsEveryChatSqliteReadsWithItsRows) {
    const PageCase& c = GetParam();
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    buildAccount(intact);
    testkit::TableRowids intactRowids;
    const testkit::LiveRows whole =
        testkit::readLiveRows(testkit::CensusKind::Qq, intact, "", dir.file("census-intact"), {}, &intactRowids);
    ASSERT_EQ(whole.qqChats.at(BIG_CHAT), BIG_MESSAGES);

    const std::string file = dir.file("QQ.db");
    std::filesystem::copy_file(intact, file);
    c.damage(file);
    if (testing::Test::HasFatalFailure()) return;
    const testkit::LiveRows truth = testkit::readLiveRows(testkit::CensusKind::Qq, file, "", dir.file("census"), intactRowids);
    ASSERT_TRUE(truth.opened);

    tarvo::common::Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(file, incident);
    ASSERT_NE(db, nullptr) << incident.getMessage();
    QqScanResult result;
    std::vector<std::string> skipped, damaged;
    EXPECT_TRUE(QqStage::readAccount(db, "key", result, &skipped, &damaged));
    const testkit::CensusVerdict verdict =
        testkit::judgeRows(truth, shownOf(result.friends.at("key"), result.troops.at("key")));
    EXPECT_TRUE(verdict.missing.empty()) << lines(verdict.missing);
    EXPECT_TRUE(skipped.empty()) << lines(skipped);
    EXPECT_EQ(!damaged.empty(), c.reported) << lines(damaged);
    // The rows of every other chat are all read.
    for (int i = 0; i < FRIENDS; ++i) EXPECT_EQ(result.friends.at("key").at(friendUin(i)).count, 2) << i;

    // The chat view reads the messages the list counts.
    const auto& big = result.friends.at("key").at(BIG_CHAT);
    MqqChatReader reader = MqqChatReader::c2c(db, BIG_CHAT, big);
    EXPECT_GE(reader.total(), static_cast<std::size_t>(big.count));
    std::size_t shown = 0;
    MqqChatPage page = reader.oldest();
    for (std::size_t n = 0; n < reader.pages(); ++n, page = reader.newer()) shown += page.messages.size();
    EXPECT_GE(shown, static_cast<std::size_t>(truth.qqChats.count(BIG_CHAT) ? truth.qqChats.at(BIG_CHAT) : 0));
    SqliteAssistant::closeDatabase(db);
}

INSTANTIATE_TEST_SUITE_P(Pages, QqDamagedPage, testing::ValuesIn(PAGE_CASES),
                         [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// A chat table's leaf whose header lost its type, first freeblock, cell count and content start
// (0xFF): SQLite fails on the page, but its parent lists it, so its cells, intact, are the
// chat's. The chat and the group chat are counted whole, the rest of the lists as before, the
// damage reported, and the chat view reads every message.
TEST(QqDamagedLeafHeader, TheChatIsCountedWhole) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    buildAccount(intact);
    const struct {
        std::string table;
        bool group;
        long long id;
        int messages;
    } cases[] = {{c2cTable(BIG_CHAT), false, BIG_CHAT, BIG_MESSAGES},
                 {testkit::QqDbFixture::troopTableName(BIG_GROUP), true, BIG_GROUP, GROUP_MESSAGES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string file = dir.file("QQ-" + c.table + ".db");
        const testkit::DamagedCopy copy = testkit::makeDamagedCopy(intact, file, c.table, testkit::DbDamage::LeafHeader);
        SCOPED_TRACE(copy.what);
        // The damage costs SQLite the leaf's rows.
        tarvo::common::Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(file, incident);
        ASSERT_NE(db, nullptr) << incident.getMessage();
        EXPECT_FALSE(ResultSetProbe(db, c.table).readWhole);
        QqScanResult result;
        std::vector<std::string> skipped, damaged;
        EXPECT_TRUE(QqStage::readAccount(db, "key", result, &skipped, &damaged));
        EXPECT_TRUE(skipped.empty()) << lines(skipped);
        EXPECT_FALSE(damaged.empty());
        for (int i = 0; i < FRIENDS; ++i) EXPECT_EQ(result.friends.at("key").at(friendUin(i)).count, 2) << i;
        if (c.group) {
            const auto& group = result.troops.at("key").at(c.id);
            EXPECT_EQ(group.count, c.messages);
        } else {
            const auto& chat = result.friends.at("key").at(c.id);
            EXPECT_EQ(chat.count, c.messages);
            MqqChatReader reader = MqqChatReader::c2c(db, c.id, chat);
            EXPECT_EQ(reader.total(), static_cast<std::size_t>(c.messages));
            std::size_t shown = 0;
            MqqChatPage page = reader.oldest();
            for (std::size_t n = 0; n < reader.pages(); ++n, page = reader.newer()) shown += page.messages.size();
            EXPECT_EQ(shown, static_cast<std::size_t>(c.messages));
        }
        SqliteAssistant::closeDatabase(db);
    }
}

// The read past damage ends after a seek or two per row whose payload SQLite cannot read,
// however far apart the rowids lie, and reads every other row.
TEST(ResumedTableRead, PassesOverAnUnreadableRowAcrossAWideGapOfRowids) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    {
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::SqliteFixture db(intact, options);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, note TEXT)");
        db.exec("BEGIN");
        for (long long i = 1; i <= 120; ++i)
            db.run("INSERT INTO t (id, note) VALUES (?, ?)", {i * 100000000000000LL, "note " + std::string(40, 'x')});
        db.exec("COMMIT");
    }
    const std::string file = dir.file("bad.db");
    const testkit::DamagedCopy copy = testkit::makeDamagedCopy(intact, file, "t", testkit::DbDamage::ColumnPastRecord);
    ASSERT_EQ(copy.rowids.size(), 1u) << copy.what;
    tarvo::common::Incident incident;
    void* db = SqliteAssistant::openFileAloneReadOnly(file, incident);
    ASSERT_NE(db, nullptr);
    std::vector<long long> read;
    ResumedTableRead reader(db, "t", "note");
    testkit::finishWithin(std::chrono::seconds(120), "the read past an unreadable row", [&] {
        EXPECT_TRUE(reader.read([&read](sqlite3_stmt* row) { read.push_back(sqlite3_column_int64(row, 0)); }));
    });
    SqliteAssistant::closeDatabase(db);
    std::vector<long long> expected;
    for (long long i = 1; i <= 120; ++i)
        if (i * 100000000000000LL != copy.rowids[0]) expected.push_back(i * 100000000000000LL);
    EXPECT_EQ(read, expected) << copy.what;
    EXPECT_GE(reader.damaged(), 1u);
    EXPECT_LE(reader.damaged(), 2u) << "the damaged row is met once, and once more from the seek that finds it";
}

// A damaged cell pointer can put a cell of a higher rowid before the others on its leaf: the
// read in rowid order stops there and no seek finds the rows behind it, yet SQLite reads each
// of them by its rowid.
TEST(ResumedTableRead, ReadsTheRowsACellOutOfOrderHides) {
    testkit::TempDir dir;
    const std::string file = dir.file("order.db");
    long long root = 0;
    {
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::SqliteFixture db(file, options);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, note TEXT)");
        for (long long i = 1; i <= 3; ++i) db.run("INSERT INTO t (id, note) VALUES (?, ?)", {i, "note " + std::to_string(i)});
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 't'", -1, &statement, nullptr),
                  SQLITE_OK);
        if (sqlite3_step(statement) == SQLITE_ROW) root = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        ASSERT_GT(root, 1);
    }
    // The leaf's cell pointers rotated: its cells read 3, 1, 2.
    const std::uint64_t pointers = static_cast<std::uint64_t>(root - 1) * 1024 + 8;
    std::vector<unsigned char> rotated(6);
    for (unsigned cell = 0; cell < 3; ++cell) {
        const std::uint64_t pointer = testkit::getBigEndian(file, pointers + 2 * ((cell + 2) % 3), 2);
        rotated[2 * cell] = static_cast<unsigned char>(pointer >> 8);
        rotated[2 * cell + 1] = static_cast<unsigned char>(pointer & 0xFF);
    }
    testkit::patchBytes(file, pointers, rotated);

    tarvo::common::Incident incident;
    void* db = SqliteAssistant::openFileAloneReadOnly(file, incident);
    ASSERT_NE(db, nullptr);
    std::map<long long, std::string> read;
    ResumedTableRead reader(db, "t", "note");
    EXPECT_TRUE(reader.read([&read](sqlite3_stmt* row) {
        read[sqlite3_column_int64(row, 0)] = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
    }));
    SqliteAssistant::closeDatabase(db);
    EXPECT_EQ(read, (std::map<long long, std::string>{{1, "note 1"}, {2, "note 2"}, {3, "note 3"}}));
    EXPECT_EQ(reader.rows(), 3u);
    EXPECT_GE(reader.damaged(), 1u) << "read out of order: told as damage";
}

// ---- a list table lost: its fields go, never the chats ----

// Every chat of an account and what the lists show of it: its number, count, newest time.
std::map<int64_t, std::string> chatsOf(const QqScanResult& result) {
    std::map<int64_t, std::string> chats;
    for (const auto& entry : result.friends.at("key"))
        if (entry.second.count > 0)
            chats[entry.first] = "friend " + std::to_string(entry.second.uin) + " " +
                                 std::to_string(entry.second.count) + " " + entry.second.lastTime;
    for (const auto& entry : result.troops.at("key"))
        if (entry.second.count > 0)
            chats[entry.first] = "group " + std::to_string(entry.second.groupcode) + " " +
                                 std::to_string(entry.second.count) + " " + entry.second.lastTime;
    return chats;
}

void dropTable(const std::string& file, const std::string& table) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, ("DROP TABLE " + table).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

void zeroTable(const std::string& file, const std::string& table) {
    const testkit::TableBtreePages pages = testkit::tableBtreePages(file, table);
    std::vector<unsigned> all = pages.leaves;
    all.insert(all.end(), pages.interiors.begin(), pages.interiors.end());
    all.push_back(pages.root);
    for (unsigned page : all)
        testkit::patchBytes(file, static_cast<std::uint64_t>(page - 1) * PAGE, std::vector<unsigned char>(PAGE, 0));
}

struct LostListCase {
    const char* name;
    const char* table;
    bool dropped;          // gone from the schema; else its pages zeroed
    const char* reported;  // how the failure begins
};

const LostListCase LOST_LISTS[] = {
    {"FriendsDropped", "tb_userSummary", true, "the friends' table is missing"},
    {"FriendsZeroed", "tb_userSummary", false, "the friends read in part"},
    {"GroupsDropped", "tb_troop", true, "the groups' table is missing"},
    {"GroupsZeroed", "tb_troop", false, "the groups read in part"},
    {"ChatListDropped", "tb_c2cTables", true, "the list of chats is missing"},
    {"ChatListZeroed", "tb_c2cTables", false, "the list of chats read in part"},
};

class QqLostList : public testing::TestWithParam<LostListCase> {};

// A friends', groups' or chats' list lost (gone from the schema, or its pages unreadable): every
// chat is still listed under its number, with every message and its newest time, only the names
// that table gave are gone; the loss is reported.
TEST_P(QqLostList, EveryChatStaysListedUnderItsNumber) {
    const LostListCase& c = GetParam();
    testkit::TempDir dir;
    const std::string file = dir.file("QQ.db");
    buildAccount(file);
    QqScanResult intact;
    {
        tarvo::common::Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(file, incident);
        ASSERT_NE(db, nullptr) << incident.getMessage();
        std::vector<std::string> damaged;
        ASSERT_TRUE(QqStage::readAccount(db, "key", intact, nullptr, &damaged));
        EXPECT_TRUE(damaged.empty()) << lines(damaged);
        SqliteAssistant::closeDatabase(db);
    }
    ASSERT_EQ(chatsOf(intact).size(), static_cast<std::size_t>(FRIENDS + 1 + 2));
    if (c.dropped)
        dropTable(file, c.table);
    else
        zeroTable(file, c.table);
    if (testing::Test::HasFatalFailure()) return;

    tarvo::common::Incident incident;
    const SqliteConnection connection(SqliteAssistant::openDatabaseReadOnly(file, incident));
    void* db = connection.get();
    ASSERT_NE(db, nullptr) << incident.getMessage();
    QqScanResult result;
    std::vector<std::string> skipped, damaged;
    EXPECT_TRUE(QqStage::readAccount(db, "key", result, &skipped, &damaged));
    EXPECT_EQ(chatsOf(result), chatsOf(intact));
    const bool namesLost = std::string(c.table) == "tb_userSummary";
    EXPECT_EQ(result.friends.at("key").at(BIG_CHAT).nick, namesLost ? "" : "小明");
    const bool groupNamesLost = std::string(c.table) == "tb_troop";
    EXPECT_EQ(result.troops.at("key").at(BIG_GROUP).GroupName, groupNamesLost ? "" : "大学同学群");
    ASSERT_EQ(damaged.size(), 1u) << lines(damaged);
    EXPECT_EQ(damaged[0].rfind(c.reported, 0), 0u) << damaged[0];
    EXPECT_TRUE(skipped.empty()) << lines(skipped);
    // The view opens the chats under their numbers.
    EXPECT_EQ(MqqChatReader::c2c(db, BIG_CHAT, result.friends.at("key").at(BIG_CHAT)).total(),
              static_cast<std::size_t>(BIG_MESSAGES));
    EXPECT_EQ(MqqChatReader::troop(db, BIG_GROUP, 0).total(), static_cast<std::size_t>(GROUP_MESSAGES));
}

INSTANTIATE_TEST_SUITE_P(Lists, QqLostList, testing::ValuesIn(LOST_LISTS),
                         [](const testing::TestParamInfo<LostListCase>& info) { return std::string(info.param.name); });

// ---- the schema's copy of a table's name ----

// A letter's case changed in a chat table's tbl_name (the schema's second copy of its name,
// which SQLite does not read): SQLite reads every table as before, and so do the lists, which
// name each table by its name.
TEST(QqDamagedSchema, ACaseChangedInTblNameChangesNothing) {
    testkit::TempDir dir;
    const std::string intactFile = dir.file("intact.db");
    buildAccount(intactFile);
    const std::string intactBytes = testkit::readFile(intactFile);
    const auto lists = [](const std::string& file, std::vector<std::string>& damaged) {
        tarvo::common::Incident incident;
        const SqliteConnection connection(SqliteAssistant::openDatabaseReadOnly(file, incident));
        QqScanResult result;
        EXPECT_TRUE(connection && QqStage::readAccount(connection.get(), "key", result, nullptr, &damaged));
        return connection ? chatsOf(result) : std::map<int64_t, std::string>();
    };
    std::vector<std::string> none;
    const std::map<int64_t, std::string> intact = lists(intactFile, none);
    std::mt19937_64 random(11);
    for (const std::string& table : {c2cTable(BIG_CHAT), c2cTable(friendUin(3)),
                                     testkit::QqDbFixture::troopTableName(BIG_GROUP)}) {
        for (int copy = 0; copy < 3; ++copy) {
            std::string what;
            const std::string file = dir.file("case-" + std::to_string(copy) + ".db");
            testkit::writeFile(file, testkit::damageSchema(intactBytes, table, testkit::SchemaDamage::TableNameCase, random, what));
            std::vector<std::string> damaged;
            EXPECT_EQ(lists(file, damaged), intact) << what;
            EXPECT_TRUE(damaged.empty()) << what << "\n" << lines(damaged);
        }
    }
}

// ---- a chat table's leaf SQLite refuses ----

// A chat of a few messages lies on one leaf, its table's root. A cell pointer leading past the
// page or into another cell leaves SQLite's count of the leaf whole, while its read of the rows
// stops with "malformed": every message is still counted and shown live, read by the library's
// own cell reader, and the damage is reported.
struct RefusedLeafCase {
    const char* name;
    int messages;
    bool group;
    unsigned cell;  // the pointer changed
    int by;         // moved by that many bytes; 0: past the page
};

const RefusedLeafCase REFUSED_LEAVES[] = {
    {"OneMessagePointerPastThePage", 1, false, 0, 0},
    {"ThreeMessagesPointerIntoTheNextCell", 3, false, 1, 5},
    {"TwoMessagesPointerIntoTheCellBefore", 2, false, 0, -3},
    {"GroupOfThreePointerPastThePage", 3, true, 2, 0},
};

class QqRefusedLeaf : public testing::TestWithParam<RefusedLeafCase> {};

TEST_P(QqRefusedLeaf, EveryMessageIsCountedAndShownLive) {
    const RefusedLeafCase& c = GetParam();
    testkit::TempDir dir;
    const std::string file = dir.file("QQ.db");
    std::vector<std::string> contents;
    {
        testkit::SqliteOptions options;
        options.pageSize = PAGE;
        testkit::QqDbFixture qq(file, options);
        testkit::QqFriend ming(BIG_CHAT);
        ming.nick = "小明";
        qq.addFriend(ming);
        qq.addTroop(QqTroop::make(99, BIG_GROUP, "大学同学群"));
        for (int i = 0; i < c.messages; ++i) {
            contents.push_back((c.group ? "群消息 " : "消息 ") + std::to_string(i));
            if (c.group)
                qq.addTroopMessage(BIG_GROUP, QqTroopMessage::text(friendUin(i), 1500010000 + i, contents.back(), "n"));
            else
                qq.addC2cMessage(BIG_CHAT, QqC2cMessage::text(BIG_CHAT, 1600000000.25 + i, contents.back(), i % 2));
        }
        qq.close();
    }
    const std::string table = c.group ? testkit::QqDbFixture::troopTableName(BIG_GROUP) : c2cTable(BIG_CHAT);
    const testkit::TableBtreePages pages = testkit::tableBtreePages(file, table);
    ASSERT_TRUE(pages.interiors.empty());
    const std::uint64_t pointer = static_cast<std::uint64_t>(pages.root - 1) * PAGE + 8 + 2 * c.cell;
    const std::uint64_t old = testkit::getBigEndian(file, pointer, 2);
    testkit::putBigEndian(file, pointer, 2, c.by == 0 ? 0xFFF0 : static_cast<std::uint64_t>(static_cast<int>(old) + c.by));

    tarvo::common::Incident incident;
    const SqliteConnection connection(SqliteAssistant::openDatabaseReadOnly(file, incident));
    void* db = connection.get();
    ASSERT_NE(db, nullptr) << incident.getMessage();
    // SQLite counts the leaf's cells and refuses to read them.
    ResultSetProbe probe(db, table);
    EXPECT_EQ(probe.count, c.messages);
    EXPECT_FALSE(probe.readWhole);

    const testkit::ScopedTimeZone utc("UTC0");
    QqScanResult result;
    std::vector<std::string> skipped, damaged;
    EXPECT_TRUE(QqStage::readAccount(db, "key", result, &skipped, &damaged));
    int counted = 0;
    if (c.group) {
        counted = result.troops.at("key").at(BIG_GROUP).count;
        EXPECT_EQ(result.troops.at("key").at(BIG_GROUP).lastTime, QqStage::timeText(static_cast<int64_t>(1500010000 + c.messages - 1)));
    } else {
        counted = result.friends.at("key").at(BIG_CHAT).count;
        EXPECT_EQ(result.friends.at("key").at(BIG_CHAT).lastTime, QqStage::timeText(1600000000.25 + c.messages - 1));
    }
    EXPECT_EQ(counted, c.messages);
    ASSERT_EQ(damaged.size(), 1u) << lines(damaged);
    const std::string what = std::string("the chat with ") + (c.group ? "group " : "friend ") +
                             std::to_string(c.group ? BIG_GROUP : BIG_CHAT) + " read in part";
    EXPECT_EQ(damaged[0].rfind(what, 0), 0u) << damaged[0];

    // The view shows every message, live, oldest first.
    MqqChatReader reader = c.group ? MqqChatReader::troop(db, BIG_GROUP, 0)
                                   : MqqChatReader::c2c(db, BIG_CHAT, result.friends.at("key").at(BIG_CHAT));
    const MqqChatPage page = reader.newest();
    std::vector<std::string> shown;
    for (const MqqChatMessage& message : page.messages) shown.push_back(message.content);
    EXPECT_EQ(shown, contents);
    EXPECT_EQ(page.total, static_cast<std::size_t>(c.messages));
    if (!c.group && !page.messages.empty()) {
        EXPECT_EQ(page.messages.back().nick, "小明");
    }
}

INSTANTIATE_TEST_SUITE_P(Leaves, QqRefusedLeaf, testing::ValuesIn(REFUSED_LEAVES),
                         [](const testing::TestParamInfo<RefusedLeafCase>& info) { return std::string(info.param.name); });

// ---- whole-file damages, through the stage ----

struct StageRun {
    ScanReport report;
    std::map<int64_t, MqqfriendDetail> friends;
    std::map<int64_t, MqqgroupDetail> troops;
    std::vector<std::string> failures;
};

void* accountDb(const StageRun& run) {
    return run.report.session.mqqAccounts.at("Documents/contents/10001234/QQ.db").get();
}

// 小明's long chat listed as his with every message, and read so by the chat view, its newest
// message `newest`.
void expectLongChatListed(const StageRun& run, const std::string& newest) {
    ASSERT_EQ(run.friends.count(BIG_CHAT), 1u) << lines(run.failures);
    EXPECT_EQ(run.friends.at(BIG_CHAT).count, BIG_MESSAGES);
    EXPECT_EQ(run.friends.at(BIG_CHAT).nick, "小明");
    MqqChatReader chat = MqqChatReader::c2c(accountDb(run), BIG_CHAT, run.friends.at(BIG_CHAT));
    EXPECT_EQ(chat.total(), static_cast<std::size_t>(BIG_MESSAGES));
    const MqqChatPage page = chat.newest();
    ASSERT_FALSE(page.messages.empty());
    EXPECT_EQ(page.messages.back().content, newest);
    EXPECT_EQ(page.messages.back().nick, "小明");
}

// The chats addLongAndMixedChats made, found by their rows' shape: 小明's long chat listed as his
// with every message, the mixed chat under one unknown friend, and the chat view reads what the
// list counts.
void expectLongAndMixedChatsListed(const StageRun& run) {
    ASSERT_NO_FATAL_FAILURE(expectLongChatListed(run, "long chat " + std::to_string(BIG_MESSAGES - 1)));
    std::vector<int64_t> unknownFriends;
    for (const auto& entry : run.friends)
        if (entry.first < 0) unknownFriends.push_back(entry.first);
    ASSERT_EQ(unknownFriends.size(), 1u) << lines(run.failures);
    const int64_t unknown = unknownFriends[0];
    EXPECT_EQ(run.friends.at(unknown).count, MIXED_MESSAGES);
    EXPECT_EQ(run.friends.at(unknown).nick, "未知好友");
    EXPECT_EQ(MqqChatReader::c2c(accountDb(run), unknown, run.friends.at(unknown)).total(),
              static_cast<std::size_t>(MIXED_MESSAGES));
}

void runStage(const std::string& backup, const std::string& stored, StageRun& run) {
    BackupFileSets sets;
    sets.backupDir = QString::fromStdString(backup);
    sets.mqqDatabases["Documents/contents/10001234/QQ.db"] = QString::fromStdString(stored);
    {
        ScanStop stop;
        ScanContext context(sets, run.report, stop);
        context.timing = ScanTiming::immediate();
        context.scratchDir = QString::fromStdString(backup + "-scratch");
        std::filesystem::create_directories(backup + "-scratch");
        QqStage().run(context);
    }
    const QString key = QStringLiteral("Documents/contents/10001234/QQ.db");
    if (run.report.session.mqqFriends.count(key)) run.friends = run.report.session.mqqFriends.at(key);
    if (run.report.session.mqqTroops.count(key)) run.troops = run.report.session.mqqTroops.at(key);
    for (const ScanFailure& failure : run.report.session.failures) run.failures.push_back(failure.reason.toStdString());
}

class QqDamagedFile : public testing::TestWithParam<testkit::FileDamage> {};

TEST_P(QqDamagedFile, ListsWhatThePagesHoldAndSaysWhatHappened) {
    const testkit::FileDamage damage = GetParam();
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    buildAccount(intact);
    const std::string intactBytes = testkit::readFile(intact);
    testkit::TableRowids intactRowids;
    const testkit::LiveRows whole =
        testkit::readLiveRows(testkit::CensusKind::Qq, intact, "", dir.file("census-intact"), {}, &intactRowids);

    std::mt19937_64 random(7);
    std::string what;
    const std::string bad = testkit::damageFile(intactBytes, damage, random, what);
    const std::string backup = dir.file("backup");
    std::filesystem::create_directories(backup);
    const std::string stored(40, 'a');
    testkit::writeFile(backup + "/" + stored, bad);
    const auto before = testkit::treeDigest(backup);
    StageRun run;
    runStage(backup, stored, run);
    EXPECT_EQ(testkit::treeDigest(backup), before) << "the backup is only read";
    ASSERT_FALSE(run.failures.empty()) << what;

    const bool cut = damage == testkit::FileDamage::CutMidPage || damage == testkit::FileDamage::CutAtHalf;
    // The truth: the intact file's rows for a header damage, what a sound header reads of a cut copy.
    const std::string truthFile = dir.file("truth.db");
    testkit::writeFile(truthFile, cut ? testkit::mendHeader(bad, intactBytes) : intactBytes);
    const testkit::LiveRows truth =
        testkit::readLiveRows(testkit::CensusKind::Qq, truthFile, "", dir.file("census"), intactRowids);
    if (cut) {
        EXPECT_NE(run.failures.front().find("cut short: "), std::string::npos) << lines(run.failures);
        EXPECT_LT(truth.size(), whole.size()) << "the cut loses rows";
        // The schema's pages past the cut are gone too: SQLite reads nothing of the copy, the
        // lists still hold what the surviving pages hold.
        EXPECT_FALSE(run.friends.empty()) << lines(run.failures);
    } else if (damage == testkit::FileDamage::PageOneZeroed) {
        // The schema's other pages survive: every table is found by its name again.
        EXPECT_EQ(run.failures.front().rfind("page 1 lost", 0), 0u) << lines(run.failures);
    } else {
        EXPECT_EQ(run.failures.front().rfind("header damaged", 0), 0u) << lines(run.failures);
        EXPECT_EQ(truth.size(), whole.size());
    }
    const testkit::CensusVerdict verdict = testkit::judgeRows(truth, shownOf(run.friends, run.troops));
    EXPECT_TRUE(verdict.missing.empty()) << what << "\n" << lines(verdict.missing) << lines(run.failures);
    EXPECT_EQ(verdict.live > 0, truth.opened);
}

// An account whose schema lies on page 1 alone: with page 1 zeroed, its chat tables are found by
// their rows' shape, each with every message: a one-to-one chat under the friend its messages
// name, else under an unknown friend, a group chat under an unknown group. The chat view reads
// them.
TEST(QqDamagedFile, PageOneLostFindsTheChatsByShape) {
    testkit::TempDir dir;
    const std::string backup = dir.file("backup");
    std::filesystem::create_directories(backup);
    const std::string stored(40, 'b');
    {
        testkit::QqDbFixture qq(backup + "/" + stored);
        qq.db().exec("BEGIN");
        addLongAndMixedChats(qq);
        qq.addTroop(QqTroop::make(99, BIG_GROUP, "大学同学群"));
        for (int i = 0; i < GROUP_MESSAGES; ++i)
            qq.addTroopMessage(BIG_GROUP, QqTroopMessage::text(friendUin(i % 7), 1500010000 + i, "group " + std::to_string(i), "n"));
        qq.db().exec("COMMIT");
        qq.close();
    }
    testkit::patchBytes(backup + "/" + stored, 0, std::vector<unsigned char>(4096, 0));
    StageRun run;
    runStage(backup, stored, run);
    ASSERT_FALSE(run.failures.empty());
    EXPECT_EQ(run.failures.front().rfind("page 1 lost", 0), 0u) << lines(run.failures);
    // The long chat's messages all name 小明: it is listed as his, with his name from the
    // friends' table (found by shape too).
    ASSERT_NO_FATAL_FAILURE(expectLongAndMixedChatsListed(run));
    std::vector<std::pair<int64_t, int>> unknownGroups;
    for (const auto& entry : run.troops)
        if (entry.first < 0) unknownGroups.emplace_back(entry.first, entry.second.count);
    ASSERT_EQ(unknownGroups.size(), 1u) << lines(run.failures);
    EXPECT_EQ(unknownGroups[0].second, GROUP_MESSAGES);
    // The chat view reads what the list counts.
    EXPECT_EQ(MqqChatReader::troop(accountDb(run), unknownGroups[0].first, 0).total(), static_cast<std::size_t>(GROUP_MESSAGES));
}

// Chat tables whose names a damaged byte changed everywhere SQLite keeps them (SQLite reads the
// file whole): each is found by its rows' shape, listed with every message under the friend its
// messages all name, a group chat under an unknown group, and the change is told; the other
// chats are as they were, and the chat view reads every message of each.
TEST(QqRenamedTables, EveryChatWhoseNameIsDamagedIsListedWithEveryMessage) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    buildAccount(intact);
    std::string bytes = testkit::readFile(intact);
    const struct {
        std::string table;
        std::string name;
    } renames[] = {
        {c2cTable(BIG_CHAT), "tb_c2cMsg_12345678\xFF"},
        {c2cTable(friendUin(5)), "tb_c2cMsg_2000a5"},
        {"tb_TroopMsg_" + std::to_string(BIG_GROUP), "tb_TroopMsg_61234567\xFF"},
    };
    std::string what;
    for (const auto& rename : renames) {
        std::string done;
        bytes = testkit::renameTable(bytes, rename.table, rename.name, done);
        what += done + "; ";
    }
    const std::string backup = dir.file("backup");
    std::filesystem::create_directories(backup);
    const std::string stored(40, 'c');
    testkit::writeFile(backup + "/" + stored, bytes);
    const std::vector<testkit::Row> check = testkit::queryFile(backup + "/" + stored, "PRAGMA integrity_check");
    ASSERT_EQ(check.size(), 1u) << what;
    EXPECT_EQ(check[0].at(0).bytes, "ok") << what;
    const auto before = testkit::treeDigest(backup);
    StageRun run;
    runStage(backup, stored, run);
    EXPECT_EQ(testkit::treeDigest(backup), before) << "the backup is only read";

    ASSERT_EQ(run.failures.size(), 1u) << lines(run.failures);
    for (const char* told : {"the description of table tb_c2cMsg_12345678\\xff was damaged: its rows read from its pages",
                             "the description of table tb_c2cMsg_2000a5 was damaged",
                             "the description of table tb_TroopMsg_61234567\\xff was damaged: its rows read from its "
                             "pages, under an unknown group"})
        EXPECT_NE(run.failures[0].find(told), std::string::npos) << run.failures[0];
    // Every friend's chat as in the intact file; the big one and friend 5's found by shape.
    ASSERT_NO_FATAL_FAILURE(
        expectLongChatListed(run, "message number " + std::to_string(BIG_MESSAGES - 1) + " of the long chat"));
    for (int i = 0; i < FRIENDS; ++i) {
        ASSERT_EQ(run.friends.count(friendUin(i)), 1u) << i;
        EXPECT_EQ(run.friends.at(friendUin(i)).count, 2) << i;
        EXPECT_EQ(run.friends.at(friendUin(i)).nick, "friend " + std::to_string(i) + " with a longer nick");
    }
    for (const auto& entry : run.friends) EXPECT_GT(entry.first, 0) << "no chat is left under an unknown friend";
    // The group chat under an unknown group; its group still listed, without the chat.
    std::vector<int64_t> unknownGroups;
    for (const auto& entry : run.troops)
        if (entry.first < 0) unknownGroups.push_back(entry.first);
    ASSERT_EQ(unknownGroups.size(), 1u);
    EXPECT_EQ(run.troops.at(unknownGroups[0]).count, GROUP_MESSAGES);
    EXPECT_EQ(run.troops.at(unknownGroups[0]).GroupName, "未知群");
    ASSERT_EQ(run.troops.count(BIG_GROUP), 1u);
    EXPECT_EQ(run.troops.at(BIG_GROUP).GroupName, "大学同学群");

    // The chat view reads what the list counts.
    void* db = accountDb(run);
    EXPECT_EQ(MqqChatReader::c2c(db, friendUin(5), run.friends.at(friendUin(5))).newest().messages.size(), 2u);
    MqqChatReader group = MqqChatReader::troop(db, unknownGroups[0], 0);
    EXPECT_EQ(group.total(), static_cast<std::size_t>(GROUP_MESSAGES));
    EXPECT_EQ(group.newest().messages.back().content, "group text " + std::to_string(GROUP_MESSAGES - 1));
}

// Chat tables renamed by a commit the log beside QQ.db holds (its page 1, which holds the whole
// schema, written again there), the file's page 1 as it was or its header's magic damaged (the
// pair then mended as one): the names are judged as SQLite reads the pair, so each chat is
// found by its rows' shape and listed with every message, under the friend its messages all
// name, else under an unknown friend; the rename is told, and the chat view reads what the
// list counts.
TEST(QqRenamedTables, AChatRenamedInTheLogsPageOneIsListedWithEveryMessage) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    {
        testkit::QqDbFixture qq(intact);
        qq.db().exec("BEGIN");
        addLongAndMixedChats(qq);
        qq.db().exec("COMMIT");
        qq.close();
    }
    testkit::rewriteTablesInLog(intact);
    testkit::ImageDamage damage{testkit::readFile(intact), testkit::readFile(intact + "-wal"), std::string()};
    std::mt19937_64 random(77);
    std::string what;
    for (const long long uin : {BIG_CHAT, friendUin(1)}) {
        testkit::renameTableEverywhere(damage, c2cTable(uin), random);
        what += damage.what + "; ";
    }
    SCOPED_TRACE(what);
    ASSERT_EQ(damage.file, testkit::readFile(intact)) << "the file's page 1 as it was";
    ASSERT_TRUE(testkit::logHoldsPage(damage.log, 1));
    for (const bool magicDamaged : {false, true}) {
        SCOPED_TRACE(magicDamaged ? "the file's magic damaged" : "the file as it was");
        const std::string backup = dir.file(magicDamaged ? "backup-magic" : "backup");
        std::filesystem::create_directories(backup);
        const std::string stored(40, 'd');
        const std::string path = backup + "/" + stored;
        std::string file = damage.file;
        if (magicDamaged) file.replace(0, 6, "SQLitX");
        testkit::writeFile(path, file);
        testkit::writeFile(path + "-wal", damage.log);
        const auto before = testkit::treeDigest(backup);
        StageRun run;
        runStage(backup, stored, run);
        EXPECT_EQ(testkit::treeDigest(backup), before) << "the backup is only read";

        std::string told;
        for (const std::string& failure : run.failures)
            if (failure.find("the description of table tb_c2cMsg_") != std::string::npos) told = failure;
        EXPECT_NE(told.find("was damaged: its rows read from its pages"), std::string::npos) << lines(run.failures);
        ASSERT_NO_FATAL_FAILURE(expectLongAndMixedChatsListed(run));
        EXPECT_EQ(run.friends.count(friendUin(1)) ? run.friends.at(friendUin(1)).count : 0, 0)
            << "the mixed chat is listed once";
    }
}

std::vector<testkit::FileDamage> fileDamages() {
    std::vector<testkit::FileDamage> all = testkit::headerDamages();
    for (testkit::FileDamage damage : testkit::cutDamages()) all.push_back(damage);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Files, QqDamagedFile, testing::ValuesIn(fileDamages()),
                         [](const testing::TestParamInfo<testkit::FileDamage>& info) {
                             std::string name = testkit::fileDamageName(info.param);
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

} // namespace
