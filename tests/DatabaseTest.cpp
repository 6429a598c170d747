#include "Database.h"

#include "CommonException.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using tarvo::common::Incident;
using tarvo::sqlite::Database;

namespace {

// A real database of 1024-byte pages with a few pages of rows.
std::string makeDatabase(const testkit::TempDir& dir, const std::string& name = "a.db", unsigned pageSize = 1024) {
    testkit::SqliteOptions options;
    options.pageSize = pageSize;
    testkit::SqliteFixture db(dir.file(name), options);
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    for (int i = 0; i < 20; ++i) db.insert("t", {"v"}, {std::string(200, 'a' + i % 26)});
    db.close();
    return dir.file(name);
}

TEST(Database, OpensARealFile) {
    testkit::TempDir dir;
    std::string path = makeDatabase(dir);
    unsigned pages = static_cast<unsigned>(testkit::getBigEndian(path, 28, 4));
    ASSERT_GT(pages, 3u);

    Database database;
    EXPECT_FALSE(database.isOpen());
    Incident incident(-5, "stale");
    database.open(path, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_TRUE(database.isOpen());
    EXPECT_EQ(database.getDbFilename(), path);
    EXPECT_EQ(database.getPageSize(), 1024u);
    EXPECT_EQ(database.getReservedSpacePerPage(), 0);
    EXPECT_EQ(database.getPages(), pages);
    EXPECT_EQ(database.getTextEncoding(), 1u);

    std::ostringstream text;
    text << database;
    EXPECT_EQ(text.str(), "DbFilename: " + path + "\nPage Size: 1024\nReserved Space: 0\nPages: " +
                              std::to_string(pages) + "\nTextEncoding: 1\n");

    database.close();
    EXPECT_FALSE(database.isOpen());
    EXPECT_EQ(database.getDbFilename(), "");
}

TEST(Database, ReservedBytesAndBigPages) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 65536;
    options.reservedBytes = 32;
    testkit::SqliteFixture db(dir.file("big.db"), options);
    db.exec("CREATE TABLE t (v)");
    db.close();

    Database database;
    Incident incident;
    database.open(dir.file("big.db"), incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(database.getPageSize(), 65536u);  // header value 1
    EXPECT_EQ(database.getReservedSpacePerPage(), 32);
}

struct HeaderCase {
    const char* name;
    unsigned offset;
    unsigned width;
    unsigned long long value;
    const char* message;  // nullptr: accepted
};

class DatabaseHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DatabaseHeader, OneFieldChanged) {
    const HeaderCase& c = GetParam();
    testkit::TempDir dir;
    std::string path = makeDatabase(dir);
    unsigned long long pages = testkit::getBigEndian(path, 28, 4);
    // Values past the page count are given relative to it: "pages + 1" is written as ~0 + 1.
    unsigned long long value = c.value >= 0xFFFF0000ull ? pages + (c.value - 0xFFFF0000ull) : c.value;
    testkit::putBigEndian(path, c.offset, c.width, value);

    Database database;
    Incident incident;
    database.open(path, incident);
    if (!c.message) {
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_TRUE(database.isOpen());
        return;
    }
    std::string expected = c.message;
    std::string::size_type mark = expected.find("%P");
    if (mark != std::string::npos) expected.replace(mark, 2, std::to_string(value));
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), expected);
    EXPECT_EQ(incident.getFilename(), "src/Database");
    EXPECT_EQ(incident.getFunctionName(), "open");
    EXPECT_FALSE(database.isOpen());
    EXPECT_EQ(database.getDbFilename(), "");
}

const unsigned long long PAGES = 0xFFFF0000ull;  // stands for the file's page count

