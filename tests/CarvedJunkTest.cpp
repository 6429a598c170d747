// Records carved out of bytes that were never a row of the table: structure (headers, pointer
// arrays, index cells, interior cells, free-list arrays, pointer maps), zero-filled space, and
// bytes that merely fit the columns' serial types. Recall of deleted rows is covered by the
// carving and overwritten-head tests.

#include "CarveCensus.h"
#include "CarveCollector.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <valtrix/base/Incident.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/Table.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testkit::CarvedRecord;
using testkit::CarveResult;
using testkit::Value;

namespace {

struct JunkCase {
    unsigned pageSize;
    unsigned reserved;
    bool index;
    bool autoVacuum;
};

class CarvedJunk : public ::testing::TestWithParam<JunkCase> {};

// Generated tables of mixed columns with updates, single and range deletes and a dropped
// table: at most one carved record in a hundred holds values of no row the table ever held,
// none comes from a pointer map, and the records are the same for 1, 3 and 7 threads.
TEST_P(CarvedJunk, AtMostOneRecordInAHundredIsNoRow) {
    const JunkCase c = GetParam();
    testkit::TempDir dir;
    testkit::MixedTableOptions options;
    options.pageSize = c.pageSize;
    options.reservedBytes = c.reserved;
    options.rowidAliasAndIndex = c.index;
    options.autoVacuum = c.autoVacuum;
    options.rows = 1200;
    const std::string path = dir.file("mixed.db");
    const testkit::MixedTable table = testkit::makeMixedTable(path, options);
    const CarveResult one = testkit::carveFile(path, table.ddl, 1, true);
    ASSERT_TRUE(one.ok) << one.message;
    const testkit::Census census = testkit::takeCensus(path, table, one);
    std::string shown;
    for (size_t i = 0; i < census.junkRecords.size() && i < 5; ++i) shown += "\n  " + census.junkRecords[i].toString();
    EXPECT_LE(census.junk * 100, census.records) << census.summary() << shown;
    EXPECT_EQ(0u, census.junkByPageKind.count("pointer map")) << census.summary();
    EXPECT_GT(census.deletedFound, 0u);
    for (unsigned threads : {3u, 7u}) {
        const CarveResult many = testkit::carveFile(path, table.ddl, threads, true);
        ASSERT_EQ(one.records.size(), many.records.size()) << threads;
        for (size_t i = 0; i < one.records.size(); ++i)
            ASSERT_EQ(one.records[i].toString(), many.records[i].toString()) << threads << " record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CarvedJunk,
                         ::testing::Values(JunkCase{1024, 0, false, false}, JunkCase{1024, 8, false, true},
                                           JunkCase{1024, 0, true, false}, JunkCase{4096, 12, true, true}));

// An index on every column holds each row's values again, in cells that fit the table's
// serial types: none of them comes back, only the table's own records.
TEST(CarvedJunk, IndexCellsAreNoRows) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(dir.file("indexed.db"), options);
    const std::string ddl = "CREATE TABLE t (a TEXT, b INTEGER, c TEXT)";
    db.exec(ddl);
    db.exec("CREATE INDEX t_all ON t (a, b, c)");
    db.exec("BEGIN");
    for (int i = 0; i < 300; ++i) db.insert("t", {"a", "b", "c"}, {"name " + std::to_string(i), i, "x"});
    db.exec("COMMIT");
    const std::vector<unsigned> tablePages = db.pagesOf("t");
    db.close();
    const CarveResult result = testkit::carveFile(db.path(), ddl, 1, false);
    ASSERT_TRUE(result.ok) << result.message;
    size_t onTable = 0;
    for (const CarvedRecord& record : result.records) {
        bool tablePage = false;
        for (unsigned page : tablePages) tablePage = tablePage || page == record.page;
        EXPECT_TRUE(tablePage) << record.toString();
        onTable += tablePage;
    }
    EXPECT_GE(onTable, 300u);  // and old copies of cells that page splits left behind
}

// Zero-filled free pages under an all-nullable table: every offset there would be a record of
// NULLs. None is carved, and the live rows still are.
TEST(CarvedJunk, ZeroFilledSpaceGivesNoRecordOfNulls) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 4096;
    testkit::SqliteFixture db(dir.file("zeros.db"), options);
    const std::string ddl = "CREATE TABLE w (id INTEGER PRIMARY KEY, a TEXT, b INTEGER, c BLOB, d REAL)";
    db.exec(ddl);
    db.exec("CREATE TABLE filler (b BLOB)");
    db.exec("BEGIN");
    for (int i = 1; i <= 50; ++i) db.insert("w", {"id", "a", "b", "c", "d"}, {i, "row " + std::to_string(i), i, nullptr, 1.5});
    db.run("INSERT INTO filler VALUES (zeroblob(400000))");
    db.exec("COMMIT");
    db.deleteRows("filler", "1");
    db.close();
    const CarveResult result = testkit::carveFile(db.path(), ddl, 2, true);
    ASSERT_TRUE(result.ok) << result.message;
    size_t live = 0;
    for (const CarvedRecord& record : result.records) {
        bool anyValue = false;
        for (const auto& entry : record.values)
            if (entry.first > 0 && entry.second.kind != Value::Null) anyValue = true;
        EXPECT_TRUE(anyValue) << record.toString();
        live += record.values.count(1) && record.values.at(1).kind == Value::Text;
    }
    EXPECT_GE(live, 50u);
    EXPECT_LT(result.records.size(), 100u);
}

