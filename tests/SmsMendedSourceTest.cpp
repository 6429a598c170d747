// The SMS recovery on an sms.db SQLite will not open whole: a damaged header, a copy cut short,
// page 1 lost, a log beside it whose header was written over. Live rows come out live as SQLite
// reads them from a copy mended from the pages (and the log's frames), deleted rows are carved
// and never shown live, the damage is told as given up, and the mended copy goes to the folder
// the caller names, never beside the source.

#include "CommittedPageDamage.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LogFrameEdit.h"
#include "LoggedTables.h"
#include "SampleBackup.h"
#include "SmsDbGenerator.h"
#include "TableRenameKit.h"
#include "TestKit.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::isms::SmsSeeker;
using testkit::FileDamage;

namespace {

// The texts SQLite reads in `file`'s message table, by rowid, each row read alone (a damaged
// page ends no more than its own rows): the rows it lists and those of `rowids`.
std::map<long long, std::string> textsSqliteReads(const std::string& file, std::vector<long long> rowids) {
    std::map<long long, std::string> texts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return texts;
    }
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowid FROM message", -1, &list, nullptr) == SQLITE_OK)
        while (sqlite3_step(list) == SQLITE_ROW) rowids.push_back(sqlite3_column_int64(list, 0));
    sqlite3_finalize(list);
    sqlite3_stmt* one = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT text FROM message WHERE rowid = ?1", -1, &one, nullptr) == SQLITE_OK) {
        for (long long rowid : rowids) {
            sqlite3_reset(one);
            sqlite3_bind_int64(one, 1, rowid);
            if (sqlite3_step(one) != SQLITE_ROW || sqlite3_column_type(one, 0) != SQLITE_TEXT) continue;
            texts[rowid] = reinterpret_cast<const char*>(sqlite3_column_text(one, 0));
        }
    }
    sqlite3_finalize(one);
    sqlite3_close(db);
    return texts;
}

struct Outcome {
    bool succeeded = false;
    std::string failure;
    std::vector<std::string> givenUp;
    // (obtain way, text) of every message with a text; the live ones by their source rowid.
    std::set<std::tuple<int, std::string>> messages;
    std::map<long long, std::string> live;
    std::map<long long, long long> liveHandleOf;  // source rowid -> the handle it is shown under
    std::set<std::string> carvedTexts;
    std::set<long long> liveHandles;

    bool gaveUp(const std::string& start) const {
        for (const std::string& part : givenUp)
            if (part.compare(0, start.size(), start) == 0) return true;
        return false;
    }
};

Outcome recover(const std::string& file, unsigned threads, const std::string& scratch) {
    Outcome outcome;
    SmsSeeker seeker(file, "", nullptr);
    seeker.setScratchDir(scratch);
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
        if (way == 1) {
            outcome.live[rows.getValue(i, 1u)->getIntegerValue()] = text;
            // A message the recovery tells no correspondent of stands under no handle (0 here).
            const auto handle = rows.getValue(i, 3u);
            outcome.liveHandleOf[rows.getValue(i, 1u)->getIntegerValue()] = handle->isNull() ? 0 : handle->getIntegerValue();
        } else {
            outcome.carvedTexts.insert(text);
        }
    }
    ResultSet handles;
    SqliteAssistant::query(seeker.getTargetDb(), 0, "SELECT handleId FROM ISMS_Handle WHERE obtainWay = 1", handles,
                           read);
    for (unsigned i = 0; i < handles.getRowsNum(); ++i) outcome.liveHandles.insert(handles.getValue(i, 0u)->getIntegerValue());
    return outcome;
}

class SmsMendedSource : public ::testing::TestWithParam<FileDamage> {
protected:
    static void SetUpTestSuite() {
        folder = new testkit::TempDir();
        testkit::SmsDbOptions options;
        options.messages = 300;
        options.longMessageEvery = 41;
        truth = new testkit::SmsDbTruth(testkit::makeSmsDb(folder->file("intact.db"), options));
        intact = new std::string(testkit::readFile(folder->file("intact.db")));
    }
    static void TearDownTestSuite() {
        delete intact;
        delete truth;
        delete folder;
    }

    // The damaged copy of the intact file, written to a folder of its own.
    std::string damaged(FileDamage damage, const std::string& name) {
        std::mt19937_64 random(11);
        std::string what;
        const std::string bytes = testkit::damageFile(*intact, damage, random, what);
        const std::string path = here.file(name);
        testkit::writeFile(path, bytes);
        return path;
    }

    static testkit::TempDir* folder;
    static testkit::SmsDbTruth* truth;
    static std::string* intact;
    testkit::TempDir here;
};

