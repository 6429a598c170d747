// The kit's damages of a whole SQLite file do what they say to a real file, and the header
// mended from the intact file's gives SQLite back what the pages hold: the ground truth of the
// backup fuzzer's header and cut cases rests on both.
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LogSession.h"
#include "OverflowChainDamage.h"
#include "SqliteFixture.h"
#include "TableRenameKit.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// The yardstick for a complete read: Reading::whole compares both row counts with it, and the log
// test expects this many changed rows.
const int ROWS = 240;
// Small pages make rows of little more than 100 bytes fill many of them, which gives the cuts
// something to remove.
const unsigned PAGE = 1024;

// A file of one table spread over some thirty pages, and a table on its last page.
std::string intactFile(const testkit::TempDir& dir) {
    testkit::SqliteOptions options;
    options.pageSize = PAGE;
    testkit::SqliteFixture db(dir.file("intact.db"), options);
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");
    db.exec("BEGIN");
    // The row's number stands in its body, and the padding gives the rows their size. The
    // surrounding transaction spares a commit for each insert.
    for (int i = 1; i <= ROWS; ++i) db.insert("t", {"id", "body"}, {i, "row " + std::to_string(i) + std::string(100, 'x')});
    db.exec("COMMIT");
    // A table whose root lies past every cut.
    db.exec("CREATE TABLE late (x TEXT)");
    db.insert("late", {"x"}, {"last page"});
    // Closed before the file is read, so that the bytes returned are the finished database.
    db.close();
    return testkit::readFile(dir.file("intact.db"));
}

// The header's page count.
std::size_t pageCount(const std::string& bytes) {
    // SQLite stores the count as four bytes at offset 28, highest byte first: 00 00 01 02 gives
    // 258. The bytes must reach at least to offset 31.
    std::size_t count = 0;
    // Without the cast a byte of 0x80 or more could be negative where char is signed, and its sign
    // bits would overwrite the higher part of the count.
    for (int i = 28; i < 32; ++i) count = (count << 8) | static_cast<unsigned char>(bytes[i]);
    return count;
}

// What SQLite reads of `bytes`: whether it opens the schema, the rows of a read through t (up to
// where it fails), the rows found one by one by rowid, and whether its integrity check passes.
struct Reading {
    // True once a SELECT on t could be prepared. Opening the file proves little, because SQLite
    // reads the header and schema only when a statement needs them.
    bool opened = false;
    // Ends at the first step that gives no row, whether that is the end of the table or an error.
    int through = 0;
    // Each lookup goes down the tree by itself, so an unreadable page costs the rows behind it and
    // not those that come later in the table.
    int byRowid = 0;
    bool sound = false;

    // All four are needed: the rows may all be readable while the integrity check still finds a
    // fault elsewhere in the file.
    bool whole() const { return opened && through == ROWS && byRowid == ROWS && sound; }
};

// Writes the bytes to read.db in dir, replacing those of an earlier call, and asks SQLite about
// them. Failures do not throw; they show as members left at false or 0, so damaged files can be
// measured like intact ones.
Reading readingOf(const testkit::TempDir& dir, const std::string& bytes) {
    const std::string path = dir.file("read.db");
    testkit::writeFile(path, bytes);
    Reading reading;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT body FROM t", -1, &statement, nullptr) == SQLITE_OK) {
            reading.opened = true;
            while (sqlite3_step(statement) == SQLITE_ROW) ++reading.through;
        }
        // Also right when the prepare failed: the statement is null then, and finalizing null does
        // nothing.
        sqlite3_finalize(statement);
        if (sqlite3_prepare_v2(db, "SELECT body FROM t WHERE id = ?1", -1, &statement, nullptr) == SQLITE_OK) {
            for (int id = 1; id <= ROWS; ++id) {
                // A statement that has been stepped must be reset before it takes a new binding.
                // This also clears the error of a lookup that failed, so the next id gets its own
                // attempt.
                sqlite3_reset(statement);
                sqlite3_bind_int(statement, 1, id);
                if (sqlite3_step(statement) == SQLITE_ROW) ++reading.byRowid;
            }
        }
        sqlite3_finalize(statement);
        // A sound database answers with the single row "ok"; otherwise the first row describes a
        // problem.
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // The text belongs to the statement and is gone after finalize, so it is compared
            // before that.
            const unsigned char* text = sqlite3_column_text(statement, 0);
            reading.sound = text && std::string(reinterpret_cast<const char*>(text)) == "ok";
        }
        sqlite3_finalize(statement);
    }
    // Runs outside the branch because a failed open can still leave a handle that has to be
    // closed.
    sqlite3_close(db);
    return reading;
}

