// The view of a database's schema as SQLite reads it with its log beside: laid out by the page
// size of the log's frames alone, so that a log of another page size is refused, never read into
// pages of the wrong size.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <string>

#include "FileBytes.h"
#include "SqliteFixture.h"
#include "TestKit.h"
#include "format/FileHandle.h"
#include "format/LogCommits.h"
#include "format/SchemaPagesView.h"

#include <sqlite3.h>

using tarvo::sqlite::FileHandle;
using tarvo::sqlite::LogCommits;
using tarvo::sqlite::SchemaPagesView;

namespace {

const unsigned PAGE = 1024;

long long schemaRows(const std::string& path) {
    sqlite3* db = nullptr;
    long long rows = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

} // namespace

TEST(SchemaPagesView, TakesOnlyALogOfItsOwnPageSize) {
    testkit::TempDir dir;
    const std::string path = dir.file("notes.db");
    {
        testkit::SqliteOptions options;
        options.pageSize = PAGE;
        options.journalMode = "WAL";
        options.keepWal = true;
        testkit::SqliteFixture db(path, options);
        db.exec("CREATE TABLE note (id INTEGER PRIMARY KEY, text TEXT)");
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        db.exec("PRAGMA wal_autocheckpoint=0");
        for (int i = 0; i < 12; ++i)
            db.exec("CREATE TABLE logged" + std::to_string(i) + " (id INTEGER PRIMARY KEY, " + std::string(200, 'c') +
                    std::to_string(i) + " TEXT)");
    }
    const LogCommits log(path + "-wal", PAGE);
    ASSERT_TRUE(log.holds(1));
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const std::uint64_t size = std::filesystem::file_size(path);
    const struct {
        unsigned pageSize;
        bool written;
    } cases[] = {{PAGE, true}, {512, false}, {4096, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pageSize);
        const std::string view = dir.file("view" + std::to_string(c.pageSize) + ".db");
        std::string error;
        EXPECT_EQ(SchemaPagesView::write(file, size, log, c.pageSize, c.pageSize, view, error), c.written) << error;
        EXPECT_EQ(std::filesystem::exists(view), c.written);
        if (c.written) {
            EXPECT_EQ(schemaRows(view), 13);
        }
    }
}
