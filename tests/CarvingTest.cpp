// End-to-end carving of generated SQLite files against the rows the fixture kit deleted.

#include "CarveCollector.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using testkit::CarvedRecord;
using testkit::CarveResult;
using testkit::Row;
using testkit::TouchedRow;
using testkit::Value;

namespace {

const char* const MESSAGE_DDL =
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL, text TEXT, "
    "handle_id INTEGER DEFAULT 0, date INTEGER, ratio REAL, attachment BLOB)";

std::string randomText(std::mt19937& random, size_t length) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    for (size_t i = 0; i < length; ++i) text += letters[random() % (sizeof letters - 1)];
    return text;
}

Row messageRow(std::mt19937& random, int i) {
    Row row;
    row.push_back("guid-" + std::to_string(i) + "-" + randomText(random, 8));
    row.push_back(i % 5 == 0 ? Value() : Value("\xE4\xBD\xA0\xE5\xA5\xBD " + randomText(random, 5 + random() % 60)));
    row.push_back(static_cast<long long>(random() % 300));
    row.push_back(static_cast<long long>(600000000000000000LL + i * 1000003LL));
    row.push_back(i % 3 == 0 ? Value(static_cast<double>(i)) : Value(i + 0.25));  // whole numbers too
    row.push_back(i % 4 == 0 ? Value() : Value::blob(randomText(random, random() % 20)));
    return row;
}

void fillMessages(testkit::SqliteFixture& db, int rows, unsigned seed) {
    std::mt19937 random(seed);
    db.exec("BEGIN");
    for (int i = 1; i <= rows; ++i)
        db.insert("message", {"guid", "text", "handle_id", "date", "ratio", "attachment"}, messageRow(random, i));
    db.exec("COMMIT");
}

std::vector<unsigned> columnsFrom(unsigned first, unsigned count) {
    std::vector<unsigned> columns;
    for (unsigned i = first; i < count; ++i) columns.push_back(i);
    return columns;
}

const CarvedRecord* findMatch(const CarveResult& result, const Row& row, const std::vector<unsigned>& columns) {
    for (const CarvedRecord& record : result.records)
        if (record.matches(row, columns)) return &record;
    return nullptr;
}

struct LayoutCase {
    unsigned pageSize;
    unsigned reserved;
};

class DeletedInsideLivePages : public ::testing::TestWithParam<LayoutCase> {};

// Rows deleted singly stay in their live pages; the freeblock header overwrites the first four
// bytes of each cell, the rest of the record is still there.
TEST_P(DeletedInsideLivePages, ColumnsTwoToNComeBack) {
    const LayoutCase layout = GetParam();
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = layout.pageSize;
    options.reservedBytes = layout.reserved;
    testkit::SqliteFixture db(dir.file("sms.db"), options);
    db.exec(MESSAGE_DDL);
    fillMessages(db, 240, layout.pageSize + layout.reserved);
    auto gone = db.deleteRows("message", "ROWID % 7 = 3");
    auto live = db.query("SELECT * FROM message");
    db.close();
    ASSERT_FALSE(gone.empty());

    CarveResult result = testkit::carveFile(db.path(), MESSAGE_DDL, 1, true);
    ASSERT_TRUE(result.ok) << result.message;
    const auto columns = columnsFrom(1, 7);
    for (const TouchedRow& row : gone)
        EXPECT_NE(nullptr, findMatch(result, row.values, columns)) << "deleted rowid " << row.rowid;
    // Live rows come back whole, with their rowid.
    for (const Row& row : live) {
        const CarvedRecord* record = findMatch(result, row, columns);
        ASSERT_NE(nullptr, record) << "live rowid " << row[0].integer;
        bool rowidFound = false;
        for (const CarvedRecord& candidate : result.records)
            if (candidate.matches(row, columns) && candidate.rowidValid && candidate.rowid == row[0].integer)
                rowidFound = true;
        EXPECT_TRUE(rowidFound) << "live rowid " << row[0].integer;
    }
}