class HeaderDamage : public ::testing::TestWithParam<testkit::FileDamage> {};

// Follows one damage through its whole course: the intact file reads whole, the damaged one does
// not, and mending the header restores it wherever page 1 still holds the schema.
TEST_P(HeaderDamage, KeepsEveryRowPageAndIsMendedBack) {
    testkit::TempDir dir;
    const std::string intact = intactFile(dir);
    // The baseline. If the fixture itself did not read whole, the later failures would say nothing
    // about the damage.
    ASSERT_TRUE(readingOf(dir, intact).whole());
    std::mt19937_64 random(7);
    std::string what;
    // The kit also describes its choice in what, and the trace below adds that to the message of
    // any check that fails.
    const std::string damaged = testkit::damageFile(intact, GetParam(), random, what);
    SCOPED_TRACE(what);
    ASSERT_EQ(damaged.size(), intact.size());
    // Page 1 holds only the schema's root: every other page is as it was.
    EXPECT_EQ(damaged.substr(PAGE), intact.substr(PAGE));
    // The first 100 bytes are the database header, so the damage must show there and not just
    // elsewhere in page 1.
    EXPECT_NE(damaged.substr(0, 100), intact.substr(0, 100));
    EXPECT_FALSE(readingOf(dir, damaged).whole());

    bool changed = false;
    const std::string mended = testkit::mendHeader(damaged, intact, &changed);
    EXPECT_TRUE(changed);
    if (GetParam() == testkit::FileDamage::PageOneZeroed) {
        // A mended header does not bring back the schema.
        EXPECT_FALSE(readingOf(dir, mended).opened);
    } else {
        EXPECT_TRUE(readingOf(dir, mended).whole());
    }
}

// Runs the test once for each damage the kit lists, so a kind added to headerDamages is covered
// without a change here.
INSTANTIATE_TEST_SUITE_P(FileDamageKit, HeaderDamage, ::testing::ValuesIn(testkit::headerDamages()),
                         [](const ::testing::TestParamInfo<testkit::FileDamage>& info) {
                             // Test names may not contain dashes, so they are dropped from the
                             // kit's name for the damage.
                             std::string name;
                             for (char c : testkit::fileDamageName(info.param))
                                 if (c != '-') name += c;
                             return name;
                         });

TEST(FileDamageKit, CutsLoseThePagesPastTheCutAndTheMendedCopyReadsTheRest) {
    testkit::TempDir dir;
    const std::string intact = intactFile(dir);
    const std::size_t pages = intact.size() / PAGE;
    // Enough pages for a cut at half or at three quarters to leave some rows readable and lose
    // others.
    ASSERT_GE(pages, 20u);
    for (const testkit::FileDamage damage : testkit::cutDamages()) {
        std::mt19937_64 random(3);
        std::string what;
        const std::string cut = testkit::damageFile(intact, damage, random, what);
        SCOPED_TRACE(what);
        // A cut takes bytes off the end and changes nothing before it.
        EXPECT_EQ(cut, intact.substr(0, cut.size()));
        if (damage == testkit::FileDamage::CutMidPage) {
            EXPECT_NE(cut.size() % PAGE, 0u);
            // Whole pages in front of the torn one: of 32 pages, 24 stay complete and part of the
            // next remains.
            EXPECT_EQ(cut.size() / PAGE, pages * 3 / 4);
        } else {
            // The division rounds down before the multiplication, so 31 pages leave 15 and the cut
            // falls on a page boundary.
            EXPECT_EQ(cut.size(), pages / 2 * PAGE);
        }
        // SQLite refuses a file shorter than its header's page count.
        EXPECT_FALSE(readingOf(dir, cut).opened);

        const std::string mended = testkit::mendHeader(cut, intact);
        // Mending also brings the file back to its full length, so that its size agrees with the
        // header's page count again. The rows that were cut off do not return.
        EXPECT_EQ(mended.size(), intact.size());
        const Reading reading = readingOf(dir, mended);
        EXPECT_TRUE(reading.opened);
        // Counted by rowid, since a read through the table would stop at the first page it cannot
        // use. Some rows must be found, but not all.
        EXPECT_GT(reading.byRowid, 0);
        EXPECT_LT(reading.byRowid, ROWS);
    }
}

