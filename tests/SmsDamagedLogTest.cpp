// The SMS recovery of an sms.db kept with its log, as a phone keeps it, when the log's header
// was written over or the file was cut short beside its whole log: every message live in the
// log's last committed image of the message table comes out live, with its text and its
// handle, whatever the header of the log or the length of the file; no deleted message is
// shown live; the damage is told among the parts given up; the same rows on 1, 3 and 7
// threads; the source and its log are only read.

#include "FileBytes.h"
#include "LoggedTables.h"
#include "SmsDbGenerator.h"
#include "TestKit.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::isms::SmsSeeker;

namespace {

const unsigned PAGE = 4096;

struct Outcome {
    bool succeeded = false;
    std::string failure;
    std::vector<std::string> givenUp;
    std::map<long long, std::tuple<std::string, long long>> live;  // source rowid -> text, handle
    std::set<std::tuple<int, std::string>> messages;                // obtain way, text
    std::set<std::string> carved;

    bool gaveUp(const std::string& part) const {
        for (const std::string& given : givenUp)
            if (given.find(part) != std::string::npos) return true;
        return false;
    }
};

Outcome recover(const std::string& file, unsigned threads) {
    Outcome outcome;
    SmsSeeker seeker(file, "", nullptr);
    Incident incident;
    seeker.seek(threads, incident);
    outcome.succeeded = incident.succeeded();
    outcome.failure = incident.getMessage();
    outcome.givenUp = seeker.getPartialFailures();
    if (!outcome.succeeded) return outcome;
    ResultSet rows;
    Incident read;
    SqliteAssistant::query(seeker.getTargetDb(), 0,
                           "SELECT obtainWay, srcSmsId, content, handleId FROM ISMS_Message WHERE content IS NOT NULL",
                           rows, read);
    for (unsigned i = 0; i < rows.getRowsNum(); ++i) {
        const int way = static_cast<int>(rows.getValue(i, 0u)->getIntegerValue());
        const std::string text = rows.getValue(i, 2u)->getTextValue();
        outcome.messages.emplace(way, text);
        if (way == 1)
            outcome.live[rows.getValue(i, 1u)->getIntegerValue()] = {text, rows.getValue(i, 3u)->getIntegerValue()};
        else
            outcome.carved.insert(text);
    }
    return outcome;
}

// What SQLite reads live of the pair: rowid -> text, handle.
std::map<long long, std::tuple<std::string, long long>> liveMessages(const std::string& file) {
    std::map<long long, std::tuple<std::string, long long>> live;
    Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(file, incident);
    EXPECT_NE(db, nullptr) << incident.getMessage();
    if (!db) return live;
    const char* const sql = "SELECT ROWID, text, handle_id FROM message WHERE text IS NOT NULL AND text != ''";
    SqliteAssistant::queryEach(db, 0, sql,
                               [&](const tarvo::sqlite::baseapi::StatementRow& row) {
                                   std::size_t length = 0;
                                   const char* text = row.text(1, length);
                                   live[row.integer(0)] = {std::string(text, length), row.integer(2)};
                                   return true;
                               },
                               incident);
    SqliteAssistant::closeDatabase(db);
    return live;
}

// An sms.db as a phone keeps it (see LoggedTables): the schema spread over pages of its own at
// the file's end, every table written again in the log, and messages only the log holds.
void makeLoggedSmsDb(const std::string& path) {
    testkit::SmsDbOptions options;
    options.messages = 300;
    options.longMessageEvery = 37;
    options.checkIntact = false;
    testkit::makeSmsDb(path, options);
    testkit::spreadSchema(path, "message", 60);
    std::vector<std::string> added;
    for (int i = 1; i <= 40; ++i)
        added.push_back("INSERT INTO message (guid, text, handle_id, service, date, is_from_me) VALUES ('log-" +
                        std::to_string(i) + "', 'written in the log " + std::to_string(i) + " " +
                        std::string(static_cast<std::size_t>(i * 3), 'w') + "', " + std::to_string(1 + i % 8) +
                        ", 'SMS', " + std::to_string(600000000 + i) + ", " + std::to_string(i % 2) + ")");
    testkit::rewriteTablesInLog(path, added);
}

// Every message SQLite reads live of the intact pair is live, with its text and handle; no
// other row is live.
void expectLive(const std::map<long long, std::tuple<std::string, long long>>& intact, const Outcome& outcome) {
    ASSERT_TRUE(outcome.succeeded) << outcome.failure;
    for (const auto& [rowid, row] : intact) {
        const auto found = outcome.live.find(rowid);
        if (found == outcome.live.end()) {
            ADD_FAILURE() << "rowid " << rowid << " not live"
                          << (outcome.carved.count(std::get<0>(row)) ? ", shown deleted" : "");
            continue;
        }
        EXPECT_EQ(found->second, row) << rowid;
    }
    for (const auto& [rowid, row] : outcome.live)
        EXPECT_EQ(intact.count(rowid), 1u) << rowid << " " << std::get<0>(row);
}

std::set<std::string> besideOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

} // namespace

