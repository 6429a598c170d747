// A schema SQLite reads but one of whose rows it refuses (a CREATE text a damaged byte made no
// statement): SQLite then refuses the whole file, though every table's pages are intact. The
// mended copy replaces the refused row by the reader's known layout for that table (its rows'
// extra columns kept) or leaves it out, and keeps the other rows as stored; SQLite reads every
// other table as it read the intact file. What SQLite reads whole (a table name whose case
// changed, a freeblock chain on page 1 that loops) is no damage.

#include <valtrix/carve/MendedSource.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

#include "carve/SchemaTextMend.h"

#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "SmsLikeLayouts.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using tarvo::sqlite::KnownLayout;
using tarvo::sqlite::MendedSource;
using tarvo::sqlite::SchemaTextMend;
using tarvo::sqlite::baseapi::SqliteAssistant;
using testkit::SchemaDamage;

namespace {

namespace fs = std::filesystem;

const char* const CHAT_DDL =
    "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, chat_identifier TEXT)";
const char* const MESSAGE_DDL = testkit::SMS_LIKE_MESSAGE_DDL;
const char* const HANDLE_DDL = testkit::SMS_LIKE_HANDLE_DDL;

const std::vector<KnownLayout>& layouts() { return testkit::smsLikeLayouts(); }

// Every row of `table` SQLite reads from `path` alone, in rowid order, with the columns named;
// "unreadable: ..." when it cannot read them.
std::vector<std::string> rowsOf(const std::string& path, const std::string& table,
                                const std::string& columns = "rowid, *") {
    std::vector<std::string> lines;
    try {
        for (const testkit::Row& row :
             testkit::queryFile(path, "SELECT " + columns + " FROM \"" + table + "\" ORDER BY rowid")) {
            std::string line;
            for (const testkit::Value& value : row) line += value.toString() + "|";
            lines.push_back(line);
        }
    } catch (const std::runtime_error& e) {
        lines.assign(1, std::string("unreadable: ") + e.what());
    }
    return lines;
}

// An SMS-like database: handles, messages (some deleted), and a chat table with an index and a
// trigger of its own, with `tables` more tables, so that the schema takes several pages.
void makeDatabase(const std::string& path, int tables = 0) {
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(path, options);
    db.exec(HANDLE_DDL);
    db.exec(MESSAGE_DDL);
    db.exec(CHAT_DDL);
    db.exec("CREATE INDEX message_idx_handle ON message(handle_id, date)");
    db.exec("CREATE INDEX chat_idx_identifier ON chat(chat_identifier)");
    db.exec("CREATE TRIGGER chat_gone AFTER DELETE ON chat BEGIN DELETE FROM handle WHERE ROWID = old.ROWID; END");
    for (int t = 0; t < tables; ++t)
        db.exec("CREATE TABLE other_table_with_a_long_name_" + std::to_string(t) +
                " (id INTEGER PRIMARY KEY, first_column_with_a_long_name TEXT, second_column_with_a_long_name TEXT)");
    db.exec("BEGIN");
    for (int i = 1; i <= 8; ++i) {
        db.insert("handle", {"id", "service"}, {"+8613900000" + std::to_string(i), "SMS"});
        db.insert("chat", {"guid", "chat_identifier"},
                  {"chat-" + std::to_string(i), "+8613900000" + std::to_string(i)});
    }
    for (int i = 1; i <= 300; ++i)
        db.insert("message", {"guid", "text", "handle_id", "date", "is_from_me"},
                  {"GUID-" + std::to_string(i),
                   "message " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'x'), 1 + i % 8,
                   600000000LL + i * 60, i % 2});
    db.exec("COMMIT");
    db.deleteRows("message", "ROWID % 13 = 0");
}

struct Damaged {
    std::string path;
    std::string what;
};

