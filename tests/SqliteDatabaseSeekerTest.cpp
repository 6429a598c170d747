#include "CarveCollector.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <valtrix/base/Incident.h>
#include <valtrix/carve/SeekProgressIndicator.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/Table.h>

#include "carve/SqliteBlockSeeker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <atomic>
#include <memory>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <stdexcept>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::Database;
using tarvo::sqlite::DeferredSeekEventHandler;
using tarvo::sqlite::Record;
using tarvo::sqlite::SeekEventHandler;
using tarvo::sqlite::SeekProgressIndicator;
using tarvo::sqlite::SqliteDatabaseSeeker;
using tarvo::sqlite::schema::Table;

namespace {

const char* const DDL = "CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT NOT NULL, n INTEGER)";

// A database of `pages` pages of 512 bytes: one small table, the rest zero pages.
std::string makePages(const testkit::TempDir& dir, unsigned pages, int rows = 5) {
    testkit::SqliteOptions options;
    options.pageSize = 512;
    const std::string path = dir.file("pages.db");
    {
        testkit::SqliteFixture db(path, options);
        db.exec(DDL);
        for (int i = 1; i <= rows; ++i) db.insert("item", {"id", "name", "n"}, {i, "name" + std::to_string(i), i * 3});
    }
    testkit::resizeFile(path, static_cast<std::uint64_t>(pages) * 512);
    testkit::putBigEndian(path, 28, 4, pages);
    return path;
}

class FixedAnswerHandler : public SeekEventHandler {
public:
    explicit FixedAnswerHandler(int answer) : answer(answer) {}
    void beforeSeekPage(unsigned page) override {
        std::lock_guard<std::mutex> lock(mutex);
        pages.push_back(page);
        if (indicator) {
            unsigned total = 0, seekedPages = 0, records = 0;
            unsigned long long elapsed = 0;
            bool done = false;
            indicator->get(total, elapsed, seekedPages, records, done);
            progressAt[page] = seekedPages;
        }
    }
    void afterSeekPage(unsigned) override {}
    int seekedRecord(std::shared_ptr<Record>&) override {
        ++calls;
        if (throwAt && calls == throwAt) throw std::runtime_error("handler broke");
        return answer;
    }