testkit::TempDir* SmsMendedSource::folder = nullptr;
testkit::SmsDbTruth* SmsMendedSource::truth = nullptr;
std::string* SmsMendedSource::intact = nullptr;

bool isCut(FileDamage damage) { return damage == FileDamage::CutMidPage || damage == FileDamage::CutAtHalf; }

TEST_P(SmsMendedSource, LiveRowsLiveDeletedNeverLive) {
    const FileDamage damage = GetParam();
    const std::string file = damaged(damage, "sms.db");
    const std::string before = testkit::readFile(file);
    testkit::TempDir scratch;
    const Outcome outcome = recover(file, 1, scratch.path());
    ASSERT_TRUE(outcome.succeeded) << outcome.failure;

    // What SQLite reads under a sound header, as far as the pages go.
    const testkit::TempDir elsewhere;
    const std::string mendedPath = elsewhere.file("mended.db");
    testkit::writeFile(mendedPath, testkit::mendHeader(before, *intact));
    std::vector<long long> rowids;
    for (const testkit::SmsDbMessage& message : truth->messages) rowids.push_back(message.rowId);
    const std::map<long long, std::string> readable = textsSqliteReads(mendedPath, rowids);
    if (isCut(damage)) {
        ASSERT_FALSE(readable.empty());
        EXPECT_TRUE(outcome.gaveUp("cut short: ")) << ::testing::PrintToString(outcome.givenUp);
    } else if (damage == FileDamage::PageOneZeroed) {
        EXPECT_TRUE(outcome.gaveUp("page 1 lost")) << ::testing::PrintToString(outcome.givenUp);
    } else {
        EXPECT_TRUE(outcome.gaveUp("header damaged")) << ::testing::PrintToString(outcome.givenUp);
    }

    std::map<long long, const testkit::SmsDbMessage*> byRowid;
    unsigned liveInTruth = 0;
    for (const testkit::SmsDbMessage& message : truth->messages) {
        byRowid[message.rowId] = &message;
        if (!message.hasText || message.bodyOnly || message.deleted) continue;
        ++liveInTruth;
        if (isCut(damage)) continue;
        // Every page there: every live text live, under its own rowid, with its handle.
        const auto found = outcome.live.find(message.rowId);
        ASSERT_NE(found, outcome.live.end()) << "rowid " << message.rowId << " not live";
        EXPECT_EQ(found->second, message.text);
        if (message.handleId != 0) {
            EXPECT_EQ(outcome.liveHandles.count(message.handleId), 1u) << message.handleId;
        }
    }
    ASSERT_GT(liveInTruth, 100u);
    // Whatever SQLite reads from the surviving pages is live.
    for (const auto& [rowid, text] : readable) {
        const auto found = outcome.live.find(rowid);
        ASSERT_NE(found, outcome.live.end()) << "rowid " << rowid << " not live";
        EXPECT_EQ(found->second, text);
    }
    // A deleted row is never shown live, nor a live one with another's text.
    for (const auto& [rowid, text] : outcome.live) {
        const auto known = byRowid.find(rowid);
        ASSERT_NE(known, byRowid.end()) << "no row " << rowid;
        EXPECT_FALSE(known->second->deleted) << "deleted row " << rowid << " shown live";
        EXPECT_EQ(text, known->second->text) << rowid;
    }
    // Deleted rows are still carved.
    if (!isCut(damage)) {
        unsigned carved = 0;
        for (const testkit::SmsDbMessage& message : truth->messages)
            if (message.deleted && message.intact && message.hasText && !message.bodyOnly)
                carved += outcome.carvedTexts.count(message.text);
        EXPECT_GT(carved, 0u);
    }

    // The source as it was; the copy made in the scratch folder and gone with the seeker.
    EXPECT_EQ(testkit::readFile(file), before);
    EXPECT_TRUE(fs::is_empty(scratch.path()));
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(here.path())) beside.insert(entry.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"sms.db"}));
}

