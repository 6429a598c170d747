// The kit's damages of a database's committed image land where SQLite reads them (the log's
// copy of a page where it holds one, checksums made good, else the file's) and do what they
// say: the backup fuzzer's kinds for page 1, renamed tables, leaf headers and first overflow
// pointers rest on them, and a damage SQLite never reads would test nothing.
#include "CommittedPageDamage.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "OverflowChainDamage.h"
#include "SqliteFixture.h"
#include "SurvivingRows.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const unsigned PAGE = 1024;
const int ROWS = 200;

// A message table over many leaves below an interior page, some rows overflowing, with an
// index, a trigger and a free list; then a log of two commits: a table added (page 1 in the
// log) and rows changed.
testkit::ImageDamage intactPair(const testkit::TempDir& dir) {
    const std::string path = dir.file("pair.db");
    {
        testkit::SqliteOptions options;
        options.pageSize = PAGE;
        testkit::SqliteFixture db(path, options);
        db.exec("PRAGMA secure_delete = OFF");
        db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, date INTEGER)");
        db.exec("CREATE TABLE counts (n INTEGER)");
        db.exec("CREATE INDEX message_date ON message (date)");
        db.exec("CREATE TRIGGER message_added AFTER INSERT ON message BEGIN UPDATE counts SET n = n + 1; END");
        db.exec("CREATE TABLE scrap (x TEXT)");
        db.exec("BEGIN");
        for (int i = 1; i <= ROWS; ++i)
            db.insert("message", {"ROWID", "text", "date"},
                      {i, i % 40 == 0 ? std::string(3000, static_cast<char>('a' + i % 26)) : "text " + std::to_string(i),
                       i});
        for (int i = 0; i < 20; ++i) db.insert("scrap", {"x"}, {std::string(900, 'x')});
        db.exec("COMMIT");
        db.exec("DELETE FROM scrap");
    }
    testkit::writeToLog(path, {"CREATE TABLE later (y TEXT)", "UPDATE message SET text = 'changed' WHERE ROWID = 7"});
    return {testkit::readFile(path), testkit::readFile(path + "-wal"), std::string()};
}

// What SQLite reads of the pair: whether it opens the schema, its integrity check's first
// line, and the answer of `sql` (its first column of its first row, "" for none or an error).
struct Reading {
    bool opened = false;
    std::string integrity, answer;
};

Reading readPair(const testkit::TempDir& dir, const testkit::ImageDamage& pair, const std::string& sql) {
    const std::string path = dir.file("read.db");
    testkit::writeFile(path, pair.file);
    testkit::writeFile(path + "-wal", pair.log);
    std::filesystem::remove(path + "-shm");
    Reading reading;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        const auto first = [db](const std::string& query, bool& ran) {
            sqlite3_stmt* statement = nullptr;
            std::string value;
            ran = sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK;
            if (ran && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
                value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            sqlite3_finalize(statement);
            return value;
        };
        bool ran = false;
        first("SELECT count(*) FROM sqlite_master", reading.opened);
        reading.integrity = first("PRAGMA integrity_check", ran);
        reading.answer = first(sql, ran);
    }
    sqlite3_close(db);
    return reading;
}

// The pages whose bytes differ between two committed images.
std::set<unsigned> changedPages(const std::string& before, const std::string& after) {
    std::set<unsigned> pages;
    for (std::size_t at = 0; at < std::max(before.size(), after.size()); ++at)
        if (at >= before.size() || at >= after.size() || before[at] != after[at])
            pages.insert(static_cast<unsigned>(at / PAGE + 1));
    return pages;
}

// The log's committed frames as SQLite takes them: a damage must not cost one.
std::set<unsigned> loggedPages(const std::string& log) { return testkit::committedLog(log).pageNumbers; }

TEST(CommittedPageDamage, TheFixtureHoldsWhatTheDamagesNeed) {
    testkit::TempDir dir;
    const testkit::ImageDamage intact = intactPair(dir);
    const Reading reading = readPair(dir, intact, "SELECT count(*) FROM message");
    EXPECT_EQ(reading.integrity, "ok");
    EXPECT_EQ(reading.answer, std::to_string(ROWS));
    EXPECT_FALSE(testkit::logCopiesOf(intact.log, 1).empty());
    const std::vector<testkit::FirstPointerTarget> targets = testkit::firstPointerTargets(intact);
    EXPECT_EQ(targets.size(), 4u);
}