// The log's header written over: the frames give it back, the run tells it.
TEST(SmsDamagedLog, ReadsTheCommittedFramesOfALogWhoseHeaderWasWrittenOver) {
    for (const bool rowsInLog : {false, true}) {
        SCOPED_TRACE(rowsInLog ? "every row in the log" : "tables written again in the log");
        testkit::TempDir dir;
        const std::string file = dir.file("sms.db");
        if (rowsInLog) {
            testkit::SmsDbOptions options;
            options.messages = 200;
            options.rowsInLog = true;
            options.checkIntact = false;
            testkit::makeSmsDb(file, options);
        } else {
            makeLoggedSmsDb(file);
        }
        const auto intact = liveMessages(file);
        ASSERT_GT(intact.size(), 100u);
        std::string log = testkit::readFile(file + "-wal");
        for (int i = 0; i < 32; ++i) log[i] = static_cast<char>(0xA5 ^ (i * 29));
        testkit::writeFile(file + "-wal", log);
        const std::string before = testkit::readFile(file) + log;
        const std::set<std::string> beside = besideOf(dir.path());

        Outcome first;
        for (const unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const Outcome outcome = recover(file, threads);
            expectLive(intact, outcome);
            EXPECT_TRUE(outcome.gaveUp("the log beside sms.db was damaged; its committed changes read from its frames"))
                << ::testing::PrintToString(outcome.givenUp);
            if (threads == 1) {
                first = outcome;
                continue;
            }
            EXPECT_EQ(outcome.messages, first.messages);
            EXPECT_EQ(outcome.givenUp, first.givenUp);
        }
        EXPECT_EQ(testkit::readFile(file) + testkit::readFile(file + "-wal"), before);
        EXPECT_EQ(besideOf(dir.path()), beside);
    }
}

// The file cut short beside its whole log, at every fourth page and mid-page: the pages the log
// holds are never lost, the schema's pages cut away are rebuilt from what the two hold.
TEST(SmsDamagedLog, ReadsTheLogsPagesOfAFileCutShortBesideIt) {
    testkit::TempDir dir;
    const std::string intactFile = dir.file("intact.db");
    makeLoggedSmsDb(intactFile);
    const auto intact = liveMessages(intactFile);
    ASSERT_GT(intact.size(), 250u);
    const std::string bytes = testkit::readFile(intactFile);
    const std::string log = testkit::readFile(intactFile + "-wal");
    const std::size_t pages = bytes.size() / PAGE;
    std::vector<std::size_t> cuts;
    for (std::size_t present = 1; present < pages; present += 4) cuts.push_back(present * PAGE);
    cuts.push_back(pages * PAGE - PAGE);
    cuts.push_back(bytes.size() / 2 + 1000);
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(bytes.size()) + " bytes");
        testkit::TempDir here;
        const std::string file = here.file("sms.db");
        testkit::writeFile(file, bytes.substr(0, cut));
        testkit::writeFile(file + "-wal", log);
        const bool threaded = cut == cuts.back();
        Outcome first;
        for (const unsigned threads : {1u, 3u, 7u}) {
            if (threads > 1 && !threaded) break;
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const Outcome outcome = recover(file, threads);
            expectLive(intact, outcome);
            EXPECT_TRUE(outcome.gaveUp("cut short: ")) << ::testing::PrintToString(outcome.givenUp);
            if (threads == 1) {
                first = outcome;
                continue;
            }
            EXPECT_EQ(outcome.messages, first.messages);
        }
        EXPECT_EQ(testkit::readFile(file), bytes.substr(0, cut));
        EXPECT_EQ(testkit::readFile(file + "-wal"), log);
        EXPECT_EQ(besideOf(here.path()), (std::set<std::string>{"sms.db", "sms.db-wal"}));
    }
}
