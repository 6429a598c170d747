// The SMS recovery end to end on generated iPhone message databases: live and deleted
// messages in the result view, no copies, the same rows for any thread count, the source
// left untouched, both date units, texts kept only in attributedBody, carved rows that cannot
// be messages refused, a log cut or changed while it is carved, and the failures of a run.

#include "AttributedBodyFixture.h"
#include <valtrix/carve/SeekProgressIndicator.h>
#include "LogSession.h"
#include "sql/LogAppliedCopy.h"
#include "LogCopyImage.h"
#include "SmsDbGenerator.h"
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/SqliteAssistant.h>
#include "SqliteFixture.h"
#include "FileBytes.h"
#include "TestKit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using tarvo::common::Incident;
using tarvo::sqlite::SeekProgressIndicator;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::isms::SmsSeeker;

namespace {

// A logger that keeps its lines.
class KeepingLogger : public tarvo::common::Logger {
public:
    std::vector<std::string> lines;
    void write(const std::string& text) override { lines.push_back(text); }
    void writeln(const std::string& text) override { lines.push_back(text); }
    void writeln(const std::string& a, const std::string& b, const std::string& c, const std::string& d) override {
        lines.push_back(a + " " + b + " " + c + "\t" + d);
    }
    void writeln(const std::string& file, const std::string& function, int line, const std::string& message) override {
        lines.push_back(message + "\t" + file + "|" + function + "|" + std::to_string(line));
    }
    void writeln(const Incident& incident) override { lines.push_back(incident.getMessage()); }
    void writeln(const tarvo::common::CommonException& e) override { lines.push_back(e.what()); }
    void flush() override {}
};

// One row of ISMS_Message.
struct Row {
    long long rcSmsId = 0;
    int obtainWay = 0;
    bool hasContent = false;
    std::string content;
    bool hasDate = false;
    long long date = 0;
    long long handleId = 0;
    std::string handle;  // the view's id
    std::string viewDate;
    long long page = 0;  // the page a carved row came from
};

struct Outcome {
    Incident incident;
    std::vector<std::string> stages;  // "start N" and "done N" in call order
    std::vector<Row> messages;
    std::map<long long, std::tuple<int, std::string>> handles;  // handleId -> obtainWay, id
    std::map<long long, long long> handlePages;                 // handleId -> the page a carved one came from
    bool viewExists = false;
    unsigned long long carvedCount = 0;
    // As the scan reads them, once the source is let go.
    std::vector<std::string> partialFailures;
};

std::string text(const std::shared_ptr<tarvo::sqlite::ColValue>& v) {
    if (v->isNull()) return "";
    if (v->isInteger()) return std::to_string(v->getIntegerValue());
    return v->getTextValue();
}

// `atCarvingStart`, when given, is called as each carving stage starts, with its number (6
// for the handles, 10 for the messages).
Outcome run(const std::string& source, unsigned threads, const std::string& target = "",
            tarvo::common::Logger* logger = nullptr, SeekProgressIndicator* indicator = nullptr,
            const std::function<void(int)>& atCarvingStart = nullptr) {
    Outcome out;
    SmsSeeker seeker(source, target, logger);
    auto start = [&out](int n) { return [&out, n]() { out.stages.push_back("start " + std::to_string(n)); }; };
    auto done = [&out](int n) {
        return [&out, n](unsigned long long) { out.stages.push_back("done " + std::to_string(n)); };
    };
    auto counted = [&out](int n) {
        return [&out, n](unsigned long long, unsigned count) {
            out.stages.push_back("done " + std::to_string(n) + " " + std::to_string(count));
        };
    };
    auto seekStart = [&out, &atCarvingStart](int n) {
        return [&out, &atCarvingStart, n](unsigned t) {
            out.stages.push_back("start " + std::to_string(n) + " " + std::to_string(t));
            if (atCarvingStart) atCarvingStart(n);
        };
    };
    seeker.registerCallbacksToOpenSourceDb(start(1), done(1));
    seeker.registerCallbacksToCreateTargetDb(start(2), done(2));
    seeker.registerCallbacksToOpenDatabase(start(3), [&out](unsigned long long, unsigned pageSize, unsigned pages) {
        out.stages.push_back("done 3 " + std::to_string(pageSize) + " " + std::to_string(pages));
    });
    seeker.registerCallbacksToReadDatabaseData(start(4), [&out](unsigned long long, unsigned long long bytes) {
        out.stages.push_back("done 4 " + std::to_string(bytes));
    });
    seeker.registerCallbacksToSelectSmsHandles(start(5), counted(5));
    seeker.registerCallbacksToSeekSmsHandles(seekStart(6), counted(6));
    seeker.registerCallbacksToSaveSmsHandlesToTargerDb(start(7), done(7));
    seeker.registerCallbacksToSelectSmsMessages(start(8), counted(8));
    seeker.registerCallbacksToSaveSmsMessagesToTargerDb(start(9), done(9));
    seeker.registerCallbacksToSeekSmsMessages(seekStart(10), counted(10));
    seeker.registerCallbacksToPostProcess(start(11), done(11));
    seeker.registerSeekSmsMessageProgressIndicator(indicator);
    seeker.seek(threads, out.incident);
    seeker.releaseSource();
    out.partialFailures = seeker.getPartialFailures();
    void* db = seeker.getTargetDb();
    if (!db) return out;
    Incident incident;
    ResultSet views;
    SqliteAssistant::query(db, 0, "SELECT name FROM sqlite_master WHERE type = 'view'", views, incident);
    out.viewExists = views.getRowsNum() == 1;
    ResultSet rows;
    SqliteAssistant::query(db, 0,
                           out.viewExists
                               ? "SELECT M.rcSmsId, M.obtainWay, M.content, M.\"date\", M.handleId, V.id, V.date, "
                                 "M.pageNumber FROM ISMS_Message M JOIN ISMS_ShortMessage V ON V.rcSmsId = M.rcSmsId"
                               : "SELECT rcSmsId, obtainWay, content, \"date\", handleId, NULL, NULL, pageNumber "
                                 "FROM ISMS_Message",
                           rows, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    for (unsigned i = 0; i < rows.getRowsNum(); ++i) {
        Row r;
        r.rcSmsId = rows.getValue(i, 0u)->getIntegerValue();
        r.obtainWay = static_cast<int>(rows.getValue(i, 1u)->getIntegerValue());
        r.hasContent = !rows.getValue(i, 2u)->isNull();
        r.content = text(rows.getValue(i, 2u));
        r.hasDate = !rows.getValue(i, 3u)->isNull();
        r.date = r.hasDate ? rows.getValue(i, 3u)->getIntegerValue() : 0;
        r.handleId = rows.getValue(i, 4u)->isNull() ? -1 : rows.getValue(i, 4u)->getIntegerValue();
        r.handle = text(rows.getValue(i, 5u));
        r.viewDate = text(rows.getValue(i, 6u));
        r.page = rows.getValue(i, 7u)->isNull() ? 0 : rows.getValue(i, 7u)->getIntegerValue();
        out.messages.push_back(r);
    }
    ResultSet handles;
    SqliteAssistant::query(db, 0, "SELECT handleId, obtainWay, id, pageNumber FROM ISMS_Handle", handles, incident);
    for (unsigned i = 0; i < handles.getRowsNum(); ++i) {
        const long long handleId = handles.getValue(i, 0u)->getIntegerValue();
        out.handles[handleId] =
            std::make_tuple(static_cast<int>(handles.getValue(i, 1u)->getIntegerValue()), text(handles.getValue(i, 2u)));
        out.handlePages[handleId] = handles.getValue(i, 3u)->isNull() ? 0 : handles.getValue(i, 3u)->getIntegerValue();
    }
    return out;
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

std::string key(const std::string& content, long long date) { return content + "#" + std::to_string(date); }

using MessageRows = std::multiset<std::tuple<int, std::string, long long, long long>>;

// The messages of an outcome as (obtainWay, content, date, handleId), but those carved from
// the pages `left` picks.
MessageRows messageRows(const Outcome& out, const std::function<bool(long long page)>& left = nullptr) {
    MessageRows rows;
    for (const Row& r : out.messages)
        if (r.obtainWay == 1 || !left || !left(r.page))
            rows.insert(std::make_tuple(r.obtainWay, r.content, r.date, r.handleId));
    return rows;
}

// Checks one outcome against the ground truth.
void expectTruth(const testkit::SmsDbTruth& t, const Outcome& out) {
    ASSERT_TRUE(out.incident.succeeded()) << out.incident.getMessage();
    ASSERT_TRUE(out.viewExists);
    std::map<std::string, std::vector<const Row*>> byKey;
    unsigned nullContent = 0;
    for (const Row& r : out.messages) {
        if (r.hasContent) byKey[key(r.content, r.date)].push_back(&r);
        else nullContent += r.obtainWay == 1;
    }
    for (const auto& entry : byKey) EXPECT_EQ(1u, entry.second.size()) << "twice: " << entry.first;

    unsigned live = 0, liveWithoutText = 0, expectedDeleted = 0, recovered = 0;
    for (const testkit::SmsDbMessage& m : t.messages) {
        if (!m.deleted) {
            ++live;
            if (!m.hasText) {
                ++liveWithoutText;
                continue;
            }
            auto it = byKey.find(key(m.text, m.dateSeconds));
            if (it == byKey.end()) {
                ADD_FAILURE() << "live message missing: " << m.rowId;
                continue;
            }
            EXPECT_EQ(1, it->second[0]->obtainWay) << m.rowId;
            EXPECT_EQ(m.handleId, it->second[0]->handleId);
            EXPECT_EQ(t.handle(m.handleId)->id, it->second[0]->handle);
            continue;
        }
        if (!m.intact || !m.hasText) continue;
        ++expectedDeleted;
        auto it = byKey.find(key(m.text, m.dateSeconds));
        if (it == byKey.end()) {
            ADD_FAILURE() << "deleted message not recovered: " << m.rowId << " " << m.text.substr(0, 40);
            continue;
        }
        ++recovered;
        const Row& r = *it->second[0];
        EXPECT_EQ(2, r.obtainWay) << m.rowId;
        EXPECT_EQ(m.handleId, r.handleId) << m.rowId;
        const testkit::SmsDbHandle* h = t.handle(m.handleId);
        if (!h->deleted || out.handles.count(m.handleId)) {
            EXPECT_EQ(h->id, r.handle) << m.rowId;
        }
    }
    EXPECT_EQ(liveWithoutText, nullContent);
    EXPECT_GT(expectedDeleted, 40u);
    EXPECT_EQ(expectedDeleted, recovered);
    // No carved copy of a live message. (Carved rows beyond the truth are the partly
    // overwritten remains of deleted cells: kept, as the recovery keeps what it finds.)
    for (const Row& r : out.messages) {
        if (r.obtainWay != 2) continue;
        for (const testkit::SmsDbMessage& m : t.messages)
            if (!m.deleted && m.hasText && m.text == r.content && m.dateSeconds == r.date)
                ADD_FAILURE() << "carved copy of live message " << m.rowId;
    }
    // Handles: the live ones read, a deleted phone handle whose cell is whole carved back,
    // an e-mail handle never.
    for (const testkit::SmsDbHandle& h : t.handles) {
        auto it = out.handles.find(h.rowId);
        if (!h.deleted) {
            ASSERT_NE(it, out.handles.end()) << h.id;
            EXPECT_EQ(1, std::get<0>(it->second));
            EXPECT_EQ(h.id, std::get<1>(it->second));
        } else if (h.email) {
            EXPECT_TRUE(it == out.handles.end() || std::get<1>(it->second) != h.id);
        } else if (h.intact) {
            ASSERT_NE(it, out.handles.end()) << h.id;
            EXPECT_EQ(2, std::get<0>(it->second));
            EXPECT_EQ(h.id, std::get<1>(it->second));
        }
    }
    EXPECT_EQ(live, static_cast<unsigned>(std::count_if(out.messages.begin(), out.messages.end(),
                                                         [](const Row& r) { return r.obtainWay == 1; })));
}


class SmsSeekerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testkit::TempDir();
        fs::create_directory(dir->file("backup"));
        path = dir->file("backup/sms.db");
        truth = testkit::makeSmsDb(path);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    static testkit::TempDir* dir;
    static std::string path;
    static testkit::SmsDbTruth truth;
};

testkit::TempDir* SmsSeekerTest::dir = nullptr;
std::string SmsSeekerTest::path;
testkit::SmsDbTruth SmsSeekerTest::truth;

TEST_F(SmsSeekerTest, RecoversLiveAndDeletedMessagesIntoTheView) {
    std::map<std::string, std::string> before = snapshot(dir->file("backup"));
    SeekProgressIndicator indicator;
    Outcome out = run(path, 3, "", nullptr, &indicator);
    expectTruth(truth, out);
    EXPECT_EQ(before, snapshot(dir->file("backup")));  // the backup is evidence

    unsigned total = 0, pages = 0, records = 0;
    bool completed = false;
    unsigned long long ms = 0;
    indicator.get(total, ms, pages, records, completed);
    EXPECT_TRUE(completed);
    EXPECT_EQ(truth.pages, total);
    EXPECT_EQ(truth.pages, pages);
    // Every message the stage counts was shown as found.
    auto counted = std::find_if(out.stages.begin(), out.stages.end(),
                                [](const std::string& stage) { return stage.rfind("done 10 ", 0) == 0; });
    ASSERT_NE(counted, out.stages.end());
    EXPECT_EQ("done 10 " + std::to_string(records), *counted);
    EXPECT_GT(records, 0u);

    std::vector<std::string> expectedStages = {
        "start 1", "done 1", "start 2", "done 2", "start 3",
        "done 3 4096 " + std::to_string(truth.pages), "start 4",
        "done 4 " + std::to_string(4096ULL * truth.pages), "start 5"};
    ASSERT_GE(out.stages.size(), expectedStages.size() + 13);
    EXPECT_EQ(expectedStages, std::vector<std::string>(out.stages.begin(), out.stages.begin() + expectedStages.size()));
    EXPECT_EQ("start 6 3", out.stages[10]);
    EXPECT_EQ("start 10 3", out.stages[out.stages.size() - 4]);
    EXPECT_EQ("done 11", out.stages.back());
}

TEST_F(SmsSeekerTest, SameRowsForOneThreeAndSevenThreads) {
    Outcome one = run(path, 1);
    Outcome three = run(path, 3);
    Outcome seven = run(path, 7);
    Outcome zero = run(path, 0);  // taken as one
    ASSERT_TRUE(one.incident.succeeded() && three.incident.succeeded() && seven.incident.succeeded());
    ASSERT_TRUE(zero.incident.succeeded()) << zero.incident.getMessage();
    EXPECT_EQ(messageRows(one), messageRows(three));
    EXPECT_EQ(messageRows(one), messageRows(seven));
    EXPECT_EQ(messageRows(one), messageRows(zero));
    EXPECT_EQ(one.handles, seven.handles);
    EXPECT_EQ("start 10 1", zero.stages[zero.stages.size() - 4]);
}

TEST(SmsSeekerDates, NanosecondDatesOfNewerPhonesKeepTheirMessages) {
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.nanosecondDates = true;
    options.seed = 21;
    testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
    Outcome out = run(dir.file("sms.db"), 2);
    // The dates are stored in seconds: the view shows the right day.
    for (const Row& r : out.messages) {
        if (r.obtainWay != 1 || !r.hasDate) continue;
        EXPECT_LT(r.date, 1000000000LL);
        EXPECT_EQ("201", r.viewDate.substr(0, 3)) << r.viewDate;
    }
    expectTruth(truth, out);
}

TEST(SmsSeekerEmoji, DeletedMessagesKeepTheirEmojiByteForByte) {
    // Emoji, joined emoji, flags and characters beyond U+FFFF in every third short message:
    // the deleted ones come back exactly as the phone stored them, as the live ones do.
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.seed = 32;
    options.emojiEvery = 3;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
    const Outcome out = run(dir.file("sms.db"), 3);
    expectTruth(truth, out);

    auto beyondBmp = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
    };
    std::set<std::pair<std::string, long long>> carved, live;
    for (const Row& r : out.messages) (r.obtainWay == 2 ? carved : live).insert({r.content, r.date});
    unsigned deletedWithEmoji = 0, liveWithEmoji = 0;
    for (const testkit::SmsDbMessage& m : truth.messages) {
        if (!m.hasText || !beyondBmp(m.text)) continue;
        if (!m.deleted) {
            ++liveWithEmoji;
            EXPECT_TRUE(live.count({m.text, m.dateSeconds})) << m.rowId;
        } else if (m.intact) {
            ++deletedWithEmoji;
            EXPECT_TRUE(carved.count({m.text, m.dateSeconds})) << m.rowId << " " << m.text;
        }
    }
    EXPECT_GT(deletedWithEmoji, 10u);
    EXPECT_GT(liveWithEmoji, 50u);
}

TEST(SmsSeekerBodies, TextsKeptOnlyInAttributedBodyAreRead) {
    // As iOS 16 keeps edited messages and others: the text column NULL, the text in the
    // archived attributedBody. Live ones are read from it, deleted ones carved with it.
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.seed = 43;
    options.bodyOnlyTextEvery = 4;
    options.emojiEvery = 5;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
    const Outcome out = run(dir.file("sms.db"), 3);
    expectTruth(truth, out);
    unsigned live = 0, deleted = 0, longOnes = 0;
    for (const testkit::SmsDbMessage& m : truth.messages) {
        if (!m.bodyOnly) continue;
        live += !m.deleted;
        deleted += m.deleted && m.intact;
        longOnes += m.text.size() >= 0x80;
    }
    EXPECT_GT(live, 40u);
    EXPECT_GT(deleted, 5u);
    EXPECT_GT(longOnes, 0u);
}

// A raw connection to an existing database, for changing a generated one.
class RawDb {
public:
    explicit RawDb(const std::string& path) {
        EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
        exec("PRAGMA secure_delete = OFF");
    }
    ~RawDb() { sqlite3_close(db); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error)) << (error ? error : "") << sql;
        sqlite3_free(error);
    }
    // Runs `sql` with the texts and then the integers bound in order.
    void run(const std::string& sql, const std::vector<std::string>& texts, const std::vector<long long>& numbers) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr)) << sql;
        int at = 1;
        for (const std::string& t : texts) sqlite3_bind_text(statement, at++, t.c_str(), -1, SQLITE_TRANSIENT);
        for (long long n : numbers) sqlite3_bind_int64(statement, at++, n);
        EXPECT_EQ(SQLITE_DONE, sqlite3_step(statement)) << sql;
        sqlite3_finalize(statement);
    }
    sqlite3* db = nullptr;
};