    int answer;
    unsigned throwAt = 0;
    std::atomic<unsigned> calls{0};
    SeekProgressIndicator* indicator = nullptr;
    std::mutex mutex;
    std::vector<unsigned> pages;
    std::map<unsigned, unsigned> progressAt;
};

// An open database of `pages` pages with the item table and a keep-all carving pass over it.
struct Pass {
    Pass(const testkit::TempDir& dir, unsigned pages, int rows = 5) : table(Table::parse(DDL)) {
        database.open(makePages(dir, pages, rows), incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        seeker.reset(new SqliteDatabaseSeeker(database, table, &filter, false));
    }
    Database database;
    Incident incident;
    Table table;
    testkit::KeepAllFilter filter;
    std::unique_ptr<SqliteDatabaseSeeker> seeker;
};

class RefuseAll : public tarvo::sqlite::RecordFilter {
public:
    bool check(const std::shared_ptr<Record>&) const override { return false; }
};

TEST(SqliteDatabaseSeekerTest, SplitsPagesIntoBlocks) {
    testkit::TempDir dir;
    Pass pass(dir, 10);
    SqliteDatabaseSeeker& seeker = *pass.seeker;
    Incident& incident = pass.incident;
    FixedAnswerHandler a(1), b(1), c(1);
    SeekEventHandler* handlers[] = {&a, &b, &c};
    seeker.seek(3, nullptr, handlers, incident);
    ASSERT_TRUE(incident.succeeded());
    // Contiguous blocks of about equal work: page 2's rows weigh as much as several empty
    // pages, so the block that holds them is the shortest.
    EXPECT_EQ((std::vector<unsigned>{1, 2}), a.pages);
    EXPECT_EQ((std::vector<unsigned>{3, 4, 5}), b.pages);
    EXPECT_EQ((std::vector<unsigned>{6, 7, 8, 9, 10}), c.pages);

    // 0, 1 or at least as many threads as pages: one pass on the calling thread, first handler.
    for (unsigned threads : {0u, 1u, 10u, 12u}) {
        FixedAnswerHandler first(1), second(1);
        SeekEventHandler* pair[] = {&first, &second};
        seeker.seek(threads, nullptr, pair, incident);
        EXPECT_EQ(10u, first.pages.size()) << threads;
        EXPECT_TRUE(second.pages.empty()) << threads;
    }
}

TEST(SqliteDatabaseSeekerTest, SumsHandlerCounts) {
    testkit::TempDir dir;
    Pass pass(dir, 6, 12);
    SqliteDatabaseSeeker& seeker = *pass.seeker;
    Incident& incident = pass.incident;

    // Every record of the table lies on page 2, in the first block.
    FixedAnswerHandler counts(1);
    EXPECT_GE(seeker.seek(1, nullptr, &counts, incident), 12u);
    const unsigned found = counts.calls;

    FixedAnswerHandler four(4), zero(0), seven(7);
    SeekEventHandler* handlers[] = {&four, &zero, &seven};
    const unsigned total = seeker.seek(3, nullptr, handlers, incident);
    EXPECT_EQ(4 * four.calls + 7 * seven.calls, total);
    EXPECT_EQ(found, four.calls + zero.calls + seven.calls);

    // One handler for all threads: it counts once, with the largest of its threads' counts.
    FixedAnswerHandler shared(1);
    const unsigned sharedTotal = seeker.seek(3, nullptr, &shared, incident);
    EXPECT_EQ(found, shared.calls.load());
    EXPECT_EQ(found, sharedTotal);  // the records all lie in one block

    // A filter that refuses everything: no record, but every page is still visited.
    RefuseAll refuse;
    SqliteDatabaseSeeker refusing(pass.database, pass.table, &refuse, false);
    FixedAnswerHandler none(1);
    EXPECT_EQ(0u, refusing.seek(1, nullptr, &none, incident));
    EXPECT_EQ(0u, none.calls.load());
    EXPECT_EQ(6u, none.pages.size());
}

TEST(SqliteDatabaseSeekerTest, ProgressEveryHundredPages) {
    testkit::TempDir dir;
    Pass pass(dir, 250);
    SqliteDatabaseSeeker& seeker = *pass.seeker;
    Incident& incident = pass.incident;
    SeekProgressIndicator indicator;
    FixedAnswerHandler handler(1);
    handler.indicator = &indicator;
    const unsigned records = seeker.seek(1, &indicator, &handler, incident);
    ASSERT_TRUE(incident.succeeded());
    EXPECT_EQ(0u, handler.progressAt[1]);
    EXPECT_EQ(0u, handler.progressAt[100]);
    EXPECT_EQ(100u, handler.progressAt[101]);
    EXPECT_EQ(100u, handler.progressAt[200]);
    EXPECT_EQ(200u, handler.progressAt[201]);
    EXPECT_EQ(200u, handler.progressAt[250]);
    unsigned total = 0, pages = 0, seeked = 0;
    unsigned long long elapsed = 0;
    bool done = false;
    indicator.get(total, elapsed, pages, seeked, done);
    EXPECT_EQ(250u, total);
    EXPECT_EQ(250u, pages);
    EXPECT_EQ(records, seeked);
    EXPECT_TRUE(done);

    // A handler that takes nothing leaves the record count at 0.
    FixedAnswerHandler refusing(0);
    seeker.seek(2, &indicator, &refusing, incident);
    indicator.get(total, elapsed, pages, seeked, done);
    EXPECT_EQ(250u, pages);
    EXPECT_EQ(0u, seeked);
    EXPECT_TRUE(done);
}

TEST(SqliteDatabaseSeekerTest, ThrowingHandlerIsReported) {
    testkit::TempDir dir;
    Pass pass(dir, 9, 12);
    SqliteDatabaseSeeker& seeker = *pass.seeker;
    for (unsigned threads : {1u, 3u}) {
        SeekProgressIndicator indicator;
        // Each handler throws at its second record: only the one whose block holds page 2's
        // rows gets one.
        FixedAnswerHandler a(1), b(1), c(1);
        for (FixedAnswerHandler* handler : {&a, &b, &c}) handler->throwAt = 2;
        SeekEventHandler* handlers[] = {&a, &b, &c};
        Incident failure;
        seeker.seek(threads, &indicator, handlers, failure);
        EXPECT_EQ(-1, failure.getCode()) << threads;
        EXPECT_NE(std::string::npos, failure.getMessage().find("handler broke")) << failure.getMessage();
        unsigned total = 0, pages = 0, seeked = 0;
        unsigned long long elapsed = 0;
        bool done = false;
        indicator.get(total, elapsed, pages, seeked, done);
        EXPECT_TRUE(done);
        if (threads == 3) {
            // The other threads ran to their end: the last block's reached page 9.
            ASSERT_FALSE(c.pages.empty());
            EXPECT_EQ(9u, c.pages.back());
            EXPECT_LT(c.calls.load(), 2u);
        }
    }
}

TEST(SqliteDatabaseSeekerTest, UnreadableImageTouchesNothing) {
    testkit::TempDir dir;
    const std::string path = makePages(dir, 8);
    Database database;
    Incident incident;
    database.open(path, incident);
    ASSERT_TRUE(incident.succeeded());
    // The file shrinks after it was opened: its pages can no longer be read.
    testkit::resizeFile(path, 2 * std::filesystem::file_size(path) / database.getPages());
    Table table = Table::parse(DDL);
    testkit::KeepAllFilter filter;
    SqliteDatabaseSeeker seeker(database, table, &filter, false);
    SeekProgressIndicator indicator(77);
    FixedAnswerHandler handler(1);
    EXPECT_EQ(0u, seeker.seek(2, &indicator, &handler, incident));
    EXPECT_FALSE(incident.succeeded());
    EXPECT_TRUE(handler.pages.empty());
    unsigned total = 0, pages = 0, seeked = 0;
    unsigned long long elapsed = 0;
    bool done = false;
    indicator.get(total, elapsed, pages, seeked, done);
    EXPECT_EQ(77u, total);
    EXPECT_FALSE(done);
}

// Writes down what a pass hands it, in order: pages, and each record it takes. A record whose
// key (its `stamp` column) is a multiple of three is turned away, before it is written down.
class LoggingHandler : public DeferredSeekEventHandler {
public:
    void beforeSeekPage(unsigned page) override { log += "<" + std::to_string(page); }
    void afterSeekPage(unsigned page) override { log += ">" + std::to_string(page); }
    int seekedRecord(std::shared_ptr<Record>& record) override {
        if (refusesKey(deferredKey(*record))) return 0;
        std::ostringstream text;
        text << *record;
        log += " [" + text.str() + "]";
        return 1;
    }
    unsigned long long deferredKey(const Record& record) override {
        std::shared_ptr<tarvo::sqlite::FieldValue> stamp = record.getFieldValueByFieldName("stamp");
        return stamp && stamp->isInteger() ? static_cast<unsigned long long>(stamp->getIntegerValue()) : 1;
    }
    bool refusesKey(unsigned long long key) const override { return key % 3 == 0; }