Damaged damaged(const testkit::TempDir& dir, const std::string& intact, const std::string& table, SchemaDamage damage,
                const std::string& name = "damaged.db") {
    std::mt19937_64 random(1603);
    Damaged copy{dir.file(name), std::string()};
    testkit::writeFile(copy.path, testkit::damageSchema(testkit::readFile(intact), table, damage, random, copy.what));
    return copy;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct TextCase {
    const char* table;
    SchemaDamage damage;
    bool known; // the reader knows its layout
};

class MendedSchemaText : public testing::TestWithParam<TextCase> {};

TEST_P(MendedSchemaText, ReadsEveryOtherTableAsStored) {
    const TextCase& c = GetParam();
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    makeDatabase(intact);
    const Damaged file = damaged(dir, intact, c.table, c.damage);
    ASSERT_EQ(rowsOf(file.path, "handle")[0].rfind("unreadable", 0), 0u) << "SQLite refuses the whole file";
    const std::string before = testkit::readFile(file.path);
    std::string folder;
    {
        MendedSource mended(file.path, layouts(), dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::SchemaMended) << file.what << ": " << mended.damage();
        EXPECT_TRUE(mended.mended());
        EXPECT_EQ(mended.damage(), std::string("the description of table ") + c.table + " was damaged: " +
                                       (c.known ? "read by the layout the reader knows" : "left out") +
                                       (c.known ? "" : "; left out with them: 2 indexes and triggers"))
            << file.what;
        EXPECT_EQ(mended.pagesPresent(), mended.pagesExpected());
        for (const char* table : {"message", "handle", "chat"}) {
            if (!c.known && std::string(table) == c.table) {
                EXPECT_EQ(rowsOf(mended.path(), table)[0].rfind("unreadable", 0), 0u) << table << " left out";
                continue;
            }
            // By the columns the intact file names: a layout's definition keeps them.
            EXPECT_EQ(rowsOf(mended.path(), table), rowsOf(intact, table)) << table << ": " << file.what;
        }
        // The other rows of the schema as stored: the index of a table kept still reads.
        const std::string byIndex = "SELECT count(*) FROM message INDEXED BY message_idx_handle WHERE handle_id > 0";
        EXPECT_EQ(testkit::queryFile(mended.path(), byIndex), testkit::queryFile(intact, byIndex));
        folder = fs::path(mended.path()).parent_path().string();
    }
    EXPECT_FALSE(testkit::pathPresent(folder)) << "the copy goes with the object";
    EXPECT_EQ(testkit::readFile(file.path), before) << "the source is only read";
}

INSTANTIATE_TEST_SUITE_P(Texts, MendedSchemaText,
                         testing::Values(TextCase{"message", SchemaDamage::CreateParen, true},
                                         TextCase{"message", SchemaDamage::CreateKeyword, true},
                                         TextCase{"handle", SchemaDamage::CreateParen, true},
                                         TextCase{"chat", SchemaDamage::CreateParen, false},
                                         TextCase{"chat", SchemaDamage::CreateKeyword, false}),
                         [](const testing::TestParamInfo<TextCase>& info) {
                             return std::string(info.param.table) + "_" +
                                    (info.param.damage == SchemaDamage::CreateParen ? "Paren" : "Keyword");
                         });

// Whole pages past the count the header gives, that no page names, are a tail and no damage,
// whatever else is mended.
TEST(MendedSchemaText, TellsNoTailPastTheCountAsDamage) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    makeDatabase(intact);
    const Damaged file = damaged(dir, intact, "message", SchemaDamage::CreateKeyword);
    testkit::resizeFile(file.path, std::filesystem::file_size(file.path) + 2 * 1024);
    MendedSource mended(file.path, layouts(), dir.path());
    ASSERT_EQ(mended.state(), MendedSource::State::SchemaMended) << mended.damage();
    EXPECT_EQ(mended.damage(), "the description of table message was damaged: read by the layout the reader knows");
    EXPECT_EQ(rowsOf(mended.path(), "message"), rowsOf(intact, "message"));
}

// A schema of several pages: the leaf that holds the row refused is written anew, and every
// table reads.
TEST(MendedSchemaText, MendsASchemaOfSeveralPages) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    makeDatabase(intact, 40);
    ASSERT_GT(testkit::queryFile(intact, "SELECT count(*) FROM dbstat WHERE name = 'sqlite_schema'")[0][0].integer, 2)
        << "the schema takes several pages";
    const Damaged file = damaged(dir, intact, "message", SchemaDamage::CreateParen);
    MendedSource mended(file.path, layouts(), dir.path());
    ASSERT_EQ(mended.state(), MendedSource::State::SchemaMended) << mended.damage();
    for (const char* table : {"message", "handle", "chat", "other_table_with_a_long_name_39"})
        EXPECT_EQ(rowsOf(mended.path(), table), rowsOf(intact, table)) << table;
}