TEST(SmsSeekerJunk, CarvedRowsThatCannotBeMessagesAreRefusedAndCounted) {
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.seed = 54;
    options.messages = 300;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
    long long lastHandle = 0;
    for (const testkit::SmsDbHandle& h : truth.handles) lastHandle = std::max(lastHandle, h.rowId);
    // The newest live message with a text: it is rewritten below.
    const auto newest = std::find_if(truth.messages.rbegin(), truth.messages.rend(),
                                     [](const testkit::SmsDbMessage& m) { return !m.deleted && m.hasText; });
    ASSERT_NE(newest, truth.messages.rend());
    const testkit::SmsDbMessage& rewritten = *newest;
    const long long D2016 = 473299200;
    const struct {
        const char* text;
        long long date;
        const char* service;
        long long handle;
        bool kept;
    } rows[] = {
        {"junk dated 2060", 1861920000, "SMS", 1, false},
        {"junk dated near zero", 7, "SMS", 1, false},
        {"junk dated a week after the backup", static_cast<long long>(std::time(nullptr)) - 978307200 + 7 * 86400,
         "SMS", 1, false},
        {"junk nanoseconds of 2060", 1861920000LL * 1000000000LL, "SMS", 1, false},
        {"junk of service ute", D2016 + 5, "ute", 1, false},
        {"junk of a handle never issued", D2016 + 6, "SMS", lastHandle + 1000, false},
        {"a deleted message like any other", D2016 + 7, "SMS", 1, true},
    };
    {
        RawDb db(dir.file("sms.db"));
        long long rowId = 900000;
        for (const auto& row : rows) {
            ++rowId;
            db.run("INSERT INTO message (guid, text, service, ROWID, handle_id, date, date_read) VALUES (?, ?, ?, ?, ?, "
                   "?, 0)",
                   {"junk-guid-" + std::to_string(rowId), row.text, row.service}, {rowId, row.handle, row.date});
        }
        // A stale copy: a live message rewritten with another date and a longer text, which takes
        // a cell of its own; the old cell stays in the page's free space with its guid.
        db.run("UPDATE message SET text = ?, attributedBody = NULL, date = date + 1 WHERE ROWID = ?",
               {"rewritten since: " + std::string(600, 'r')}, {rewritten.rowId});
        db.exec("DELETE FROM message WHERE ROWID > 900000");
    }
    // What the test stands on: every row above is still in the file for the carving to find.
    const std::string file = testkit::readFile(dir.file("sms.db"));
    for (const auto& row : rows) ASSERT_NE(file.find(row.text), std::string::npos) << row.text;
    ASSERT_NE(file.find(rewritten.text), std::string::npos);

    KeepingLogger logger;
    const Outcome out = run(dir.file("sms.db"), 2, "", &logger);
    ASSERT_TRUE(out.incident.succeeded()) << out.incident.getMessage();
    std::set<std::string> carved;
    for (const Row& r : out.messages)
        if (r.obtainWay == 2) carved.insert(r.content);
    for (const auto& row : rows) EXPECT_EQ(row.kept, carved.count(row.text) == 1) << row.text;
    EXPECT_EQ(0u, carved.count(rewritten.text)) << "the stale copy of a live message";
    // Counted in the log: each refused row at least once (carving may meet a cell twice).
    std::string counts;
    for (const std::string& line : logger.lines)
        if (line.rfind("carved messages refused: ", 0) == 0) counts = line.substr(0, line.find('\t'));
    ASSERT_FALSE(counts.empty());
    unsigned dates = 0, services = 0, handles = 0, stale = 0;
    ASSERT_EQ(4, std::sscanf(counts.c_str(),
                             "carved messages refused: %u dated outside the phone's time, %u of a service the "
                             "database does not use, %u of a handle id it never issued, %u stale copies",
                             &dates, &services, &handles, &stale))
        << counts;
    EXPECT_GE(dates, 4u);
    EXPECT_GE(services, 1u);
    EXPECT_GE(handles, 1u);
    EXPECT_GE(stale, 1u);
}