    std::string log;
};

struct Progress {
    unsigned total = 0, pages = 0, records = 0;
    bool done = false;
    explicit Progress(const SeekProgressIndicator& indicator) {
        unsigned long long elapsed = 0;
        indicator.get(total, elapsed, pages, records, done);
    }
    bool operator==(const Progress& o) const {
        return total == o.total && pages == o.pages && records == o.records && done == o.done;
    }
};

TEST(SqliteDatabaseSeekerTest, TwoTablesInOnePassGiveWhatTwoPassesGive) {
    // Two tables whose live and deleted rows share pages, with some text long enough to
    // spill into overflow pages.
    testkit::TempDir dir;
    const std::string path = dir.file("two.db");
    {
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::SqliteFixture db(path, options);
        db.exec("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT NOT NULL, n INTEGER)");
        db.exec("CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT NOT NULL, stamp INTEGER)");
        for (int i = 1; i <= 300; ++i) {
            db.insert("item", {"id", "name", "n"}, {i, "item name " + std::to_string(i), i * 7});
            const std::string body = (i % 17 == 0 ? std::string(1500, 'x') : "note ") + std::to_string(i);
            db.insert("note", {"id", "body", "stamp"}, {i, body, 1000 + i});
        }
        db.deleteRows("item", "id % 4 = 0");
        db.deleteRows("note", "id % 3 = 0");
    }
    Database database;
    Incident incident;
    database.open(path, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    Table items = Table::parse("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT NOT NULL, n INTEGER)");
    Table notes = Table::parse("CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT NOT NULL, stamp INTEGER)");
    testkit::KeepAllFilter filter;
    SqliteDatabaseSeeker itemSeeker(database, items, &filter, false);
    SqliteDatabaseSeeker noteSeeker(database, notes, &filter, true);

    for (unsigned threads : {1u, 3u, 7u}) {
        // Each table on its own.
        std::vector<LoggingHandler> itemAlone(threads), noteAlone(threads);
        std::vector<SeekEventHandler*> itemAlonePointers, noteAlonePointers;
        for (unsigned i = 0; i < threads; ++i) {
            itemAlonePointers.push_back(&itemAlone[i]);
            noteAlonePointers.push_back(&noteAlone[i]);
        }
        SeekProgressIndicator itemAloneProgress, noteAloneProgress;
        const unsigned itemsAlone = itemSeeker.seek(threads, &itemAloneProgress, itemAlonePointers.data(), incident);
        const unsigned notesAlone = noteSeeker.seek(threads, &noteAloneProgress, noteAlonePointers.data(), incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();

        // Both in one pass, the notes handed over afterwards.
        std::vector<LoggingHandler> itemTogether(threads), noteLater(threads);
        std::vector<SeekEventHandler*> itemPointers;
        std::vector<DeferredSeekEventHandler*> notePointers;
        for (unsigned i = 0; i < threads; ++i) {
            itemPointers.push_back(&itemTogether[i]);
            notePointers.push_back(&noteLater[i]);
        }
        SeekProgressIndicator itemProgress, noteProgress;
        SqliteDatabaseSeeker::DeferredPass deferred;
        const unsigned itemsTogether = itemSeeker.seekTogether(threads, &itemProgress, itemPointers.data(), noteSeeker,
                                                               notePointers.data(), deferred, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        ASSERT_TRUE(deferred.complete);
        for (const LoggingHandler& handler : noteLater) EXPECT_TRUE(handler.log.empty()) << threads;
        const unsigned notesLater = noteSeeker.replay(deferred, &noteProgress, notePointers.data(), incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();

        EXPECT_EQ(itemsAlone, itemsTogether) << threads;
        EXPECT_EQ(notesAlone, notesLater) << threads;
        EXPECT_GT(notesLater, 150u) << threads;
        for (unsigned i = 0; i < threads; ++i) {
            EXPECT_EQ(itemAlone[i].log, itemTogether[i].log) << threads << " thread " << i;
            EXPECT_EQ(noteAlone[i].log, noteLater[i].log) << threads << " thread " << i;
        }
        EXPECT_TRUE(Progress(itemAloneProgress) == Progress(itemProgress)) << threads;
        EXPECT_TRUE(Progress(noteAloneProgress) == Progress(noteProgress)) << threads;
    }

    // A seeker of another file shares no pages: nothing is noted and the pass says so.
    Database other;
    other.open(path, incident);
    SqliteDatabaseSeeker otherNotes(other, notes, &filter, true);
    LoggingHandler item, note;
    SeekEventHandler* itemPointer = &item;
    DeferredSeekEventHandler* notePointer = &note;
    SqliteDatabaseSeeker::DeferredPass deferred;
    EXPECT_GT(itemSeeker.seekTogether(1, nullptr, &itemPointer, otherNotes, &notePointer, deferred, incident), 0u);
    EXPECT_FALSE(deferred.complete);
    EXPECT_TRUE(deferred.positions[0].empty());
}

TEST(SeekProgressIndicatorTest, InitIncCompleteAndCopy) {
    SeekProgressIndicator indicator(5);
    indicator.inc(2, 3);
    indicator.inc(1, 0);
    SeekProgressIndicator copy(indicator);
    indicator.complete();
    unsigned total = 0, pages = 0, records = 0;
    unsigned long long elapsed = 0;
    bool done = false;
    copy.get(total, elapsed, pages, records, done);
    EXPECT_EQ(5u, total);
    EXPECT_EQ(3u, pages);
    EXPECT_EQ(3u, records);
    EXPECT_FALSE(done);
    indicator.init(9);
    indicator.get(total, elapsed, pages, records, done);
    EXPECT_EQ(9u, total);
    EXPECT_EQ(0u, pages);
    EXPECT_EQ(0u, records);
    EXPECT_FALSE(done);
}

} // namespace