TEST_P(SmsMendedSource, SameRowsOnOneThreeAndSevenThreads) {
    const std::string file = damaged(GetParam(), "sms.db");
    const Outcome one = recover(file, 1, std::string());
    ASSERT_TRUE(one.succeeded) << one.failure;
    for (unsigned threads : {3u, 7u}) {
        const Outcome more = recover(file, threads, std::string());
        ASSERT_TRUE(more.succeeded) << more.failure;
        EXPECT_EQ(more.messages, one.messages) << threads << " threads";
        EXPECT_EQ(more.givenUp, one.givenUp) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, SmsMendedSource, ::testing::ValuesIn(testkit::everyFileDamage()),
                         [](const ::testing::TestParamInfo<FileDamage>& info) {
                             return testkit::fileDamageTestName(info.param);
                         });

// A sound file is read as it is: nothing is given up and no copy is made.
TEST(SmsSoundSource, ReadAsItIs) {
    testkit::TempDir folder;
    testkit::SmsDbOptions options;
    options.messages = 60;
    testkit::makeSmsDb(folder.file("sms.db"), options);
    testkit::TempDir scratch;
    const Outcome outcome = recover(folder.file("sms.db"), 1, scratch.path());
    ASSERT_TRUE(outcome.succeeded) << outcome.failure;
    EXPECT_TRUE(outcome.givenUp.empty()) << ::testing::PrintToString(outcome.givenUp);
    EXPECT_FALSE(outcome.live.empty());
}

} // namespace

namespace {

// A schema SQLite finds malformed fails the handle and the message reads with one text: what
// was given up is told once, and the carving still runs.
TEST(SmsDamagedSchema, GivenUpOnce) {
    testkit::TempDir folder;
    testkit::SmsDbOptions options;
    options.messages = 120;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(folder.file("sms.db"), options);
    std::string bytes = testkit::readFile(folder.file("sms.db"));
    // The last leaf of the schema written over: page 1 is its interior root, the right child's
    // number in its page header.
    ASSERT_EQ(static_cast<unsigned char>(bytes[100]), 0x05);
    std::size_t leaf = 0;
    for (int i = 0; i < 4; ++i) leaf = (leaf << 8) | static_cast<unsigned char>(bytes[108 + i]);
    ASSERT_GT(leaf, 1u);
    for (std::size_t at = (leaf - 1) * truth.pageSize; at < leaf * truth.pageSize; ++at) bytes[at] = static_cast<char>(0xFF);
    testkit::writeFile(folder.file("sms.db"), bytes);

    const Outcome outcome = recover(folder.file("sms.db"), 1, std::string());
    ASSERT_TRUE(outcome.succeeded) << outcome.failure;
    ASSERT_FALSE(outcome.givenUp.empty());
    const std::set<std::string> distinct(outcome.givenUp.begin(), outcome.givenUp.end());
    EXPECT_EQ(distinct.size(), outcome.givenUp.size()) << ::testing::PrintToString(outcome.givenUp);
}

} // namespace

// ---- Beside its log ----
//
// An sms.db kept with its log, as a phone keeps it, whose log's header was written over or
// whose file was cut short beside its whole log: every message live in the log's last committed
// image of the message table comes out live, with its text and its handle, whatever the header
// of the log or the length of the file; no deleted message is shown live; the damage is told
// among the parts given up; the same rows on 1, 3 and 7 threads; the source and its log are
// only read.

