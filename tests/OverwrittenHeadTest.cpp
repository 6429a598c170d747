// Rows deleted singly inside live pages: SQLite writes a freeblock header over the first four
// bytes of each freed cell. Columns 2 to N must come back in line, the first column where its
// length can still be worked out, and no carved record may hold values out of line.

#include "CarveCollector.h"
#include "HeadStateFixture.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

using testkit::CarvedRecord;
using testkit::CarveResult;
using testkit::Row;
using testkit::TouchedRow;
using testkit::Value;

namespace {

struct RecallCase {
    const char* firstType;  // declared type of the first column
    unsigned pageSize;
};

std::string randomWord(std::mt19937& random, size_t length) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    std::string text;
    for (size_t i = 0; i < length; ++i) text += letters[random() % 26];
    return text;
}

Value firstValue(const std::string& type, std::mt19937& random, int i) {
    if (type == "INT" || type == "INTEGER PRIMARY KEY") {
        static const long long samples[] = {0, 1, 7, -3, 300, 70000, 1LL << 33, -(1LL << 40)};
        if (type == "INT") return i % 9 == 4 ? Value() : Value(samples[random() % 8] + (i % 3) * 1000);
        return Value();
    }
    if (type == "TEXT") return i % 11 == 5 ? Value() : Value(randomWord(random, random() % 90));
    return i % 13 == 6 ? Value() : Value::blob(randomWord(random, random() % 70));
}

bool sameOrPrefix(const Value& carved, bool partial, const Value& expected) {
    if (!partial) return carved == expected;
    return carved.kind == expected.kind && expected.bytes.compare(0, carved.bytes.size(), carved.bytes) == 0;
}