// ---- Failures of a run ----

const char* const SMALL_HANDLE =
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, "
    "service TEXT NOT NULL, uncanonicalized_id TEXT, UNIQUE (id, service) )";

// Live messages keep whatever date they hold: 0, before 2001, past 2069 (2^31 seconds and
// more, which a 32-bit date turned negative), far past it in seconds, and in nanoseconds
// (above 10^11). Each is stored in seconds and shown with its own day.
TEST(SmsSeekerDates, LiveMessagesKeepOddDates) {
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.seed = 58;
    testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
    struct OddDate {
        long long stored;
        long long seconds;
        const char* day;  // UTC
    };
    const OddDate odd[] = {
        {0, 0, "2001-01-01"},
        {-86400, -86400, "2000-12-31"},
        {2147483653LL, 2147483653LL, "2069-01-19"},
        {3000000000LL, 3000000000LL, "2096-01-25"},
        {50000000000LL, 50000000000LL, "3585-06-09"},
        {3000000000LL * 1000000000LL + 5, 3000000000LL, "2096-01-25"},
    };
    std::map<long long, const OddDate*> changed;  // rowid -> its date
    {
        RawDb db(dir.file("sms.db"));
        std::size_t next = 0;
        for (testkit::SmsDbMessage& m : truth.messages) {
            if (next == sizeof odd / sizeof odd[0]) break;
            if (m.deleted || !m.hasText || m.bodyOnly) continue;
            db.run("UPDATE message SET date = ? WHERE ROWID = ?", {}, {odd[next].stored, m.rowId});
            m.dateSeconds = odd[next].seconds;
            changed[m.rowId] = &odd[next++];
        }
        ASSERT_EQ(next, sizeof odd / sizeof odd[0]);
    }
    setenv("TZ", "UTC", 1);
    tzset();
    const Outcome out = run(dir.file("sms.db"), 2);
    expectTruth(truth, out);
    for (const testkit::SmsDbMessage& m : truth.messages) {
        const auto at = changed.find(m.rowId);
        if (at == changed.end()) continue;
        const auto row = std::find_if(out.messages.begin(), out.messages.end(), [&](const Row& r) {
            return r.obtainWay == 1 && r.content == m.text && r.date == at->second->seconds;
        });
        ASSERT_NE(row, out.messages.end()) << m.rowId;
        EXPECT_EQ(row->viewDate.substr(0, 10), at->second->day) << m.rowId;
    }
}

