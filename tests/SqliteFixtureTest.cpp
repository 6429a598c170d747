// The fixture kit itself: files carry the requested header, deleted rows stay in the bytes.
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

bool contains(const std::vector<unsigned char>& bytes, const std::string& needle) {
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

struct LayoutCase {
    unsigned pageSize;
    unsigned reserved;
    const char* journal;
    unsigned formatVersion;  // header bytes 18 and 19: 1 legacy, 2 WAL
};

class SqliteFixtureLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SqliteFixtureLayout, HeaderCarriesTheOptions) {
    const LayoutCase& c = GetParam();
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = c.pageSize;
    options.reservedBytes = c.reserved;
    options.journalMode = c.journal;
    testkit::SqliteFixture db(dir.file("a.db"), options);
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    for (int i = 0; i < 50; ++i) db.insert("t", {"v"}, {std::string(100, 'a' + i % 26)});
    unsigned pages = db.pageCount();
    db.close();

    std::string path = dir.file("a.db");
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_EQ(testkit::getBigEndian(path, 16, 2), c.pageSize == 65536 ? 1u : c.pageSize);
    EXPECT_EQ(testkit::getBigEndian(path, 18, 1), c.formatVersion);
    EXPECT_EQ(testkit::getBigEndian(path, 19, 1), c.formatVersion);
    EXPECT_EQ(testkit::getBigEndian(path, 20, 1), c.reserved);
    EXPECT_EQ(testkit::getBigEndian(path, 28, 4), pages);
    EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(pages) * c.pageSize);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SqliteFixtureLayout,
                         ::testing::Values(LayoutCase{4096, 0, "DELETE", 1}, LayoutCase{512, 32, "DELETE", 1},
                                           LayoutCase{1024, 12, "TRUNCATE", 1}, LayoutCase{65536, 0, "DELETE", 1},
                                           LayoutCase{8192, 20, "WAL", 2}, LayoutCase{2048, 0, "WAL", 2}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.journal) + std::to_string(info.param.pageSize) + "r" +
                                    std::to_string(info.param.reserved);
                         });

TEST(SqliteFixture, DeletedRowsStayInTheFileAndAreReported) {
    testkit::TempDir dir;
    testkit::SqliteFixture db(dir.file("a.db"));
    db.exec("CREATE TABLE m (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, n INTEGER, r REAL, b BLOB)");
    db.insert("m", {"text", "n", "r", "b"}, {"keep me", 1, 1.5, testkit::Value::blob("\x01\x02")});
    long long gone = db.insert("m", {"text", "n", "r", "b"}, {"delete me please", -70000, 2.25, nullptr});
    auto rows = db.deleteRows("m", "n = ?", {-70000});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rowid, gone);
    EXPECT_EQ(rows[0].table, "m");
    EXPECT_EQ(rows[0].columns, (std::vector<std::string>{"ROWID", "text", "n", "r", "b"}));
    EXPECT_EQ(rows[0].values, (testkit::Row{gone, "delete me please", -70000, 2.25, nullptr}));
    EXPECT_EQ(db.deleted().size(), 1u);
    EXPECT_EQ(db.query("SELECT count(*) FROM m").at(0).at(0), testkit::Value(1));
    std::vector<unsigned> leaves = db.pagesOf("m", true);
    ASSERT_EQ(leaves.size(), 1u);
    db.close();

    EXPECT_TRUE(contains(testkit::readBytes(dir.file("a.db")), "delete me please"));
    EXPECT_TRUE(contains(testkit::pageBytes(dir.file("a.db"), 4096, leaves[0]), "delete me please"));
}

TEST(SqliteFixture, SecureDeleteWipesWhenAsked) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.secureDelete = true;
    testkit::SqliteFixture db(dir.file("a.db"), options);
    db.exec("CREATE TABLE m (text TEXT)");
    db.insert("m", {"text"}, {"wipe this text away"});
    db.deleteRows("m", "1");
    db.close();
    EXPECT_FALSE(contains(testkit::readBytes(dir.file("a.db")), "wipe this text away"));
}

TEST(SqliteFixture, UpdateReportsBeforeAndAfter) {
    testkit::TempDir dir;
    testkit::SqliteFixture db(dir.file("a.db"));
    db.exec("CREATE TABLE m (text TEXT, n INTEGER)");
    db.insert("m", {"text", "n"}, {"short", 5});
    db.insert("m", {"text", "n"}, {"other", 6});
    auto rows = db.updateRows("m", "text = ?", "n = ?", {"a much longer text than before", 5});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].values, (testkit::Row{"short", 5}));
    EXPECT_EQ(rows[0].after, (testkit::Row{"a much longer text than before", 5}));
    EXPECT_EQ(db.updated().size(), 1u);
}

TEST(SqliteFixture, KeepWalLeavesChangesInTheWalFile) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.journalMode = "WAL";
    options.keepWal = true;
    testkit::SqliteFixture db(dir.file("a.db"), options);
    db.exec("CREATE TABLE m (text TEXT)");
    db.insert("m", {"text"}, {"only in the wal"});
    db.copyTo(dir.file("copy.db"));
    db.close();
    ASSERT_TRUE(std::filesystem::exists(dir.file("a.db-wal")));
    EXPECT_TRUE(contains(testkit::readBytes(dir.file("a.db-wal")), "only in the wal"));
    EXPECT_FALSE(contains(testkit::readBytes(dir.file("a.db")), "only in the wal"));
    EXPECT_TRUE(contains(testkit::readBytes(dir.file("copy.db-wal")), "only in the wal"));
}

TEST(SqliteFixture, ByteHelpers) {
    testkit::TempDir dir;
    testkit::SqliteFixture db(dir.file("a.db"));
    db.exec("CREATE TABLE m (text TEXT)");
    EXPECT_EQ(db.definitionOf("m"), "CREATE TABLE m (text TEXT)");
    db.close();
    std::string path = dir.file("a.db");
    testkit::putBigEndian(path, 28, 4, 0x01020304);
    EXPECT_EQ(testkit::getBigEndian(path, 28, 4), 0x01020304u);
    EXPECT_EQ(testkit::readBytes(path)[29], 0x02);
    testkit::resizeFile(path, 50);
    EXPECT_EQ(std::filesystem::file_size(path), 50u);
    EXPECT_THROW(testkit::getBigEndian(path, 48, 4), std::runtime_error);
}

TEST(SqliteFixture, Utf16Encoding) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.encoding = "UTF-16le";
    testkit::SqliteFixture db(dir.file("a.db"), options);
    db.exec("CREATE TABLE m (text TEXT)");
    db.close();
    EXPECT_EQ(testkit::getBigEndian(dir.file("a.db"), 56, 4), 2u);
}

} // namespace
