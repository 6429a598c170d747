// The header of a write-ahead log as SQLite checks it, and mended from the log's first frame
// when it was written over: back to the very bytes SQLite wrote, whatever the page size and the
// byte order of the checksums, from a single frame too; a log no frame of which chains from
// any header is left unread.

#include <gtest/gtest.h>

#include "FileBytes.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include "format/FileHandle.h"
#include "format/LogHeader.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

using tarvo::sqlite::FileHandle;
using tarvo::sqlite::LogHeader;

namespace {

namespace fs = std::filesystem;

std::uint32_t be32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void putBe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// A database of `pageSize`-byte pages whose last changes stay in its log: `frames` pages
// written after the last checkpoint, one transaction of one page each.
void makeLogged(const std::string& path, unsigned pageSize, int frames) {
    testkit::SqliteOptions options;
    options.pageSize = pageSize;
    options.journalMode = "WAL";
    options.keepWal = true;
    testkit::SqliteFixture db(path, options);
    db.exec("CREATE TABLE note (id INTEGER PRIMARY KEY, text TEXT)");
    db.exec("BEGIN");
    for (int i = 0; i < 40; ++i) db.exec("INSERT INTO note (text) VALUES ('stored " + std::to_string(i) + "')");
    db.exec("COMMIT");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.exec("PRAGMA wal_autocheckpoint=0");
    // Each update keeps its row's size: one page, one frame, a commit.
    for (int i = 0; i < frames; ++i)
        db.exec("UPDATE note SET text = 'edited " + std::to_string(i % 10) + "' WHERE id = 1");
}

// `log` with its checksums in the other byte order: the magic number's last bit, then the
// header's and each frame's checksum computed again (the frames of its generation).
std::string inOtherByteOrder(const std::string& log, unsigned pageSize) {
    std::string changed = log;
    const bool bigEndian = (be32(log, 0) & 1) == 0;
    putBe32(changed, 0, be32(log, 0) ^ 1);
    std::uint32_t sum[2] = {0, 0};
    LogHeader::checksum(reinterpret_cast<const unsigned char*>(changed.data()), 24, bigEndian, sum);
    putBe32(changed, 24, sum[0]);
    putBe32(changed, 28, sum[1]);
    for (std::size_t at = 32; at + 24 + pageSize <= changed.size(); at += 24 + pageSize) {
        if (changed.compare(at + 8, 8, changed, 16, 8) != 0) break;
        const auto* frame = reinterpret_cast<const unsigned char*>(changed.data() + at);
        LogHeader::checksum(frame, 8, bigEndian, sum);
        LogHeader::checksum(frame + 24, pageSize, bigEndian, sum);
        putBe32(changed, at + 16, sum[0]);
        putBe32(changed, at + 20, sum[1]);
    }
    return changed;
}

LogHeader headerOf(const std::string& path, std::uint32_t databasePageSize) {
    FileHandle log(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(log.isOpen()) << path;
    return LogHeader::read(log, fs::file_size(path), databasePageSize);
}

// What SQLite reads of the notes with the log beside the database (copies of both).
std::string notesSqliteReads(const std::string& database, const std::string& log, const std::string& folder) {
    fs::create_directories(folder);
    testkit::writeFile(folder + "/db", testkit::readFile(database));
    testkit::writeFile(folder + "/db-wal", log);
    sqlite3* db = nullptr;
    std::string notes;
    if (sqlite3_open_v2((folder + "/db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT group_concat(text, '|') FROM note", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            notes = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return notes;
}

} // namespace

TEST(LogHeader, MendsAHeaderWrittenOverToTheBytesSqliteWrote) {
    std::mt19937_64 random(20);
    for (const unsigned pageSize : {512u, 1024u, 4096u, 65536u}) {
        testkit::TempDir dir;
        const std::string path = dir.file("notes.db");
        makeLogged(path, pageSize, pageSize == 65536 ? 2 : 5);
        const std::string asWritten = testkit::readFile(path + "-wal");
        ASSERT_GE(asWritten.size(), 32u + 2 * (24 + pageSize));
        for (const bool otherOrder : {false, true}) {
            const std::string log = otherOrder ? inOtherByteOrder(asWritten, pageSize) : asWritten;
            // SQLite reads the log the same in either byte order.
            ASSERT_EQ(notesSqliteReads(path, log, dir.file(otherOrder ? "other" : "same")),
                      notesSqliteReads(path, asWritten, dir.file("written")));
            // The database's page size, none, or another tried first.
            for (const std::uint32_t told : {pageSize, 0u, pageSize == 1024 ? 2048u : 1024u}) {
                SCOPED_TRACE(std::to_string(pageSize) + (otherOrder ? " other order" : "") + ", told " +
                             std::to_string(told));
                testkit::writeFile(dir.file("sound-wal"), log);
                const LogHeader sound = headerOf(dir.file("sound-wal"), told);
                EXPECT_EQ(sound.state(), LogHeader::State::Sound);
                std::string damaged = log;
                for (int i = 0; i < 32; ++i) damaged[i] = static_cast<char>(random());
                testkit::writeFile(dir.file("damaged-wal"), damaged);
                const LogHeader mended = headerOf(dir.file("damaged-wal"), told);
                ASSERT_EQ(mended.state(), LogHeader::State::Mended);
                EXPECT_TRUE(mended.valid());
                EXPECT_EQ(mended.pageSize(), pageSize);
                EXPECT_EQ(mended.bigEndian(), sound.bigEndian());
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(mended.data()), 32), log.substr(0, 32));
            }
        }
    }
}

TEST(LogHeader, MendsFromASingleFrame) {
    testkit::TempDir dir;
    const std::string path = dir.file("notes.db");
    makeLogged(path, 4096, 1);
    const std::string log = testkit::readFile(path + "-wal");
    ASSERT_EQ(log.size(), 32u + 24 + 4096);
    std::string damaged = log;
    damaged.replace(0, 32, 32, '\0');
    testkit::writeFile(dir.file("damaged-wal"), damaged);
    const LogHeader mended = headerOf(dir.file("damaged-wal"), 4096);
    ASSERT_EQ(mended.state(), LogHeader::State::Mended);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mended.data()), 32), log.substr(0, 32));

    // A byte of the frame's image changed as well: nothing tells the frame whole.
    damaged[32 + 24 + 2000] ^= 0x10;
    testkit::writeFile(dir.file("damaged-wal"), damaged);
    EXPECT_EQ(headerOf(dir.file("damaged-wal"), 4096).state(), LogHeader::State::Unread);
}