TEST(FileDamageKit, ChoicesFollowTheGenerator) {
    testkit::TempDir dir;
    const std::string intact = intactFile(dir);
    const std::size_t pages = intact.size() / PAGE;
    std::vector<testkit::FileDamage> all = testkit::headerDamages();
    // Both calls have to refer to the same lasting container, because the two iterators form one
    // range.
    all.insert(all.end(), testkit::cutDamages().begin(), testkit::cutDamages().end());
    for (const testkit::FileDamage damage : all) {
        std::set<std::string> copies;
        for (unsigned seed = 1; seed <= 8; ++seed) {
            // Two generators with one seed give the same numbers, so the two damaged copies must
            // be equal byte for byte. This is what makes a failing case repeatable from its seed.
            std::mt19937_64 first(seed), second(seed);
            std::string what;
            const std::string copy = testkit::damageFile(intact, damage, first, what);
            EXPECT_EQ(copy, testkit::damageFile(intact, damage, second, what)) << what;
            copies.insert(copy);
            if (damage == testkit::FileDamage::PageCountBeyond) {
                EXPECT_GT(pageCount(copy), pages) << what;
            }
            if (damage == testkit::FileDamage::ReservedBytes) {
                // Byte 20 of the header holds the number of bytes reserved at the end of each
                // page.
                EXPECT_GE(static_cast<unsigned char>(copy[20]), 4) << what;
            }
        }
        // These kinds leave the generator no choice, so eight seeds must produce one and the same
        // copy.
        const bool fixed = damage == testkit::FileDamage::HeaderZeroed || damage == testkit::FileDamage::PageSizeZero ||
                           damage == testkit::FileDamage::VersionsThree || damage == testkit::FileDamage::PageOneZeroed ||
                           damage == testkit::FileDamage::CutAtHalf;
        // Checks both directions: a fixed damage gives a single copy, and any other kind must give
        // at least two different ones over the eight seeds.
        EXPECT_EQ(copies.size() == 1, fixed) << testkit::fileDamageName(damage);
    }
}

TEST(FileDamageKit, SoundAndShortFilesAreNotMended) {
    testkit::TempDir dir;
    const std::string intact = intactFile(dir);
    // Starts as true, so the check below proves that mendHeader sets it to false itself.
    bool changed = true;
    EXPECT_EQ(testkit::mendHeader(intact, intact, &changed), intact);
    EXPECT_FALSE(changed);
    // Sixty bytes do not even hold the 100-byte header, so the stub comes back as it is.
    const std::string stub = intact.substr(0, 60);
    EXPECT_EQ(testkit::mendHeader(stub, intact, &changed), stub);
    EXPECT_FALSE(changed);
}

TEST(FileDamageKit, RefusesFilesItCannotDamageAsAsked) {
    testkit::TempDir dir;
    std::mt19937_64 random(1);
    std::string what;
    // Plain filler has no SQLite header to damage, and that must be reported by a throw rather
    // than by returning the input.
    EXPECT_THROW(testkit::damageFile(std::string(4096, 'x'), testkit::FileDamage::Magic, random, what),
                 std::runtime_error);
    // A database without a table has no cell a reserved-bytes value could contradict.
    { testkit::SqliteFixture empty(dir.file("empty.db")); empty.exec("PRAGMA user_version = 1"); }
    EXPECT_THROW(testkit::damageFile(testkit::readFile(dir.file("empty.db")), testkit::FileDamage::ReservedBytes, random,
                                     what),
                 std::runtime_error);
}

