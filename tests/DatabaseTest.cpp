#include <valtrix/format/Database.h>

#include <valtrix/base/CommonException.h>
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
    const char* message;  // the refusal; nullptr: the file opens
    const char* anomaly;  // with the file open: the one note on its header (nullptr: none)
};

class DatabaseHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DatabaseHeader, OneFieldChanged) {
    const HeaderCase& c = GetParam();
    testkit::TempDir dir;
    std::string path = makeDatabase(dir);
    unsigned long long pages = testkit::getBigEndian(path, 28, 4);
    // Room for one page of the largest size behind the database's own pages.
    std::vector<unsigned char> bytes = testkit::readBytes(path);
    bytes.resize(bytes.size() + 65536, 0);
    testkit::writeBytes(path, bytes);
    // Values past the page count are given relative to it: "pages + 1" is written as ~0 + 1.
    unsigned long long value = c.value >= 0xFFFF0000ull ? pages + (c.value - 0xFFFF0000ull) : c.value;
    testkit::putBigEndian(path, c.offset, c.width, value);
    auto withValue = [&](const char* text) {
        std::string expected = text;
        std::string::size_type mark = expected.find("%P");
        if (mark != std::string::npos) expected.replace(mark, 2, std::to_string(value));
        return expected;
    };

    Database database;
    Incident incident;
    database.open(path, incident);
    if (!c.message) {
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_TRUE(database.isOpen());
        // A changed field never changes which pages are read (but the page size: the file
        // holds fewer pages of a larger size than its header counts).
        if (c.offset != 16) {
            EXPECT_EQ(database.getPages(), pages);
            const std::vector<std::string> expected =
                c.anomaly ? std::vector<std::string>{withValue(c.anomaly)} : std::vector<std::string>();
            EXPECT_EQ(database.getAnomalies(), expected);
        }
        EXPECT_TRUE(database.getData(incident)) << incident.getMessage();
        return;
    }
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), withValue(c.message));
    EXPECT_EQ(incident.getFunctionName(), "open");
    EXPECT_FALSE(database.isOpen());
    EXPECT_EQ(database.getDbFilename(), "");
}

const unsigned long long PAGES = 0xFFFF0000ull;  // stands for the file's page count