// Texts as some phones store them: a NUL inside the text column or inside the attributedBody's
// text, and an attributedBody whose byte count runs past its text into the attributes. Live
// ones keep their whole text; a deleted one of the last kind is recovered with its text.
TEST(SmsSeekerBodies, TextsWithNulAndBodiesWhoseCountRunsPastTheirText) {
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.seed = 61;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
    long long handleId = 0;
    for (const testkit::SmsDbHandle& h : truth.handles)
        if (!h.deleted && !h.email) handleId = h.rowId;
    const long long date = truth.messages.back().dateSeconds + 100;
    struct Added {
        const char* guid;
        std::string text;        // the text column: empty for NULL
        std::string bodyText;    // the attributedBody's text, with `declared` as its count
        std::size_t declared;
        bool deleted;
        std::string shown;       // the content the result holds
    };
    const std::string chinese = "\xE4\xBD\xA0\xE5\xA5\xBD";
    const Added added[] = {
        {"nul-text", std::string("before\0after the NUL", 21), "", 0, false, std::string("before\0after the NUL", 21)},
        {"nul-body", "", std::string("body\0with a NUL", 15), 15, false, std::string("body\0with a NUL", 15)},
        {"long-count", "", chinese + " counted long", 40, false, chinese + " counted long"},
        {"long-count-deleted", "", "deleted, counted long " + chinese, 0x1000, true, "deleted, counted long " + chinese},
    };
    {
        RawDb db(dir.file("sms.db"));
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db.db,
                                                "INSERT INTO message (guid, text, attributedBody, handle_id, service, "
                                                "date, date_read, is_from_me) VALUES (?, ?, ?, ?, 'SMS', ?, 0, 0)",
                                                -1, &insert, nullptr));
        long long at = 0;
        for (const Added& a : added) {
            const std::string body = a.bodyText.empty() ? "" : testkit::attributedBodyOf(a.bodyText, a.declared);
            sqlite3_bind_text(insert, 1, a.guid, -1, SQLITE_STATIC);
            if (a.text.empty()) sqlite3_bind_null(insert, 2);
            else sqlite3_bind_text(insert, 2, a.text.data(), static_cast<int>(a.text.size()), SQLITE_TRANSIENT);
            if (body.empty()) sqlite3_bind_null(insert, 3);
            else sqlite3_bind_blob(insert, 3, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 4, handleId);
            sqlite3_bind_int64(insert, 5, date + 10 * at++);
            EXPECT_EQ(SQLITE_DONE, sqlite3_step(insert));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        for (const Added& a : added)
            if (a.deleted) db.run("DELETE FROM message WHERE guid = ?", {a.guid}, {});
    }
    const Outcome out = run(dir.file("sms.db"), 3, dir.file("result.db"));
    ASSERT_TRUE(out.incident.succeeded()) << out.incident.getMessage();
    // Read byte for byte: a NUL inside the content is part of it.
    std::multimap<std::string, int> contents;
    RawDb result(dir.file("result.db"));
    sqlite3_stmt* read = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(result.db, "SELECT content, obtainWay FROM ISMS_Message", -1, &read, nullptr));
    while (sqlite3_step(read) == SQLITE_ROW) {
        const char* content = reinterpret_cast<const char*>(sqlite3_column_text(read, 0));
        if (content) contents.emplace(std::string(content, sqlite3_column_bytes(read, 0)), sqlite3_column_int(read, 1));
    }
    sqlite3_finalize(read);
    for (const Added& a : added) {
        ASSERT_EQ(contents.count(a.shown), 1u) << a.guid;
        EXPECT_EQ(contents.find(a.shown)->second, a.deleted ? 2 : 1) << a.guid;
    }
}

