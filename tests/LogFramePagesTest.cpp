#include <gtest/gtest.h>

#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/Database.h>
#include "CarveCollector.h"
#include "FileBytes.h"
#include <valtrix/base/Incident.h>

#include "format/FilePageMap.h"
#include "format/LogFramePages.h"
#include "format/LogPageVersions.h"
#include "format/LogReplay.h"
#include "sql/LogAppliedCopy.h"
#include "LogCopyImage.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::LogFramePages;
using tarvo::sqlite::LogReplay;

namespace {

const unsigned PAGE = 1024;

void putBe32(std::string& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value >> 24);
    bytes[at + 1] = static_cast<char>(value >> 16);
    bytes[at + 2] = static_cast<char>(value >> 8);
    bytes[at + 3] = static_cast<char>(value);
}

unsigned be32(const std::string& bytes, std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3]));
}

// A page of `fill` bytes with a text at its start that names it.
std::string page(const std::string& name, char fill = '.') {
    std::string bytes(PAGE, fill);
    bytes.replace(8, name.size(), name);
    return bytes;
}

// A database image of `pages` pages of 1024 bytes (page i named "page i"), auto-vacuum or not.
std::string image(unsigned pages, bool autoVacuum) {
    std::string bytes;
    for (unsigned i = 1; i <= pages; ++i) bytes += page("page " + std::to_string(i));
    bytes.replace(0, 16, std::string("SQLite format 3\0", 16));
    bytes[16] = static_cast<char>(PAGE >> 8);
    bytes[17] = 0;
    bytes[20] = 0;
    putBe32(bytes, 24, 7);
    putBe32(bytes, 28, pages);
    putBe32(bytes, 52, autoVacuum ? 3 : 0);
    putBe32(bytes, 56, 1);  // UTF-8
    putBe32(bytes, 92, 7);
    return bytes;
}

struct Frame {
    unsigned pageNumber;
    std::string bytes;
    unsigned commit = 0;           // the database size after a commit frame, 0 for others
    unsigned salt = 0x11111111u;   // both salts
};

std::string log(const std::vector<Frame>& frames) {
    std::string bytes(32, '\0');
    putBe32(bytes, 0, 0x377f0682u);
    putBe32(bytes, 4, 3007000);
    putBe32(bytes, 8, PAGE);
    putBe32(bytes, 16, 0x11111111u);
    putBe32(bytes, 20, 0x11111111u);
    for (const Frame& frame : frames) {
        std::string head(24, '\0');
        putBe32(head, 0, frame.pageNumber);
        putBe32(head, 4, frame.commit);
        putBe32(head, 8, frame.salt);
        putBe32(head, 12, frame.salt);
        bytes += head + frame.bytes;
    }
    return bytes;
}

std::string pageOf(const std::string& file, unsigned pageNumber) {
    return file.substr(static_cast<std::size_t>(pageNumber - 1) * PAGE, PAGE);
}

} // namespace