// Every value the record holds equals that of one row (a partial one: a prefix of it).
bool inLine(const CarvedRecord& record, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        bool all = true;
        for (const auto& entry : record.values) {
            if (entry.first >= row.size() ||
                !sameOrPrefix(entry.second, record.partial.at(entry.first), row[entry.first])) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

class OverwrittenHead : public ::testing::TestWithParam<RecallCase> {};

TEST_P(OverwrittenHead, DeletedRowsComeBackInLine) {
    const RecallCase c = GetParam();
    const std::string firstType = c.firstType;
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = c.pageSize;
    testkit::SqliteFixture db(dir.file("recall.db"), options);
    const std::string ddl = "CREATE TABLE t (k " + firstType +
                            ", tok TEXT NOT NULL, n INTEGER NOT NULL, note TEXT, r REAL, tail BLOB)";
    db.exec(ddl);
    std::mt19937 random(c.pageSize * 31 + static_cast<unsigned>(firstType.size()));
    const int rows = c.pageSize == 1024 ? 700 : 1400;
    db.exec("BEGIN");
    for (int i = 1; i <= rows; ++i) {
        Row row = {firstValue(firstType, random, i), "tok-" + std::to_string(i) + "-" + randomWord(random, 6),
                   static_cast<long long>(random() % 100000) - 50000,
                   i % 4 == 0 ? Value() : Value(randomWord(random, random() % 40)),
                   i % 5 == 0 ? Value(static_cast<double>(i)) : Value(i / 8.0),
                   i % 6 == 0 ? Value() : Value::blob(randomWord(random, random() % 12))};
        if (firstType == "INTEGER PRIMARY KEY") row[0] = static_cast<long long>(i);
        db.insert("t", {"k", "tok", "n", "note", "r", "tail"}, row);
    }
    db.exec("COMMIT");
    // Delete about one row in eight, one statement per row, in random order.
    std::vector<int> chosen;
    for (int i = 1; i <= rows; ++i)
        if (random() % 8 == 0) chosen.push_back(i);
    std::shuffle(chosen.begin(), chosen.end(), random);
    for (int rowid : chosen) db.deleteRows("t", "rowid = ?", {rowid});
    std::vector<Row> all = db.query("SELECT * FROM t");
    std::vector<TouchedRow> gone = db.deleted();
    const std::vector<unsigned> leaves = db.pagesOf("t", true);
    const std::set<unsigned> leafPages(leaves.begin(), leaves.end());
    for (const TouchedRow& row : gone) all.push_back(row.values);
    // A rowid alias is NULL in the record; its value is the rowid of the cell head.
    if (firstType == "INTEGER PRIMARY KEY")
        for (Row& row : all) row[0] = Value();
    db.close();

    const std::vector<unsigned char> image = testkit::readBytes(db.path());
    const std::string bytes(image.begin(), image.end());
    CarveResult result = testkit::carveFile(db.path(), ddl, 2, false);
    ASSERT_TRUE(result.ok) << result.message;

    size_t present = 0, recovered = 0, withFirst = 0, wrongRowids = 0;
    const bool alias = firstType == "INTEGER PRIMARY KEY";
    for (const TouchedRow& row : gone) {
        if (bytes.find(row.values[1].bytes) == std::string::npos) continue;  // overwritten since
        ++present;
        bool found = false, first = false;
        for (const CarvedRecord& record : result.records) {
            if (!record.matches(row.values, {1, 2, 3, 4, 5})) continue;
            found = true;
            if (record.matches(row.values, {0})) first = true;
            // The rowid sat in the bytes the freeblock header took: unknown, never another number.
            // (Pages since put on the free list have lost the header that tells where cells were.)
            if (!leafPages.count(record.page)) continue;
            const bool wrongHead = record.rowidValid && record.rowid != row.rowid;
            const bool wrongAlias =
                alias && record.values.at(0).kind != Value::Null && record.values.at(0) != Value(row.rowid);
            if (wrongHead || wrongAlias) {
                ++wrongRowids;
                ADD_FAILURE() << "rowid " << row.rowid << " reported as " << record.toString();
            }
        }
        recovered += found;
        withFirst += first;
        if (!found) {
            const size_t at = bytes.find(row.values[1].bytes);
            std::cout << "missed " << row.values[1].bytes << " on page " << at / c.pageSize + 1 << " at "
                      << at % c.pageSize << std::endl;
        }
    }
    size_t outOfLine = 0;
    for (const CarvedRecord& record : result.records) {
        // The table's leaf pages; stale copies on pages rebuilt by splits are another matter.
        if (!leafPages.count(record.page) || inLine(record, all)) continue;
        if (++outOfLine <= 5) std::cout << "out of line: " << record.toString() << std::endl;
    }
    std::cout << "[recall] first column " << firstType << ", page " << c.pageSize << ": " << recovered << "/"
              << present << " deleted rows with columns 2..N, " << withFirst << " with the first column too, "
              << outOfLine << " records out of line of " << result.records.size() << ", " << wrongRowids
              << " wrong rowids" << std::endl;
    ASSERT_GT(present, 20u);
    EXPECT_GE(recovered * 100, present * 95);
    if (alias) {
        // A rowid alias takes no bytes: such records are kept as they always were, and a rare
        // remnant of an older state of the page can still pass.
        EXPECT_LE(outOfLine * 100, result.records.size());
    } else {
        EXPECT_EQ(0u, outOfLine);
        EXPECT_GE(withFirst * 10, present * 9);
    }
}

// A root leaf that grows a level becomes an interior page; the cells it held as a leaf stay in
// its unallocated gap, partly covered by the new interior cells. Whole ones may come back; none
// may come back with its values out of line.
TEST(OverwrittenHeadInterior, OldLeafCellsOfARootComeBackInLineOrNotAtAll) {
    for (unsigned pageSize : {1024u, 4096u}) {
        SCOPED_TRACE("page size " + std::to_string(pageSize));
        testkit::TempDir dir;
        testkit::SqliteOptions options;
        options.pageSize = pageSize;
        testkit::SqliteFixture db(dir.file("root.db"), options);
        const std::string ddl = "CREATE TABLE t (k TEXT, tok TEXT NOT NULL, n INTEGER NOT NULL, note TEXT)";
        db.exec(ddl);
        std::mt19937 random(pageSize);
        std::vector<Row> all;
        db.exec("BEGIN");
        for (int i = 1; i <= static_cast<int>(pageSize / 4); ++i) {
            Row row = {randomWord(random, random() % 30), "tok-" + std::to_string(i),
                       static_cast<long long>(random() % 100000) - 50000,
                       i % 3 ? Value(randomWord(random, random() % 40)) : Value()};
            db.insert("t", {"k", "tok", "n", "note"}, row);
            all.push_back(row);
        }
        db.exec("COMMIT");
        const std::vector<unsigned> pages = db.pagesOf("t");
        const std::vector<unsigned> leaves = db.pagesOf("t", true);
        ASSERT_GT(pages.size(), leaves.size());  // the root is interior now
        std::set<unsigned> interior(pages.begin(), pages.end());
        for (unsigned leaf : leaves) interior.erase(leaf);
        db.close();

        CarveResult result = testkit::carveFile(db.path(), ddl, 3, false);
        ASSERT_TRUE(result.ok) << result.message;
        size_t onInterior = 0;
        for (const CarvedRecord& record : result.records) {
            if (!interior.count(record.page)) continue;
            ++onInterior;
            EXPECT_TRUE(inLine(record, all)) << record.toString();
        }
        std::cout << "[interior] page " << pageSize << ": " << onInterior << " old cells carved from the root"
                  << std::endl;
    }
}

// Pages in states that keep less of a freed cell's surroundings: a dropped table's emptied leaf
// that became the free list's trunk, a free block whose top end new cells took (stale headers in
// it run into them), an emptied page refilled (old headers in the gap run into the new cells).
// Every deleted row that lost its head alone comes back with every value exact, for 1, 3 and 7
// threads alike, except one whose first serial type no whole cell of the table shows; nothing
// carved from the page holds values of no row.
struct StateCase {
    const char* name;
    testkit::HeadState state;
    bool rowidAlias;
    bool oddFirstType;
};

class OverwrittenHeadState : public ::testing::TestWithParam<StateCase> {};

TEST_P(OverwrittenHeadState, RowsThatLostOnlyTheirHeadComeBackExactly) {
    const StateCase c = GetParam();
    testkit::TempDir dir;
    testkit::HeadStateOptions options;
    options.state = c.state;
    options.rowidAlias = c.rowidAlias;
    options.oddFirstType = c.oddFirstType;
    const std::string path = dir.file("state.db");
    const testkit::HeadStateFile file = testkit::makeHeadStateFile(path, options);
    ASSERT_GE(file.overwritten.size(), 3u) << "the fixture made no page in the state";
    if (c.state == testkit::HeadState::EMPTIED_LEAF_TRUNK) {
        ASSERT_EQ(file.page, testkit::getBigEndian(path, 32, 4)) << "the dropped table's page is no trunk";
    }

    std::vector<Row> held = file.live;
    for (const TouchedRow& row : file.deleted) held.push_back(row.values);
    if (c.rowidAlias)
        for (Row& row : held) row[0] = Value();

    const CarveResult one = testkit::carveFile(path, file.ddl, 1, true);
    ASSERT_TRUE(one.ok) << one.message;
    for (const TouchedRow& row : file.overwritten) {
        SCOPED_TRACE("rowid " + std::to_string(row.rowid));
        size_t found = 0;
        for (const CarvedRecord& record : one.records) {
            if (record.page != file.page || !record.matches(row.values, {1, 2, 3, 4})) continue;
            ++found;
            // A rowid alias's value sat in the overwritten bytes: unknown, never another number.
            if (c.rowidAlias) {
                EXPECT_TRUE(record.values.at(0).kind == Value::Null || record.values.at(0) == Value(row.rowid))
                    << record.toString();
            } else {
                EXPECT_TRUE(record.matches(row.values, {0})) << record.toString();
            }
            EXPECT_EQ(5u, record.values.size()) << record.toString();
        }
        EXPECT_EQ(row.rowid == file.oddRowid ? 0u : 1u, found);
    }
    for (const CarvedRecord& record : one.records) {
        if (record.page == file.page) {
            EXPECT_TRUE(inLine(record, held)) << record.toString();
        }
    }
    for (unsigned threads : {3u, 7u}) {
        const CarveResult many = testkit::carveFile(path, file.ddl, threads, true);
        ASSERT_TRUE(many.ok) << many.message;
        ASSERT_EQ(one.records.size(), many.records.size()) << threads;
        for (size_t i = 0; i < one.records.size(); ++i)
            ASSERT_EQ(one.records[i].toString(), many.records[i].toString()) << threads << " record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PageStates, OverwrittenHeadState,
    ::testing::Values(StateCase{"DroppedLeafTrunk", testkit::HeadState::EMPTIED_LEAF_TRUNK, false, false},
                      StateCase{"DroppedLeafTrunkOddType", testkit::HeadState::EMPTIED_LEAF_TRUNK, false, true},
                      StateCase{"DroppedLeafTrunkAlias", testkit::HeadState::EMPTIED_LEAF_TRUNK, true, false},
                      StateCase{"BlockReusedFromTop", testkit::HeadState::BLOCK_REUSED_FROM_TOP, false, false},
                      StateCase{"RefilledPage", testkit::HeadState::EMPTIED_PAGE_REFILLED, false, false},
                      StateCase{"RefilledPageAlias", testkit::HeadState::EMPTIED_PAGE_REFILLED, true, false}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(FirstColumns, OverwrittenHead,
                         ::testing::Values(RecallCase{"INT", 1024}, RecallCase{"INT", 4096},
                                           RecallCase{"TEXT", 1024}, RecallCase{"TEXT", 4096},
                                           RecallCase{"BLOB", 1024}, RecallCase{"BLOB", 4096},
                                           RecallCase{"INTEGER PRIMARY KEY", 1024},
                                           RecallCase{"INTEGER PRIMARY KEY", 4096}));

} // namespace
