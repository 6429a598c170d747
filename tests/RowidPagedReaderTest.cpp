// Paged live reads in rowid order: every row once on a sound table, and an end with the rows
// before the damage on a damaged one, whatever SQLite answers.

#include <valtrix/sql/RowidPagedReader.h>

#include "DamagedDbKit.h"
#include <valtrix/sql/SqliteAssistant.h>
#include "SqliteFixture.h"
#include "TestKit.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::ColValue;
using tarvo::sqlite::baseapi::StatementRow;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::RowidPagedReader;
using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

struct Read {
    std::vector<long long> rowids;    // the last column of every row, in order
    std::vector<std::string> values;  // the first column
    unsigned pages = 0;
    std::string damage;
    std::string failure;
};

Read readPages(void* db, const std::string& table, unsigned perPage, unsigned long long maxRows) {
    Read read;
    RowidPagedReader reader(db, table, "*", "\"" + table + "\"", "rowid", perPage, maxRows);
    ResultSet page;
    Incident incident;
    testkit::finishWithin(std::chrono::seconds(30), "paged read of " + table, [&] {
        while (reader.next(page, incident)) {
            ++read.pages;
            EXPECT_LE(page.getRowsNum(), perPage);
            for (unsigned i = 0; i < page.getRowsNum(); ++i) {
                read.rowids.push_back(page.getValue(i, page.getColsNum() - 1)->getIntegerValue());
                const auto first = page.getValue(i, 0u);
                read.values.push_back(first->isText() ? first->getTextValue() : "?");
            }
        }
    });
    read.damage = reader.getDamage();
    read.failure = incident.getMessage();
    EXPECT_EQ(reader.getRowsRead(), read.rowids.size());
    EXPECT_EQ(reader.isDamaged(), !read.damage.empty());
    // Once ended, it stays ended.
    EXPECT_FALSE(reader.next(page, incident));
    return read;
}

// The same read with the rows taken in place, not copied.
Read readInPlace(void* db, const std::string& table, unsigned perPage, unsigned long long maxRows) {
    Read read;
    RowidPagedReader reader(db, table, "*", "\"" + table + "\"", "rowid", perPage, maxRows);
    Incident incident;
    unsigned onPage = 0;
    auto take = [&](const StatementRow& row) {
        ++onPage;
        read.rowids.push_back(row.integer(row.columnCount() - 1));
        std::size_t bytes = 0;
        read.values.push_back(row.storeClass(0) == ColValue::STORE_TEXT ? row.text(0, bytes) : "?");
        return true;
    };
    testkit::finishWithin(std::chrono::seconds(30), "paged read of " + table, [&] {
        while (reader.next(take, incident)) {
            ++read.pages;
            EXPECT_LE(onPage, perPage);
            onPage = 0;
        }
    });
    read.damage = reader.getDamage();
    read.failure = incident.getMessage();
    EXPECT_EQ(reader.getRowsRead(), read.rowids.size());
    EXPECT_FALSE(reader.next(take, incident));
    return read;
}

// Both forms of the reader must read alike: the rows, the pages, the damage and the failure.
Read readAll(void* db, const std::string& table, unsigned perPage, unsigned long long maxRows) {
    const Read copied = readPages(db, table, perPage, maxRows);
    const Read inPlace = readInPlace(db, table, perPage, maxRows);
    EXPECT_EQ(inPlace.rowids, copied.rowids) << table << " " << perPage;
    EXPECT_EQ(inPlace.values, copied.values) << table << " " << perPage;
    EXPECT_EQ(inPlace.pages, copied.pages) << table << " " << perPage;
    EXPECT_EQ(inPlace.damage, copied.damage) << table << " " << perPage;
    EXPECT_EQ(inPlace.failure, copied.failure) << table << " " << perPage;
    return copied;
}

void* open(const std::string& path) {
    Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
    EXPECT_NE(db, nullptr) << incident.getMessage();
    return db;
}

