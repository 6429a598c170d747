// The readers that finish a table whose read in rowid order stopped: SQLite's walk of the keys,
// resumed past each place it fails at; one row read by rowid, whole, column by column or not at
// all; our own walk of the leaves, which lists the cells where SQLite reads them, and our own
// rebuild of one cell whose head is damaged.

#include "carve/RecordInspector.h"
#include "carve/TableBtreeRows.h"
#include "sql/RowidLookup.h"

#include "DamagedDbKit.h"
#include "ReadOnlyConnection.h"
#include "SqliteFixture.h"
#include "TestKit.h"
#include "Watchdog.h"

#include <sqlite3.h>

#include <valtrix/carve/LeafListedRows.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Table.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::ColValue;
using tarvo::sqlite::Database;
using tarvo::sqlite::LeafListedRows;
using tarvo::sqlite::Record;
using tarvo::sqlite::RecordInspector;
using tarvo::sqlite::TableBtreeRows;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::RowidLookup;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::StatementRow;
using testkit::DbDamage;

namespace {

const char* const CHAT_DDL = "CREATE TABLE chat (Message TEXT, CreateTime INTEGER, Status INTEGER)";

std::string messageOf(long long rowid) { return "message " + std::to_string(rowid) + " " + std::string(40, 'x'); }

// 67 rows with rowids 3, 6 ... 201 on 1024-byte pages: an interior root over several leaves.
void makeChatTable(const std::string& path) {
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(path, options);
    db.exec(CHAT_DDL);
    for (long long rowid = 3; rowid <= 201; rowid += 3)
        db.run("INSERT INTO chat (rowid, Message, CreateTime, Status) VALUES (?, ?, ?, ?)",
               {rowid, messageOf(rowid), 1600000000 + rowid, rowid % 5});
}

std::vector<long long> everyRowid() {
    std::vector<long long> rowids;
    for (long long rowid = 3; rowid <= 201; rowid += 3) rowids.push_back(rowid);
    return rowids;
}

// Our own reader of the chat table of `path`, whose root page is `root` (the intact file's:
// the kit's own walk refuses a damaged tree).
struct OwnReader {
    Database database;
    tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(CHAT_DDL);
    std::shared_ptr<RecordInspector> inspector;
    std::vector<TableBtreeRows::ListedCell> cells;
    std::string damage;

    OwnReader(const std::string& path, unsigned root) {
        Incident incident;
        database.open(path, incident);
        database.getData(incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        inspector = RecordInspector::deduce(database, table, true);
        cells = TableBtreeRows::listedCells(database, root, damage);
    }
    const TableBtreeRows::ListedCell* cell(long long rowid) const {
        for (const TableBtreeRows::ListedCell& c : cells)
            if (c.rowid == rowid) return &c;
        return nullptr;
    }
    std::vector<long long> rowids() const {
        std::vector<long long> found;
        for (const TableBtreeRows::ListedCell& c : cells) found.push_back(c.rowid);
        return found;
    }
};

unsigned rootOf(const std::string& intact) { return testkit::tableBtreePages(intact, "chat").root; }

// The rowids the cells of `leaf` carry in the intact file.
std::set<long long> rowidsOnLeaf(const OwnReader& intact, unsigned leaf) {
    std::set<long long> found;
    for (const TableBtreeRows::ListedCell& c : intact.cells)
        if (c.page == leaf) found.insert(c.rowid);
    return found;
}

TEST(RowidLookup, ListsEveryRowidPastThePlacesItFailsAt) {
    testkit::TempDir dir;
    makeChatTable(dir.file("a.db"));
    const OwnReader intact(dir.file("a.db"), rootOf(dir.file("a.db")));
    ASSERT_EQ(intact.rowids(), everyRowid());
    struct Case {
        DbDamage damage;
        bool resume;  // with our own walk's rowids to go on from
    };
    for (Case c : {Case{DbDamage::CellCountPastEnd, false}, Case{DbDamage::CellCountPastEnd, true},
                   Case{DbDamage::InteriorSelfLoop, true}, Case{DbDamage::InteriorCycle, true}}) {
        const testkit::DamagedCopy copy = testkit::makeDamagedCopy(dir.file("a.db"), dir.file("bad.db"), "chat", c.damage);
        SCOPED_TRACE(copy.what + (c.resume ? ", resumed" : ""));
        testkit::ReadOnlyConnection connection(copy.path);
        RowidLookup lookup(connection.db, "chat", "chat", {{"Message", "Message", "Message"}});
        const OwnReader own(copy.path, rootOf(dir.file("a.db")));
        std::vector<long long> listed;
        std::string passedOver;
        Incident incident;
        testkit::finishWithin(std::chrono::seconds(30), copy.what, [&] {
            listed = lookup.listRowids(c.resume ? own.rowids() : std::vector<long long>(), ULLONG_MAX, passedOver,
                                       incident);
        });
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
        EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
        EXPECT_EQ(passedOver.rfind("its rowids read in part, ", 0), 0u) << passedOver;
        // Never a rowid the table does not have.
        const std::vector<long long> all = everyRowid();
        for (long long rowid : listed) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), rowid)) << rowid;
        if (c.damage != DbDamage::CellCountPastEnd) {
            EXPECT_FALSE(listed.empty());
            continue;
        }
        // Every row but those of the leaf SQLite cannot read: up to it alone, past it resumed.
        const std::set<long long> lost = rowidsOnLeaf(intact, copy.pages.at(0));
        std::vector<long long> expected;
        for (long long rowid : all) {
            if (lost.count(rowid)) {
                if (!c.resume) break;
                continue;
            }
            expected.push_back(rowid);
        }
        EXPECT_EQ(listed, expected);
    }
}