INSTANTIATE_TEST_SUITE_P(PageSizes, DeletedInsideLivePages,
                         ::testing::Values(LayoutCase{512, 0}, LayoutCase{1024, 0}, LayoutCase{4096, 0},
                                           LayoutCase{8192, 32}, LayoutCase{65536, 0}, LayoutCase{2048, 12}));

// A whole range deleted: the pages go to the free list with their cells intact.
TEST(CarvingTest, FreelistPagesKeepRowids) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(dir.file("range.db"), options);
    db.exec(MESSAGE_DDL);
    fillMessages(db, 400, 7);
    auto gone = db.deleteRows("message", "ROWID BETWEEN 60 AND 340");
    db.close();

    CarveResult result = testkit::carveFile(db.path(), MESSAGE_DDL, 3, true);
    ASSERT_TRUE(result.ok) << result.message;
    const auto columns = columnsFrom(1, 7);
    // Rebalancing the pages at the edges of the range may have overwritten some deleted cells.
    const std::vector<unsigned char> image = testkit::readBytes(db.path());
    const std::string bytes(image.begin(), image.end());
    size_t exact = 0, present = 0, found = 0;
    for (const TouchedRow& row : gone) {
        if (bytes.find(row.values[1].bytes) == std::string::npos) continue;
        ++present;
        found += findMatch(result, row.values, columns) != nullptr;
        for (const CarvedRecord& record : result.records)
            if (record.matches(row.values, columns) && record.rowidValid && record.rowid == row.rowid) {
                ++exact;
                break;
            }
    }
    // Only the cells at the edges of the range share a page with live rows.
    EXPECT_GE(present * 100, gone.size() * 80);
    EXPECT_GE(exact * 100, present * 90) << exact << " of " << present;
    EXPECT_GE(found * 100, present * 97) << found << " of " << present;
}

// Long texts spill into overflow pages; live and deleted ones come back byte for byte.
TEST(CarvingTest, OverflowTextsByteExact) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 4096;
    testkit::SqliteFixture db(dir.file("long.db"), options);
    const std::string ddl = "CREATE TABLE note (id INTEGER PRIMARY KEY, title TEXT NOT NULL, body TEXT, n INTEGER)";
    db.exec(ddl);
    std::mt19937 random(3);
    std::vector<Row> rows;
    db.exec("BEGIN");
    for (int i = 1; i <= 240; ++i) {
        const std::string title = "title " + std::to_string(i);
        std::string body = randomText(random, 20 + random() % 40);
        if (i % 20 == 7) {
            // A body whose local part stays small (P = minLocal + k * (U - 4) + r), so that
            // deleting it leaves its page full enough not to be rebalanced.
            const size_t k = 1 + i % 3, r = 30 + random() % 150;
            size_t length = 489 + k * 4092 + r - (1 + 1 + 1 + 3 + 1 + title.size() + 2);
            if (2 * length + 13 < 16384) length += 1;  // a two-byte serial type
            body = randomText(random, length);
        }
        Row row = {static_cast<long long>(i), title, body, static_cast<long long>(i * 11)};
        db.insert("note", {"id", "title", "body", "n"}, row);
        rows.push_back(row);
    }
    db.exec("CREATE TABLE filler (b BLOB)");
    db.run("INSERT INTO filler VALUES (zeroblob(20000))");
    db.exec("COMMIT");
    // The first page freed becomes the free-list trunk and loses its bytes: let that be a
    // filler page, so the overflow pages of the deleted notes stay intact as free-list leaves.
    db.deleteRows("filler", "1");
    auto gone = db.deleteRows("note", "id IN (47, 107, 187, 5, 100)");
    ASSERT_EQ(5u, gone.size());
    db.close();

    CarveResult result = testkit::carveFile(db.path(), ddl, 1, true);
    ASSERT_TRUE(result.ok) << result.message;
    for (const Row& row : rows) {
        const CarvedRecord* record = findMatch(result, row, {1, 2, 3});
        ASSERT_NE(nullptr, record) << "id " << row[0].integer;
        EXPECT_FALSE(record->partial.at(2));
    }
}

