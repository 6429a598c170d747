// The sms.db generator: the file it makes has the iOS layout and header, and its ground
// truth agrees with what SQLite itself still reads from the file.

#include "SmsDbGenerator.h"
#include "TestKit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> header(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(100);
    in.read(reinterpret_cast<char*>(bytes.data()), 100);
    return bytes;
}

std::set<long long> liveRowIds(const std::string& path, const std::string& table) {
    sqlite3* db = nullptr;
    std::set<long long> ids;
    EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, ("SELECT ROWID FROM " + table).c_str(), -1, &stmt, nullptr));
    while (sqlite3_step(stmt) == SQLITE_ROW) ids.insert(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ids;
}

TEST(SmsDbGenerator, MakesAWalModeFileWithTheIosLayoutAndAGroundTruth) {
    testkit::TempDir dir;
    const std::string path = dir.file("sms.db");
    testkit::SmsDbTruth truth = testkit::makeSmsDb(path);

    std::vector<unsigned char> h = header(path);
    EXPECT_EQ(0x10, h[16]);  // page size 4096
    EXPECT_EQ(0x00, h[17]);
    EXPECT_EQ(2, h[18]);     // WAL
    EXPECT_EQ(2, h[19]);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_EQ(truth.pages * 4096ULL, std::filesystem::file_size(path));

    std::set<long long> liveMessages = liveRowIds(path, "message");
    std::set<long long> liveHandles = liveRowIds(path, "handle");
    unsigned deleted = 0, intact = 0, overflowIntact = 0, nanosecondsSeen = 0;
    for (const testkit::SmsDbMessage& m : truth.messages) {
        EXPECT_EQ(!m.deleted, liveMessages.count(m.rowId) == 1) << m.rowId;
        deleted += m.deleted;
        intact += m.intact;
        overflowIntact += m.intact && m.overflow;
        nanosecondsSeen += m.date > 100000000000LL;
        EXPECT_EQ(m.date, m.dateSeconds);
    }
    EXPECT_EQ(0u, nanosecondsSeen);
    EXPECT_GT(deleted, truth.messages.size() / 10);
    EXPECT_GT(intact, deleted * 7 / 10);
    EXPECT_GE(overflowIntact, 1u);
    unsigned deletedPhones = 0, deletedEmails = 0;
    for (const testkit::SmsDbHandle& handle : truth.handles) {
        EXPECT_EQ(!handle.deleted, liveHandles.count(handle.rowId) == 1);
        if (handle.deleted) (handle.email ? deletedEmails : deletedPhones)++;
    }
    EXPECT_EQ(1u, deletedPhones);
    EXPECT_EQ(1u, deletedEmails);
}

TEST(SmsDbGenerator, NanosecondDatesKeepTheirSecondsInTheTruth) {
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.nanosecondDates = true;
    options.messages = 120;
    options.checkIntact = false;
    testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
    for (const testkit::SmsDbMessage& m : truth.messages) {
        EXPECT_EQ(m.dateSeconds, m.date / 1000000000LL);
        EXPECT_EQ(m.dateReadSeconds, m.dateRead / 1000000000LL);
    }
}

// Every date lies between 2007 and the generator's now, in order, however many messages there
// are for the room between the first date and now (at a million messages the default spacing
// ran past 2069).
TEST(SmsDbGenerator, DatesStayBetween2007AndNow) {
    const long long Y2007 = 189302400;
    const long long now = testkit::SmsDbOptions().nowDate;
    struct Case {
        const char* what;
        long long firstDate;
        unsigned messages;
    };
    for (const Case& c : {Case{"default", testkit::SmsDbOptions().firstDate, 400},
                          Case{"crowded", now - 40000, 400},
                          Case{"first date at now", now, 300},
                          Case{"first date past now", now + 1000000000LL, 60},
                          Case{"first date before 2007", 0, 60}}) {
        testkit::TempDir dir;
        testkit::SmsDbOptions options;
        options.firstDate = c.firstDate;
        options.messages = c.messages;
        options.checkIntact = false;
        const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
        long long previous = Y2007;
        for (const testkit::SmsDbMessage& m : truth.messages) {
            EXPECT_GE(m.dateSeconds, previous) << c.what << " " << m.rowId;
            previous = m.dateSeconds;
            for (long long date : {m.dateSeconds, m.dateReadSeconds, m.dateDelivered}) {
                if (date == 0) continue;  // not read, not delivered
                EXPECT_GE(date, Y2007) << c.what << " " << m.rowId;
                EXPECT_LE(date, now) << c.what << " " << m.rowId;
            }
        }
    }
}

} // namespace
