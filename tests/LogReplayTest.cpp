// The copy of a database with its write-ahead log applied, made by our own reading of the log:
// byte for byte what SQLite's own checkpoint makes of the same pair, whatever state the log is
// in (grown, shrunk, restarted, cut, damaged, with a frame past the database); the older page
// images after it; the sources only read.

#include <gtest/gtest.h>

#include "CommittedPageDamage.h"
#include "FileBytes.h"
#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "format/ImagePages.h"
#include "format/LogReplay.h"
#include "format/OlderPageMap.h"
#include "sql/LogAppliedCopy.h"
#include "LogCopyImage.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::Database;
using tarvo::sqlite::LogReplay;
using tarvo::sqlite::ImagePages;
using tarvo::sqlite::OlderPageMap;
using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

namespace fs = std::filesystem;

const unsigned PAGE = 1024;
const unsigned FRAME = 24 + PAGE;

std::uint32_t be32(const std::string& bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

void putBe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The log's running checksum, as SQLite computes it, over `bytes` from `at` for `count` bytes.
void checksum(const std::string& bytes, std::size_t at, std::size_t count, bool bigEndian, std::uint32_t sum[2]) {
    auto word = [&](std::size_t i) {
        const std::uint32_t be = be32(bytes, i);
        return bigEndian ? be : __builtin_bswap32(be);
    };
    for (std::size_t i = at; i < at + count; i += 8) {
        sum[0] += word(i) + sum[1];
        sum[1] += word(i + 4) + sum[0];
    }
}

// The running checksum after the last frame of `log`.
void chainEnd(const std::string& log, bool bigEndian, std::uint32_t sum[2]) {
    sum[0] = be32(log, 24);
    sum[1] = be32(log, 28);
    for (std::size_t at = 32; at + FRAME <= log.size(); at += FRAME) {
        sum[0] = be32(log, at + 16);
        sum[1] = be32(log, at + 20);
    }
    (void)bigEndian;
}

// Appends a frame for `pageNumber` (a commit of `commitSize` pages when not 0) that SQLite
// takes as valid: the log's salts, the running checksum.
void appendFrame(std::string& log, std::uint32_t pageNumber, std::uint32_t commitSize, const std::string& image) {
    const bool bigEndian = (be32(log, 0) & 1) != 0;
    std::uint32_t sum[2];
    chainEnd(log, bigEndian, sum);
    std::string frame(24, '\0');
    putBe32(frame, 0, pageNumber);
    putBe32(frame, 4, commitSize);
    frame.replace(8, 8, log.substr(16, 8));
    frame += image;
    checksum(frame, 0, 8, bigEndian, sum);
    checksum(frame, 24, image.size(), bigEndian, sum);
    putBe32(frame, 16, sum[0]);
    putBe32(frame, 20, sum[1]);
    log += frame;
}

// What SQLite's own checkpoint makes of the pair: the database file alone afterwards.
std::string sqliteCheckpoint(const std::string& database, const std::string& log, const std::string& folder) {
    fs::create_directories(folder);
    const std::string path = folder + "/db";
    testkit::writeFile(path, database);
    testkit::writeFile(path + "-wal", log);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    return testkit::readFile(path);
}

long long countRows(const std::string& path, const std::string& sql) {
    Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
    if (!db) return -1;
    long long value = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    SqliteAssistant::closeDatabase(db);
    return value;
}

// A table of notes whose later changes stay in the log.
void makeLogged(const std::string& path, int autoVacuum, const std::function<void(testkit::SqliteFixture&)>& logged) {
    testkit::SqliteOptions options;
    options.pageSize = PAGE;
    options.journalMode = "WAL";
    options.keepWal = true;
    options.autoVacuum = autoVacuum;
    testkit::SqliteFixture db(path, options);
    db.exec("CREATE TABLE note (id INTEGER PRIMARY KEY, text TEXT)");
    db.exec("BEGIN");
    for (int i = 0; i < 80; ++i)
        db.exec("INSERT INTO note (text) VALUES ('stored " + std::to_string(i) + " " + std::string(150, 's') + "')");
    db.exec("COMMIT");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.exec("PRAGMA wal_autocheckpoint=0");
    logged(db);
}

// Each older image read one at a time where the page map says it lies is the one read with
// all the others in one go (`copy`: the copy's pages, then those).
void expectEachImageReadsAlone(const LogReplay::Result& result, const std::string& copy) {
    const std::size_t older = result.olderPages.size();
    ASSERT_TRUE(result.olderMap);
    ASSERT_EQ(result.olderMap->size(), older);
    const std::string appended = copy.substr(std::size_t{result.databasePages} * PAGE);
    ASSERT_EQ(appended.size(), older * PAGE);
    std::vector<unsigned char> scratch, pages(PAGE);
    std::string problem;
    for (std::size_t i = 0; i < older; ++i) {
        ASSERT_TRUE(result.olderMap->read(i, 1, pages.data(), scratch, problem)) << problem;
        EXPECT_EQ(std::string(pages.begin(), pages.begin() + PAGE), appended.substr(i * PAGE, PAGE)) << i;
    }
    EXPECT_FALSE(result.olderMap->read(older, 1, pages.data(), scratch, problem));
}

} // namespace