TEST(CommittedPageDamage, ATableRenamedEverywhereReadsWholeUnderItsNewName) {
    testkit::TempDir dir;
    const testkit::ImageDamage intact = intactPair(dir);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        testkit::ImageDamage damage = intact;
        std::mt19937_64 random(seed);
        testkit::renameTableEverywhere(damage, "message", random);
        SCOPED_TRACE(damage.what);
        EXPECT_EQ(damage.file, intact.file);
        EXPECT_NE(damage.log, intact.log);
        const std::string renamed =
            readPair(dir, damage,
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('counts', 'scrap', 'later')")
                .answer;
        ASSERT_EQ(renamed.size(), std::string("message").size());
        EXPECT_NE(renamed, "message");
        const Reading reading = readPair(dir, damage,
                                         "SELECT group_concat(type || ':' || name, ' ') FROM sqlite_master "
                                         "WHERE tbl_name = '" + renamed + "' AND sql LIKE '%" + renamed + "%'");
        EXPECT_EQ(reading.integrity, "ok");
        // The table, its index and its trigger, each under the new name; the old one is gone.
        EXPECT_EQ(reading.answer, "table:" + renamed + " index:message_date trigger:message_added");
        EXPECT_EQ(readPair(dir, damage, "SELECT count(*) FROM sqlite_master WHERE tbl_name = 'message'").answer, "0");
        EXPECT_EQ(readPair(dir, damage, "SELECT sum(length(text)) FROM message").answer, "");
        // Every row under the new name.
        EXPECT_EQ(readPair(dir, damage, "SELECT count(*) FROM \"" + renamed + "\"").answer, std::to_string(ROWS));
    }
}

TEST(CommittedPageDamage, AColumnRenamedInItsCreateTextKeepsEveryRow) {
    testkit::TempDir dir;
    const testkit::ImageDamage intact = intactPair(dir);
    const std::string columns = "SELECT group_concat(name, ',') FROM pragma_table_info('message')";
    const std::string before = readPair(dir, intact, columns).answer;
    std::set<std::string> seen;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        testkit::ImageDamage damage = intact;
        std::mt19937_64 random(seed);
        testkit::renameColumn(damage, "message", random);
        SCOPED_TRACE(damage.what);
        EXPECT_EQ(damage.file, intact.file);
        const Reading reading = readPair(dir, damage, columns);
        EXPECT_EQ(reading.integrity, "ok");
        EXPECT_NE(reading.answer, before);
        EXPECT_EQ(reading.answer.size(), before.size());
        seen.insert(reading.answer);
        EXPECT_EQ(readPair(dir, damage, "SELECT count(*) FROM message").answer, std::to_string(ROWS));
    }
    EXPECT_GT(seen.size(), 1u);
}

TEST(CommittedPageDamage, ALeafHeaderOfFFKeepsItsCells) {
    testkit::TempDir dir;
    const testkit::ImageDamage intact = intactPair(dir);
    const std::string intactImage = testkit::committedImage(intact.file, intact.log);
    std::set<bool> inLog;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        testkit::ImageDamage damage = intact;
        std::mt19937_64 random(seed);
        testkit::damageLeafHeader(damage, {"message"}, random);
        SCOPED_TRACE(damage.what);
        EXPECT_EQ(loggedPages(damage.log), loggedPages(intact.log));
        const std::string image = testkit::committedImage(damage.file, damage.log);
        const std::set<unsigned> pages = changedPages(intactImage, image);
        ASSERT_EQ(pages.size(), 1u);
        const unsigned leaf = *pages.begin();
        const std::size_t start = static_cast<std::size_t>(leaf - 1) * PAGE;
        EXPECT_EQ(static_cast<unsigned char>(intactImage[start]), 0x0D);
        EXPECT_EQ(image.substr(start, 7), std::string(7, '\xFF'));
        EXPECT_EQ(image.substr(start + 7, PAGE - 7), intactImage.substr(start + 7, PAGE - 7));
        EXPECT_NE(readPair(dir, damage, "SELECT 1").integrity, "ok");
        inLog.insert(damage.file == intact.file);
    }
    // Leaves of both kinds were met: in the log and in the file.
    EXPECT_EQ(inLog.size(), 2u);
    // A table of one leaf has none below an interior page: another table's leaf is damaged.
    testkit::ImageDamage other = intact;
    std::mt19937_64 random(1);
    testkit::damageLeafHeader(other, {"counts"}, random);
    EXPECT_NE(other.what.find(" of message "), std::string::npos) << other.what;
}

TEST(CommittedPageDamage, PageOneHeaderFieldsInTheLogAlone) {
    testkit::TempDir dir;
    const testkit::ImageDamage intact = intactPair(dir);
    const std::string intactImage = testkit::committedImage(intact.file, intact.log);
    std::set<std::string> fields;
    for (unsigned seed = 1; seed <= 16; ++seed) {
        testkit::ImageDamage damage = intact;
        std::mt19937_64 random(seed);
        testkit::damagePageOneHeader(damage, true, random);
        SCOPED_TRACE(damage.what);
        EXPECT_EQ(damage.file, intact.file);
        EXPECT_EQ(loggedPages(damage.log), loggedPages(intact.log));
        // The log's page 1 holds the damaged header: the committed image's first 100 bytes differ.
        const std::string image = testkit::committedImage(damage.file, damage.log);
        EXPECT_EQ(changedPages(intactImage, image), std::set<unsigned>{1});
        EXPECT_EQ(image.substr(100), intactImage.substr(100));
        fields.insert(damage.what.substr(0, damage.what.find(' ', 4)));
    }
    EXPECT_GE(fields.size(), 3u);
    // Where the log holds no page 1, the file's is damaged.
    testkit::ImageDamage alone{intact.file, "", ""};
    std::mt19937_64 random(2);
    testkit::damagePageOneHeader(alone, true, random);
    EXPECT_NE(alone.file.substr(0, 100), intact.file.substr(0, 100));
}