// What one read by rowid hands on: how it was found and the row's values as text.
struct RowRead {
    RowidLookup::Found found = RowidLookup::Found::Unreadable;
    std::vector<std::string> values;  // the columns as given, the rowid last; "NULL" for NULL
    unsigned visits = 0;
};

RowRead readRow(RowidLookup& lookup, long long rowid, const std::shared_ptr<Record>& own) {
    RowRead read;
    Incident incident;
    read.found = lookup.read(rowid, [&own] { return own; },
                             [&read](const StatementRow& row) {
                                 ++read.visits;
                                 for (int i = 0; i < row.columnCount(); ++i) {
                                     std::size_t bytes = 0;
                                     const char* text = row.text(i, bytes);
                                     read.values.push_back(row.storeClass(i) == ColValue::STORE_NULL
                                                               ? "NULL"
                                                               : std::string(text, bytes));
                                 }
                             },
                             incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    return read;
}

TEST(RowidLookup, ReadsARowWholeColumnByColumnOrNotAtAll) {
    testkit::TempDir dir;
    makeChatTable(dir.file("a.db"));
    testkit::DamageOptions createTime;
    createTime.column = "CreateTime";
    const testkit::DamagedCopy copy = testkit::makeDamagedCopy(dir.file("a.db"), dir.file("bad.db"), "chat",
                                                               DbDamage::ColumnPastRecord, createTime);
    SCOPED_TRACE(copy.what);
    const long long damaged = copy.rowids.at(0);
    const long long sound = damaged + 3;
    // Our own rebuild of the damaged row's cell, from the intact file: its true values.
    OwnReader intact(dir.file("a.db"), rootOf(dir.file("a.db")));
    const std::shared_ptr<Record> rebuilt = TableBtreeRows::readCell(intact.database, *intact.inspector,
                                                                     intact.cell(damaged)->page,
                                                                     intact.cell(damaged)->offset);
    ASSERT_NE(rebuilt, nullptr);

    testkit::ReadOnlyConnection connection(copy.path);
    RowidLookup lookup(connection.db, "chat", "chat",
                       {{"Message", "Message", "Message"}, {"CreateTime", "CreateTime", "CreateTime"},
                        {"Status", "Status", "Status"}});
    auto row = [](long long rowid, const std::string& createTime, const std::string& status) {
        return std::vector<std::string>{messageOf(rowid), createTime, status, std::to_string(rowid)};
    };
    struct Case {
        const char* what;
        long long rowid;
        std::shared_ptr<Record> own;
        RowidLookup::Found found;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"a sound row", sound, nullptr, RowidLookup::Found::Whole,
         row(sound, std::to_string(1600000000 + sound), std::to_string(sound % 5))},
        // The text lies before the damaged column: SQLite reads it; the columns from the damaged
        // one on come from the rebuild, or are NULL without one.
        {"the damaged row with our rebuild", damaged, rebuilt, RowidLookup::Found::InPart,
         row(damaged, std::to_string(1600000000 + damaged), std::to_string(damaged % 5))},
        {"the damaged row alone", damaged, nullptr, RowidLookup::Found::InPart, row(damaged, "NULL", "NULL")},
        {"a rowid the table has not", 4, rebuilt, RowidLookup::Found::Absent, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RowRead read = readRow(lookup, c.rowid, c.own);
        EXPECT_EQ(read.found, c.found);
        EXPECT_EQ(read.values, c.values);
        EXPECT_EQ(read.visits, c.values.empty() ? 0u : 1u);
    }
}

// Names of a source are outside data: quoted, they name their column and nothing more.
TEST(RowidLookup, ReadsColumnsWhateverTheirNames) {
    testkit::TempDir dir;
    {
        testkit::SqliteFixture db(dir.file("odd.db"));
        db.exec("CREATE TABLE \"t\"\"q\" (\"a\"\"b\" TEXT, \"c d\" INTEGER, \"x); DROP TABLE y; --\" TEXT)");
        db.run("INSERT INTO \"t\"\"q\" VALUES (?, ?, ?)", {"one", 2, "three"});
    }
    testkit::ReadOnlyConnection connection(dir.file("odd.db"));
    const std::string from = SqliteAssistant::quoteIdentifier("t\"q");
    Incident incident;
    const std::vector<RowidLookup::Column> columns = RowidLookup::everyColumnOf(connection.db, from, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].name, "a\"b");
    EXPECT_EQ(columns[2].field, "x); DROP TABLE y; --");
    RowidLookup lookup(connection.db, "t\"q", from, columns);
    const RowRead read = readRow(lookup, 1, nullptr);
    EXPECT_EQ(read.found, RowidLookup::Found::Whole);
    EXPECT_EQ(read.values, (std::vector<std::string>{"one", "2", "three", "1"}));
}