// Whole-number reals are stored as integers: a REAL first column must not push the other
// values out of line, and a REAL column elsewhere must still accept the row.
TEST(CarvingTest, WholeNumberRealsKeepRecordsInLine) {
    testkit::TempDir dir;
    testkit::SqliteFixture db(dir.file("real.db"));
    const std::string ddl = "CREATE TABLE price (amount REAL, label TEXT NOT NULL, tax REAL, n INTEGER)";
    db.exec(ddl);
    std::vector<Row> rows = {{1.0, "one", 2.0, 10LL},   {2.5, "two", 0.0, 20LL},  {0.0, "zero", 1.0, 30LL},
                             {-7.0, "minus", 3.75, 40LL}, {1e10, "big", 100.0, 50LL}};
    for (const Row& row : rows) db.insert("price", {"amount", "label", "tax", "n"}, row);
    db.close();

    CarveResult result = testkit::carveFile(db.path(), ddl, 1, false);
    ASSERT_TRUE(result.ok);
    for (const Row& row : rows) {
        const CarvedRecord* record = findMatch(result, row, {0, 1, 2, 3});
        ASSERT_NE(nullptr, record) << row[1].bytes;
        EXPECT_EQ(Value::Real, record->values.at(0).kind);
        EXPECT_EQ(Value::Real, record->values.at(2).kind);
    }
}

// INT and BIGINT primary keys keep their value in the record; only INTEGER is the rowid.
TEST(CarvingTest, IntPrimaryKeyKeepsItsValue) {
    for (const std::string type : {"INT", "BIGINT", "INTEGER"}) {
        testkit::TempDir dir;
        testkit::SqliteFixture db(dir.file("pk.db"));
        const std::string ddl = "CREATE TABLE person (id " + type + " PRIMARY KEY, name TEXT, age INTEGER)";
        db.exec(ddl);
        std::vector<Row> rows = {{1000LL, "ann", 31LL}, {2000LL, "bob", 42LL}, {300000LL, "cy", 53LL}};
        for (const Row& row : rows) db.insert("person", {"id", "name", "age"}, row);
        db.close();
        CarveResult result = testkit::carveFile(db.path(), ddl, 1, false);
        ASSERT_TRUE(result.ok);
        for (const Row& row : rows) {
            if (type != "INTEGER") {
                EXPECT_NE(nullptr, findMatch(result, row, {0, 1, 2})) << type << " " << row[1].bytes;
                continue;
            }
            // The rowid alias is NULL in the record; its value is the cell's rowid.
            bool found = false;
            for (const CarvedRecord& record : result.records)
                found = found || (record.matches(row, {1, 2}) && record.rowidValid && record.rowid == row[0].integer);
            EXPECT_TRUE(found) << row[1].bytes;
        }
    }
}

// A record with over a hundred overflow pages, where the last page holds only a few bytes:
// the chain is walked while payload remains beyond k * (U - 4).
TEST(CarvingTest, LongChainKeepsItsLastPage) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 512;
    testkit::SqliteFixture db(dir.file("chain.db"), options);
    const std::string ddl = "CREATE TABLE doc (id INTEGER PRIMARY KEY, body TEXT)";
    db.exec(ddl);
    std::mt19937 random(11);
    // Payload 61459 on U = 512: local part 39 bytes, 61420 bytes on 121 overflow pages, the
    // last of which holds 460 bytes.
    const std::string body = randomText(random, 61454);
    db.insert("doc", {"id", "body"}, {1LL, body});
    db.close();
    CarveResult result = testkit::carveFile(db.path(), ddl, 1, true);
    ASSERT_TRUE(result.ok);
    const CarvedRecord* record = findMatch(result, {1LL, body}, {1});
    ASSERT_NE(nullptr, record);
    EXPECT_FALSE(record->partial.at(1));
}