// A small message database whose message table has the given definition.
std::string smallDb(const testkit::TempDir& dir, const std::string& handleDdl, const std::string& messageDdl) {
    std::string file = dir.file("sms.db");
    testkit::SqliteFixture db(file);
    db.exec(handleDdl);
    db.insert("handle", {"ROWID", "id", "service"}, {1, "+8613800000001", "SMS"});
    if (!messageDdl.empty()) {
        db.exec(messageDdl);
        for (int i = 0; i < 30; ++i)
            db.insert("message", {"text", "handle_id", "service", "date", "date_read"},
                      {"message number " + std::to_string(i), 1, "SMS", 500000000LL + i, 0});
        db.deleteRows("message", "ROWID % 3 = 0");
    }
    db.close();
    return file;
}

TEST(SmsSeekerFailures, ExistingTargetIsRefusedAndLeftAlone) {
    testkit::TempDir dir;
    std::string source = smallDb(dir, SMALL_HANDLE, "");
    std::string target = dir.file("result.db");
    std::ofstream(target) << "keep";
    Outcome out = run(source, 2, target);
    EXPECT_EQ(-1, out.incident.getCode());
    EXPECT_EQ(target + " already exist!", out.incident.getMessage());
    EXPECT_EQ("createTargetDb", out.incident.getFunctionName());
    EXPECT_EQ((std::vector<std::string>{"start 1", "done 1", "start 2"}), out.stages);
    std::ifstream in(target);
    EXPECT_EQ("keep", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST_F(SmsSeekerTest, NamedTargetIsCreatedAndKept) {
    testkit::TempDir out;
    std::string target = out.file("result.db");
    Outcome outcome = run(path, 2, target);
    ASSERT_TRUE(outcome.incident.succeeded()) << outcome.incident.getMessage();
    EXPECT_TRUE(fs::exists(target));
    Outcome again = run(path, 2, target);
    EXPECT_EQ(target + " already exist!", again.incident.getMessage());
}

// The seek maps the file it carves; once the source is released nothing of the file stays
// mapped (the session keeps results, not the image), and the results stay readable.
TEST_F(SmsSeekerTest, ReleasedSourceLeavesNothingOfTheFileMapped) {
    const std::string file = fs::canonical(path).string();
    auto mapped = [&file] {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line))
            if (line.size() >= file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0)
                return true;
        return false;
    };
    SmsSeeker seeker(path, "", nullptr);
    Incident incident;
    seeker.seek(2, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_TRUE(mapped());
    seeker.releaseSource();
    EXPECT_FALSE(mapped());
    ResultSet count;
    SqliteAssistant::query(seeker.getTargetDb(), 0, "SELECT count(*) FROM ISMS_ShortMessage", count, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    const Outcome reference = run(path, 2);
    EXPECT_GT(reference.messages.size(), 0u);
    EXPECT_EQ(count.getValue(0, 0u)->getIntegerValue(), static_cast<long long>(reference.messages.size()));
}

// A header field SQLite reads without needing it is noted in the log: the run reads and carves
// what it reads from the intact file. A page size no reader can use ends the run at SQLite's
// live read, with its reason.
TEST_F(SmsSeekerTest, HeaderFieldsSqliteDoesNotNeedAreNotedAndTheFileIsRead) {
    struct Case {
        unsigned offset, width;
        unsigned long long value;
        std::string note;
    };
    const Case cases[] = {
        {44, 4, 0, "SqliteDB: The schema format number[0] invalid!"},
        {36, 4, 4000000000ull, "SqliteDB: Total number of freelist pages[4000000000] invalid!"},
        {32, 4, 4000000000ull, "SqliteDB: Page number of the first freelist trunk page[4000000000] invalid!"},
        {28, 4, 0, "SqliteDB: Page count[0] not valid, the file's " + std::to_string(truth.pages) + " pages are read"},
    };
    const Outcome intact = run(path, 2);
    ASSERT_TRUE(intact.incident.succeeded()) << intact.incident.getMessage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        testkit::TempDir copy;
        fs::copy_file(path, copy.file("sms.db"));
        testkit::putBigEndian(copy.file("sms.db"), c.offset, c.width, c.value);
        KeepingLogger logger;
        Outcome out = run(copy.file("sms.db"), 2, "", &logger);
        ASSERT_TRUE(out.incident.succeeded()) << out.incident.getMessage();
        EXPECT_EQ(messageRows(intact), messageRows(out));
        EXPECT_EQ(intact.handles, out.handles);
        EXPECT_NE(std::find(logger.lines.begin(), logger.lines.end(), copy.file("sms.db") + ": " + c.note),
                  logger.lines.end());
    }

    // A page size SQLite refuses: the file is read through a copy whose header is mended from
    // its pages, with the same rows, and the damage is noted.
    testkit::TempDir copy;
    fs::copy_file(path, copy.file("sms.db"));
    testkit::putBigEndian(copy.file("sms.db"), 16, 2, 1000);
    KeepingLogger logger;
    Outcome out = run(copy.file("sms.db"), 2, "", &logger);
    ASSERT_TRUE(out.incident.succeeded()) << out.incident.getMessage();
    EXPECT_EQ(messageRows(intact), messageRows(out));
    EXPECT_EQ(intact.handles, out.handles);
    EXPECT_NE(std::find(logger.lines.begin(), logger.lines.end(), "header damaged (page size): mended from the pages"),
              logger.lines.end());
}

// A phone that has not checkpointed since its database was made: the file as stored is one
// page (schema format 0), every table and row is in the log. The rows SQLite reads are live,
// those the log's pages hold deleted are carved, for any thread count; the backup is untouched.
TEST(SmsSeekerLog, RowsKeptInTheLogAreReadAndCarved) {
    testkit::TempDir dir;
    fs::create_directory(dir.file("backup"));
    const std::string source = dir.file("backup/sms.db");
    testkit::SmsDbOptions options;
    options.rowsInLog = true;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(source, options);
    ASSERT_EQ(4096u, fs::file_size(source));
    const auto before = snapshot(dir.file("backup"));
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        KeepingLogger logger;
        const Outcome out = run(source, threads, "", &logger);
        expectTruth(truth, out);
        EXPECT_NE(std::find(logger.lines.begin(), logger.lines.end(),
                            source + ": SqliteDB: The schema format number[0] invalid!"),
                  logger.lines.end());
        EXPECT_EQ(before, snapshot(dir.file("backup")));
    }
}