// Refused: what leaves the pages unreadable. Noted and read: what SQLite reads without needing.
INSTANTIATE_TEST_SUITE_P(
    Fields, DatabaseHeader,
    ::testing::Values(
        HeaderCase{"magic", 0, 1, 's', "SqliteDB: magic number invalid!", nullptr},
        HeaderCase{"magicZero", 15, 1, ' ', "SqliteDB: magic number invalid!", nullptr},
        HeaderCase{"pageSize1000", 16, 2, 1000, "SqliteDB: page size[1000] invalid!", nullptr},
        HeaderCase{"pageSize256", 16, 2, 256, "SqliteDB: page size[256] invalid!", nullptr},
        HeaderCase{"pageSize0", 16, 2, 0, "SqliteDB: page size[0] invalid!", nullptr},
        HeaderCase{"pageSize1536", 16, 2, 1536, nullptr, nullptr},
        HeaderCase{"pageSize65024", 16, 2, 65024, nullptr, nullptr},
        HeaderCase{"pageSize1", 16, 2, 1, nullptr, nullptr},
        HeaderCase{"writeVersion0", 18, 1, 0, nullptr, "SqliteDB: File format write version[0] invalid!"},
        HeaderCase{"writeVersion3", 18, 1, 3, nullptr, "SqliteDB: File format write version[3] invalid!"},
        HeaderCase{"writeVersion2", 18, 1, 2, nullptr, nullptr},
        HeaderCase{"readVersion3", 19, 1, 3, nullptr, "SqliteDB: File format read version[3] invalid!"},
        HeaderCase{"reserved32", 20, 1, 32, nullptr, nullptr},
        HeaderCase{"reserved33", 20, 1, 33, nullptr, "SqliteDB: Reserved space[33] invalid!"},
        HeaderCase{"reserved255", 20, 1, 255, nullptr, "SqliteDB: Reserved space[255] invalid!"},
        HeaderCase{"maxFraction", 21, 1, 65, nullptr, "SqliteDB: Maximum embedded payload fraction[65] invalid!"},
        HeaderCase{"minFraction", 22, 1, 31, nullptr, "SqliteDB: Minimum  embedded payload fraction[31] invalid!"},
        HeaderCase{"leafFraction", 23, 1, 0, nullptr, "SqliteDB: Leaf payload fraction[0] invalid!"},
        HeaderCase{"trunkAtPages", 32, 4, PAGES, nullptr, nullptr},
        HeaderCase{"trunkBeyond", 32, 4, PAGES + 1, nullptr,
                   "SqliteDB: Page number of the first freelist trunk page[%P] invalid!"},
        HeaderCase{"freelistBeyond", 36, 4, PAGES + 1, nullptr,
                   "SqliteDB: Total number of freelist pages[%P] invalid!"},
        HeaderCase{"freelistHuge", 36, 4, 4000000000ull, nullptr,
                   "SqliteDB: Total number of freelist pages[4000000000] invalid!"},
        HeaderCase{"schema0", 44, 4, 0, nullptr, "SqliteDB: The schema format number[0] invalid!"},
        HeaderCase{"schema5", 44, 4, 5, nullptr, "SqliteDB: The schema format number[5] invalid!"},
        HeaderCase{"schema1", 44, 4, 1, nullptr, nullptr},
        HeaderCase{"largestRootBeyond", 52, 4, PAGES + 1, nullptr,
                   "SqliteDB: The page number of the largest root b-tree page[%P] invalid!"},
        HeaderCase{"encoding0", 56, 4, 0, nullptr, "SqliteDB: The database text encoding[0] invalid!"},
        HeaderCase{"encoding4", 56, 4, 4, nullptr, "SqliteDB: The database text encoding[4] invalid!"},
        HeaderCase{"encoding2", 56, 4, 2, "SqliteDB: The database text encoding[2] not supported!", nullptr},
        HeaderCase{"encoding3", 56, 4, 3, "SqliteDB: The database text encoding[3] not supported!", nullptr},
        HeaderCase{"encoding6", 56, 4, 6, "SqliteDB: The database text encoding[6] not supported!", nullptr},
        HeaderCase{"unexamined", 68, 4, 0xFFFFFFFFull, nullptr, nullptr},
        HeaderCase{"unexaminedTail", 60, 4, 0xFFFFFFFFull, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(Database, RefusalsRunInOrderAndNotesCollect) {
    testkit::TempDir dir;
    std::string path = makeDatabase(dir);
    unsigned long long pages = testkit::getBigEndian(path, 28, 4);
    // Break every refused field, then mend them one at a time: each time the next check speaks.
    // (512-byte pages with 40 reserved bytes leave 472 usable ones.)
    struct Step {
        unsigned offset, width;
        unsigned long long bad, good;
        std::string message;
    };
    std::vector<Step> steps = {
        {0, 1, 'X', 'S', "SqliteDB: magic number invalid!"},
        {16, 2, 700, 512, "SqliteDB: page size[700] invalid!"},
        {20, 1, 40, 0, "SqliteDB: Reserved space[40] invalid!"},
        {56, 4, 2, 1, "SqliteDB: The database text encoding[2] not supported!"},
    };
    for (const Step& step : steps) testkit::putBigEndian(path, step.offset, step.width, step.bad);
    for (const Step& step : steps) {
        Database database;
        Incident incident;
        database.open(path, incident);
        EXPECT_EQ(incident.getMessage(), step.message);
        testkit::putBigEndian(path, step.offset, step.width, step.good);
    }
    testkit::putBigEndian(path, 16, 2, 1024);

    // Every field SQLite does without, broken at once: one note each, in header order.
    const std::vector<Step> advisory = {
        {18, 1, 9, 1, "SqliteDB: File format write version[9] invalid!"},
        {19, 1, 9, 1, "SqliteDB: File format read version[9] invalid!"},
        {20, 1, 40, 0, "SqliteDB: Reserved space[40] invalid!"},
        {21, 1, 1, 64, "SqliteDB: Maximum embedded payload fraction[1] invalid!"},
        {22, 1, 2, 32, "SqliteDB: Minimum  embedded payload fraction[2] invalid!"},
        {23, 1, 3, 32, "SqliteDB: Leaf payload fraction[3] invalid!"},
        {32, 4, pages + 5, 0,
         "SqliteDB: Page number of the first freelist trunk page[" + std::to_string(pages + 5) + "] invalid!"},
        {36, 4, pages + 6, 0, "SqliteDB: Total number of freelist pages[" + std::to_string(pages + 6) + "] invalid!"},
        {44, 4, 7, 4, "SqliteDB: The schema format number[7] invalid!"},
        {52, 4, pages + 7, 2,
         "SqliteDB: The page number of the largest root b-tree page[" + std::to_string(pages + 7) + "] invalid!"},
        {56, 4, 16, 1, "SqliteDB: The database text encoding[16] invalid!"},
    };
    std::vector<std::string> notes;
    for (const Step& step : advisory) {
        testkit::putBigEndian(path, step.offset, step.width, step.bad);
        notes.push_back(step.message);
    }
    Database database;
    Incident incident;
    database.open(path, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(database.getAnomalies(), notes);
    EXPECT_EQ(database.getPages(), pages);
    EXPECT_EQ(database.getReservedSpacePerPage(), 40);
    EXPECT_TRUE(database.getData(incident)) << incident.getMessage();

    // Mended, the file opens without a note; a new open forgets the notes of the last.
    for (const Step& step : advisory) testkit::putBigEndian(path, step.offset, step.width, step.good);
    database.open(path, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_TRUE(database.getAnomalies().empty());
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
    // A valid header on less than one page: nothing to read.
    for (size_t length : {100, 1023}) {
        std::vector<unsigned char> cut = testkit::readBytes(path);
        cut.resize(length);
        testkit::writeBytes(dir.file("short.db"), cut);
        database.open(dir.file("short.db"), incident);
        EXPECT_EQ(incident.getMessage(),
                  "SqliteDB: file size[" + std::to_string(length) + "] shorter than one page[1024]!");
        EXPECT_FALSE(database.isOpen());
    }
}

TEST(Database, FailedOpenKeepsNumbersAndThrowingOpen) {
    testkit::TempDir dir;
    std::string good = makeDatabase(dir, "good.db", 2048);
    std::string bad = makeDatabase(dir, "bad.db", 1024);
    testkit::putBigEndian(bad, 16, 2, 1000);

    Database database;
    database.open(good);
    EXPECT_EQ(database.getPageSize(), 2048u);
    try {
        database.open(bad);
        FAIL() << "no exception";
    } catch (const tarvo::common::CommonException& e) {
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_EQ(e.getDebugInfo(), "SqliteDB: page size[1000] invalid!");
        EXPECT_STREQ(e.what(), "SqliteDB: page size[1000] invalid!");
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

// The pages read are the header's count when SQLite would take it and the file holds them,
// else the file's whole pages: a file cut short (also in the middle of a page) is read to its
// last whole page, with a note.
TEST(Database, PagesReadFromTheHeaderOrTheFile) {
    testkit::TempDir dir;
    const std::string path = makeDatabase(dir);
    const std::vector<unsigned char> intact = testkit::readBytes(path);
    const unsigned pages = static_cast<unsigned>(intact.size() / 1024);
    ASSERT_GT(pages, 4u);
    const std::uint64_t stamp = testkit::getBigEndian(path, 24, 4);
    struct Case {
        const char* name;
        std::size_t length;          // bytes of the file kept
        std::uint64_t count;         // the header's page count
        std::uint64_t validFor;      // offset 92
        unsigned long long pagesRead;
        std::string note;            // empty: none
    };
    const unsigned long long whole = pages - 2;
    const std::string countText = std::to_string(pages);
    const Case cases[] = {
        {"intact", intact.size(), pages, stamp, pages, ""},
        {"fewer pages counted than held", intact.size(), pages - 1, stamp, pages - 1, ""},
        {"cut mid-page", (pages - 2) * 1024 + 300, pages, stamp, whole,
         "SqliteDB: Page count[" + countText + "] beyond the file's whole pages[" + std::to_string(whole) +
             "], the file is cut short"},
        {"cut at a page", (pages - 2) * 1024, pages, stamp, whole,
         "SqliteDB: Page count[" + countText + "] beyond the file's whole pages[" + std::to_string(whole) +
             "], the file is cut short"},
        {"huge count", intact.size(), 0xFFFFFFFFull, stamp, pages,
         "SqliteDB: Page count[4294967295] beyond the file's whole pages[" + countText + "], the file is cut short"},
        {"count 0", intact.size(), 0, stamp, pages,
         "SqliteDB: Page count[0] not valid, the file's " + countText + " pages are read"},
        {"stale count", intact.size(), pages - 1, stamp + 1, pages,
         "SqliteDB: Page count[" + std::to_string(pages - 1) + "] not valid, the file's " + countText +
             " pages are read"},
        {"stale count cut mid-page", (pages - 2) * 1024 + 1, pages, stamp + 1, whole,
         "SqliteDB: Page count[" + countText + "] not valid, the file's " + std::to_string(whole) + " pages are read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(c.length));
        testkit::writeBytes(path, bytes);
        testkit::putBigEndian(path, 28, 4, c.count);
        testkit::putBigEndian(path, 92, 4, c.validFor);
        Database database;
        Incident incident;
        database.open(path, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(database.getPages(), c.pagesRead);
        EXPECT_EQ(database.getAnomalies(), c.note.empty() ? std::vector<std::string>() : std::vector<std::string>{c.note});
        std::shared_ptr<char> image = database.getData(incident);
        ASSERT_TRUE(image) << incident.getMessage();
        // The image is the file's own bytes, page 2 on (page 1 carries the changed count).
        EXPECT_EQ(0, std::memcmp(image.get() + 1024, intact.data() + 1024, (c.pagesRead - 1) * 1024));
    }
    // With 64 KiB pages the same file is shorter than one page.
    testkit::writeBytes(path, intact);
    testkit::putBigEndian(path, 16, 2, 1);
    Database database;
    Incident incident;
    database.open(path, incident);
    EXPECT_FALSE(incident.succeeded());
    EXPECT_EQ(incident.getMessage(),
              "SqliteDB: file size[" + std::to_string(intact.size()) + "] shorter than one page[65536]!");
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