// Every row SQLite reads of `table` in `path` with the log beside it (through a private copy
// the log is applied to), in rowid order.
std::vector<std::string> rowsWithLog(const std::string& path, const std::string& table) {
    tarvo::common::Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
    std::vector<std::string> lines;
    SqliteAssistant::queryEach(
        db, 0, "SELECT rowid, * FROM \"" + table + "\" ORDER BY rowid",
        [&lines](const tarvo::sqlite::baseapi::StatementRow& row) {
            std::string line;
            for (int i = 0; i < row.columnCount(); ++i) {
                std::size_t bytes = 0;
                const char* text = row.text(i, bytes);
                line += (text ? std::string(text, bytes) : "NULL") + "|";
            }
            lines.push_back(line);
            return true;
        },
        incident);
    SqliteAssistant::closeDatabase(db);
    if (!incident.succeeded()) lines.push_back("unreadable: " + incident.getMessage());
    return lines;
}

// A log beside the file counts the pages the file had: the mended schema takes the old
// schema's pages, and the copy read with the log gives the rows the intact file gives with it.
// A log that grew the file holds page 1 (its page count): SQLite reads the old root from it,
// which still leads to the old schema's pages.
TEST(MendedSchemaText, ReadsTheLogBesideTheMendedCopy) {
    for (bool grown : {false, true}) {
        testkit::TempDir dir;
        const std::string file = dir.file("sms.db");
        makeDatabase(file, 40);
        std::vector<std::string> logged{"UPDATE message SET text = 'changed in the log' WHERE ROWID = 7",
                                        "INSERT INTO handle (id, service) VALUES ('late@example.com', 'iMessage')"};
        if (grown)
            logged.push_back(
                "INSERT INTO other_table_with_a_long_name_39 (first_column_with_a_long_name) "
                "SELECT text FROM message");
        testkit::writeToLog(file, logged);
        std::map<std::string, std::vector<std::string>> intact;
        for (const char* table : {"message", "handle", "chat", "other_table_with_a_long_name_39"})
            intact[table] = rowsWithLog(file, table);
        ASSERT_EQ(intact["handle"].size(), 9u);
        ASSERT_EQ(intact["other_table_with_a_long_name_39"].size(), grown ? 277u : 0u);
        std::mt19937_64 random(1609);
        std::string what;
        testkit::writeFile(
            file, testkit::damageSchema(testkit::readFile(file), "message", SchemaDamage::CreateParen, random, what));
        MendedSource mended(file, layouts(), dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::SchemaMended) << mended.damage();
        for (const auto& table : intact)
            EXPECT_EQ(rowsWithLog(mended.path(), table.first), table.second) << table.first << (grown ? ", grown" : "");
        // Alone, the copy reads as the intact file alone does.
        EXPECT_EQ(rowsOf(mended.path(), "handle").size(), 8u);
    }
}

// A row the file gives SQLite to refuse, on a page the log beside has written again since (a
// table created after it, the schema's one page in the log), is no damage: SQLite reads the file
// with its log whole, and so is it read, as it is.
TEST(MendedSchemaText, TellsARowTheLogWroteAgainNoDamage) {
    testkit::TempDir dir;
    const std::string file = dir.file("sms.db");
    {
        testkit::SqliteOptions options;
        options.pageSize = 16384;
        testkit::SqliteFixture db(file, options);
        db.exec(HANDLE_DDL);
        db.exec(MESSAGE_DDL);
        for (int i = 1; i <= 8; ++i) db.insert("handle", {"id", "service"}, {"+8613900000" + std::to_string(i), "SMS"});
    }
    ASSERT_EQ(testkit::queryFile(file, "SELECT count(*) FROM dbstat WHERE name = 'sqlite_schema'")[0][0].integer, 1);
    testkit::writeToLog(file, {"CREATE TABLE later (x TEXT)", "INSERT INTO later (x) VALUES ('in the log')"});
    const std::vector<std::string> handles = rowsWithLog(file, "handle");
    std::mt19937_64 random(1609);
    std::string what;
    testkit::writeFile(file,
                       testkit::damageSchema(testkit::readFile(file), "message", SchemaDamage::CreateParen, random, what));
    ASSERT_EQ(SchemaTextMend::read(file), SchemaTextMend::Reading::RowRefused) << what;
    ASSERT_EQ(SchemaTextMend::readWithLog(file), SchemaTextMend::Reading::Whole);
    MendedSource mended(file, layouts(), dir.path());
    EXPECT_EQ(mended.state(), MendedSource::State::Sound) << mended.damage();
    EXPECT_EQ(mended.damage(), "");
    EXPECT_EQ(mended.path(), file);
    EXPECT_EQ(rowsWithLog(mended.path(), "handle"), handles);
    EXPECT_EQ(rowsWithLog(mended.path(), "later").size(), 1u);
}