// The reserved bytes bound a cell's payload, not its place: with them set high, the interior
// cells at the pages' ends lie past the usable size, and SQLite still follows them.
TEST(TableBtreeRows, ListsTheCellsSqliteListsWhateverTheReservedBytes) {
    testkit::TempDir dir;
    makeChatTable(dir.file("a.db"));
    for (unsigned reserved : {0u, 200u, 255u}) {
        testkit::DamageOptions options;
        options.reservedBytes = reserved;
        const testkit::DamagedCopy copy =
            testkit::makeDamagedCopy(dir.file("a.db"), dir.file("r.db"), "chat", DbDamage::ReservedBytes, options);
        const OwnReader own(copy.path, rootOf(dir.file("a.db")));
        EXPECT_EQ(own.rowids(), everyRowid()) << reserved;
        EXPECT_EQ(own.damage, "") << reserved;
    }
}

// A payload size whose continuation bit flipped: SQLite reads the cell's head as other varints
// (another rowid, nothing readable); the record after it is whole, and so is its rowid.
TEST(TableBtreeRows, RebuildsACellWhoseHeadReadsAsOtherVarints) {
    testkit::TempDir dir;
    makeChatTable(dir.file("a.db"));
    const testkit::DamagedCopy copy =
        testkit::makeDamagedCopy(dir.file("a.db"), dir.file("bad.db"), "chat", DbDamage::CellHeadShifted);
    SCOPED_TRACE(copy.what);
    const long long rowid = copy.rowids.at(0);
    const OwnReader intact(dir.file("a.db"), rootOf(dir.file("a.db")));
    const TableBtreeRows::ListedCell* cell = intact.cell(rowid);
    ASSERT_NE(cell, nullptr);
    OwnReader damaged(copy.path, rootOf(dir.file("a.db")));
    EXPECT_EQ(damaged.cell(rowid), nullptr);  // listed under another rowid
    const std::shared_ptr<Record> record =
        TableBtreeRows::readCell(damaged.database, *damaged.inspector, cell->page, cell->offset);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->getRecordSkippedHead(), nullptr);
    ASSERT_TRUE(record->getRecordSkippedHead()->isValid(tarvo::sqlite::RecordSkippedHead::ROW_ID));
    EXPECT_EQ(record->getRecordSkippedHead()->getRowId(), rowid);
    EXPECT_EQ(record->getFieldValueByFieldName("Message")->getTextValue(), messageOf(rowid));
}

