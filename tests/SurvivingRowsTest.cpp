// The backup fuzzer's ground truth of a main file cut short beside its log: the log's committed
// frames read as SQLite reads them, and a row kept exactly when every page of its way survives
// in the cut file or the log, whether or not the schema's pages do.
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LiveRowCensus.h"
#include "LogSession.h"
#include "SqliteFixture.h"
#include "SurvivingRows.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <set>

namespace {

const int MESSAGES = 240;
const int ADDED = 40;  // by the log
const unsigned PAGE = 1024;

std::string text(int rowid) { return "message " + std::to_string(rowid) + " " + std::string(90, 'a' + rowid % 26); }

// An sms.db-shaped file: half the messages, then forty tables whose long CREATE texts spread the
// schema over the pages after theirs, then the other half of the messages and a row of `late` on
// overflow pages at the file's end. Its log then changes the messages of the last leaves and
// adds some.
struct LoggedFile {
    std::string database, log;
};

LoggedFile loggedFile(const testkit::TempDir& dir) {
    LoggedFile file{dir.file("sms.db"), dir.file("sms.db-wal")};
    {
        testkit::SqliteOptions options;
        options.pageSize = PAGE;
        testkit::SqliteFixture db(file.database, options);
        db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT)");
        const auto messages = [&db](int from, int to) {
            db.exec("BEGIN");
            for (int i = from; i <= to; ++i) db.insert("message", {"text"}, {text(i)});
            db.exec("COMMIT");
        };
        messages(1, MESSAGES / 2);
        for (int t = 0; t < 40; ++t) {
            std::string columns;
            for (int c = 0; c < 12; ++c) columns += ", column_with_a_long_name_" + std::to_string(c) + " TEXT";
            db.exec("CREATE TABLE pad_" + std::to_string(t) + " (id INTEGER PRIMARY KEY" + columns + ")");
        }
        messages(MESSAGES / 2 + 1, MESSAGES);
        db.exec("CREATE TABLE late (x TEXT)");
        db.insert("late", {"x"}, {std::string(5000, 'z')});
        db.close();
    }
    testkit::LogSession log(file.database);
    log.exec("PRAGMA journal_mode=WAL");
    log.exec("UPDATE message SET text = 'changed in the log ' || ROWID WHERE ROWID > 200");
    log.exec("INSERT INTO message (text) SELECT 'added in the log ' || ROWID FROM message WHERE ROWID <= " +
             std::to_string(ADDED));
    return file;
}

// The database file SQLite makes of a copy of the pair when it copies the log back.
std::string checkpointed(const testkit::TempDir& dir, const std::string& database, const std::string& log) {
    const std::string copy = dir.file("checkpointed.db");
    std::filesystem::remove(copy + "-shm");
    testkit::writeFile(copy, testkit::readFile(database));
    testkit::writeFile(copy + "-wal", log);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    return testkit::readFile(copy);
}