INSTANTIATE_TEST_SUITE_P(
    Fields, DatabaseHeader,
    ::testing::Values(
        HeaderCase{"magic", 0, 1, 's', "SqliteDB: magic number invalid!"},
        HeaderCase{"magicZero", 15, 1, ' ', "SqliteDB: magic number invalid!"},
        HeaderCase{"pageSize1000", 16, 2, 1000, "SqliteDB: page size[1000] invalid!"},
        HeaderCase{"pageSize256", 16, 2, 256, "SqliteDB: page size[256] invalid!"},
        HeaderCase{"pageSize0", 16, 2, 0, "SqliteDB: page size[0] invalid!"},
        HeaderCase{"pageSize1536", 16, 2, 1536, nullptr},
        HeaderCase{"pageSize65024", 16, 2, 65024, nullptr},
        HeaderCase{"pageSize1", 16, 2, 1, nullptr},
        HeaderCase{"writeVersion0", 18, 1, 0, "SqliteDB: File format write version[0] invalid!"},
        HeaderCase{"writeVersion3", 18, 1, 3, "SqliteDB: File format write version[3] invalid!"},
        HeaderCase{"writeVersion2", 18, 1, 2, nullptr},
        HeaderCase{"readVersion3", 19, 1, 3, "SqliteDB: File format read version[3] invalid!"},
        HeaderCase{"reserved32", 20, 1, 32, nullptr},
        HeaderCase{"reserved33", 20, 1, 33, "SqliteDB: Reserved space[33] invalid!"},
        HeaderCase{"reserved255", 20, 1, 255, "SqliteDB: Reserved space[255] invalid!"},
        HeaderCase{"maxFraction", 21, 1, 65, "SqliteDB: Maximum embedded payload fraction[65] invalid!"},
        HeaderCase{"minFraction", 22, 1, 31, "SqliteDB: Minimum  embedded payload fraction[31] invalid!"},
        HeaderCase{"leafFraction", 23, 1, 0, "SqliteDB: Leaf payload fraction[0] invalid!"},
        HeaderCase{"trunkAtPages", 32, 4, PAGES, nullptr},
        HeaderCase{"trunkBeyond", 32, 4, PAGES + 1,
                   "SqliteDB: Page number of the first freelist trunk page[%P] invalid!"},
        HeaderCase{"freelistBeyond", 36, 4, PAGES + 1, "SqliteDB: Total number of freelist pages[%P] invalid!"},
        HeaderCase{"freelistHuge", 36, 4, 4000000000ull, "SqliteDB: Total number of freelist pages[4000000000] invalid!"},
        HeaderCase{"schema0", 44, 4, 0, "SqliteDB: The schema format number[0] invalid!"},
        HeaderCase{"schema5", 44, 4, 5, "SqliteDB: The schema format number[5] invalid!"},
        HeaderCase{"schema1", 44, 4, 1, nullptr},
        HeaderCase{"largestRootBeyond", 52, 4, PAGES + 1,
                   "SqliteDB: The page number of the largest root b-tree page[%P] invalid!"},
        HeaderCase{"encoding0", 56, 4, 0, "SqliteDB: The database text encoding[0] invalid!"},
        HeaderCase{"encoding4", 56, 4, 4, "SqliteDB: The database text encoding[4] invalid!"},
        HeaderCase{"encoding2", 56, 4, 2, "SqliteDB: The database text encoding[2] not supported!"},
        HeaderCase{"encoding3", 56, 4, 3, "SqliteDB: The database text encoding[3] not supported!"},
        HeaderCase{"unexamined", 24, 4, 0xFFFFFFFFull, nullptr},
        HeaderCase{"unexaminedTail", 60, 4, 0xFFFFFFFFull, nullptr}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(Database, ChecksRunInOrder) {
    testkit::TempDir dir;
    std::string path = makeDatabase(dir);
    unsigned long long pages = testkit::getBigEndian(path, 28, 4);
    // Break every field, then mend them one at a time: each time the next check speaks.
    struct Step {
        unsigned offset, width;
        unsigned long long bad, good;
        std::string message;
    };
    std::vector<Step> steps = {
        {0, 1, 'X', 'S', "SqliteDB: magic number invalid!"},
        {16, 2, 700, 1024, "SqliteDB: page size[700] invalid!"},
        {18, 1, 9, 1, "SqliteDB: File format write version[9] invalid!"},
        {19, 1, 9, 1, "SqliteDB: File format read version[9] invalid!"},
        {20, 1, 40, 0, "SqliteDB: Reserved space[40] invalid!"},
        {21, 1, 1, 64, "SqliteDB: Maximum embedded payload fraction[1] invalid!"},
        {22, 1, 2, 32, "SqliteDB: Minimum  embedded payload fraction[2] invalid!"},
        {23, 1, 3, 32, "SqliteDB: Leaf payload fraction[3] invalid!"},
        {32, 4, pages + 5, 0, "SqliteDB: Page number of the first freelist trunk page[" + std::to_string(pages + 5) + "] invalid!"},
        {36, 4, pages + 6, 0, "SqliteDB: Total number of freelist pages[" + std::to_string(pages + 6) + "] invalid!"},
        {44, 4, 7, 4, "SqliteDB: The schema format number[7] invalid!"},
        {52, 4, pages + 7, 2, "SqliteDB: The page number of the largest root b-tree page[" + std::to_string(pages + 7) + "] invalid!"},
        {56, 4, 16, 1, "SqliteDB: The database text encoding[16] invalid!"},
    };
    for (const Step& step : steps) testkit::putBigEndian(path, step.offset, step.width, step.bad);
    for (const Step& step : steps) {
        Database database;
        Incident incident;
        database.open(path, incident);
        EXPECT_EQ(incident.getMessage(), step.message);
        testkit::putBigEndian(path, step.offset, step.width, step.good);
    }
    Database database;
    Incident incident;
    database.open(path, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
}

TEST(Database, MissingAndShortFiles) {
    testkit::TempDir dir;
    Database database;
    Incident incident;
    database.open(dir.file("none.db"), incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), "SqliteDB: open[" + dir.file("none.db") + "] fail!");
    EXPECT_FALSE(database.isOpen());

    std::string path = makeDatabase(dir);
    std::vector<unsigned char> header = testkit::readBytes(path);
    header.resize(100);
    for (size_t length : {0, 1, 16, 50, 99}) {
        std::vector<unsigned char> cut(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(length));
        testkit::writeBytes(dir.file("short.db"), cut);
        database.open(dir.file("short.db"), incident);
        EXPECT_EQ(incident.getMessage(), "SqliteDB: magic number invalid!") << length;
        EXPECT_FALSE(database.isOpen());
    }
    // Exactly the header: opens (its page count says more than the file holds, so no image).
    testkit::writeBytes(dir.file("short.db"), header);
    database.open(dir.file("short.db"), incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_FALSE(database.getData(incident));
    EXPECT_EQ(incident.getMessage(), "Database read fail!");
}

TEST(Database, FailedOpenKeepsNumbersAndThrowingOpen) {
    testkit::TempDir dir;
    std::string good = makeDatabase(dir, "good.db", 2048);
    std::string bad = makeDatabase(dir, "bad.db", 1024);
    testkit::putBigEndian(bad, 21, 1, 1);

    Database database;
    database.open(good);
    EXPECT_EQ(database.getPageSize(), 2048u);
    try {
        database.open(bad);
        FAIL() << "no exception";
    } catch (const tarvo::common::CommonException& e) {
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_EQ(e.getDebugInfo(), "SqliteDB: Maximum embedded payload fraction[1] invalid!");
        EXPECT_STREQ(e.what(), "SqliteDB: Maximum embedded payload fraction[1] invalid!");
        EXPECT_EQ(e.getFunctionName(), "open");
    }
    EXPECT_EQ(database.getDbFilename(), "");
    EXPECT_FALSE(database.isOpen());
    EXPECT_EQ(database.getPageSize(), 2048u);
}

TEST(Database, ReadsPages) {
    testkit::TempDir dir;
    std::string path = makeDatabase(dir);
    std::vector<unsigned char> file = testkit::readBytes(path);
    Database database;
    Incident incident;

    std::vector<char> page(1024);
    database.readPage(1, page.data(), incident);
    EXPECT_EQ(incident.getMessage(), "PageNumber to be read[1] is beyond pages[0]!");
    database.open(path, incident);
    database.close();
    database.readPage(1, page.data(), incident);
    EXPECT_EQ(incident.getMessage(), "Database unopened!");
    EXPECT_EQ(incident.getCode(), -1);

    database.open(path, incident);
    unsigned pages = database.getPages();
    ASSERT_EQ(file.size(), pages * 1024u);

    database.readPage(3, page.data(), incident);
    ASSERT_TRUE(incident.succeeded());
    EXPECT_EQ(0, std::memcmp(page.data(), file.data() + 2048, 1024));

    incident = Incident(7);
    database.readPage(pages, page.data(), incident);
    EXPECT_TRUE(incident.succeeded());

    database.readPage(0, page.data(), incident);
    EXPECT_EQ(incident.getCode(), -2);
    EXPECT_EQ(incident.getMessage(), "PageNumber[0] is invalid!");
    EXPECT_EQ(incident.getFunctionName(), "readPage");
    database.readPage(pages + 1, page.data(), incident);
    EXPECT_EQ(incident.getCode(), -2);
    EXPECT_EQ(incident.getMessage(), "PageNumber to be read[" + std::to_string(pages + 1) + "] is beyond pages[" +
                                         std::to_string(pages) + "]!");

    std::vector<char> all(file.size());
    database.readPages(1, pages, all.data(), incident);
    ASSERT_TRUE(incident.succeeded());
    EXPECT_EQ(0, std::memcmp(all.data(), file.data(), file.size()));

    database.readPages(0, 1, all.data(), incident);
    EXPECT_EQ(incident.getMessage(), "pageNumberStart[0] is invalid!");
    EXPECT_EQ(incident.getFunctionName(), "readPages");
    database.readPages(pages, 2, all.data(), incident);
    EXPECT_EQ(incident.getCode(), -2);
    EXPECT_EQ(incident.getMessage(), "pageNumberStart[" + std::to_string(pages) + "], readPageNum[2] is beyond pages[" +
                                         std::to_string(pages) + "]!");
    // A count that would wrap around 32 bits is still beyond the pages.
    database.readPages(2, 0xFFFFFFFFu, all.data(), incident);
    EXPECT_EQ(incident.getCode(), -2);
}

TEST(Database, ImageIsReadOnceAndShared) {
    testkit::TempDir dir;
    std::string path = makeDatabase(dir);
    std::vector<unsigned char> file = testkit::readBytes(path);
    Database database;
    Incident incident;
    database.open(path, incident);
    std::shared_ptr<char> first = database.getData(incident);
    ASSERT_TRUE(first);
    ASSERT_TRUE(incident.succeeded());
    EXPECT_EQ(0, std::memcmp(first.get(), file.data(), file.size()));

    // The second call hands out the same image without mapping or reading the file again.
    testkit::putBigEndian(path, 1024, 1, 0x77);
    std::shared_ptr<char> second = database.getData(incident);
    EXPECT_EQ(first.get(), second.get());

    // close keeps the image alive; so does a share held after the object is gone.
    database.close();
    EXPECT_EQ(database.getData(incident).get(), first.get());
    {
        Database other;
        other.open(path, incident);
        first = other.getData(incident);
    }
    EXPECT_EQ(static_cast<unsigned char>(first.get()[1024]), 0x77);
}

// The image is the file mapped read-only, not a copy in the heap: a database of gigabytes
// must not need as much memory.
TEST(Database, ImageIsAReadOnlyMappingOfTheFile) {
    testkit::TempDir dir;
    std::string path = makeDatabase(dir);
    Database database;
    Incident incident;
    database.open(path, incident);
    std::shared_ptr<char> image = database.getData(incident);
    ASSERT_TRUE(image);
    const unsigned long long address = reinterpret_cast<unsigned long long>(image.get());
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) == 2 && address >= from && address < to) found = line;
    }
    ASSERT_FALSE(found.empty());
    EXPECT_NE(std::string::npos, found.find(" r--p ")) << found;
    EXPECT_NE(std::string::npos, found.find(std::filesystem::path(path).filename().string())) << found;
}