// Logs in the states real phones leave them, each applied by our reading and by SQLite's own
// checkpoint: the database pages are the same bytes, the page count the same, and the rows
// SQLite reads from the copy are those it reads from the pair.
TEST(LogReplay, TheCopyIsTheDatabaseAsSqliteReadsIt) {
    auto inserts = [](testkit::SqliteFixture& db) {
        for (int i = 0; i < 30; ++i)
            db.exec("INSERT INTO note (text) VALUES ('logged " + std::to_string(i) + " " + std::string(300, 'l') + "')");
        db.exec("UPDATE note SET text = 'edited' WHERE id = 5");
    };
    auto restarted = [&inserts](testkit::SqliteFixture& db) {
        inserts(db);
        db.exec("PRAGMA wal_checkpoint(PASSIVE)");
        db.exec("INSERT INTO note (text) VALUES ('after the restart')");
    };
    auto writtenOver = [](std::string& log) {
        for (std::size_t i = 0; i < 32; ++i) log[i] = static_cast<char>(i * 37 + 11);
    };
    struct Case {
        const char* what;
        int autoVacuum;
        std::function<void(testkit::SqliteFixture&)> logged;
        // Changes the log's bytes after SQLite wrote it (none: as written).
        std::function<void(std::string&)> damage;
        // The damage is to the log's header alone: the frames give it back, and the copy is
        // the database as SQLite read it with the log as written.
        bool headerMended = false;
    };
    const std::vector<Case> cases = {
        {"grown by the log", 0, inserts, nullptr},
        {"shrunk by a vacuum in the log", 0,
         [](testkit::SqliteFixture& db) {
             db.exec("DELETE FROM note WHERE id > 10");
             db.exec("VACUUM");
         },
         nullptr},
        {"auto-vacuum, pages freed and moved", 1,
         [&inserts](testkit::SqliteFixture& db) {
             inserts(db);
             db.exec("DELETE FROM note WHERE id BETWEEN 20 AND 70");
         },
         nullptr},
        {"restarted: older frames of another salt after the new ones", 0, restarted, nullptr},
        {"cut inside its last transaction", 0, inserts,
         [](std::string& log) {
             // The last frame is the last commit: without it, the transaction is not read.
             log.resize(log.size() - FRAME);
         }},
        {"a damaged frame in the middle", 0, inserts,
         [](std::string& log) {
             const std::size_t frames = (log.size() - 32) / FRAME;
             log[32 + (frames / 2) * FRAME + 24 + 100] ^= 0x5A;
         }},
        {"a header whose checksum fails: mended from the frames", 0, inserts,
         [](std::string& log) { log[24] ^= 1; }, true},
        {"a header written over: mended from the frames", 0, inserts, writtenOver, true},
        {"restarted, its header written over: the new frames read, the older ones not", 0, restarted, writtenOver,
         true},
        {"a single frame, its header written over", 0,
         [](testkit::SqliteFixture& db) { db.exec("UPDATE note SET text = 'edited' || substr(text, 7) WHERE id = 5"); },
         writtenOver, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir dir;
        const std::string path = dir.file("notes.db");
        makeLogged(path, c.autoVacuum, c.logged);
        std::string log = testkit::readFile(path + "-wal");
        ASSERT_GE(log.size(), 32u + FRAME);
        const std::string asWritten = log;
        if (c.damage) {
            c.damage(log);
            testkit::writeFile(path + "-wal", log);
        }
        const std::string database = testkit::readFile(path);
        const std::string expected = sqliteCheckpoint(database, c.headerMended ? asWritten : log, dir.file("sqlite"));

        Incident incident;
        LogReplay::Result result;
        ASSERT_TRUE(LogReplay::make(path, path + "-wal", dir.file("copy"), false, false, result, incident))
            << incident.getMessage();
        EXPECT_EQ(testkit::readFile(dir.file("copy")), expected);
        EXPECT_EQ(static_cast<std::size_t>(result.databasePages) * PAGE, expected.size());
        EXPECT_EQ(result.logHeaderMended, c.headerMended);

        // With the older images: the same database pages, then the images.
        ASSERT_TRUE(LogReplay::make(path, path + "-wal", dir.file("with-older"), true, false, result, incident))
            << incident.getMessage();
        EXPECT_EQ(testkit::readFile(dir.file("with-older")).size(), expected.size());
        std::string withOlder = testkit::logCopyImage(dir.file("with-older"), result.olderMap.get());
        ASSERT_GE(withOlder.size(), expected.size());
        EXPECT_EQ(withOlder.size(), expected.size() + result.olderPages.size() * PAGE);
        if (!result.olderPages.empty()) {
            EXPECT_EQ(be32(withOlder, 28), result.databasePages);
        }
        withOlder.replace(28, 4, expected.substr(28, 4));
        EXPECT_EQ(withOlder.substr(0, expected.size()), expected);
        // Each older image is the bytes of the frame it names, whatever its salt; a blank at a
        // pointer-map place.
        ASSERT_EQ(result.olderFrames.size(), result.olderPages.size());
        for (std::size_t i = 0; i < result.olderPages.size(); ++i) {
            const std::string appended = withOlder.substr(expected.size() + i * PAGE, PAGE);
            const unsigned long long frame = result.olderFrames[i];
            if (result.olderPages[i] == 0) {
                EXPECT_EQ(appended, std::string(PAGE, '\0')) << "appended page " << i;
                continue;
            }
            ASSERT_GT(frame, 0u);
            const std::size_t at = 32 + (frame - 1) * FRAME;
            EXPECT_EQ(be32(log, at), result.olderPages[i]) << "appended page " << i;
            EXPECT_EQ(appended, log.substr(at + 24, PAGE)) << "appended page " << i;
        }

        // With the stored file's replaced pages too: after the log's images, each the stored
        // page it names.
        LogReplay::Result withStoredResult;
        ASSERT_TRUE(LogReplay::make(path, path + "-wal", dir.file("with-stored"), true, true, withStoredResult,
                                    incident))
            << incident.getMessage();
        const std::string withStored =
            testkit::logCopyImage(dir.file("with-stored"), withStoredResult.olderMap.get());
        ASSERT_EQ(withStored.size(), expected.size() + withStoredResult.olderPages.size() * PAGE);
        EXPECT_EQ(withStored.substr(expected.size(), withOlder.size() - expected.size()),
                  withOlder.substr(expected.size()));
        for (std::size_t i = result.olderPages.size(); i < withStoredResult.olderPages.size(); ++i) {
            const unsigned page = withStoredResult.olderPages[i];
            if (page == 0) continue;
            EXPECT_EQ(withStoredResult.olderFrames[i], 0u);
            EXPECT_EQ(withStored.substr(expected.size() + i * PAGE, PAGE),
                      database.substr(static_cast<std::size_t>(page - 1) * PAGE, PAGE))
                << "appended stored page " << page;
        }

        EXPECT_EQ(countRows(dir.file("copy"), "SELECT count(*) || sum(length(text)) FROM note"),
                  countRows(dir.file("sqlite") + "/db", "SELECT count(*) || sum(length(text)) FROM note"));
        EXPECT_EQ(testkit::readFile(path), database);
        EXPECT_EQ(testkit::readFile(path + "-wal"), log);
    }
}

// A committed frame for a page far past the database's size (page 2^31), its checksums valid:
// SQLite reads the log all the same (the page is never asked for), so the copy is made and the
// rows the log added are read; the frame's image is still an older page to carve.
TEST(LogReplay, AFramePastTheDatabaseIsNotApplied) {
    testkit::TempDir dir;
    const std::string path = dir.file("notes.db");
    makeLogged(path, 0, [](testkit::SqliteFixture& db) {
        db.exec("INSERT INTO note (text) VALUES ('added by the log')");
    });
    std::string log = testkit::readFile(path + "-wal");
    const std::string last = log.substr(log.size() - FRAME, FRAME);
    const std::uint32_t pages = be32(last, 4);
    ASSERT_GT(pages, 0u);
    appendFrame(log, 0x80000000u, pages, std::string(PAGE, 'x'));
    testkit::writeFile(path + "-wal", log);

    // SQLite's own reading of the pair.
    fs::create_directories(dir.file("sqlite"));
    testkit::writeFile(dir.file("sqlite/db"), testkit::readFile(path));
    testkit::writeFile(dir.file("sqlite/db-wal"), log);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("sqlite/db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM note WHERE text = 'added by the log'", -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
    sqlite3_finalize(statement);
    sqlite3_close(db);

    Incident incident;
    tarvo::sqlite::LogAppliedCopy copy(path, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_FALSE(copy.path().empty());
    EXPECT_EQ(copy.databasePages(), pages);
    EXPECT_EQ(countRows(copy.path(), "SELECT count(*) FROM note WHERE text = 'added by the log'"), 1);
    EXPECT_EQ(countRows(path, "SELECT count(*) FROM note"), 81);
    bool kept = false;
    for (unsigned p = copy.databasePages() + 1; copy.isOlderPage(p); ++p) kept = kept || copy.olderPageOf(p) == 0x80000000u;
    EXPECT_TRUE(kept);
}

// A damaged commit frame whose checksums still hold can claim billions of pages that no file
// or frame holds. The copy stops where pages can hold anything (it would otherwise be a sparse
// file of terabytes whose empty pages carving walks for days), SQLite still reads the rows
// from it, and the frames' images stay in it.
TEST(LogReplay, ACommitOfImpossiblyManyPagesStopsAtThePagesThatExist) {
    testkit::TempDir dir;
    const std::string path = dir.file("notes.db");
    makeLogged(path, 0, [](testkit::SqliteFixture& db) {
        db.exec("INSERT INTO note (text) VALUES ('added by the log')");
    });
    std::string log = testkit::readFile(path + "-wal");
    const std::string last = log.substr(log.size() - FRAME, FRAME);
    const std::uint32_t pages = be32(last, 4);
    ASSERT_GT(pages, 0u);
    appendFrame(log, pages, 0x7FFFFFFFu, last.substr(24));
    testkit::writeFile(path + "-wal", log);
    const std::uint64_t stored = fs::file_size(path) / PAGE;
    const std::uint64_t frames = (log.size() - 32) / FRAME;

    Incident incident;
    tarvo::sqlite::LogAppliedCopy copy(path, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_FALSE(copy.path().empty());
    EXPECT_GE(copy.databasePages(), pages);
    EXPECT_LE(copy.databasePages(), stored + frames + 1);
    EXPECT_LT(fs::file_size(copy.path()), (stored + 2 * frames + 8) * PAGE);
    EXPECT_EQ(countRows(copy.path(), "SELECT count(*) FROM note WHERE text = 'added by the log'"), 1);
}

// What SQLite reads of `sql`'s first column (one value) from the pair as it lies, through a copy
// of it in `folder`; "error" where it cannot.
std::string sqliteReadsOfPair(const std::string& database, const std::string& log, const std::string& folder,
                              const std::string& sql) {
    fs::create_directories(folder);
    const std::string path = folder + "/db";
    testkit::writeFile(path, database);
    testkit::writeFile(path + "-wal", log);
    sqlite3* db = nullptr;
    std::string value = "error";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// The same through our copy of the pair.
std::string readsOfCopy(const std::string& copy, const std::string& sql) {
    Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(copy, incident);
    if (!db) return "error";
    std::string value = "error";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    SqliteAssistant::closeDatabase(db);
    return value;
}

// A stored file damaged where SQLite still reads the pair: the copy reads as SQLite reads it.
// - Cut short by more pages than the log holds: its header still counts them, SQLite reads them
//   as zeros, and a table beginning there does not make the whole schema unreadable.
// - Its header's page size one no database has: SQLite reads page 1, header and all, from the log.
TEST(LogReplay, AStoredFileDamagedWhereSqliteReadsThePairIsReadAsItDoes) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"cut short", [](std::string& database) { database.resize(database.size() - 6 * PAGE - 300); }},
        {"page size damaged", [](std::string& database) {
             database[16] = 0x05;
             database[17] = 0x00;
         }},
        // Another real page size: SQLite takes the size from page 1 in the log all the same.
        {"page size of another size", [](std::string& database) {
             database[16] = 0x80;
             database[17] = 0x00;
         }},
        {"magic and page size damaged", [](std::string& database) {
             database[13] = 0x05;
             database[15] = 0x7F;
             database[16] = 0x80;
             database[17] = 0xC8;
         }},
    };
    const std::vector<std::string> reads = {
        "SELECT count(*) FROM sqlite_master",
        "SELECT text FROM note WHERE id = 3",
        "SELECT text FROM added WHERE rowid = 1",
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir dir;
        const std::string path = dir.file("notes.db");
        makeLogged(path, 0, [](testkit::SqliteFixture& db) {
            // Page 1 and the first pages of the notes in the log; the table last made ends the file.
            db.exec("CREATE TABLE added (text TEXT)");
            db.exec("INSERT INTO added VALUES ('added by the log')");
            db.exec("UPDATE note SET text = 'edited in the log' WHERE id = 3");
        });
        std::string database = testkit::readFile(path);
        const std::string log = testkit::readFile(path + "-wal");
        c.damage(database);
        testkit::writeFile(path, database);

        Incident incident;
        LogReplay::Result result;
        ASSERT_TRUE(LogReplay::make(path, path + "-wal", dir.file("copy"), true, false, result, incident))
            << incident.getMessage();
        for (const std::string& sql : reads) {
            SCOPED_TRACE(sql);
            const std::string expected = sqliteReadsOfPair(database, log, dir.file("sqlite"), sql);
            EXPECT_NE(expected, "error");
            EXPECT_EQ(readsOfCopy(dir.file("copy"), sql), expected);
        }
        EXPECT_EQ(std::to_string(result.databasePages),
                  sqliteReadsOfPair(database, log, dir.file("sqlite"), "PRAGMA page_count"));
        EXPECT_EQ(testkit::readFile(path), database);
        EXPECT_EQ(testkit::readFile(path + "-wal"), log);
    }
}

// The log is read once and nothing but the copy is written: the copy is no larger than the
// database with the log's distinct images, and a log of many frames of few pages keeps each
// distinct image once.
TEST(LogReplay, ALongLogOfFewPagesKeepsEachImageOnce) {
    testkit::TempDir dir;
    const std::string path = dir.file("notes.db");
    makeLogged(path, 0, [](testkit::SqliteFixture& db) {
        // The same two states of one row, again and again: two images of its page in all.
        for (int i = 0; i < 400; ++i) db.exec(std::string("UPDATE note SET text = '") + (i % 2 ? "odd" : "even") + "' WHERE id = 3");
    });
    const std::string log = testkit::readFile(path + "-wal");
    ASSERT_GE((log.size() - 32) / FRAME, 400u);
    Incident incident;
    LogReplay::Result result;
    ASSERT_TRUE(LogReplay::make(path, path + "-wal", dir.file("copy"), true, false, result, incident))
        << incident.getMessage();
    // The last state is the page now; the other one is the only older image of that page.
    unsigned ofPageThree = 0;
    for (unsigned page : result.olderPages) ofPageThree += page != 0 && page != 1 ? 1 : 0;
    EXPECT_LE(ofPageThree, 2u);
    EXPECT_EQ(countRows(dir.file("copy"), "SELECT count(*) FROM note WHERE text = 'odd'"), 1);
}

// A log of many runs of frames with hundreds of distinct older images, in the states that
// matter to its reading (plain, auto-vacuum with blank places, a damaged frame inside it, cut
// inside a frame): read and written by 1, 3 and 7 threads, the copy and its description are
// the same bytes and the same pages, and the database pages are SQLite's.
TEST(LogReplay, TheCopyDoesNotDependOnTheThreads) {
    auto edits = [](testkit::SqliteFixture& db) {
        db.exec("PRAGMA synchronous=OFF");
        for (int i = 0; i < 1300; ++i)
            db.exec("UPDATE note SET text = 'edit " + std::to_string(i) + " " + std::string(120, 'e') +
                    "' WHERE id = " + std::to_string(1 + (i * 37) % 80));
    };
    struct Case {
        const char* what;
        int autoVacuum;
        std::function<void(std::string&)> damage;
        bool headerMended = false;
    };
    const std::vector<Case> cases = {
        {"as written", 0, nullptr},
        {"auto-vacuum", 1, nullptr},
        {"a damaged frame past the first run", 0, [](std::string& log) { log[32 + 600 * FRAME + 24 + 50] ^= 0x5A; }},
        {"cut inside a frame", 0, [](std::string& log) { log.resize(log.size() - FRAME - FRAME / 2); }},
        {"its header written over", 0, [](std::string& log) { log.replace(0, 32, 32, '\x5A'); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir dir;
        const std::string path = dir.file("notes.db");
        makeLogged(path, c.autoVacuum, edits);
        std::string log = testkit::readFile(path + "-wal");
        ASSERT_GT((log.size() - 32) / FRAME, 1100u);
        const std::string asWritten = log;
        if (c.damage) {
            c.damage(log);
            testkit::writeFile(path + "-wal", log);
        }
        const std::string expected =
            sqliteCheckpoint(testkit::readFile(path), c.headerMended ? asWritten : log, dir.file("sqlite"));

        std::string firstCopy;
        LogReplay::Result first;
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(threads);
            Incident incident;
            LogReplay::Result result;
            const std::string copy = dir.file("copy" + std::to_string(threads));
            ASSERT_TRUE(LogReplay::make(path, path + "-wal", copy, true, false, result, incident, threads))
                << incident.getMessage();
            EXPECT_EQ(testkit::readFile(copy).size(), std::size_t{result.databasePages} * PAGE);
            EXPECT_EQ(result.logHeaderMended, c.headerMended);
            std::string bytes = testkit::logCopyImage(copy, result.olderMap.get());
            ASSERT_EQ(bytes.size(), (result.databasePages + result.olderPages.size()) * PAGE);
            EXPECT_GT(result.olderPages.size(), 7u * 64u);
            expectEachImageReadsAlone(result, bytes);
            if (threads == 1) {
                std::string database = bytes.substr(0, expected.size());
                database.replace(28, 4, expected.substr(28, 4));
                EXPECT_EQ(database, expected);
                firstCopy = std::move(bytes);
                first = result;
                continue;
            }
            EXPECT_TRUE(bytes == firstCopy);
            EXPECT_EQ(result.databasePages, first.databasePages);
            EXPECT_EQ(result.olderPages, first.olderPages);
            EXPECT_EQ(result.olderFrames, first.olderFrames);
            EXPECT_EQ(result.committedFrames, first.committedFrames);
            ASSERT_EQ(result.olderMoments.size(), first.olderMoments.size());
            for (std::size_t i = 0; i < result.olderMoments.size(); ++i) {
                EXPECT_EQ(result.olderMoments[i].since, first.olderMoments[i].since);
                EXPECT_EQ(result.olderMoments[i].until, first.olderMoments[i].until);
            }
            ASSERT_EQ(result.pageVersions.size(), first.pageVersions.size());
            for (std::size_t i = 0; i < result.pageVersions.size(); ++i) {
                EXPECT_EQ(result.pageVersions[i].page, first.pageVersions[i].page);
                EXPECT_EQ(result.pageVersions[i].frame, first.pageVersions[i].frame);
                EXPECT_EQ(result.pageVersions[i].copyPage, first.pageVersions[i].copyPage);
            }
        }
        EXPECT_EQ(testkit::readFile(path + "-wal"), log);
    }
}

// The older images stay where they lie, in the log and in the database file as stored: read
// again after the replay they are the pages the copy holds; a log cut or changed since gives a
// failure that says so, never other bytes, while the images of the stored file still read.
// Read in runs, as a carving pass reads them, an image that no longer reads costs itself alone.
TEST(LogReplay, TheOlderImagesAreReadWhereTheyLie) {
    struct Case {
        const char* what;
        int autoVacuum;
        std::function<void(const std::string& log, const LogReplay::Result&)> change;
        const char* problem;  // for the log's images, null when they read
    };
    auto frameOf = [](const LogReplay::Result& result) {
        for (std::size_t i = 0; i < result.olderMap->size(); ++i)
            if (result.olderMap->place(i).from == OlderPageMap::From::Log) return result.olderMap->place(i).offset;
        return std::uint64_t{0};
    };
    const std::vector<Case> cases = {
        {"as written", 0, nullptr, nullptr},
        {"auto-vacuum", 1, nullptr, nullptr},
        {"the log cut", 0, [](const std::string& log, const LogReplay::Result&) { fs::resize_file(log, 32 + FRAME); },
         "the log cannot be read again (cut while it was read?)"},
        {"an image changed", 0,
         [&](const std::string& log, const LogReplay::Result& result) {
             std::string bytes = testkit::readFile(log);
             bytes[frameOf(result) + 100] ^= 0x5A;
             testkit::writeFile(log, bytes);
         },
         "the log changed since it was read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir dir;
        const std::string path = dir.file("notes.db");
        makeLogged(path, c.autoVacuum, [](testkit::SqliteFixture& db) {
            for (int i = 0; i < 300; ++i)
                db.exec("UPDATE note SET text = 'edit " + std::to_string(i) + "' WHERE id = " + std::to_string(1 + i % 80));
        });
        Incident incident;
        LogReplay::Result result;
        ASSERT_TRUE(LogReplay::make(path, path + "-wal", dir.file("copy"), true, true, result, incident, 3))
            << incident.getMessage();
        const std::string copy = testkit::logCopyImage(dir.file("copy"), result.olderMap.get());
        std::size_t fromLog = 0, fromFile = 0, blank = 0;
        for (std::size_t i = 0; i < result.olderMap->size(); ++i) {
            const OlderPageMap::From from = result.olderMap->place(i).from;
            fromLog += from == OlderPageMap::From::Log;
            fromFile += from == OlderPageMap::From::StoredFile;
            blank += from == OlderPageMap::From::Blank;
        }
        EXPECT_GT(fromLog, 0u);
        EXPECT_GT(fromFile, 0u);
        EXPECT_EQ(blank > 0, c.autoVacuum != 0);
        if (!c.change) {
            expectEachImageReadsAlone(result, copy);
            continue;
        }
        c.change(path + "-wal", result);
        std::vector<unsigned char> scratch, image(PAGE);
        std::string problem;
        bool failed = false;
        std::vector<bool> readsAlone;
        for (std::size_t i = 0; i < result.olderMap->size(); ++i) {
            problem.clear();
            const bool read = result.olderMap->read(i, 1, image.data(), scratch, problem);
            readsAlone.push_back(read);
            if (result.olderMap->place(i).from == OlderPageMap::From::Log) {
                if (!read) {
                    failed = true;
                    EXPECT_EQ(problem, c.problem);
                }
            } else {
                ASSERT_TRUE(read) << problem;
                EXPECT_EQ(std::string(image.begin(), image.end()),
                          copy.substr((std::size_t{result.databasePages} + i) * PAGE, PAGE));
            }
        }
        EXPECT_TRUE(failed);
        const ImagePages pages(reinterpret_cast<const unsigned char*>(copy.data()), result.databasePages, PAGE,
                               result.olderMap);
        ImagePages::Reader reader(pages, pages.pages() + 1);
        for (std::size_t i = 0; i < result.olderMap->size(); ++i) {
            const unsigned char* page = reader.at(result.databasePages + 1 + static_cast<unsigned>(i));
            ASSERT_EQ(readsAlone[i], page != nullptr) << "older image " << i;
            if (page) {
                EXPECT_EQ(copy.substr((std::size_t{result.databasePages} + i) * PAGE, PAGE),
                          std::string(reinterpret_cast<const char*>(page), PAGE));
            }
        }
        std::vector<unsigned char> all(result.olderMap->size() * PAGE);
        EXPECT_FALSE(result.olderMap->read(0, result.olderMap->size(), all.data(), scratch, problem));
    }
}

// The log's page 1 naming a page size other than its frames' (512, 2048, 65536, one no database
// has): the copy's pages are laid out by the log's page size, so its header says that size and
// every page of the copy and every older image reads through a database opened on it, the rows
// SQLite reads from it those of the intact pair. A map of older images is never read into pages
// of another size.
TEST(LogReplay, ThePageSizeOfTheLogsPageOneNeverLaysOutTheCopy) {
    testkit::TempDir dir;
    const std::string path = dir.file("notes.db");
    makeLogged(path, 0, [](testkit::SqliteFixture& db) {
        for (int i = 0; i < 40; ++i)
            db.exec("INSERT INTO note (text) VALUES ('logged " + std::to_string(i) + " " + std::string(300, 'l') + "')");
        for (int i = 0; i < 120; ++i)
            db.exec("UPDATE note SET text = 'edit " + std::to_string(i) + "' WHERE id = " + std::to_string(1 + i % 80));
    });
    const std::string file = testkit::readFile(path), log = testkit::readFile(path + "-wal");
    ASSERT_FALSE(testkit::logCopiesOf(log, 1).empty()) << "the log holds page 1";
    const long long rows = countRows(path, "SELECT count(*) FROM note");
    ASSERT_EQ(rows, 120);
    const struct {
        const char* what;
        unsigned char field[2];
    } cases[] = {{"512", {0x02, 0x00}}, {"2048", {0x08, 0x00}}, {"65536", {0x00, 0x01}}, {"0x3A11", {0x3A, 0x11}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("page 1 says ") + c.what);
        testkit::TempDir here;
        testkit::ImageDamage damage{file, log, ""};
        ASSERT_GT(testkit::patchCommittedPage(damage, 1, 16, std::string(reinterpret_cast<const char*>(c.field), 2)), 0u);
        const std::string damaged = here.file("notes.db");
        testkit::writeFile(damaged, damage.file);
        testkit::writeFile(damaged + "-wal", damage.log);
        Incident incident;
        LogReplay::Result result;
        ASSERT_TRUE(LogReplay::make(damaged, damaged + "-wal", here.file("copy"), true, true, result, incident, 3))
            << incident.getMessage();
        ASSERT_TRUE(result.olderMap);
        ASSERT_GT(result.olderMap->size(), 0u);
        const std::string copy = testkit::readFile(here.file("copy"));
        ASSERT_GE(copy.size(), 18u);
        EXPECT_EQ((static_cast<unsigned>(static_cast<unsigned char>(copy[16])) << 8) | static_cast<unsigned char>(copy[17]),
                  PAGE);
        EXPECT_EQ(countRows(here.file("copy"), "SELECT count(*) FROM note"), rows);

        Database database;
        database.open(here.file("copy"), incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        ASSERT_EQ(database.getPageSize(), PAGE);
        database.setOlderPages(result.olderMap);
        ASSERT_EQ(database.getImagePages(), result.databasePages + result.olderMap->size());
        const std::shared_ptr<char> data = database.getData(incident);
        ASSERT_TRUE(data) << incident.getMessage();
        const ImagePages pages(reinterpret_cast<const unsigned char*>(data.get()), database.getPages(),
                               database.getPageSize(), database.getOlderPages());
        ImagePages::Reader reader(pages, pages.pages() + 1);
        const std::string whole = testkit::logCopyImage(here.file("copy"), result.olderMap.get());
        for (unsigned number = 1; number <= pages.pages(); ++number) {
            const unsigned char* page = reader.at(number);
            ASSERT_NE(page, nullptr) << "page " << number;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(page), PAGE), whole.substr((number - 1) * std::size_t{PAGE}, PAGE))
                << "page " << number;
        }

        // Images of another size than the pages they would be read into are not read at all.
        const ImagePages other(reinterpret_cast<const unsigned char*>(data.get()), database.getPages(), 512,
                               result.olderMap);
        EXPECT_EQ(other.pages(), database.getPages());
        ImagePages::Window window;
        EXPECT_EQ(other.page(database.getPages() + 1, window), nullptr);
        Database small;
        testkit::writeFile(here.file("small.db"), std::string(copy.substr(0, 16)) + std::string("\x02\x00", 2) +
                                                      copy.substr(18, 2 * PAGE - 18));
        small.open(here.file("small.db"), incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        small.setOlderPages(result.olderMap);
        EXPECT_EQ(small.getOlderPages(), nullptr);
        EXPECT_EQ(small.getImagePages(), small.getPages());
    }
}