// A table of `rows` text rows in a database of 1024-byte pages, with gaps in its rowids.
void makeChatTable(const std::string& path, int rows) {
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(path, options);
    db.exec("CREATE TABLE chat (Message TEXT, CreateTime INTEGER)");
    for (int i = 1; i <= rows; ++i)
        db.run("INSERT INTO chat (rowid, Message, CreateTime) VALUES (?, ?, ?)",
               {i * 3, "message " + std::to_string(i) + " " + std::string(40, 'x'), 1600000000 + i});
}

TEST(RowidPagedReader, ReadsASoundTableWholeInRowidOrder) {
    testkit::TempDir dir;
    makeChatTable(dir.file("a.db"), 67);
    void* db = open(dir.file("a.db"));
    struct Case {
        unsigned perPage;
        unsigned pages;
    };
    // 67 rows: a last short page, an exact fit (one empty read after it), one page for all.
    for (Case c : {Case{10, 7}, Case{67, 1}, Case{1000, 1}, Case{1, 67}}) {
        const Read read = readAll(db, "chat", c.perPage, ULLONG_MAX);
        ASSERT_EQ(read.rowids.size(), 67u) << c.perPage;
        for (std::size_t i = 0; i < read.rowids.size(); ++i) {
            EXPECT_EQ(read.rowids[i], static_cast<long long>(i + 1) * 3);
            EXPECT_EQ(read.values[i].rfind("message " + std::to_string(i + 1) + " ", 0), 0u);
        }
        EXPECT_EQ(read.pages, c.pages) << c.perPage;
        EXPECT_EQ(read.damage, "");
        EXPECT_EQ(read.failure, "");
    }
    SqliteAssistant::closeDatabase(db);
}

// The fault as it was met: the right child of a chat table's interior root names the root
// itself. SQLite returns full pages of rows that go round, and never a short one.
TEST(RowidPagedReader, StopsWhereRowidsGoRound) {
    testkit::TempDir dir;
    makeChatTable(dir.file("a.db"), 67);
    for (testkit::DbDamage damage : {testkit::DbDamage::InteriorSelfLoop, testkit::DbDamage::InteriorCycle}) {
        const auto copy = testkit::makeDamagedCopy(dir.file("a.db"), dir.file("bad.db"), "chat", damage);
        void* db = open(copy.path);
        for (unsigned perPage : {1000u, 10u}) {
            const Read read = readAll(db, "chat", perPage, ULLONG_MAX);
            EXPECT_LT(read.rowids.size(), 67u) << copy.what;
            for (std::size_t i = 0; i < read.rowids.size(); ++i)
                EXPECT_EQ(read.rowids[i], static_cast<long long>(i + 1) * 3) << copy.what;
            EXPECT_EQ(read.damage.rfind("Table[chat] damaged: rowid[", 0), 0u) << read.damage;
            EXPECT_NE(read.damage.find("] follows rowid["), std::string::npos) << read.damage;
            EXPECT_EQ(read.failure, "");
        }
        SqliteAssistant::closeDatabase(db);
    }
}

TEST(RowidPagedReader, APageSqliteCannotReadEndsTheTable) {
    testkit::TempDir dir;
    makeChatTable(dir.file("a.db"), 67);
    const auto copy =
        testkit::makeDamagedCopy(dir.file("a.db"), dir.file("bad.db"), "chat", testkit::DbDamage::CellCountPastEnd);
    void* db = open(copy.path);
    const Read read = readAll(db, "chat", 10, ULLONG_MAX);
    EXPECT_GT(read.rowids.size(), 0u);
    EXPECT_LT(read.rowids.size(), 67u);
    for (std::size_t i = 0; i < read.rowids.size(); ++i) EXPECT_EQ(read.rowids[i], static_cast<long long>(i + 1) * 3);
    EXPECT_EQ(read.damage,
              "Table[chat] damaged: Step return code[11]: database disk image is malformed!, read stopped!");
    EXPECT_EQ(read.failure, "");
    SqliteAssistant::closeDatabase(db);
}