// A newer table has columns its reader's layout lacks, added at its end: they are read as
// plain columns after the layout's, so the layout's columns (text, date) still read by name;
// an index on one of them goes with the definition that named it.
TEST(MendedSchemaText, KeepsTheColumnsANewerTableAdds) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    makeDatabase(intact);
    {
        // As iOS adds columns to an existing table.
        testkit::SqliteFixture later(dir.file("later.db"));
        later.exec("ATTACH DATABASE '" + intact + "' AS old");
        later.exec("ALTER TABLE old.message ADD COLUMN thread_originator_guid TEXT");
        later.exec("ALTER TABLE old.message ADD COLUMN reply_to_guid TEXT");
        later.exec("CREATE INDEX old.message_idx_thread ON message(thread_originator_guid)");
        later.exec(
            "UPDATE old.message SET thread_originator_guid = 'thread-' || ROWID, reply_to_guid = 'reply' "
            "WHERE ROWID > 250");
        later.exec("DETACH DATABASE old");
    }
    const Damaged file = damaged(dir, intact, "message", SchemaDamage::CreateParen);
    MendedSource mended(file.path, layouts(), dir.path());
    ASSERT_EQ(mended.state(), MendedSource::State::SchemaMended) << mended.damage();
    EXPECT_TRUE(contains(mended.damage(), "the description of table message was damaged: read by the layout"))
        << mended.damage();
    EXPECT_TRUE(contains(mended.damage(), "index message_idx_thread was damaged: left out")) << mended.damage();
    EXPECT_EQ(rowsOf(mended.path(), "message", "ROWID, guid, text, handle_id, date, is_from_me, column_7, column_8"),
              rowsOf(intact, "message",
                     "ROWID, guid, text, handle_id, date, is_from_me, thread_originator_guid, "
                     "reply_to_guid"));
    EXPECT_EQ(rowsOf(mended.path(), "handle"), rowsOf(intact, "handle"));
}

const char* const C2C_COLUMNS = " (msgId INTEGER PRIMARY KEY AUTOINCREMENT, uin TEXT, time REAL, content TEXT)";

// A QQ-like database of two chat tables of one layout, thirty messages each.
void makeChatTables(const std::string& path) {
    testkit::SqliteFixture db(path);
    for (const char* table : {"tb_c2cMsg_10001", "tb_c2cMsg_10002"}) {
        db.exec(std::string("CREATE TABLE ") + table + C2C_COLUMNS);
        for (int i = 0; i < 30; ++i)
            db.insert(table, {"uin", "time", "content"}, {"10001", 1600000000.5 + i, "hello " + std::to_string(i)});
    }
}

// The chat tables' layout, the rows of a table without its name said to be `unnamed`'s.
std::vector<KnownLayout> chatLayouts(const std::string& unnamed = std::string()) {
    return {{"shape_c2cMsg_", std::string("CREATE TABLE c2c") + C2C_COLUMNS, true, "tb_c2cMsg_", unnamed}};
}

// A table of a layout many tables share is known by the prefix of their names, and keeps its
// own name.
TEST(MendedSchemaText, GivesATableOfAManyTableLayoutItsOwnName) {
    testkit::TempDir dir;
    const std::string intact = dir.file("QQ.db");
    makeChatTables(intact);
    const std::vector<KnownLayout> chats = chatLayouts();
    const Damaged file = damaged(dir, intact, "tb_c2cMsg_10002", SchemaDamage::CreateKeyword);
    MendedSource mended(file.path, chats, dir.path());
    ASSERT_EQ(mended.state(), MendedSource::State::SchemaMended) << mended.damage();
    EXPECT_EQ(mended.damage(),
              "the description of table tb_c2cMsg_10002 was damaged: read by the layout the reader knows");
    for (const char* table : {"tb_c2cMsg_10001", "tb_c2cMsg_10002"})
        EXPECT_EQ(rowsOf(mended.path(), table), rowsOf(intact, table));
    EXPECT_TRUE(mended.tablesByShape().empty());
}