// Every whole frame's image is appended once, whatever its commit state or salt, after the
// database's pages, in log order; page 1, page 0, images equal to the current page and repeats
// are left out, a cut last frame too; the header counts the new total and the log is only read.
TEST(LogFramePages, AppendsEachOlderImageOnceAfterTheDatabasesPages) {
    testkit::TempDir dir;
    const std::string db = dir.file("db"), wal = dir.file("db-wal");
    const std::string original = image(5, false);
    testkit::writeFile(db, original);
    std::string logBytes = log({
        {3, page("older 3a")},
        {1, page("page one"), 5},                 // the file header's page
        {4, pageOf(original, 4)},                 // what the database holds now
        {3, page("older 3b"), 5},
        {0, page("no page")},
        {3, page("older 3a")},                    // a repeat
        {6, page("past the commit")},             // after the last commit
        {2, page("old salt"), 0, 0x22222222u},    // from before the log restarted
    });
    logBytes += std::string(24 + PAGE / 2, 'x');  // a frame cut short
    testkit::writeFile(wal, logBytes);

    unsigned databasePages = 0;
    Incident incident;
    const std::vector<unsigned> appended = LogFramePages::append(wal, db, databasePages, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(databasePages, 5u);
    EXPECT_EQ(appended, (std::vector<unsigned>{3, 3, 6, 2}));
    const std::string result = testkit::readFile(db);
    ASSERT_EQ(result.size(), 9u * PAGE);
    EXPECT_EQ(result.substr(100, 5 * PAGE - 100), original.substr(100, 5 * PAGE - 100));
    EXPECT_EQ(be32(result, 28), 9u);
    EXPECT_EQ(pageOf(result, 6), page("older 3a"));
    EXPECT_EQ(pageOf(result, 7), page("older 3b"));
    EXPECT_EQ(pageOf(result, 8), page("past the commit"));
    EXPECT_EQ(pageOf(result, 9), page("old salt"));
    EXPECT_EQ(testkit::readFile(wal), logBytes);

    tarvo::sqlite::Database database;
    database.open(db, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(database.getPages(), 9u);
}

// In an auto-vacuum database a page number that is a pointer-map page gets a blank page, so
// that no image is read as a pointer map; the images go on after it.
TEST(LogFramePages, PointerMapPlacesOfAnAutoVacuumDatabaseStayBlank) {
    // With 1024 usable bytes a pointer map covers 205 pages: maps at pages 2 and 207.
    ASSERT_TRUE(tarvo::sqlite::FilePageMap::pointerMapAt(207, PAGE, PAGE));
    testkit::TempDir dir;
    const std::string db = dir.file("db"), wal = dir.file("db-wal");
    testkit::writeFile(db, image(205, true));
    testkit::writeFile(wal, log({{3, page("a")}, {4, page("b")}, {5, page("c")}}));

    unsigned databasePages = 0;
    Incident incident;
    const std::vector<unsigned> appended = LogFramePages::append(wal, db, databasePages, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(appended, (std::vector<unsigned>{3, 0, 4, 5}));
    const std::string result = testkit::readFile(db);
    EXPECT_EQ(pageOf(result, 206), page("a"));
    EXPECT_EQ(pageOf(result, 207), std::string(PAGE, '\0'));
    EXPECT_EQ(pageOf(result, 208), page("b"));
    EXPECT_EQ(be32(result, 28), 209u);
}

// A log without whole frames adds nothing; a database image that cannot be written to its end
// is left as it was, with the reason.
TEST(LogFramePages, NothingToAppendAndImagesThatCannotBeWritten) {
    testkit::TempDir dir;
    const std::string db = dir.file("db"), wal = dir.file("db-wal");
    const std::string original = image(3, false);
    testkit::writeFile(db, original);
    testkit::writeFile(wal, log({}) + std::string(100, 'x'));
    unsigned databasePages = 0;
    Incident incident;
    EXPECT_TRUE(LogFramePages::append(wal, db, databasePages, incident).empty());
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(databasePages, 3u);
    EXPECT_EQ(testkit::readFile(db), original);

    // A full disk, as the process's file size limit: the second image no longer fits.
    testkit::writeFile(wal, log({{2, page("older")}, {3, page("older too")}}));
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    limited.rlim_cur = original.size() + PAGE + PAGE / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::vector<unsigned> appended = LogFramePages::append(wal, db, databasePages, incident);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(appended.empty());
    EXPECT_FALSE(incident.succeeded());
    EXPECT_EQ(testkit::readFile(db), original);
}

// On a real log: the copy with the log applied holds the database's pages, then every older
// image of the log once. A row that the log's later transactions deleted (with secure delete,
// so the current pages keep nothing of it) is in the older images only; the source files stay
// as they were.
TEST(LogFramePages, RowsDeletedInTheLogAreInItsOlderImagesOnly) {
    testkit::TempDir dir;
    const std::string path = dir.file("t.db");
    {
        testkit::SqliteOptions options;
        options.pageSize = PAGE;
        options.journalMode = "WAL";
        options.keepWal = true;
        options.secureDelete = true;
        testkit::SqliteFixture db(path, options);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, text TEXT)");
        for (int i = 0; i < 60; ++i)
            db.exec("INSERT INTO t (text) VALUES ('row " + std::to_string(i) + " " + std::string(60, 'r') + "')");
        db.exec("DELETE FROM t WHERE id = 7");
        db.exec("UPDATE t SET text = 'edited' WHERE id = 20");
    }
    const std::string storedDb = testkit::readFile(path), storedLog = testkit::readFile(path + "-wal");
    Incident incident;
    tarvo::sqlite::LogAppliedCopy copy(path, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_FALSE(copy.path().empty());
    EXPECT_TRUE(copy.olderPagesProblem().empty()) << copy.olderPagesProblem();
    const std::string bytes = testkit::logCopyImage(copy.path(), copy.olderPageMap().get());
    const std::size_t own = static_cast<std::size_t>(copy.databasePages()) * PAGE;
    ASSERT_GT(bytes.size(), own);
    // The copy holds the database alone; the older images follow it where they lie.
    EXPECT_EQ(be32(bytes, 28), copy.databasePages());

    const std::string deleted = "row 6 " + std::string(60, 'r');  // id 7
    const std::string replaced = "row 19 " + std::string(60, 'r');  // id 20
    EXPECT_EQ(bytes.substr(0, own).find(deleted), std::string::npos);
    EXPECT_NE(bytes.find(deleted, own), std::string::npos);
    EXPECT_NE(bytes.find(replaced, own), std::string::npos);

    // Each appended page is an image some frame of the log holds for the page it names, none
    // of them twice (an image written for two pages is kept once) nor equal to the current
    // page; every other frame image of a page past the first is one of them or the current
    // page.
    std::map<std::string, unsigned> appended;
    for (unsigned p = copy.databasePages() + 1; p <= bytes.size() / PAGE; ++p) {
        ASSERT_TRUE(copy.isOlderPage(p));
        const std::string image = pageOf(bytes, p);
        EXPECT_TRUE(appended.emplace(image, copy.olderPageOf(p)).second) << "page " << p << " twice";
        if (copy.olderPageOf(p) <= copy.databasePages()) {
            EXPECT_NE(image, pageOf(bytes, copy.olderPageOf(p)));
        }
    }
    EXPECT_FALSE(copy.isOlderPage(copy.databasePages()));
    std::set<std::pair<unsigned, std::string>> frames;
    for (std::size_t at = 32; at + 24 + PAGE <= storedLog.size(); at += 24 + PAGE)
        frames.emplace(be32(storedLog, at), storedLog.substr(at + 24, PAGE));
    for (const auto& frame : frames) {
        if (frame.first < 2) continue;
        const auto found = appended.find(frame.second);
        const bool current = frame.first <= copy.databasePages() && pageOf(bytes, frame.first) == frame.second;
        EXPECT_TRUE(current || found != appended.end()) << frame.first;
    }
    for (const auto& image : appended)
        EXPECT_EQ(frames.count({image.second, image.first}), 1u) << image.second;

    EXPECT_EQ(testkit::readFile(path), storedDb);
    EXPECT_EQ(testkit::readFile(path + "-wal"), storedLog);
}

// A record on an older image is read with the other pages of its moment: each page as the
// log's last frame for it wrote it up to the commit of the image's own frame, in the same
// generation (salts) of the log; a frame that wrote an earlier image again (kept once), a
// frame that wrote the current page's bytes (kept as the current page), a transaction left
// open, and pages the log holds no image of at that moment (as they are now).
TEST(LogFramePages, AnOlderImageSeesThePagesOfItsMoment) {
    testkit::TempDir dir;
    const std::string db = dir.file("db"), wal = dir.file("db-wal"), copyPath = dir.file("copy");
    const std::string original = image(6, false);
    testkit::writeFile(db, original);
    const unsigned T = 0x22222222u;
    testkit::writeFile(wal, log({
                                    {3, page("A3")},                      // 1
                                    {4, page("A4"), 6},                   // 2
                                    {3, page("B3")},                      // 3
                                    {5, page("B5"), 6},                   // 4
                                    {3, page("A3")},                      // 5: frame 1's image again
                                    {2, page("C2"), 6},                   // 6
                                    {4, page("D4")},                      // 7: never committed
                                    {3, page("E3"), 0, T},                // 8: another generation
                                    {5, page("G5"), 0, T},                // 9
                                    {6, page("E6"), 6, T},                // 10
                                    {5, pageOf(original, 5), 0, T},       // 11: the page as it is now
                                    {6, page("F6"), 6, T},                // 12
                                }));
    LogReplay::Result result;
    Incident incident;
    ASSERT_TRUE(LogReplay::make(db, wal, copyPath, true, false, result, incident)) << incident.getMessage();
    ASSERT_EQ(result.databasePages, 6u);
    // The copy's page holding frame `frame`'s image.
    auto imageOf = [&](unsigned long long frame) {
        for (std::size_t i = 0; i < result.olderFrames.size(); ++i)
            if (result.olderFrames[i] == frame) return static_cast<unsigned>(result.databasePages + 1 + i);
        ADD_FAILURE() << "no image of frame " << frame;
        return 0u;
    };
    struct Case {
        unsigned long long seenOnFrame;  // 0: a page of the database itself (page 2)
        unsigned pageNumber;
        long long expectedFrame;  // the frame whose image holds the page; -1: the page as it is now
    };
    const std::vector<Case> cases = {
        {2, 3, 1}, {2, 4, 2}, {2, 5, -1}, {2, 6, -1},    // frames up to its commit only
        {4, 3, 3}, {4, 4, 2}, {4, 5, 4},                 // earlier commits of the generation
        {6, 3, 1}, {6, 5, 4}, {6, 4, 2},                 // an image written again
        {7, 4, 7}, {7, 2, 6}, {7, 3, 1},                 // an open transaction: the generation's end
        {10, 3, 8}, {10, 5, 9}, {10, 4, -1}, {10, 2, -1},  // not the other generation's images
        {12, 5, -1}, {12, 6, 12}, {12, 3, 8},            // the current page's bytes
        {0, 3, -1},                                      // a record on a page of the database
    };
    std::map<unsigned, unsigned long long> framesOf;
    for (const Case& c : cases)
        if (c.seenOnFrame != 0) framesOf[imageOf(c.seenOnFrame)] = c.seenOnFrame;
    const std::string copied = testkit::logCopyImage(copyPath, result.olderMap.get());
    const tarvo::sqlite::LogPageVersions versions(result);
    for (const Case& c : cases) {
        SCOPED_TRACE("seen on frame " + std::to_string(c.seenOnFrame) + ", page " + std::to_string(c.pageNumber));
        const unsigned seenOn = c.seenOnFrame == 0 ? 2 : imageOf(c.seenOnFrame);
        const unsigned expected = c.expectedFrame < 0 ? c.pageNumber : imageOf(static_cast<unsigned long long>(c.expectedFrame));
        EXPECT_EQ(versions.pageAt(seenOn, c.pageNumber), expected);
    }
    // Frame 11's image is the current page 5 itself, not kept twice.
    EXPECT_EQ(pageOf(copied, 5), pageOf(original, 5));
    // Blank or unknown places see the pages as they are now.
    EXPECT_EQ(versions.pageAt(static_cast<unsigned>(copied.size() / PAGE) + 1, 3), 3u);
    EXPECT_EQ(tarvo::sqlite::LogPageVersions().pageAt(8, 3), 3u);
}

namespace {

// A text of `length` characters naming its places, so that a piece of another text spliced in
// shows: "<tag> 0000 <tag> 0010 ...".
std::string namedText(const std::string& tag, std::size_t length) {
    std::string text;
    for (std::size_t at = 0; text.size() < length; at += 10) {
        std::string piece = tag + " " + std::to_string(10000 + at).substr(1) + " ";
        text += piece;
    }
    return text.substr(0, length);
}

} // namespace

// A long text on an older page image of the log runs on into overflow pages that later
// transactions wrote again (the text updated in place, or deleted and its pages taken by
// another): carved from that image it comes back whole, as it was, from the overflow pages the
// log held at its moment. Where the log holds no image of its overflow pages (they lie in the
// database file, unchanged), it comes back from the pages as they are now. For 1, 3 and 7
// threads alike.
TEST(LogFramePages, ALongTextOnAnOlderImageIsReadWithTheOverflowPagesOfItsMoment) {
    const std::string ddl = "CREATE TABLE note (id INTEGER PRIMARY KEY, text TEXT)";
    const std::string older = namedText("older", 3100), newer = namedText("newer", 3100);
    struct Case {
        const char* what;
        bool overflowInLog;  // the older text's overflow pages were written in the log
        std::vector<std::string> stored, logged;  // statements checkpointed, then kept in the log
    };
    const std::vector<Case> cases = {
        {"updated in place", true, {},
         {"INSERT INTO note (id, text) VALUES (100, '" + older + "')",
          "UPDATE note SET text = '" + newer + "' WHERE id = 100"}},
        {"deleted, its pages taken by another", true, {},
         {"INSERT INTO note (id, text) VALUES (100, '" + older + "')", "DELETE FROM note WHERE id = 100",
          "INSERT INTO note (id, text) VALUES (101, '" + newer + "')"}},
        {"overflow pages only in the database file", false,
         {"INSERT INTO note (id, text) VALUES (100, '" + older + "')"},
         {"INSERT INTO note (id, text) VALUES (101, 'short')", "UPDATE note SET text = 'shorter' WHERE id = 101"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir dir;
        const std::string path = dir.file("t.db");
        {
            testkit::SqliteOptions options;
            options.pageSize = PAGE;
            options.journalMode = "WAL";
            options.keepWal = true;
            testkit::SqliteFixture db(path, options);
            db.exec(ddl);
            for (int i = 1; i <= 3; ++i) db.exec("INSERT INTO note (id, text) VALUES (" + std::to_string(i) + ", 'row')");
            for (const std::string& sql : c.stored) db.exec(sql);
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            db.exec("PRAGMA wal_autocheckpoint=0; PRAGMA secure_delete=OFF");
            for (const std::string& sql : c.logged) db.exec(sql);  // one transaction each
        }
        Incident incident;
        tarvo::sqlite::LogAppliedCopy copy(path, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        ASSERT_FALSE(copy.path().empty());
        const std::string bytes = testkit::logCopyImage(copy.path(), copy.olderPageMap().get());
        const std::size_t own = static_cast<std::size_t>(copy.databasePages()) * PAGE;
        // The older text's end: in the log's images only when its overflow pages were written
        // again there, else in the database's pages now.
        const std::string tail = older.substr(older.size() - 200);
        ASSERT_EQ(bytes.substr(0, own).find(tail) == std::string::npos, c.overflowInLog);

        tarvo::sqlite::Database database;
        database.open(copy.path(), incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        database.setOlderPages(copy.olderPageMap());
        const tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(ddl);
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            testkit::KeepAllFilter filter;
            std::vector<testkit::CollectingHandler> handlers(threads);
            std::vector<tarvo::sqlite::SeekEventHandler*> pointers;
            for (auto& handler : handlers) pointers.push_back(&handler);
            tarvo::sqlite::SqliteDatabaseSeeker seeker(database, table, &filter, true, &copy.pageVersions());
            seeker.seek(threads, nullptr, pointers.data(), incident);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
            // A copy of the deleted record whose overflow pages were freed at its moment is
            // cut where the page ends, marked so; no copy holds bytes of another text.
            unsigned whole = 0, spliced = 0;
            for (const auto& handler : handlers) {
                for (const testkit::CarvedRecord& record : handler.records) {
                    if (!copy.isOlderPage(record.page)) continue;
                    const auto text = record.values.find(1);
                    if (text == record.values.end() || text->second.bytes.compare(0, 40, older, 0, 40) != 0) continue;
                    const std::string& found = text->second.bytes;
                    if (found == older)
                        ++whole;
                    else if (!record.partial.at(1) || older.compare(0, found.size(), found) != 0)
                        ++spliced;
                }
            }
            EXPECT_GE(whole, 1u);
            EXPECT_EQ(spliced, 0u);
        }
    }
}