namespace {

// What SQLite reads live of the pair: rowid -> text, handle.
std::map<long long, std::pair<std::string, long long>> liveMessages(const std::string& file) {
    std::map<long long, std::pair<std::string, long long>> live;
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
void expectLive(const std::map<long long, std::pair<std::string, long long>>& intact, const Outcome& outcome) {
    ASSERT_TRUE(outcome.succeeded) << outcome.failure;
    for (const auto& [rowid, row] : intact) {
        const auto found = outcome.live.find(rowid);
        if (found == outcome.live.end()) {
            ADD_FAILURE() << "rowid " << rowid << " not live"
                          << (outcome.carvedTexts.count(row.first) ? ", shown deleted" : "");
            continue;
        }
        EXPECT_EQ(found->second, row.first) << rowid;
        EXPECT_EQ(outcome.liveHandleOf.at(rowid), row.second) << rowid;
    }
    for (const auto& [rowid, text] : outcome.live) EXPECT_EQ(intact.count(rowid), 1u) << rowid << " " << text;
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
            const Outcome outcome = recover(file, threads, std::string());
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
    const std::size_t PAGE = 4096;  // the generator's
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
            const Outcome outcome = recover(file, threads, std::string());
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

namespace {

// An SMS database of 200 messages made as `folder`'s intact.db: its bytes in `bytes`, and in
// `truth` what the recovery reads of it (more than 100 live messages).
void makeIntactSms(const testkit::TempDir& folder, std::string& bytes, Outcome& truth) {
    testkit::SmsDbOptions options;
    options.messages = 200;
    testkit::makeSmsDb(folder.file("intact.db"), options);
    bytes = testkit::readFile(folder.file("intact.db"));
    truth = recover(folder.file("intact.db"), 1, std::string());
    ASSERT_TRUE(truth.succeeded) << truth.failure;
    ASSERT_GT(truth.live.size(), 100u);
}

// One byte of a table's CREATE text, or of its name in its schema row, and SQLite refuses the
// whole file: the recovery reads the copy mended from the reader's layout (a table whose name
// is damaged read from the root its row gives) as it reads the intact file, live rows live and
// deleted ones carved, on any number of threads, and gives the damage up once. What SQLite reads whole
// (a table name whose case changed, bytes past the last page) is read with nothing given up.
TEST(SmsDamagedSchemaText, ReadAsTheIntactFile) {
    testkit::TempDir folder;
    std::string intact;
    Outcome truth;
    ASSERT_NO_FATAL_FAILURE(makeIntactSms(folder, intact, truth));
    ASSERT_FALSE(truth.carvedTexts.empty());
    const struct {
        const char* table;
        int damage;  // a SchemaDamage, or -1: bytes past the last page
        const char* givenUp;
        const char* saying;  // what the part given up says besides (nullptr: nothing more)
    } cases[] = {
        {"message", static_cast<int>(testkit::SchemaDamage::CreateParen),
         "the description of table message was damaged: read by the layout the reader knows", nullptr},
        {"handle", static_cast<int>(testkit::SchemaDamage::CreateKeyword),
         "the description of table handle was damaged: read by the layout the reader knows", nullptr},
        {"chat", static_cast<int>(testkit::SchemaDamage::CreateParen),
         "the description of table chat was damaged: left out", nullptr},
        {"message", static_cast<int>(testkit::SchemaDamage::NameCharacter), "the description of table ",
         " was damaged: its rows read from its pages as table message"},
        {"message", static_cast<int>(testkit::SchemaDamage::NameNotUtf8), "the description of table ",
         " was damaged: its rows read from its pages as table message"},
        {"message", static_cast<int>(testkit::SchemaDamage::TableNameCase), "", nullptr},
        {"handle", static_cast<int>(testkit::SchemaDamage::TableNameCase), "", nullptr},
        {"", -1, "", nullptr},
    };
    for (const auto& c : cases) {
        std::mt19937_64 random(1607);
        std::string what;
        const std::string bytes =
            c.damage < 0 ? testkit::withTrailingBytes(intact, &random, what)
                         : testkit::damageSchema(intact, c.table, static_cast<testkit::SchemaDamage>(c.damage), random, what);
        testkit::writeFile(folder.file("sms.db"), bytes);
        for (unsigned threads : {1u, 3u, 7u}) {
            const Outcome outcome = recover(folder.file("sms.db"), threads, std::string());
            ASSERT_TRUE(outcome.succeeded) << what << ": " << outcome.failure;
            EXPECT_EQ(outcome.live, truth.live) << what << ", " << threads << " threads";
            EXPECT_EQ(outcome.messages, truth.messages) << what << ", " << threads << " threads";
            EXPECT_EQ(outcome.liveHandles, truth.liveHandles) << what << ", " << threads << " threads";
            if (*c.givenUp == '\0') {
                EXPECT_TRUE(outcome.givenUp.empty()) << what << ": " << ::testing::PrintToString(outcome.givenUp);
            } else {
                ASSERT_EQ(outcome.givenUp.size(), 1u) << what << ": " << ::testing::PrintToString(outcome.givenUp);
                EXPECT_EQ(outcome.givenUp[0].rfind(c.givenUp, 0), 0u) << outcome.givenUp[0];
                if (c.saying != nullptr) {
                    EXPECT_NE(outcome.givenUp[0].find(c.saying), std::string::npos) << outcome.givenUp[0];
                }
            }
        }
    }
}

// A byte of the message table's name changed everywhere SQLite keeps it (its row's name and
// tbl_name, its CREATE text, its indexes and triggers), or of a column's name in its CREATE
// text: SQLite reads the file whole, but a reader looking for "message" or "text" finds
// nothing. The recovery reads the table by its columns as the intact file, every live text
// live, on any number of threads, and gives the renamed table or column up once.
TEST(SmsRenamedTable, ReadAsTheIntactFile) {
    testkit::TempDir folder;
    std::string intact;
    Outcome truth;
    ASSERT_NO_FATAL_FAILURE(makeIntactSms(folder, intact, truth));
    const struct {
        const char* table;
        const char* column;  // nullptr: the table renamed
        const char* name;
        const char* givenUp;
    } cases[] = {
        {"message", nullptr, "messag0", "the description of table messag0 was damaged: its rows read from its pages "
                                        "as table message"},
        {"message", nullptr, "messag\xFF", "the description of table messag\\xff was damaged: its rows read from "
                                           "its pages as table message"},
        {"handle", nullptr, "hAndlx", "the description of table hAndlx was damaged: its rows read from its pages as "
                                      "table handle"},
        {"message", "text", "tJxt", "the description of table message was damaged: its column tJxt read as text"},
        {"message", "is_sent", "is_senX", "the description of table message was damaged: its column is_senX read as "
                                          "is_sent"},
    };
    for (const auto& c : cases) {
        std::string what;
        const std::string bytes = c.column ? testkit::renameColumn(intact, c.table, c.column, c.name, what)
                                           : testkit::renameTable(intact, c.table, c.name, what);
        testkit::writeFile(folder.file("sms.db"), bytes);
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(folder.file("sms.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            ResultSet check;
            Incident checked;
            SqliteAssistant::query(db, 0, "PRAGMA integrity_check", check, checked);
            sqlite3_close(db);
            ASSERT_TRUE(checked.succeeded()) << what << ": " << checked.getMessage();
            ASSERT_EQ(check.getRowsNum(), 1u) << what;
            ASSERT_EQ(check.getValue(0, 0u)->getTextValue(), "ok") << what;
        }
        for (unsigned threads : {1u, 3u, 7u}) {
            const Outcome outcome = recover(folder.file("sms.db"), threads, folder.path());
            ASSERT_TRUE(outcome.succeeded) << what << ": " << outcome.failure;
            EXPECT_EQ(outcome.live, truth.live) << what << ", " << threads << " threads";
            EXPECT_EQ(outcome.messages, truth.messages) << what << ", " << threads << " threads";
            EXPECT_EQ(outcome.liveHandleOf, truth.liveHandleOf) << what << ", " << threads << " threads";
            ASSERT_EQ(outcome.givenUp.size(), 1u) << what << ": " << ::testing::PrintToString(outcome.givenUp);
            EXPECT_EQ(outcome.givenUp[0].rfind(c.givenUp, 0), 0u) << outcome.givenUp[0];
        }
        EXPECT_EQ(testkit::readFile(folder.file("sms.db")), bytes) << "the source is only read";
    }
}

} // namespace

namespace {

// The pages a log's frames are written for (every frame, committed or not).
std::set<std::size_t> pagesInLog(const std::string& log, std::size_t pageSize) {
    std::set<std::size_t> pages;
    for (std::size_t at = 32; at + 24 + pageSize <= log.size(); at += 24 + pageSize) {
        std::size_t page = 0;
        for (std::size_t i = 0; i < 4; ++i) page = (page << 8) | static_cast<unsigned char>(log[at + i]);
        pages.insert(page);
    }
    return pages;
}

// The pages of the schema of the pair `file` and its log as SQLite reads them (the pair is
// copied: SQLite writes beside what it reads with a log).
std::set<std::size_t> schemaPages(const std::string& file) {
    const testkit::TempDir scratch;
    testkit::writeFile(scratch.file("pair.db"), testkit::readFile(file));
    testkit::writeFile(scratch.file("pair.db-wal"), testkit::readFile(file + "-wal"));
    std::set<std::size_t> pages;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(scratch.file("pair.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name IN ('sqlite_schema', 'sqlite_master')", -1,
                           &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW) pages.insert(static_cast<std::size_t>(sqlite3_column_int64(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return pages;
}

// The texts of `rowids` SQLite reads where the pair `file` and `log` lose what a cut at `cut`
// bytes takes of the file, the schema's pages aside: rows whose pages the file or the log
// still holds, under the table's own tree.
std::map<long long, std::string> textsWhosePagesSurvive(const std::string& file, const std::string& log,
                                                        std::size_t cut, std::size_t pageSize,
                                                        const std::set<std::size_t>& schema,
                                                        const std::vector<long long>& rowids) {
    std::string bytes = file;
    for (std::size_t at = cut; at < bytes.size(); ++at)
        if (schema.count(at / pageSize + 1) == 0) bytes[at] = '\0';
    const testkit::TempDir scratch;
    const std::string path = scratch.file("survived.db");
    testkit::writeFile(path, bytes);
    testkit::writeFile(path + "-wal", log);
    // The log copied into the file, which leaves WAL mode: what the log holds replaces the
    // file's pages.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return textsSqliteReads(path, rowids);
}

} // namespace

// The sample's sms.db as a phone leaves it between checkpoints, its log of four transactions
// whole beside it (or a log that holds the message table's root and few of its leaves), cut
// short before the first page of its schema the log lacks (at each page, and mid-page): the
// schema is rebuilt from the pages as SQLite reads the pair, the log's last committed image of
// a page in place of the file's and the pages neither holds lost, so every message whose pages
// survive in the file or the log is live, with its text, and none is shown only as deleted; on
// 1, 3 and 7 threads alike.
TEST(SmsDamagedLog, EveryMessageWhosePagesSurviveIsLiveWhenTheCutTakesASchemaPage) {
    const testkit::LoggedDatabase sample = testkit::sampleLoggedDatabase("Library/SMS/sms.db");
    ASSERT_GT(sample.log.size(), 32u);
    testkit::TempDir dir;
    // The same file with a log of its own that holds the message table's root and few of its
    // leaves: a text changed on the first, rows added at the end until the last one splits.
    testkit::LoggedDatabase sparse;
    sparse.file = sample.file;
    testkit::writeFile(dir.file("sparse.db"), sparse.file);
    testkit::writeToLog(dir.file("sparse.db"),
                        {"UPDATE message SET text = text || ' (edited)' WHERE ROWID IN "
                         "(SELECT ROWID FROM message WHERE text IS NOT NULL ORDER BY ROWID LIMIT 2)",
                         "INSERT INTO message (guid, text, handle_id, service, date, is_from_me) SELECT guid || "
                         "'-again', text || ' again', handle_id, service, date + 1, is_from_me FROM message "
                         "WHERE text IS NOT NULL ORDER BY ROWID DESC LIMIT 40"});
    sparse.log = testkit::readFile(dir.file("sparse.db-wal"));
    ASSERT_EQ(testkit::readFile(dir.file("sparse.db")), sparse.file);
    const testkit::LoggedDatabase* const pairs[] = {&sample, &sparse};
    for (const testkit::LoggedDatabase* pair : pairs) {
        SCOPED_TRACE(pair == &sample ? "the sample's log" : "a log of the root and few leaves");
        const std::string& bytes = pair->file;
        const std::string& log = pair->log;
        const std::string intactFile = dir.file(pair == &sample ? "intact.db" : "intact-sparse.db");
        pair->writeTo(intactFile);
        const std::map<long long, std::string> intact = textsSqliteReads(intactFile, {});
        ASSERT_GT(intact.size(), 100u);
        std::vector<long long> rowids;
        for (const auto& entry : intact) rowids.push_back(entry.first);

        const std::size_t PAGE = 4096;  // the generator's
        const std::set<std::size_t> logged = pagesInLog(log, PAGE);
        const std::set<std::size_t> schema = schemaPages(intactFile);
        std::size_t firstLost = 0;  // the first page of the schema the log lacks
        for (std::size_t page : schema)
            if (page > 1 && logged.count(page) == 0) {
                firstLost = page;
                break;
            }
        ASSERT_GT(firstLost, 2u) << "the schema lies in page 1 and the log";
        std::vector<std::size_t> cuts;
        for (std::size_t present = 1; present <= firstLost; ++present) cuts.push_back(present * PAGE);
        const std::size_t midPage = (firstLost - 2) * PAGE + PAGE / 2 + 7;
        cuts.push_back(midPage);

        for (const std::size_t cut : cuts) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(bytes.size()) + " bytes");
            const std::map<long long, std::string> surviving =
                textsWhosePagesSurvive(bytes, log, cut, PAGE, schema, rowids);
            ASSERT_FALSE(surviving.empty());
            testkit::TempDir here;
            const std::string file = here.file("sms.db");
            testkit::writeFile(file, bytes.substr(0, cut));
            testkit::writeFile(file + "-wal", log);
            Outcome first;
            for (const unsigned threads : {1u, 3u, 7u}) {
                if (threads > 1 && cut != midPage) break;
                SCOPED_TRACE(std::to_string(threads) + " threads");
                const Outcome outcome = recover(file, threads, std::string());
                ASSERT_TRUE(outcome.succeeded) << outcome.failure;
                EXPECT_TRUE(outcome.gaveUp("cut short: ")) << ::testing::PrintToString(outcome.givenUp);
                if (cut < firstLost * PAGE) {
                    bool rebuilt = false;
                    for (const std::string& part : outcome.givenUp)
                        rebuilt = rebuilt || part.find("the schema rebuilt from the pages") != std::string::npos;
                    EXPECT_TRUE(rebuilt) << ::testing::PrintToString(outcome.givenUp);
                }
                for (const auto& [rowid, text] : surviving) {
                    const auto found = outcome.live.find(rowid);
                    if (found == outcome.live.end()) {
                        ADD_FAILURE() << "rowid " << rowid << " (\"" << text << "\") not live"
                                      << (outcome.carvedTexts.count(text) ? ", shown only as deleted" : "");
                        continue;
                    }
                    EXPECT_EQ(found->second, text) << rowid;
                }
                // Nothing made up: a live row is one the pair holds live, with its own text (what
                // survives of it where the cut took its overflow pages).
                for (const auto& [rowid, text] : outcome.live) {
                    const auto known = intact.find(rowid);
                    ASSERT_NE(known, intact.end()) << rowid << " " << text;
                    EXPECT_EQ(known->second.compare(0, text.size(), text), 0) << rowid;
                }
                if (threads == 1) {
                    first = outcome;
                    continue;
                }
                EXPECT_EQ(outcome.messages, first.messages);
                EXPECT_EQ(outcome.givenUp, first.givenUp);
            }
            EXPECT_EQ(testkit::readFile(file), bytes.substr(0, cut));
            EXPECT_EQ(testkit::readFile(file + "-wal"), log);
            EXPECT_EQ(besideOf(here.path()), (std::set<std::string>{"sms.db", "sms.db-wal"}));
        }
    }
}

namespace {

// A damage of the pair the logged sample's sms.db and its log make: the file's bytes and the
// log's, and the start of the part given up that tells it.
struct PairDamage {
    std::string name;
    std::function<void(std::string& file, std::string& log, std::mt19937_64& random)> apply;
    const char* givenUp;
    std::size_t cut = 0;  // where the file is cut (0: not)
};

void setField(std::string& bytes, std::size_t at, std::size_t width, unsigned long value) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::vector<PairDamage> pageOneDamages() {
    std::vector<PairDamage> all;
    for (const std::size_t cut : {100u, 2048u, 4095u})
        all.push_back({"the file cut at " + std::to_string(cut) + " bytes, inside page 1",
                       [cut](std::string& file, std::string&, std::mt19937_64&) { file.resize(cut); }, "cut short: ", cut});
    all.push_back({"the file's magic random",
                   [](std::string& file, std::string&, std::mt19937_64& random) {
                       for (std::size_t i = 0; i < 16; ++i) file[i] = static_cast<char>(random() & 0xFF);
                   },
                   "header damaged ("});
    all.push_back({"the file's page size random",
                   [](std::string& file, std::string&, std::mt19937_64&) { setField(file, 16, 2, 0x3A11); },
                   "header damaged ("});
    for (const unsigned long encoding : {3ul, 99ul}) {
        all.push_back({"the file's text encoding " + std::to_string(encoding),
                       [encoding](std::string& file, std::string&, std::mt19937_64&) { setField(file, 56, 4, encoding); },
                       "header damaged (text encoding"});
        all.push_back({"the log's page 1 text encoding " + std::to_string(encoding),
                       [encoding](std::string&, std::string& log, std::mt19937_64&) {
                           std::string header = testkit::committedImage(std::string(), log).substr(0, 100);
                           setField(header, 56, 4, encoding);
                           log = testkit::withLogHeader(log, header);
                       },
                       "header damaged (text encoding"});
    }
    // The page size of the log's page 1 other than its frames': the pages are laid out by the
    // log's, and the header mended to it.
    for (const auto& [said, field] : std::vector<std::pair<const char*, unsigned long>>{
             {"512", 512}, {"1024", 1024}, {"65536", 1}, {"0x3A11", 0x3A11}}) {
        all.push_back({std::string("the log's page 1 page size ") + said,
                       [field = field](std::string&, std::string& log, std::mt19937_64&) {
                           std::string header = testkit::committedImage(std::string(), log).substr(0, 100);
                           setField(header, 16, 2, field);
                           log = testkit::withLogHeader(log, header);
                       },
                       "header damaged (page size"});
    }
    // Page 1 zeroed in the file and in every copy the log holds: the log's page 1 stands for
    // nothing, the schema is rebuilt from the pages and every table whose tree survives is live.
    all.push_back({"page 1 zeroed in the file and in each of the log's copies",
                   [](std::string& file, std::string& log, std::mt19937_64&) {
                       const std::size_t pageSize = testkit::logPageSize(log);
                       std::fill(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(pageSize), '\0');
                       for (std::size_t frame = 32; frame + 24 + pageSize <= log.size(); frame += 24 + pageSize)
                           if (log.compare(frame, 4, std::string("\0\0\0\1", 4)) == 0)
                               log.replace(frame + 24, pageSize, pageSize, '\0');
                       testkit::rechecksumLog(log);
                   },
                   "page 1 lost: the schema rebuilt from the pages"});
    // A rename the log commits, the file's page 1 as it was: the reader finds the table by the
    // committed schema's rows, not the file's.
    all.push_back({"the message table renamed in a commit of the log",
                   [](std::string& file, std::string& log, std::mt19937_64& random) {
                       testkit::ImageDamage damage{file, log, std::string()};
                       testkit::renameTableEverywhere(damage, "message", random);
                       log = damage.log;
                   },
                   "was damaged: its rows read from its pages as table message"});
    return all;
}

} // namespace

// The logged sample's sms.db, its log of four transactions (page 1 among its pages) whole
// beside it, with page 1 damaged in the file or in the log: page 1, the header's fields and the
// schema come from the log's last committed copy, mended as the file's would be where that is
// damaged (rebuilt from the pages where the log's copy is lost too), so every message SQLite reads live of the intact pair is live with its text and
// handle, nothing else is live, and the damage is told; on 1, 3 and 7 threads alike.
TEST(SmsDamagedLog, PageOneOfTheCommittedImageIsReadAndMended) {
    const testkit::LoggedDatabase sample = testkit::sampleLoggedDatabase("Library/SMS/sms.db");
    ASSERT_TRUE(testkit::logHoldsPage(sample.log, 1));
    testkit::TempDir dir;
    sample.writeTo(dir.file("intact.db"));
    const auto intact = liveMessages(dir.file("intact.db"));
    ASSERT_GT(intact.size(), 100u);
    std::vector<long long> rowids;
    for (const auto& entry : intact) rowids.push_back(entry.first);
    const std::set<std::size_t> schema = schemaPages(dir.file("intact.db"));
    for (const PairDamage& damage : pageOneDamages()) {
        SCOPED_TRACE(damage.name);
        std::string file = sample.file, log = sample.log;
        std::mt19937_64 random(7711);
        damage.apply(file, log, random);
        // What survives a cut: the rows whose pages the log holds (the schema found again).
        std::map<long long, std::pair<std::string, long long>> expected = intact;
        if (damage.cut > 0) {
            expected.clear();
            for (const auto& [rowid, text] : textsWhosePagesSurvive(sample.file, sample.log, damage.cut, 4096, schema, rowids))
                expected[rowid] = {text, intact.at(rowid).second};
            ASSERT_GT(expected.size(), intact.size() / 2);
        }
        ASSERT_TRUE(file != sample.file || log != sample.log);
        testkit::TempDir here;
        const std::string path = here.file("sms.db");
        testkit::writeFile(path, file);
        testkit::writeFile(path + "-wal", log);
        Outcome first;
        for (const unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const Outcome outcome = recover(path, threads, std::string());
            ASSERT_TRUE(outcome.succeeded) << outcome.failure;
            // Counted rather than listed: a long text would drown the rest.
            std::vector<long long> notLive, onlyDeleted, otherText, otherHandle, madeUp;
            for (const auto& [rowid, row] : expected) {
                const auto found = outcome.live.find(rowid);
                if (found == outcome.live.end())
                    (outcome.carvedTexts.count(row.first) ? onlyDeleted : notLive).push_back(rowid);
                else if (found->second != row.first)
                    otherText.push_back(rowid);
                else if (damage.cut == 0 && outcome.liveHandleOf.at(rowid) != row.second)
                    otherHandle.push_back(rowid);
            }
            // Nothing made up: a live row is one the pair holds live, with its own text (what
            // survives of it where the cut took its overflow pages), no NUL in it.
            for (const auto& [rowid, text] : outcome.live) {
                const auto known = intact.find(rowid);
                if (known == intact.end() || known->second.first.compare(0, text.size(), text) != 0 ||
                    text.find('\0') != std::string::npos)
                    madeUp.push_back(rowid);
            }
            EXPECT_TRUE(notLive.empty()) << "not live: " << ::testing::PrintToString(notLive);
            EXPECT_TRUE(onlyDeleted.empty()) << "only deleted: " << ::testing::PrintToString(onlyDeleted);
            EXPECT_TRUE(otherText.empty()) << "another text: " << ::testing::PrintToString(otherText);
            EXPECT_TRUE(otherHandle.empty()) << "another handle: " << ::testing::PrintToString(otherHandle);
            EXPECT_TRUE(madeUp.empty()) << "live, not in the pair: " << ::testing::PrintToString(madeUp);
            bool told = false;
            for (const std::string& part : outcome.givenUp) told = told || part.find(damage.givenUp) != std::string::npos;
            EXPECT_TRUE(told) << ::testing::PrintToString(outcome.givenUp);
            if (threads == 1) {
                first = outcome;
                continue;
            }
            EXPECT_EQ(outcome.messages, first.messages);
            EXPECT_EQ(outcome.givenUp, first.givenUp);
        }
        EXPECT_EQ(testkit::readFile(path), file);
        EXPECT_EQ(testkit::readFile(path + "-wal"), log);
        EXPECT_EQ(besideOf(here.path()), (std::set<std::string>{"sms.db", "sms.db-wal"}));
    }
}