// Messages deleted in the log (with secure delete, so the log's pages keep nothing of them)
// are whole only in the file as stored: they come back from it, deleted, each once, while
// every message live in the log stays live once.
TEST(SmsSeekerLog, OlderPagesOfTheStoredFileAreCarvedToo) {
    testkit::TempDir dir;
    const std::string source = dir.file("sms.db");
    testkit::SmsDbTruth truth = testkit::makeSmsDb(source);
    std::vector<std::string> ids;
    for (testkit::SmsDbMessage& m : truth.messages) {
        if (m.deleted || !m.hasText || m.overflow || m.text.size() < 20 || ids.size() == 6) continue;
        ids.push_back(std::to_string(m.rowId));
        m.deleted = true;
        m.intact = true;
    }
    ASSERT_EQ(6u, ids.size());
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "" : ", ") + id;
    {
        testkit::LogSession log(source);
        log.exec("PRAGMA secure_delete=ON; BEGIN; DELETE FROM chat_message_join WHERE message_id IN (" + list +
                 "); DELETE FROM message WHERE ROWID IN (" + list + "); COMMIT");
    }
    ASSERT_TRUE(SqliteAssistant::hasLogFrames(source));
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        expectTruth(truth, run(source, threads));
    }
}

// A long message written in the log and deleted there (secure delete off), its overflow pages
// then taken by a newer long message: carved from the log's older page images it comes back
// whole, as it was, not with the newer message's text spliced in; for 1, 3 and 7 threads.
TEST(SmsSeekerLog, ALongMessageOfTheLogKeepsTheOverflowPagesOfItsMoment) {
    testkit::TempDir dir;
    const std::string source = dir.file("sms.db");
    testkit::makeSmsDb(source);
    auto longText = [](const std::string& tag) {
        std::string text;
        for (int part = 0; text.size() < 9000; ++part) text += tag + " part " + std::to_string(part) + ", ";
        return text;
    };
    const std::string older = longText("written first"), newer = longText("written later");
    const long long D2016 = 473299200;
    auto insert = [&](long long rowId, const std::string& text, long long date) {
        return "INSERT INTO message (guid, text, service, ROWID, handle_id, date, date_read) VALUES ('log-guid-" +
               std::to_string(rowId) + "', '" + text + "', 'SMS', " + std::to_string(rowId) + ", 1, " +
               std::to_string(date) + ", 0)";
    };
    {
        testkit::LogSession log(source);
        log.exec("PRAGMA secure_delete=OFF");
        log.exec(insert(900001, older, D2016 + 11));
        log.exec("DELETE FROM message WHERE ROWID = 900001");
        log.exec(insert(900002, newer, D2016 + 12));
    }
    {
        // What the test stands on: the older text's end is no longer in the database's pages.
        Incident incident;
        tarvo::sqlite::LogAppliedCopy copy(source, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        const std::string bytes = testkit::logCopyImage(copy.path(), copy.olderPageMap().get());
        const std::string tail = older.substr(older.size() - 300);
        ASSERT_EQ(std::string::npos, bytes.substr(0, std::size_t{copy.databasePages()} * 4096).find(tail));
        ASSERT_NE(std::string::npos, bytes.find(tail));
    }
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Outcome out = run(source, threads);
        ASSERT_TRUE(out.incident.succeeded()) << out.incident.getMessage();
        unsigned whole = 0, live = 0;
        for (const Row& r : out.messages) {
            if (r.content == newer) live += r.obtainWay == 1;
            if (r.content.compare(0, 20, older, 0, 20) != 0) continue;
            EXPECT_EQ(2, r.obtainWay);
            // A copy cut short is no harm; a copy with another text's bytes is.
            EXPECT_EQ(0, older.compare(0, r.content.size(), r.content)) << r.content;
            whole += r.content == older;
        }
        EXPECT_EQ(1u, whole);
        EXPECT_EQ(1u, live);
    }
}

