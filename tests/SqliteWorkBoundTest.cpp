// The bound on a source statement's work and the stop request that ends it: a statement that
// never ends is ended (and says why), the count starts anew with every statement so a long run
// of small ones is never cut, and a stop set on the stepping thread ends the statement at once
// and nothing on other threads.

#include <valtrix/sql/SqliteWorkBound.h>

#include <valtrix/base/Incident.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "SqliteFixture.h"
#include "TestKit.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::SqliteWorkBound;

// A view that runs for ever before its first row, and a small table.
std::string hostileDatabase(testkit::TempDir& dir) {
    const std::string path = dir.file("hostile.db");
    testkit::SqliteFixture db(path);
    db.exec("CREATE TABLE small (x INTEGER)");
    db.exec("INSERT INTO small VALUES (1), (2), (3)");
    db.exec("CREATE VIEW forever AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) "
            "SELECT x FROM r WHERE x < 0");
    return path;
}

// The budget of a test, restored after it.
struct SmallBudget {
    explicit SmallBudget(unsigned long long steps) { SqliteWorkBound::setBudget(steps, 0); }
    ~SmallBudget() { SqliteWorkBound::setBudget(0, 0); }
};

// The time bound of a test (with a step budget no statement reaches), restored after it.
struct ShortTime {
    explicit ShortTime(unsigned long long milliseconds) {
        SqliteWorkBound::setBudget(1ULL << 60, 0);
        SqliteWorkBound::setTimeBudget(milliseconds, 0);
    }
    ~ShortTime() {
        SqliteWorkBound::setBudget(0, 0);
        SqliteWorkBound::setTimeBudget(0, 0);
    }
};

std::string queried(void* db, const std::string& sql) {
    ResultSet rs;
    Incident incident;
    SqliteAssistant::query(db, 0, sql, rs, incident);
    return incident.succeeded() ? std::string() : incident.getMessage();
}

TEST(SqliteWorkBound, AStatementPastTheBoundIsEndedAndEachStatementCountsAnew) {
    testkit::TempDir dir;
    const std::string path = hostileDatabase(dir);
    const SmallBudget budget(2000000);
    testkit::finishWithin(std::chrono::seconds(120), "a statement that never ends", [&] {
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        const std::string ended = queried(db, "SELECT * FROM forever");
        EXPECT_NE(ended.find("more than the database's size can justify"), std::string::npos) << ended;
        // Ten thousand small statements do far more work together than the bound allows one.
        for (int i = 0; i < 10000; ++i) {
            const std::string failure = queried(db, "SELECT sum(x) FROM small");
            ASSERT_EQ(failure, "") << "statement " << i;
        }
        SqliteAssistant::closeDatabase(db);
    });
}

TEST(SqliteWorkBound, TheSteppingThreadsStopEndsItsStatement) {
    testkit::TempDir dir;
    const std::string path = hostileDatabase(dir);
    std::atomic<bool> stop{false};
    testkit::finishWithin(std::chrono::seconds(120), "a stopped statement", [&] {
        const SqliteWorkBound::StopScope scope(&stop);
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(queried(db, "SELECT * FROM small"), "");
        stop = true;
        EXPECT_TRUE(SqliteWorkBound::stopRequested());
        const std::string ended = queried(db, "SELECT * FROM forever");
        EXPECT_NE(ended.find("the scan was stopped"), std::string::npos) << ended;
        // Another thread's statements do not see this thread's stop.
        std::string elsewhere = "not run";
        std::thread other([&] { elsewhere = queried(db, "SELECT * FROM small"); });
        other.join();
        EXPECT_EQ(elsewhere, "");
        stop = false;
        EXPECT_EQ(queried(db, "SELECT * FROM small"), "");
        SqliteAssistant::closeDatabase(db);
    });
}

// Steps that each cost much (here: few steps, each over a long text) are ended by the time they
// take; the time the caller spends on the rows handed back does not count.
TEST(SqliteWorkBound, AStatementPastItsTimeIsEndedAndTheCallersTimeDoesNotCount) {
    testkit::TempDir dir;
    const std::string path = hostileDatabase(dir);
    const ShortTime time(300);
    testkit::finishWithin(std::chrono::seconds(120), "a statement of costly steps", [&] {
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        const auto started = std::chrono::steady_clock::now();
        const std::string ended = queried(db, "SELECT * FROM forever");
        EXPECT_NE(ended.find(" ms, more than the database's size can justify"), std::string::npos) << ended;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));

        // Six rows, the caller taking 100 ms over each: twice the bound, all of it the caller's.
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(static_cast<sqlite3*>(db),
                                     "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 6) "
                                     "SELECT x FROM r",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        int rows = 0, rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            ++rows;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(rc, SQLITE_DONE) << SqliteWorkBound::endedWhy(db);
        EXPECT_EQ(rows, 6);
        sqlite3_finalize(statement);
        SqliteAssistant::closeDatabase(db);
    });
}

// A value longer than the cap is refused as SQLite builds it, not built: an expression that
// would make gigabytes of text ends at once.
TEST(SqliteWorkBound, AValuePastTheLengthCapFails) {
    testkit::TempDir dir;
    const std::string path = hostileDatabase(dir);
    testkit::finishWithin(std::chrono::seconds(120), "building long values", [&] {
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        const auto stepped = [db](const char* sql) {
            sqlite3_stmt* statement = nullptr;
            int rc = sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql, -1, &statement, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_step(statement);
            sqlite3_finalize(statement);
            return rc;
        };
        EXPECT_EQ(stepped("SELECT length(printf('%.*c', 1000000, 'x'))"), SQLITE_ROW);
        for (const char* sql : {"SELECT length(zeroblob(900000000))",
                                "SELECT length(hex(zeroblob(450000000)))",
                                "SELECT length(replace(printf('%.*c', 1000000, 'x'), 'x', printf('%.*c', 1000, 'y')))"})
            EXPECT_EQ(stepped(sql), SQLITE_TOOBIG) << sql;
        SqliteAssistant::closeDatabase(db);
    });
}

} // namespace