// The schema, log and trailing-byte damages mislead a reader exactly as described: SQLite
// refuses a broken CREATE text and a name its tbl_name does not give, reads on through a
// tbl_name whose case changed and through bytes past the last page, and ignores a log whose
// header is gone.
TEST(FileDamageKit, SchemaLogAndTrailingDamagesDoWhatTheySay) {
    testkit::TempDir dir;
    const std::string intact = intactFile(dir);
    std::vector<testkit::SchemaDamage> damages = testkit::schemaDamages();
    // These two join the kit's list so that the same checks cover a changed name.
    damages.push_back(testkit::SchemaDamage::NameCharacter);
    damages.push_back(testkit::SchemaDamage::NameNotUtf8);
    for (const testkit::SchemaDamage damage : damages) {
        std::mt19937_64 random(5);
        std::string what;
        const std::string damaged = testkit::damageSchema(intact, "t", damage, random, what);
        SCOPED_TRACE(what);
        EXPECT_EQ(damaged.size(), intact.size());
        EXPECT_NE(damaged, intact);
        // Changing the case of tbl_name is the one damage here that SQLite reads past; after all
        // the others the SELECT cannot be prepared.
        EXPECT_EQ(readingOf(dir, damaged).opened, damage == testkit::SchemaDamage::TableNameCase);
        if (damage == testkit::SchemaDamage::TableNameCase) {
            EXPECT_TRUE(readingOf(dir, damaged).whole());
        }
    }
    std::mt19937_64 random(5);
    std::string what;
    // A table that is not in the schema must throw, or a test could go on with an undamaged file.
    EXPECT_THROW(testkit::damageSchema(intact, "absent", testkit::SchemaDamage::CreateParen, random, what),
                 std::runtime_error);

    const std::string longer = testkit::withTrailingBytes(intact, nullptr, what);
    EXPECT_EQ(longer.size(), intact.size() + 16);
    EXPECT_EQ(longer.substr(0, intact.size()), intact);
    // Sixteen bytes are less than a page, and SQLite still reads every row and finds the file
    // sound.
    EXPECT_TRUE(readingOf(dir, longer).whole());

    // Rows changed in the log only: none of them is read once its header is random.
    testkit::writeFile(dir.file("kept.db"), intact);
    // The update has to stay in the log. An ordinary last close would copy it into the database
    // and delete the log, so the test relies on the session leaving both files as they are.
    testkit::LogSession(dir.file("kept.db")).exec("PRAGMA journal_mode=WAL; UPDATE t SET body = 'changed'");
    const std::string log = testkit::readFile(dir.file("kept.db-wal"));
    const std::string damagedLog = testkit::damageLogHeader(log, random, what);
    // A write-ahead log begins with a 32-byte header, and the frames after it must be untouched.
    EXPECT_EQ(damagedLog.substr(32), log.substr(32));
    // Returns -1 when the file cannot be opened or queried, so that a failure is not mistaken for
    // zero changed rows.
    auto changedRows = [&](const std::string& logBytes) {
        // Database and log are written anew for each call, because a read-write connection may
        // move the log's content into the database when it closes.
        testkit::writeFile(dir.file("read.db"), testkit::readFile(dir.file("kept.db")));
        testkit::writeFile(dir.file("read.db-wal"), logBytes);
        sqlite3* db = nullptr;
        int rows = -1;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_open_v2(dir.file("read.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE body = 'changed'", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    };
    // With the log intact all the changes are seen, which shows that the zero below comes from the
    // damaged header.
    EXPECT_EQ(changedRows(log), ROWS);
    EXPECT_EQ(changedRows(damagedLog), 0);
}

// A few bytes of a CREATE text changed: the file is no longer the same, its length kept.
TEST(FileDamageKit, ByteFlipsOfTheSchema) {
    testkit::TempDir dir;
    const std::string intact = intactFile(dir);
    // Only length and difference are checked. Whether SQLite still accepts the text depends on
    // where the bytes fall: a changed letter in a type name, for example, can leave it valid.
    for (unsigned long long seed = 1; seed <= 6; ++seed) {
        std::mt19937_64 random(seed);
        std::string what;
        const std::string flipped = testkit::damageSchema(intact, "t", testkit::SchemaDamage::ByteFlips, random, what);
        SCOPED_TRACE(what);
        EXPECT_EQ(flipped.size(), intact.size());
        EXPECT_NE(flipped, intact);
    }
}

// The first overflow page of a long row led to itself, page 1 or the row's leaf: SQLite's
// integrity check fails and every other row reads as before (SQLite may read the damaged row
// too, other pages' bytes taken for its own).
TEST(FileDamageKit, OverflowChainLedAstray) {
    testkit::TempDir dir;
    {
        testkit::SqliteOptions options;
        options.pageSize = PAGE;
        testkit::SqliteFixture db(dir.file("long.db"), options);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");
        // At most 989 bytes of a row stay on a table leaf of 1024 bytes, and an overflow page
        // holds up to 1020. A body of 3000 bytes therefore needs at least two overflow pages,
        // which is the chain this damage requires.
        for (int i = 1; i <= 6; ++i) db.insert("t", {"id", "body"}, {i, std::string(3000, static_cast<char>('a' + i))});
        db.close();
    }
    // With automatic checkpoints off, row 7 stays in the log while rows 1 to 6 are in the database
    // file. The damage thus has to work on a database whose log is in use.
    testkit::LogSession(dir.file("long.db")).exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                                                  "INSERT INTO t (id, body) VALUES (7, 'short')");
    const std::string file = testkit::readFile(dir.file("long.db")), log = testkit::readFile(dir.file("long.db-wal"));
    // Counts the ids from 1 to 7 whose body can be read, and reports the integrity check through
    // sound. The same intact log is placed beside whichever database bytes are passed.
    auto rowsRead = [&](const std::string& bytes, bool& sound) {
        testkit::writeFile(dir.file("read.db"), bytes);
        testkit::writeFile(dir.file("read.db-wal"), log);
        sqlite3* db = nullptr;
        int rows = 0;
        sound = false;
        if (sqlite3_open_v2(dir.file("read.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            for (int id = 1; id <= 7; ++id) {
                // A query for each id keeps an error in one row from hiding the others. The length
                // of a text is counted from its characters, so SQLite has to follow the overflow
                // chain.
                const std::string sql = "SELECT length(body) FROM t WHERE id = " + std::to_string(id);
                if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                    sqlite3_step(statement) == SQLITE_ROW)
                    ++rows;
                sqlite3_finalize(statement);
            }
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(statement, 0);
                sound = text && std::string(reinterpret_cast<const char*>(text)) == "ok";
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return rows;
    };
    bool sound = false;
    // Six rows from the file and one from the log; the damaged copies are measured against this.
    ASSERT_EQ(rowsRead(file, sound), 7);
    ASSERT_TRUE(sound);
    for (const testkit::ChainTarget target :
         {testkit::ChainTarget::Self, testkit::ChainTarget::PageOne, testkit::ChainTarget::Leaf}) {
        std::mt19937_64 random(3);
        std::string what;
        const std::string damaged = testkit::damageOverflowChain(file, log, target, random, what);
        SCOPED_TRACE(what);
        EXPECT_EQ(damaged.size(), file.size());
        EXPECT_NE(damaged, file);
        // One row is damaged, so at least six must remain. The seventh may still be read, with
        // wrong content.
        EXPECT_GE(rowsRead(damaged, sound), 6);
        EXPECT_FALSE(sound);
    }
    // No chain of two pages: left as it was.
    std::mt19937_64 random(3);
    std::string what;
    const std::string small = intactFile(dir);
    // The rows of this file are short enough to need no overflow pages. Here the kit returns its
    // input instead of throwing, so a caller must compare to learn whether anything changed.
    EXPECT_EQ(testkit::damageOverflowChain(small, "", testkit::ChainTarget::Self, random, what), small);
}

// The cell's own first overflow pointer led to its leaf, page 1, an interior page or another
// table's leaf: the pointer names a page of that kind, and SQLite's integrity check fails.
TEST(FileDamageKit, FirstOverflowPointerLedAstray) {
    testkit::TempDir dir;
    {
        testkit::SqliteOptions options;
        options.pageSize = PAGE;
        testkit::SqliteFixture db(dir.file("long.db"), options);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT); CREATE TABLE u (x TEXT)");
        // Forty such rows do not fit on one leaf, so t gets an interior page that the Interior aim
        // can name. The modulo keeps the letters between a and z.
        for (int i = 1; i <= 40; ++i) db.insert("t", {"id", "body"}, {i, std::string(3000, static_cast<char>('a' + i % 26))});
        // Gives u a leaf of its own, the target for OtherLeaf.
        db.exec("INSERT INTO u VALUES ('one short row')");
        db.close();
    }
    const std::string file = testkit::readFile(dir.file("long.db"));
    // False also covers a file that cannot be opened or checked at all, which is why the intact
    // file is asserted first.
    auto integrityOk = [&](const std::string& bytes) {
        testkit::writeFile(dir.file("read.db"), bytes);
        sqlite3* db = nullptr;
        bool sound = false;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_open_v2(dir.file("read.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            sound = text && std::string(reinterpret_cast<const char*>(text)) == "ok";
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return sound;
    };
    ASSERT_TRUE(integrityOk(file));
    for (const testkit::FirstPointerAim target :
         {testkit::FirstPointerAim::Leaf, testkit::FirstPointerAim::PageOne,
          testkit::FirstPointerAim::Interior, testkit::FirstPointerAim::OtherLeaf}) {
        std::mt19937_64 random(5);
        std::string what;
        const std::string damaged = testkit::aimFirstOverflowPointer(file, "", target, random, what);
        SCOPED_TRACE(what);
        EXPECT_EQ(damaged.size(), file.size());
        EXPECT_NE(what.find("(" + testkit::firstPointerAimName(target) + ")"), std::string::npos);
        // The page named is of the kind asked for.
        const std::size_t at = what.find("made to name page ");
        // Without the phrase there is no number to read, and the position computed below would be
        // meaningless.
        ASSERT_NE(at, std::string::npos);
        // The phrase is 18 characters long, so the number starts right behind it; stoul stops at
        // the first character that is no digit.
        const unsigned page = static_cast<unsigned>(std::stoul(what.substr(at + 18)));
        // Pages count from 1, so page 3 starts at byte 2048. The first byte of a b-tree page is
        // its type, except on page 1, where the 100-byte database header comes before it.
        const unsigned char type =
            static_cast<unsigned char>(damaged[static_cast<std::size_t>(page - 1) * PAGE + (page == 1 ? 100 : 0)]);
        // Type 0x05 is an interior page of a table and 0x0D a leaf. Leaf and OtherLeaf both expect
        // 0x0D, so this check does not tell them apart.
        if (target == testkit::FirstPointerAim::PageOne) EXPECT_EQ(page, 1u);
        else EXPECT_EQ(type, target == testkit::FirstPointerAim::Interior ? 0x05 : 0x0D);
        EXPECT_FALSE(integrityOk(damaged));
    }
}

} // namespace

// A table renamed everywhere SQLite keeps it, and a column in its CREATE text: SQLite reads the
// copy whole, every row as before, the file in the journal mode it had; a same-length name
// changes page 1 alone. A name that is taken, or a table or column that is not there, throws.
TEST(TableRenameKit, RenamesAndSqliteStillReadsTheFileWhole) {
    testkit::TempDir dir;
    const std::string path = dir.file("t.db");
    {
        testkit::SqliteOptions options;
        // Write-ahead mode is recorded in the header, which lets the test see whether renaming
        // keeps it.
        options.journalMode = "WAL";
        testkit::SqliteFixture db(path, options);
        // Four schema entries belong to message: the table, the index SQLite makes for the UNIQUE
        // column, the named index and the trigger. The rename has to reach all of them, and the
        // trigger also mentions the name in a string.
        db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid TEXT UNIQUE, text TEXT, handle_id INTEGER);"
                "CREATE INDEX message_idx_handle ON message(handle_id);"
                "CREATE TABLE log (what TEXT);"
                "CREATE TRIGGER message_added AFTER INSERT ON message BEGIN INSERT INTO log VALUES ('message'); END;");
        for (int i = 0; i < 50; ++i)
            db.run("INSERT INTO message (guid, text, handle_id) VALUES (?, ?, ?)",
                   {"g" + std::to_string(i), "text " + std::to_string(i), i % 3});
    }
    // Read after the block has ended and the fixture with it, so these bytes alone must hold all
    // the rows; the count of 50 below confirms it.
    const std::string intact = testkit::readFile(path);
    // Each call writes its bytes to check.db again, so one query cannot see the copy left by
    // another.
    const auto read = [&dir](const std::string& bytes, const std::string& sql, const testkit::Row& params = {}) {
        testkit::writeFile(dir.file("check.db"), bytes);
        return testkit::queryFile(dir.file("check.db"), sql, params);
    };
    const std::vector<testkit::Row> rows = read(intact, "SELECT * FROM message ORDER BY ROWID");
    ASSERT_EQ(rows.size(), 50u);
    // Both names have seven bytes like message, so nothing in the page has to move. The second
    // ends in a byte that is not valid UTF-8.
    for (const std::string& name : {std::string("messag0"), std::string("messag\xFF")}) {
        std::string what;
        const std::string bytes = testkit::renameTable(intact, "message", name, what);
        SCOPED_TRACE(what);
        ASSERT_EQ(bytes.size(), intact.size());
        // Bytes 18 and 19 are the header's write and read versions, which mark a database in
        // write-ahead mode.
        EXPECT_EQ(bytes.substr(18, 2), intact.substr(18, 2)) << "the journal mode kept";
        EXPECT_EQ(bytes.substr(4096), intact.substr(4096)) << "only page 1 changed";
        EXPECT_EQ(read(bytes, "PRAGMA integrity_check").at(0).at(0).bytes, "ok");
        EXPECT_EQ(read(bytes, "SELECT * FROM \"" + name + "\" ORDER BY ROWID"), rows);
        EXPECT_EQ(read(bytes, "SELECT count(*) FROM sqlite_master WHERE tbl_name = 'message'").at(0).at(0).integer, 0);
        // All four entries carry the new name. Together with the zero above this shows that none
        // was left behind or lost.
        EXPECT_EQ(read(bytes, "SELECT count(*) FROM sqlite_master WHERE tbl_name = ?1", {name}).at(0).at(0).integer, 4);
    }
    std::string what;
    const std::string column = testkit::renameColumn(intact, "message", "text", "tJxt", what);
    EXPECT_EQ(read(column, "PRAGMA integrity_check").at(0).at(0).bytes, "ok");
    // The values are compared with the SELECT * of the intact file, so the columns are listed in
    // their declared order.
    EXPECT_EQ(read(column, "SELECT ROWID, guid, tJxt, handle_id FROM message ORDER BY ROWID"), rows);
    EXPECT_THROW(testkit::renameTable(intact, "handle", "handlx", what), std::runtime_error);
    // Table names ignore case in SQLite, so LOG collides with the existing log.
    EXPECT_THROW(testkit::renameTable(intact, "message", "LOG", what), std::runtime_error);
    EXPECT_THROW(testkit::renameColumn(intact, "message", "date", "datx", what), std::runtime_error);

    std::mt19937_64 random(3);
    for (int i = 0; i < 20; ++i) {
        const std::string plain = testkit::damagedName("tb_c2cMsg_123456789", random, false);
        const std::string notUtf8 = testkit::damagedName("tb_c2cMsg_123456789", random, true);
        for (const std::string& damaged : {plain, notUtf8}) {
            // The prefix tb_c2cMsg_ has 10 characters and the number 9; a damaged name must keep
            // the total of 19.
            ASSERT_EQ(damaged.size(), 19u);
            EXPECT_EQ(damaged.compare(0, 10, "tb_c2cMsg_"), 0) << damaged;
            std::size_t changed = 0;
            // Counts the positions after the prefix that differ. Exactly one is required, so the
            // replacement may not happen to equal the digit it replaces.
            for (std::size_t at = 10; at < damaged.size(); ++at) changed += damaged[at] != "tb_c2cMsg_123456789"[at];
            EXPECT_EQ(changed, 1u) << damaged;
        }
        // Without the last argument set, the changed character is still a digit, so the name keeps
        // its form and just points to another number.
        EXPECT_EQ(plain.find_first_not_of("0123456789", 10), std::string::npos) << plain;
        EXPECT_NE(notUtf8.find('\xFF'), std::string::npos);
    }
}