// The root page of table `table` of the database at `path`.
long long rootOf(const std::string& path, const std::string& table) {
    return testkit::queryFile(path, "SELECT rootpage FROM sqlite_master WHERE name = ?1", {table}).at(0).at(0).integer;
}

// A table whose schema row no longer gives its name (a character of it changed, or made no
// UTF-8): no telling which name is the table's, it is read from the root its row gives by the
// layout its rows have the shape of, under the name a table found by shape gets, and the log
// says so. A table of one layout keeps its indexes (its name is the layout's); every other
// table is read as stored.
TEST(MendedSchemaText, ReadsATableWhoseNameIsDamagedFromTheRootItsRowGives) {
    const struct {
        const char* table;
        SchemaDamage damage;
        const char* unnamed;  // whose rows a chat table holds without its name; nullptr: no chat table
        const char* said;     // how the damage ends
    } cases[] = {
        {"message", SchemaDamage::NameCharacter, nullptr,
         " was damaged: its rows read from its pages as table message"},
        {"message", SchemaDamage::NameNotUtf8, nullptr, " was damaged: its rows read from its pages as table message"},
        {"tb_c2cMsg_10002", SchemaDamage::NameCharacter, "an unknown friend",
         " was damaged: its rows read from its pages, under an unknown friend"},
        {"tb_c2cMsg_10002", SchemaDamage::NameNotUtf8, "",
         " was damaged: its rows read from its pages, under an unknown owner"},
    };
    for (const auto& c : cases) {
        testkit::TempDir dir;
        const std::string intact = dir.file("intact.db");
        const bool chat = c.unnamed != nullptr;
        if (chat)
            makeChatTables(intact);
        else
            makeDatabase(intact);
        const Damaged file = damaged(dir, intact, c.table, c.damage);
        SCOPED_TRACE(file.what);
        ASSERT_EQ(rowsOf(file.path, c.table)[0].rfind("unreadable", 0), 0u) << "SQLite refuses the whole file";
        const std::string before = testkit::readFile(file.path);
        char root[33];
        std::snprintf(root, sizeof root, "%032llx", static_cast<unsigned long long>(rootOf(intact, c.table)));
        const std::string readAs = chat ? std::string("shape_c2cMsg_") + root : std::string(c.table);
        MendedSource mended(file.path, chat ? chatLayouts(c.unnamed) : layouts(), dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::SchemaMended) << mended.damage();
        const std::string said = mended.damage();
        EXPECT_EQ(said.rfind("the description of table ", 0), 0u) << said;
        const std::size_t saidLength = std::strlen(c.said);
        EXPECT_TRUE(said.size() > saidLength && said.compare(said.size() - saidLength, saidLength, c.said) == 0)
            << said;
        EXPECT_EQ(mended.tablesByShape(), std::vector<std::string>{readAs});
        EXPECT_EQ(rowsOf(mended.path(), readAs), rowsOf(intact, c.table));
        const std::vector<std::string> others =
            chat ? std::vector<std::string>{"tb_c2cMsg_10001"} : std::vector<std::string>{"handle", "chat"};
        for (const std::string& other : others)
            EXPECT_EQ(rowsOf(mended.path(), other), rowsOf(intact, other)) << other;
        if (!chat) {
            const std::string byIndex =
                "SELECT count(*) FROM message INDEXED BY message_idx_handle WHERE handle_id > 0";
            EXPECT_EQ(testkit::queryFile(mended.path(), byIndex), testkit::queryFile(intact, byIndex));
        }
        EXPECT_EQ(testkit::readFile(file.path), before) << "the source is only read";
    }
}

// A message table whose rows are not of the layout the reader knows of it.
void makeOtherMessages(const std::string& path) {
    testkit::SqliteFixture db(path);
    db.exec(HANDLE_DDL);
    db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, body BLOB, date REAL)");
    db.insert("handle", {"id", "service"}, {"+8613900000001", "SMS"});
    for (int i = 0; i < 20; ++i) db.insert("message", {"body", "date"}, {testkit::Value::blob("\x01\x02"), 2.5 + i});
}