// A log cut or changed after it was applied, before the carving reads its older page images
// again (a copy of the backup still being written, another program at it): the images it can
// no longer read are passed over, and only those; the run succeeds and says so once. Nothing
// the database's own pages give is lost: the live messages and handles, and every row carved
// from those pages, are as with the whole log, and the rows are the same for 1, 3 and 7
// threads. The backup keeps only the damage the test made itself. Cut as the handle carving
// starts, both carvings meet the lost images; changed as the message carving starts (one byte
// of an image a deleted message is carved from), the handles were carved from the whole log.
TEST(SmsSeekerLog, ALogDamagedBeforeItsOlderImagesAreReadIsOneFailureAndTheRestStays) {
    testkit::TempDir dir;
    fs::create_directory(dir.file("backup"));
    const std::string source = dir.file("backup/sms.db"), log = source + "-wal";
    testkit::SmsDbOptions options;
    options.rowsInLog = true;
    testkit::makeSmsDb(source, options);
    const std::string storedLog = testkit::readFile(log);
    const std::size_t FRAME = 24 + 4096;

    std::map<unsigned, Outcome> whole;
    for (unsigned threads : {1u, 3u, 7u}) {
        whole[threads] = run(source, threads);
        ASSERT_TRUE(whole[threads].incident.succeeded()) << whole[threads].incident.getMessage();
        EXPECT_TRUE(whole[threads].partialFailures.empty());
    }
    unsigned ownPages = 0;
    std::set<long long> pastTheCut;  // the older images whose bytes lie past the log's first frame
    long long changedPage = 0;
    std::string changedLog = storedLog;
    {
        Incident incident;
        const tarvo::sqlite::LogAppliedCopy copy(source, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        ownPages = copy.databasePages();
        ASSERT_TRUE(copy.olderPageMap());
        const tarvo::sqlite::OlderPageMap& older = *copy.olderPageMap();
        ASSERT_GT(older.size(), 20u);
        using From = tarvo::sqlite::OlderPageMap::From;
        for (std::size_t i = 0; i < older.size(); ++i)
            if (older.place(i).from == From::Log && older.place(i).offset + 4096 > 32 + FRAME)
                pastTheCut.insert(ownPages + 1 + static_cast<long long>(i));
        // An older image past the log's first frame that a deleted message was carved from.
        for (const Row& r : whole[1].messages) {
            if (r.obtainWay != 2 || r.page <= ownPages) continue;
            const auto& place = older.place(static_cast<std::size_t>(r.page) - ownPages - 1);
            if (place.from != From::Log || place.offset < 32 + FRAME) continue;
            changedPage = r.page;
            changedLog[place.offset + 1000] = static_cast<char>(changedLog[place.offset + 1000] ^ 0x5a);
            break;
        }
        ASSERT_NE(0, changedPage);
    }
    const std::string cutLog = storedLog.substr(0, 32 + FRAME);

    // The handles of an outcome but those carved from the pages `left` picks.
    auto handleRows = [](const Outcome& out, const std::function<bool(long long)>& left) {
        std::map<long long, std::tuple<int, std::string>> kept;
        for (const auto& h : out.handles)
            if (std::get<0>(h.second) == 1 || !left(out.handlePages.at(h.first))) kept.insert(h);
        return kept;
    };
    struct Case {
        const char* note;
        int stage;  // the carving stage whose start damages the log
        const std::string& damaged;
        const char* failure;
        std::function<bool(long long)> lost;  // the pages whose rows may go
    };
    const Case cases[] = {
        {"cut to its first frame", 6, cutLog, "the log cannot be read again (cut while it was read?)",
         [&pastTheCut](long long page) { return pastTheCut.count(page) != 0; }},
        {"one byte of an older image changed", 10, changedLog, "the log changed since it was read",
         [changedPage](long long page) { return page == changedPage; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        std::map<unsigned, Outcome> damaged;
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            testkit::writeFile(log, storedLog);
            auto backup = snapshot(dir.file("backup"));
            backup["sms.db-wal"] = c.damaged;
            const Outcome& out = damaged[threads] = run(source, threads, "", nullptr, nullptr, [&](int stage) {
                if (stage == c.stage) testkit::writeFile(log, c.damaged);
            });
            ASSERT_TRUE(out.incident.succeeded()) << out.incident.getMessage();
            EXPECT_EQ("done 11", out.stages.back());
            ASSERT_EQ(1u, out.partialFailures.size());
            EXPECT_NE(std::string::npos, out.partialFailures[0].find(c.failure)) << out.partialFailures[0];
            EXPECT_EQ(backup, snapshot(dir.file("backup")));

            // Every row of the whole log but those carved from the lost pages is there (one
            // carved from a lost page and elsewhere too may now come from elsewhere).
            const Outcome& intact = whole[threads];
            const MessageRows kept = messageRows(out), keptOfWhole = messageRows(intact, c.lost);
            MessageRows missing;
            std::set_difference(keptOfWhole.begin(), keptOfWhole.end(), kept.begin(), kept.end(),
                                std::inserter(missing, missing.end()));
            EXPECT_EQ(0u, missing.size()) << "rows the whole log gives lost, of " << keptOfWhole.size();
            if (c.stage == 6) {
                EXPECT_LT(kept.size(), messageRows(intact).size());
            }
            const auto handlesOfWhole = handleRows(intact, c.lost);
            EXPECT_TRUE(
                std::includes(out.handles.begin(), out.handles.end(), handlesOfWhole.begin(), handlesOfWhole.end()));
            if (c.stage == 10) {
                EXPECT_EQ(intact.handles, out.handles);
            }
        }
        EXPECT_TRUE(messageRows(damaged[1]) == messageRows(damaged[3]));
        EXPECT_TRUE(messageRows(damaged[1]) == messageRows(damaged[7]));
        EXPECT_EQ(damaged[1].handles, damaged[3].handles);
        EXPECT_EQ(damaged[1].handles, damaged[7].handles);
    }
    testkit::writeFile(log, storedLog);
}

TEST(SmsSeekerFailures, MissingSourceFailsFirstAndCreatesNothing) {
    testkit::TempDir dir;
    Outcome out = run(dir.file("sms.db"), 2);
    EXPECT_EQ(-1, out.incident.getCode());
    EXPECT_EQ((std::vector<std::string>{"start 1"}), out.stages);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A run on the small database that succeeds with its 20 live messages, carves none, and keeps
// the carving failure behind the success in the log as `logged`.
void expectLiveMessagesOnly(const std::string& source, const std::string& logged) {
    KeepingLogger logger;
    Outcome out = run(source, 2, "", &logger);
    ASSERT_TRUE(out.incident.succeeded()) << out.incident.getMessage();
    EXPECT_TRUE(out.viewExists);
    EXPECT_EQ(20u, out.messages.size());
    for (const Row& r : out.messages) EXPECT_EQ(1, r.obtainWay);
    EXPECT_EQ("done 10 0", out.stages[out.stages.size() - 3]);
    ASSERT_EQ(1u, logger.lines.size());
    EXPECT_EQ(logged, logger.lines[0]);
}

// SQLite names tables whatever the case of their letters: a table "Message" is the message
// table, read and carved, and nothing is given up.
TEST(SmsSeekerFailures, TableNamedUpperCaseMessageIsReadAndCarved) {
    testkit::TempDir dir;
    std::string source = smallDb(dir, SMALL_HANDLE,
                                 "CREATE TABLE Message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, "
                                 "handle_id INTEGER DEFAULT 0, service TEXT, date INTEGER, date_read INTEGER, "
                                 "is_delivered INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, is_read INTEGER "
                                 "DEFAULT 0, is_sent INTEGER DEFAULT 0)");
    Outcome out = run(source, 2);
    ASSERT_TRUE(out.incident.succeeded()) << out.incident.getMessage();
    std::set<std::string> live, carved;
    for (const Row& r : out.messages) (r.obtainWay == 1 ? live : carved).insert(r.content);
    EXPECT_EQ(20u, live.size());
    // The rows deleted (every third rowid) are carved.
    EXPECT_EQ(10u, carved.size()) << ::testing::PrintToString(carved);
    EXPECT_TRUE(carved.count("message number 2")) << ::testing::PrintToString(carved);
    EXPECT_TRUE(out.partialFailures.empty()) << ::testing::PrintToString(out.partialFailures);
}

TEST(SmsSeekerFailures, MissingMessageTableEndsTheRunAtTheLiveMessages) {
    testkit::TempDir dir;
    std::string source = smallDb(dir, SMALL_HANDLE, "");
    Outcome out = run(source, 2);
    EXPECT_EQ(-1, out.incident.getCode());
    EXPECT_NE(std::string::npos, out.incident.getMessage().find("no such table")) << out.incident.getMessage();
    EXPECT_EQ("start 8", out.stages.back());
    EXPECT_FALSE(out.viewExists);
}

// A handle table that lacks a column is read without it (the field NULL): the run goes on to
// the messages, and without a message table it ends there.
TEST(SmsSeekerFailures, AHandleTableLackingAColumnIsReadAndTheRunEndsAtTheMissingMessages) {
    testkit::TempDir dir;
    Outcome out = run(smallDb(dir,
                              "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, "
                              "country TEXT, service TEXT NOT NULL)",
                              ""),
                      2);
    EXPECT_EQ(-1, out.incident.getCode());
    EXPECT_NE(std::string::npos, out.incident.getMessage().find("no such table: Message")) << out.incident.getMessage();
    EXPECT_TRUE(std::find(out.stages.begin(), out.stages.end(), "done 5 1") != out.stages.end());
    EXPECT_EQ("start 8", out.stages.back());
    EXPECT_FALSE(out.viewExists);
}

// A message table the carver cannot read (its rows live in an index b-tree) keeps the live
// messages: the refusal is message carving's failure, which goes to the log.
TEST(SmsSeekerFailures, AMessageDefinitionTheParserRefusesKeepsTheLiveMessages) {
    testkit::TempDir dir;
    const std::string source = dir.file("sms.db");
    {
        testkit::SqliteFixture db(source);
        db.exec(SMALL_HANDLE);
        db.insert("handle", {"ROWID", "id", "service"}, {1, "+8613800000001", "SMS"});
        db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, handle_id INTEGER DEFAULT 0, "
                "service TEXT, date INTEGER, date_read INTEGER, is_delivered INTEGER DEFAULT 0, is_from_me INTEGER "
                "DEFAULT 0, is_read INTEGER DEFAULT 0 CHECK (is_read IN (0, 1)), is_sent INTEGER DEFAULT 0) "
                "WITHOUT ROWID");
        for (int i = 1; i <= 30; ++i)
            db.insert("message", {"ROWID", "text", "handle_id", "service", "date", "date_read"},
                      {i, "message number " + std::to_string(i), 1, "SMS", 500000000LL + i, 0});
        db.deleteRows("message", "ROWID % 3 = 0");
    }
    expectLiveMessagesOnly(source,
                           "Parse DDL: WITHOUT ROWID table[message] not supported, its rows live in an index b-tree!");
}

TEST_F(SmsSeekerTest, ASecondRunMakesANewResultAndResetClosesIt) {
    SmsSeeker seeker(path, "", nullptr);
    Incident incident;
    seeker.seek(2, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    auto count = [&seeker]() {
        ResultSet result;
        Incident i;
        SqliteAssistant::query(seeker.getTargetDb(), 0, "SELECT count(*) FROM ISMS_Message", result, i);
        return result.getValue(0, 0u)->getIntegerValue();
    };
    long long first = count();
    seeker.seek(2, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(first, count());
    seeker.reset();
    EXPECT_EQ(nullptr, seeker.getTargetDb());

    // An earlier failure left in the Incident stops the run after its first stage.
    Incident failed(-1, "earlier");
    seeker.seek(2, failed);
    EXPECT_EQ("earlier", failed.getMessage());
    EXPECT_EQ(nullptr, seeker.getTargetDb());
}

} // namespace