// A handler that keeps the values and heads of the records it is handed: the carving thread
// refills its own objects for the next candidate, never those still held elsewhere.
class KeepingHandler : public tarvo::sqlite::SeekEventHandler {
public:
    struct Kept {
        std::shared_ptr<tarvo::sqlite::FieldValue> value;
        std::shared_ptr<tarvo::sqlite::RecordSkippedHead> head;
        tarvo::sqlite::Record copy;
        std::string text;
        long long rowid = 0;
        unsigned page = 0;
    };
    std::vector<Kept> kept;
    unsigned nameMismatches = 0;
    void beforeSeekPage(unsigned) override {}
    void afterSeekPage(unsigned) override {}
    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) override {
        Kept k;
        k.value = record->getFieldValueByFieldName("A");
        // A name hashed once finds what the name given each time finds, in any case.
        static const tarvo::sqlite::Record::FieldName a("a"), missing("missing");
        if (record->findFieldValue(a) != k.value.get()) ++nameMismatches;
        if (record->findFieldValue(missing) != record->getFieldValueByFieldName("MISSING").get()) ++nameMismatches;
        k.head = record->getRecordSkippedHead();
        k.copy = *record;
        k.text = k.value && k.value->isText() ? k.value->getTextValue() : "";
        k.rowid = k.head ? k.head->getRowId() : 0;
        k.page = record->getPageNumber();
        kept.push_back(k);
        return 1;
    }
};

TEST(CarvedJunk, ValuesAHandlerKeepsStayAsTheyWere) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(dir.file("kept.db"), options);
    const std::string ddl = "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b INTEGER)";
    db.exec(ddl);
    db.exec("BEGIN");
    for (int i = 1; i <= 200; ++i) db.insert("t", {"id", "a", "b"}, {i, "text " + std::to_string(i * 31), i});
    db.exec("COMMIT");
    db.deleteRows("t", "id % 3 = 0");
    db.close();

    tarvo::sqlite::Database database;
    tarvo::common::Incident incident;
    database.open(db.path(), incident);
    ASSERT_TRUE(incident.succeeded());
    const tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(ddl);
    testkit::KeepAllFilter filter;
    KeepingHandler handler;
    tarvo::sqlite::SqliteDatabaseSeeker seeker(database, table, &filter, true);
    seeker.seek(1, nullptr, &handler, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_GE(handler.kept.size(), 200u);
    EXPECT_EQ(handler.nameMismatches, 0u);
    for (const KeepingHandler::Kept& k : handler.kept) {
        ASSERT_TRUE(k.value);
        EXPECT_EQ(k.text, k.value->getTextValue());
        EXPECT_EQ(k.page, k.value->getPageNumber());
        EXPECT_EQ(k.rowid, k.head->getRowId());
        EXPECT_EQ(k.value, k.copy.getFieldValueByFieldName("a"));
        // A kept copy takes further values, filed after those it holds.
        tarvo::sqlite::Record copy = k.copy;
        copy.add(std::make_shared<tarvo::sqlite::FieldValue>(1, 1, "A"));
        copy.add(std::make_shared<tarvo::sqlite::FieldValue>(1, 7, "extra"));
        EXPECT_EQ(k.value, copy.getFieldValueByFieldName("a"));
        EXPECT_TRUE(copy.getFieldValueByFieldName("EXTRA"));
        EXPECT_EQ(k.copy.getFieldValueNum() + 1, copy.getFieldValueNum());
    }
}

} // namespace