// The rowids of `message` SQLite reads one by one from `image` (a database file's bytes).
std::set<long long> rowidsRead(const testkit::TempDir& dir, const std::string& image) {
    const std::string path = dir.file("read.db");
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    testkit::writeFile(path, image);
    std::set<long long> read;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT text FROM message WHERE ROWID = ?1", -1, &statement, nullptr) == SQLITE_OK) {
        for (long long rowid = 1; rowid <= MESSAGES + ADDED; ++rowid) {
            sqlite3_reset(statement);
            sqlite3_bind_int64(statement, 1, rowid);
            if (sqlite3_step(statement) == SQLITE_ROW) read.insert(rowid);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return read;
}

TEST(SurvivingRows, TheCommittedImageIsWhatSqliteCopiesBack) {
    testkit::TempDir dir;
    const LoggedFile file = loggedFile(dir);
    const std::string database = testkit::readFile(file.database), log = testkit::readFile(file.log);
    const testkit::CommittedLog committed = testkit::committedLog(log);
    EXPECT_EQ(committed.pageSize, PAGE);
    EXPECT_FALSE(committed.pageNumbers.empty());
    EXPECT_GT(committed.pages, database.size() / PAGE);  // the added messages grew the file
    EXPECT_EQ(testkit::committedImage(database, log), checkpointed(dir, file.database, log));

    // A transaction whose frames end before its commit frame is no part of the image.
    testkit::LogSession(file.database).exec("UPDATE message SET text = 'torn' WHERE ROWID <= 30");
    const std::string longer = testkit::readFile(file.log);
    ASSERT_GT(longer.size(), log.size() + 2 * (24 + PAGE));
    const std::string torn = longer.substr(0, longer.size() - (24 + PAGE));
    EXPECT_EQ(testkit::committedLog(torn).pageNumbers, committed.pageNumbers);
    EXPECT_EQ(testkit::committedImage(database, torn), checkpointed(dir, file.database, torn));
    EXPECT_NE(testkit::committedImage(database, longer), testkit::committedImage(database, torn));

    // A log SQLite ignores adds nothing: a random header, another page size.
    std::mt19937_64 random(11);
    std::string what;
    EXPECT_TRUE(testkit::committedLog(testkit::damageLogHeader(log, random, what)).pageNumbers.empty());
    EXPECT_TRUE(testkit::committedLog(log, 4096).pageNumbers.empty());
    EXPECT_EQ(testkit::committedImage(database, testkit::damageLogHeader(log, random, what)), database);
    EXPECT_EQ(testkit::committedImage(database, ""), database);
}

TEST(SurvivingRows, ARowSurvivesWhereEveryPageOfItsWayDoes) {
    testkit::TempDir dir;
    const LoggedFile file = loggedFile(dir);
    const std::string database = testkit::readFile(file.database), log = testkit::readFile(file.log);
    const std::string image = testkit::committedImage(database, log);
    const std::set<unsigned> schema = testkit::schemaPages(image);
    const std::size_t pages = database.size() / PAGE;
    const std::size_t kept = pages / 2;
    // The cut takes away schema pages the log does not hold.
    std::set<unsigned> lostSchema;
    const testkit::CommittedLog committed = testkit::committedLog(log);
    for (unsigned page : schema)
        if (page > kept && !committed.pageNumbers.count(page)) lostSchema.insert(page);
    ASSERT_FALSE(lostSchema.empty());

    const testkit::CutSurvivors survivors = testkit::cutSurvivors(file.database, file.log, kept * PAGE);
    EXPECT_EQ(survivors.pageSize, PAGE);
    EXPECT_EQ(survivors.logPages, committed.pageNumbers);
    // The pages past the cut are lost but for those the log holds.
    for (unsigned page = 1; page <= pages; ++page)
        EXPECT_EQ(survivors.lostPages.count(page), page > kept && !committed.pageNumbers.count(page)) << page;
    const std::set<long long>& keptRows = survivors.kept.at("message");
    const std::set<long long>& lostRows = survivors.lost.at("message");
    EXPECT_EQ(keptRows.size() + lostRows.size(), static_cast<std::size_t>(MESSAGES + ADDED));
    // The first messages lie before the cut, the changed and the added ones in the log; those
    // between are lost.
    EXPECT_TRUE(keptRows.count(1));
    EXPECT_TRUE(keptRows.count(MESSAGES));
    EXPECT_TRUE(keptRows.count(MESSAGES + ADDED));
    EXPECT_TRUE(lostRows.count(MESSAGES / 2 + 30));
    // The row on overflow pages past the cut is lost, its leaf or not.
    EXPECT_EQ(survivors.lost.at("late").size(), 1u);

    // SQLite agrees where it can read: the cut copy padded with zeros, its lost schema pages
    // put back, the log laid over it.
    std::string padded = testkit::mendHeader(database.substr(0, kept * PAGE), database);
    for (unsigned page : lostSchema) padded.replace((page - 1) * PAGE, PAGE, image, (page - 1) * PAGE, PAGE);
    EXPECT_EQ(rowidsRead(dir, testkit::committedImage(padded, log)), keptRows);
    // Without the schema put back, SQLite reads nothing of the cut copy at all.
    testkit::writeFile(dir.file("padded.db"), testkit::mendHeader(database.substr(0, kept * PAGE), database));
    const testkit::LiveRows unread =
        testkit::readLiveRows(testkit::CensusKind::Sms, dir.file("padded.db"), file.log, dir.file("scratch"));
    EXPECT_EQ(unread.size(), 0u);

    // The census of the survivors: their texts, as the log's last committed image holds them.
    const testkit::LiveRows truth =
        testkit::survivingLiveRows(testkit::CensusKind::Sms, file.database, file.log, survivors, dir.file("survivors"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("survivors")));
    EXPECT_EQ(truth.texts.size(), keptRows.size());
    EXPECT_TRUE(truth.texts.count(text(1)));
    EXPECT_TRUE(truth.texts.count("changed in the log " + std::to_string(MESSAGES)));
    EXPECT_FALSE(truth.texts.count(text(MESSAGES)));
    for (long long rowid : lostRows) EXPECT_FALSE(truth.texts.count(text(static_cast<int>(rowid)))) << rowid;

    // Without its log, the file's own rows before the cut are all that survive.
    const testkit::CutSurvivors alone = testkit::cutSurvivors(file.database, "", kept * PAGE);
    EXPECT_TRUE(alone.logPages.empty());
    EXPECT_FALSE(alone.kept.at("message").count(MESSAGES));
    EXPECT_EQ(alone.kept.at("message").size() + alone.lost.at("message").size(), static_cast<std::size_t>(MESSAGES));
    // Nothing cut, everything survives; a cut inside the last page loses it.
    const testkit::CutSurvivors whole = testkit::cutSurvivors(file.database, "", database.size());
    EXPECT_TRUE(whole.lost.empty());
    EXPECT_TRUE(whole.lostPages.empty());
    EXPECT_EQ(testkit::cutSurvivors(file.database, "", database.size() - 1).lostPages,
              std::set<unsigned>{static_cast<unsigned>(pages)});
}

TEST(SurvivingRows, ADamagedImageIsRefused) {
    testkit::TempDir dir;
    const LoggedFile file = loggedFile(dir);
    std::string image = testkit::readFile(file.database);
    EXPECT_THROW(testkit::rowPages(image.substr(0, 50), 1), std::runtime_error);
    // The schema's root names itself as its right child: a loop.
    ASSERT_EQ(static_cast<unsigned char>(image[100]), 0x05);
    image[108] = image[109] = image[110] = 0;
    image[111] = 1;
    EXPECT_THROW(testkit::schemaPages(image), std::runtime_error);
}

} // namespace