TEST(RowidPagedReader, NeverReadsMoreThanItsBound) {
    testkit::TempDir dir;
    makeChatTable(dir.file("a.db"), 67);
    void* db = open(dir.file("a.db"));
    for (unsigned long long bound : {0ull, 1ull, 25ull, 66ull}) {
        const Read read = readAll(db, "chat", 10, bound);
        EXPECT_EQ(read.rowids.size(), bound);
        EXPECT_EQ(read.damage, "Table[chat] damaged: more rows than the file's pages can hold[" +
                                   std::to_string(bound) + "], read stopped!");
    }
    EXPECT_EQ(readAll(db, "chat", 10, 67).damage, "");
    SqliteAssistant::closeDatabase(db);
}

// The bound is what the pages can hold: it never cuts a sound table, even of the smallest rows
// on the smallest pages.
TEST(RowidPagedReader, TheBoundHoldsTheDensestTable) {
    testkit::TempDir dir;
    {
        testkit::SqliteOptions options;
        options.pageSize = 512;
        testkit::SqliteFixture db(dir.file("dense.db"), options);
        db.exec("CREATE TABLE t (a)");
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "INSERT INTO t (rowid) SELECT i FROM n");
    }
    void* db = open(dir.file("dense.db"));
    Incident incident;
    const unsigned long long bound = RowidPagedReader::maxRowsOf(db, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ResultSet pages;
    SqliteAssistant::query(db, 0, "PRAGMA page_count", pages, incident);
    EXPECT_EQ(bound, static_cast<unsigned long long>(pages.getValue(0, 0u)->getIntegerValue()) * ((512 - 8) / 6));
    EXPECT_GE(bound, 20000u);
    const Read read = readAll(db, "t", 5000, bound);
    EXPECT_EQ(read.rowids.size(), 20000u);
    EXPECT_EQ(read.damage, "");
    SqliteAssistant::closeDatabase(db);
}

TEST(RowidPagedReader, StatementFailures) {
    testkit::TempDir dir;
    {
        testkit::SqliteFixture db(dir.file("a.db"));
        db.exec("CREATE TABLE shadowed (rowid TEXT, v TEXT); INSERT INTO shadowed VALUES ('a', 'b');"
                "CREATE TABLE keyed (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID; INSERT INTO keyed VALUES ('a', 'b');");
    }
    void* db = open(dir.file("a.db"));
    struct Case {
        const char* table;
        const char* failure;
    };
    const Case cases[] = {
        {"shadowed", "rowid of table[shadowed] not INTEGER!"},
        {"keyed", "Prepare statement[SELECT *, rowid FROM \"keyed\" ORDER BY rowid LIMIT 10;]: no such column: rowid"},
        {"missing",
         "Prepare statement[SELECT *, rowid FROM \"missing\" ORDER BY rowid LIMIT 10;]: no such table: missing"},
    };
    for (const Case& c : cases) {
        const Read read = readAll(db, c.table, 10, ULLONG_MAX);
        EXPECT_TRUE(read.rowids.empty()) << c.table;
        EXPECT_EQ(read.failure, c.failure);
        EXPECT_EQ(read.damage, "");
    }
    SqliteAssistant::closeDatabase(db);
}

} // namespace

// A row the taker cannot use ends the read there, in its own terms: no damage, and the rows
// before it stay taken.
TEST(RowidPagedReader, TheTakersRefusalEndsTheRead) {
    testkit::TempDir dir;
    makeChatTable(dir.file("a.db"), 67);
    void* db = open(dir.file("a.db"));
    RowidPagedReader reader(db, "chat", "*", "chat", "rowid", 10, ULLONG_MAX);
    std::vector<long long> taken;
    Incident incident;
    auto take = [&](const StatementRow& row) {
        const long long rowid = row.integer(row.columnCount() - 1);
        if (rowid == 45) {
            incident.set(-1, "refused", "test", "take", 1);
            return false;
        }
        taken.push_back(rowid);
        return true;
    };
    EXPECT_TRUE(reader.next(take, incident));
    EXPECT_FALSE(reader.next(take, incident));
    EXPECT_EQ(incident.getMessage(), "refused");
    EXPECT_EQ(taken.size(), 14u);
    EXPECT_EQ(taken.back(), 42);
    EXPECT_FALSE(reader.isDamaged());
    EXPECT_EQ(reader.getRowsRead(), 14u);
    EXPECT_FALSE(reader.next(take, incident));
    SqliteAssistant::closeDatabase(db);
}