TEST(Database, HeaderAnnouncingMorePagesThanTheFileHolds) {
    testkit::TempDir dir;
    std::string path = makeDatabase(dir);
    unsigned long long pages = testkit::getBigEndian(path, 28, 4);
    for (unsigned long long announced : {pages + 1, 0xFFFFFFFFull}) {
        testkit::putBigEndian(path, 28, 4, announced);
        Database database;
        Incident incident;
        database.open(path, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(database.getPages(), announced);
        EXPECT_FALSE(database.getData(incident));
        EXPECT_EQ(incident.getCode(), -1);
        EXPECT_EQ(incident.getMessage(), "Database read fail!");
        EXPECT_EQ(incident.getFunctionName(), "readPages");
        EXPECT_EQ(incident.getFilename(), "src/Database");
    }
    // With 64 KiB pages too: 2^32 pages of 2^16 bytes would be 256 TiB.
    testkit::putBigEndian(path, 16, 2, 1);
    Database database;
    Incident incident;
    database.open(path, incident);
    ASSERT_TRUE(incident.succeeded());
    EXPECT_FALSE(database.getData(incident));
    EXPECT_EQ(incident.getMessage(), "Database read fail!");
}

TEST(Database, RandomBytesBehindAValidHeader) {
    testkit::TempDir dir;
    std::string path = makeDatabase(dir);
    std::vector<unsigned char> header = testkit::readBytes(path);
    header.resize(100);
    std::mt19937 random(1234);
    for (int round = 0; round < 40; ++round) {
        std::vector<unsigned char> bytes = header;
        size_t length = 100 + random() % 9000;
        while (bytes.size() < length) bytes.push_back(static_cast<unsigned char>(random()));
        // Every few rounds the header's numbers are random as well.
        if (round % 4 == 3)
            for (unsigned i = 16; i < 100; ++i) bytes[i] = static_cast<unsigned char>(random());
        if (round % 2) bytes[28] = bytes[29] = 0, bytes[30] = static_cast<unsigned char>(random() % 4), bytes[31] = static_cast<unsigned char>(random());
        testkit::writeBytes(path, bytes);
        Database database;
        Incident incident;
        database.open(path, incident);
        if (!incident.succeeded()) continue;
        std::shared_ptr<char> image = database.getData(incident);
        if (image) {
            EXPECT_LE(static_cast<unsigned long long>(database.getPages()) * database.getPageSize(), length);
            EXPECT_EQ(0, std::memcmp(image.get(), bytes.data(), 100));
        } else {
            EXPECT_EQ(incident.getMessage(), "Database read fail!");
        }
    }
}

} // namespace