TEST(CommittedPageDamage, FirstOverflowPointersLedToEachTarget) {
    testkit::TempDir dir;
    const testkit::ImageDamage intact = intactPair(dir);
    const std::string intactImage = testkit::committedImage(intact.file, intact.log);
    const unsigned trunk = static_cast<unsigned char>(intactImage[34]) << 8 | static_cast<unsigned char>(intactImage[35]);
    for (const testkit::FirstPointerTarget target : testkit::firstPointerTargets(intact)) {
        testkit::ImageDamage damage = intact;
        std::mt19937_64 random(5);
        testkit::damageFirstOverflowPointer(damage, target, random);
        SCOPED_TRACE(damage.what);
        EXPECT_EQ(loggedPages(damage.log), loggedPages(intact.log));
        const std::string image = testkit::committedImage(damage.file, damage.log);
        const std::set<unsigned> pages = changedPages(intactImage, image);
        ASSERT_EQ(pages.size(), 1u);
        const unsigned leaf = *pages.begin();
        EXPECT_EQ(static_cast<unsigned char>(image[(leaf - 1) * PAGE]), 0x0D);
        // At most the four bytes of the pointer changed, and they name the target.
        std::size_t count = 0;
        for (std::size_t at = 0; at < image.size(); ++at) count += image[at] != intactImage[at];
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, 4u);
        const std::size_t place = damage.what.find("name page ");
        ASSERT_NE(place, std::string::npos);
        const unsigned named = static_cast<unsigned>(std::stoul(damage.what.substr(place + 10)));
        switch (target) {
        case testkit::FirstPointerTarget::Leaf: EXPECT_EQ(named, leaf); break;
        case testkit::FirstPointerTarget::PageOne: EXPECT_EQ(named, 1u); break;
        case testkit::FirstPointerTarget::Interior:
            EXPECT_EQ(static_cast<unsigned char>(image[(named - 1) * PAGE]), 0x05);
            break;
        case testkit::FirstPointerTarget::FreeTrunk: EXPECT_EQ(named, trunk); break;
        }
        EXPECT_NE(image.find(std::string{static_cast<char>(named >> 24), static_cast<char>(named >> 16 & 0xFF),
                                         static_cast<char>(named >> 8 & 0xFF), static_cast<char>(named & 0xFF)},
                             (leaf - 1) * PAGE),
                  std::string::npos);
        EXPECT_NE(readPair(dir, damage, "SELECT 1").integrity, "ok");
    }
}

// A damage made to the main file is carried into the log's copies of the same bytes: SQLite,
// which reads the log's page 1, then meets it.
TEST(CommittedPageDamage, FileDamagesAreCarriedIntoTheLog) {
    testkit::TempDir dir;
    const testkit::ImageDamage intact = intactPair(dir);
    std::mt19937_64 random(3);
    std::string what;
    const std::string schema =
        testkit::damageSchema(intact.file, "counts", testkit::SchemaDamage::CreateParen, random, what);
    // The log's page 1 hides the file's damage ...
    EXPECT_TRUE(readPair(dir, {schema, intact.log, ""}, "SELECT 1").opened);
    std::size_t carried = 0;
    const std::string log = testkit::carryChangesToLog(intact.file, schema, intact.log, &carried);
    EXPECT_EQ(carried, 1u);
    EXPECT_EQ(loggedPages(log), loggedPages(intact.log));
    // ... until it is made there too.
    EXPECT_FALSE(readPair(dir, {schema, log, ""}, "SELECT 1").opened);

    const std::string header = testkit::damageFile(intact.file, testkit::FileDamage::Magic, random, what);
    EXPECT_TRUE(readPair(dir, {header, intact.log, ""}, "SELECT 1").opened);
    std::size_t copies = 0;
    const std::string headerLog = testkit::carryPageOneToLog(intact.file, header, intact.log, &copies);
    EXPECT_GE(copies, 1u);
    EXPECT_EQ(loggedPages(headerLog), loggedPages(intact.log));
    const std::string image = testkit::committedImage(header, headerLog);
    EXPECT_EQ(image.substr(0, 16), header.substr(0, 16));
    // Nothing to carry: the log as it was.
    EXPECT_EQ(testkit::carryChangesToLog(intact.file, intact.file, intact.log, &carried), intact.log);
    EXPECT_EQ(carried, 0u);
}

} // namespace