// A leaf's cell pointer damaged: SQLite still counts the leaf's cells, and refuses to read the
// rows past the pointer ("malformed"). The leaf's own content still holds the cell the pointer
// led to, where no intact cell, freeblock or other pointer lies: the library's walk lists it,
// and LeafListedRows hands out every row SQLite's read passed over, each whole, its rowid last.
struct BadPointerCase {
    const char* name;
    unsigned cell;  // the pointer changed, of the middle leaf
    int by;         // moved by that many bytes; 0: past the page
};

class LeafListedRowsTest : public testing::TestWithParam<BadPointerCase> {};

TEST_P(LeafListedRowsTest, ReadsTheRowsADamagedPointerHidesFromSqlite) {
    const BadPointerCase& c = GetParam();
    testkit::TempDir dir;
    makeChatTable(dir.file("a.db"));
    const std::string file = dir.file("bad.db");
    std::filesystem::copy_file(dir.file("a.db"), file);
    const testkit::TableBtreePages pages = testkit::tableBtreePages(file, "chat");
    ASSERT_GE(pages.leaves.size(), 3u);
    const unsigned leaf = pages.leaves[pages.leaves.size() / 2];
    const std::uint64_t pointer = static_cast<std::uint64_t>(leaf - 1) * 1024 + 8 + 2 * c.cell;
    const std::uint64_t old = testkit::getBigEndian(file, pointer, 2);
    testkit::putBigEndian(file, pointer, 2, c.by == 0 ? 0xFFF0 : static_cast<std::uint64_t>(static_cast<int>(old) + c.by));

    testkit::ReadOnlyConnection damaged(file);
    // What SQLite reads of the table in rowid order, past the damage.
    std::vector<long long> known;
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(static_cast<sqlite3*>(damaged.db), "SELECT rowid FROM chat WHERE rowid = ?1", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    for (long long rowid : everyRowid()) {
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, rowid);
        if (sqlite3_step(statement) == SQLITE_ROW) known.push_back(rowid);
    }
    sqlite3_finalize(statement);
    {
        // The whole read stops at the damage.
        ResultSet rows;
        Incident incident;
        SqliteAssistant::query(damaged.db, 0, "SELECT * FROM chat", rows, incident);
        EXPECT_FALSE(incident.succeeded());
    }

    std::map<long long, std::vector<std::string>> handed;
    Incident incident;
    const LeafListedRows::Outcome outcome = LeafListedRows::read(
        damaged.db, "chat", {"Message", "CreateTime"}, known,
        [&handed](const StatementRow& row) {
            ASSERT_EQ(row.columnCount(), 3);
            ASSERT_EQ(row.storeClass(2), ColValue::STORE_INTEGER);
            std::size_t length = 0;
            const char* text = row.text(0, length);
            handed[row.integer(2)] = {text ? std::string(text, length) : "<null>", std::to_string(row.integer(1))};
        },
        incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    std::vector<long long> found = known;
    for (const auto& entry : handed) {
        found.push_back(entry.first);
        EXPECT_EQ(entry.second, (std::vector<std::string>{messageOf(entry.first), std::to_string(1600000000 + entry.first)}));
    }
    std::sort(found.begin(), found.end());
    std::vector<long long> missing, extra;
    const std::vector<long long> every = everyRowid();
    std::set_difference(every.begin(), every.end(), found.begin(), found.end(), std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), every.begin(), every.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty() && extra.empty())
        << testing::PrintToString(missing) << " missing, " << testing::PrintToString(extra) << " extra; "
        << testing::PrintToString(known) << " read by SQLite; " << outcome.describe("rows");
    EXPECT_EQ(outcome.rows(), handed.size());
    EXPECT_GE(outcome.fromPages, 1u) << outcome.describe("rows");
    // What a pointer into a cell leads to is no cell of its own: at most listed, and not read.
    EXPECT_LE(outcome.unread, c.by == 0 ? 0u : 1u) << outcome.describe("rows");
}

const BadPointerCase BAD_POINTERS[] = {
    {"PastThePage", 0, 0},
    {"IntoTheNextCell", 2, 7},
    {"IntoTheCellBefore", 3, -3},
};

INSTANTIATE_TEST_SUITE_P(Pointers, LeafListedRowsTest, testing::ValuesIn(BAD_POINTERS),
                         [](const testing::TestParamInfo<BadPointerCase>& info) { return std::string(info.param.name); });

} // namespace