// Without following overflow pages a long text is cut where its local part ends: the page
// number of the first overflow page and the next cell are never part of it.
TEST(CarvingTest, UnfollowedOverflowDecodesLocalPartOnly) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(dir.file("local.db"), options);
    const std::string ddl = "CREATE TABLE note (id INTEGER PRIMARY KEY, title TEXT NOT NULL, body TEXT)";
    db.exec(ddl);
    std::mt19937 random(5);
    std::vector<Row> rows;
    for (int i = 1; i <= 6; ++i) {
        Row row = {static_cast<long long>(i), "t" + std::to_string(i), randomText(random, 1500 + 300 * i)};
        db.insert("note", {"id", "title", "body"}, row);
        rows.push_back(row);
    }
    db.close();
    CarveResult result = testkit::carveFile(db.path(), ddl, 1, false);
    ASSERT_TRUE(result.ok);
    for (const Row& row : rows) {
        // Header: size, rowid alias, title and body types (5 bytes); U = 1024 keeps
        // minLocal + (P - minLocal) % 1020 bytes of the payload P on the page.
        const size_t payload = 5 + row[1].bytes.size() + row[2].bytes.size();
        size_t local = 103 + (payload - 103) % 1020;
        if (local > 989) local = 103;
        const size_t bodyOnPage = local - 5 - row[1].bytes.size();
        bool found = false;
        for (const CarvedRecord& record : result.records) {
            if (!record.matches(row, {1}) || !record.values.count(2)) continue;
            const std::string& carved = record.values.at(2).bytes;
            found = found || (record.partial.at(2) && carved == row[2].bytes.substr(0, bodyOnPage));
        }
        EXPECT_TRUE(found) << row[1].bytes;
    }
}

// The same records whatever the number of threads.
TEST(CarvingTest, SameRecordsForOneThreeAndSevenThreads) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(dir.file("threads.db"), options);
    db.exec(MESSAGE_DDL);
    fillMessages(db, 500, 21);
    db.deleteRows("message", "ROWID % 5 = 1 OR ROWID BETWEEN 200 AND 260");
    db.close();
    CarveResult one = testkit::carveFile(db.path(), MESSAGE_DDL, 1, true);
    ASSERT_TRUE(one.ok);
    ASSERT_FALSE(one.records.empty());
    for (unsigned threads : {3u, 7u}) {
        CarveResult many = testkit::carveFile(db.path(), MESSAGE_DDL, threads, true);
        ASSERT_TRUE(many.ok);
        EXPECT_EQ(one.count, many.count) << threads;
        ASSERT_EQ(one.records.size(), many.records.size()) << threads;
        for (size_t i = 0; i < one.records.size(); ++i)
            ASSERT_EQ(one.records[i].toString(), many.records[i].toString()) << threads << " record " << i;
    }
}

// Random page bytes under a valid header: no crash, no read out of bounds.
TEST(CarvingTest, RandomPagesDoNotCrash) {
    const std::string ddls[] = {
        MESSAGE_DDL,
        "CREATE TABLE a (x TEXT, y BLOB, z INTEGER)",
        "CREATE TABLE b (x REAL, y NUMERIC, z TEXT, w BLOB)",
        "CREATE TABLE c (x INT PRIMARY KEY, y TEXT NOT NULL)",
    };
    std::mt19937 random(99);
    for (unsigned pageSize : {512u, 4096u}) {
        testkit::TempDir dir;
        testkit::SqliteOptions options;
        options.pageSize = pageSize;
        testkit::SqliteFixture db(dir.file("noise.db"), options);
        db.exec("CREATE TABLE seed (a TEXT)");
        db.exec("BEGIN");
        for (int i = 0; i < 60; ++i) db.insert("seed", {"a"}, {randomText(random, 300)});
        db.exec("COMMIT");
        const unsigned pages = db.pageCount();
        db.close();
        std::vector<unsigned char> bytes = testkit::readBytes(db.path());
        for (size_t i = pageSize; i < bytes.size(); ++i) {
            // Mostly small bytes and page numbers: many candidates, many chains to walk.
            const unsigned r = random();
            bytes[i] = static_cast<unsigned char>(r % 4 == 0 ? (r >> 8) : (r >> 8) % (pages + 2));
        }
        testkit::writeBytes(db.path(), bytes);
        for (const std::string& ddl : ddls) {
            for (bool follow : {false, true}) {
                CarveResult result = testkit::carveFile(db.path(), ddl, 2, follow);
                EXPECT_TRUE(result.ok) << result.message;
            }
        }
    }
}

} // namespace