TEST(LogHeader, LeavesALogNoFrameChainsFromUnread) {
    testkit::TempDir dir;
    const std::string path = dir.file("notes.db");
    makeLogged(path, 1024, 4);
    const std::string log = testkit::readFile(path + "-wal");
    std::mt19937_64 random(3);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string noise(log.size(), '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string zeros(log.size(), '\0');
    std::string shortOfAFrame = noise.substr(0, 32 + 24 + 400);
    for (const Case& c : {Case{"random bytes", noise}, Case{"zeros", zeros}, Case{"no whole frame", shortOfAFrame}}) {
        SCOPED_TRACE(c.what);
        testkit::writeFile(dir.file("wal"), c.bytes);
        const LogHeader header = headerOf(dir.file("wal"), 1024);
        EXPECT_EQ(header.state(), LogHeader::State::Unread);
        EXPECT_FALSE(header.valid());
    }
}

TEST(LogHeader, RefusesAHeaderOfAnotherVersionAsSqliteDoes) {
    testkit::TempDir dir;
    const std::string path = dir.file("notes.db");
    makeLogged(path, 1024, 2);
    std::string log = testkit::readFile(path + "-wal");
    putBe32(log, 4, 3007001);
    std::uint32_t sum[2] = {0, 0};
    LogHeader::checksum(reinterpret_cast<const unsigned char*>(log.data()), 24, (be32(log, 0) & 1) != 0, sum);
    putBe32(log, 24, sum[0]);
    putBe32(log, 28, sum[1]);
    testkit::writeFile(dir.file("wal"), log);
    EXPECT_EQ(headerOf(dir.file("wal"), 1024).state(), LogHeader::State::Refused);
    EXPECT_EQ(notesSqliteReads(path, log, dir.file("sqlite")), "");
}