// A message row whose name is damaged and whose root page is 0: its table's tree is the one of
// the layout's shape no other row leads to. Where no such tree is found (its rows not of the
// layout), the table is left out, told as before.
TEST(MendedSchemaText, FindsTheTreeOfATableWhoseDamagedRowGivesNoRoot) {
    const struct {
        bool ofLayout;    // the table's rows have the layout's shape
        bool rootZeroed;  // the row's root page made 0
        const char* said; // how the damage ends
    } cases[] = {
        {true, true, " was damaged: its rows read from its pages as table message"},
        {false, true, " was damaged: left out"},
        {false, false, " was damaged: left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ofLayout ? "of the layout" : "not of it") + (c.rootZeroed ? ", root 0" : ""));
        testkit::TempDir dir;
        const std::string intact = dir.file("intact.db");
        if (c.ofLayout)
            makeDatabase(intact);
        else
            makeOtherMessages(intact);
        const Damaged file = damaged(dir, intact, "message", SchemaDamage::NameCharacter);
        if (c.rootZeroed) {
            // The row's body: "table", its name, its tbl_name, then its root page in one byte.
            const long long root = rootOf(intact, "message");
            ASSERT_LT(root, 128);
            std::string bytes = testkit::readFile(file.path);
            std::size_t body = std::string::npos;
            for (std::size_t at = bytes.find("message", 12); at != std::string::npos && body == std::string::npos;
                 at = bytes.find("message", at + 1))
                if (bytes.compare(at - 12, 5, "table") == 0) body = at - 12;
            ASSERT_NE(body, std::string::npos);
            ASSERT_EQ(static_cast<long long>(bytes[body + 5 + 14]), root);
            bytes[body + 5 + 14] = 0;
            testkit::writeFile(file.path, bytes);
        }
        MendedSource mended(file.path, layouts(), dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::SchemaMended) << mended.damage();
        const std::string said = mended.damage();
        EXPECT_EQ(said.rfind("the description of table ", 0), 0u) << said;
        const std::string tail = c.said;
        EXPECT_EQ(said.substr(said.size() - std::min(said.size(), tail.size())), tail) << said;
        if (c.ofLayout) {
            EXPECT_EQ(mended.tablesByShape(), std::vector<std::string>{"message"});
            EXPECT_EQ(rowsOf(mended.path(), "message"), rowsOf(intact, "message"));
        } else {
            EXPECT_TRUE(mended.tablesByShape().empty());
            EXPECT_EQ(rowsOf(mended.path(), "message")[0].rfind("unreadable", 0), 0u);
        }
        EXPECT_EQ(rowsOf(mended.path(), "handle"), rowsOf(intact, "handle"));
    }
}

// A definition given that no longer fits the leaf its row lay on: the schema becomes a tree of
// its own (page 1 an interior page now), every table read.
TEST(MendedSchemaText, RebuildsTheSchemaWhereADefinitionOutgrowsItsLeaf) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    {
        testkit::SqliteOptions options;
        options.pageSize = 512;
        testkit::SqliteFixture db(intact, options);
        db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid, text, handle_id, date, is_from_me)");
        db.exec("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id, service)");
        // Page 1 left with less room than the layout's definition takes beyond the stored one.
        db.exec(
            "CREATE TABLE padding (the_first_column_of_the_padding_table, the_second_column_of_the_padding, "
            "and_a_third_column_to_fill_page_one)");
        db.insert("message", {"guid", "text", "date"}, {"GUID-1", "hello", 600000000LL});
        db.insert("handle", {"id", "service"}, {"+8613900000001", "SMS"});
    }
    ASSERT_EQ(testkit::readFile(intact)[100], '\x0D') << "the schema on page 1 alone";
    const Damaged file = damaged(dir, intact, "message", SchemaDamage::CreateParen);
    MendedSource mended(file.path, layouts(), dir.path());
    ASSERT_EQ(mended.state(), MendedSource::State::SchemaMended) << mended.damage();
    EXPECT_EQ(testkit::readFile(mended.path())[100], '\x05') << "page 1 leads to leaves of its own";
    EXPECT_EQ(rowsOf(mended.path(), "message", "rowid, guid, text, date"),
              rowsOf(intact, "message", "rowid, guid, text, date"));
    EXPECT_EQ(rowsOf(mended.path(), "handle"), rowsOf(intact, "handle"));
}

// Rows that do not have the layout's shape are no table of it: left out, never read as it.
TEST(MendedSchemaText, LeavesOutATableWhoseRowsAreNotOfItsLayout) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    makeOtherMessages(intact);
    const Damaged file = damaged(dir, intact, "message", SchemaDamage::CreateParen);
    MendedSource mended(file.path, layouts(), dir.path());
    ASSERT_EQ(mended.state(), MendedSource::State::SchemaMended) << mended.damage();
    EXPECT_EQ(mended.damage(), "the description of table message was damaged: left out");
    EXPECT_EQ(rowsOf(mended.path(), "handle"), rowsOf(intact, "handle"));
}

// Page 1 written over keeps its bytes on a page of their own: a dropped table's row, free space
// on it now, is still there for the carving.
TEST(MendedSchemaText, KeepsTheBytesOfPageOne) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    {
        testkit::SqliteFixture db(intact);
        db.exec(HANDLE_DDL);
        db.exec("CREATE TABLE Chat_0123456789abcdef0123456789abcdef (MesLocalID INTEGER PRIMARY KEY, Message TEXT)");
        db.exec(MESSAGE_DDL);
        db.insert("handle", {"id", "service"}, {"+8613900000001", "SMS"});
        db.exec("DROP TABLE Chat_0123456789abcdef0123456789abcdef");
    }
    const std::string dropped = "CREATE TABLE Chat_0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(contains(testkit::readFile(intact), dropped));
    const Damaged file = damaged(dir, intact, "message", SchemaDamage::CreateParen);
    MendedSource mended(file.path, layouts(), dir.path());
    ASSERT_EQ(mended.state(), MendedSource::State::SchemaMended) << mended.damage();
    EXPECT_TRUE(contains(testkit::readFile(mended.path()), dropped));
    EXPECT_EQ(rowsOf(mended.path(), "handle"), rowsOf(intact, "handle"));
}

// What SQLite reads whole is sound, read where it is: a table name whose case changed in the
// schema's tbl_name (SQLite compares names without case), a freeblock chain on page 1 that
// names itself (SQLite does not follow it to read).
TEST(MendedSchemaText, ReadsWhatSQLiteReadsWholeWhereItIs) {
    testkit::TempDir dir;
    const std::string intact = dir.file("intact.db");
    makeDatabase(intact);
    for (const char* table : {"message", "handle", "chat"}) {
        const Damaged file = damaged(dir, intact, table, SchemaDamage::TableNameCase);
        MendedSource mended(file.path, layouts(), dir.path());
        EXPECT_EQ(mended.state(), MendedSource::State::Sound) << file.what << ": " << mended.damage();
        EXPECT_EQ(mended.path(), file.path);
    }
    // A schema on page 1 alone.
    const std::string small = dir.file("small.db");
    {
        testkit::SqliteFixture db(small);
        db.exec(HANDLE_DDL);
        db.exec(MESSAGE_DDL);
        db.insert("message", {"guid", "text"}, {"GUID-1", "hello"});
    }
    const testkit::DamagedCopy loop =
        testkit::makeDamagedCopy(small, dir.file("loop.db"), "sqlite_schema", testkit::DbDamage::FreeblockLoop);
    ASSERT_EQ(loop.pages, std::vector<unsigned>{1u}) << loop.what;
    EXPECT_EQ(rowsOf(loop.path, "message"), rowsOf(small, "message")) << "SQLite reads it whole";
    {
        MendedSource mended(loop.path, layouts(), dir.path());
        EXPECT_EQ(mended.state(), MendedSource::State::Sound) << loop.what << ": " << mended.damage();
        EXPECT_EQ(mended.path(), loop.path);
    }
    // Its header damaged too: the header is mended, page 1 read as it is.
    testkit::patchBytes(loop.path, 0, std::vector<unsigned char>(16, 'x'));
    MendedSource mended(loop.path, layouts(), dir.path());
    EXPECT_EQ(mended.state(), MendedSource::State::HeaderMended) << loop.what << ": " << mended.damage();
    EXPECT_EQ(rowsOf(mended.path(), "message"), rowsOf(small, "message"));
}

} // namespace
