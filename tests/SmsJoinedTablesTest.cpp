// The SMS recovery reads each table of sms.db on its own. The handle table only gives the
// messages their correspondents' numbers: lost (dropped, renamed away, cut off with its pages
// and its schema row) or refused (a view in its place), it costs those numbers and is reported,
// never the messages, which stay live with their texts and dates under their own handle ids.
// The chat and join tables give the recovery nothing: their loss changes nothing. A column a
// damaged definition lacks costs that field, never the table.

#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "SmsDbGenerator.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::ColValue;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::StatementRow;
using tarvo::sqlite::isms::SmsSeeker;

namespace {

// One message of the result as the view joins it with its handle.
struct Shown {
    int obtainWay = 0;
    long long handleId = 0;
    bool hasHandleId = false;
    std::string id;  // the correspondent's number; empty when unknown
    bool hasContent = false;
    std::string content;
    bool hasDate = false;
    long long date = 0;

    bool operator<(const Shown& o) const {
        return std::tie(obtainWay, hasHandleId, handleId, id, hasContent, content, hasDate, date) <
               std::tie(o.obtainWay, o.hasHandleId, o.handleId, o.id, o.hasContent, o.content, o.hasDate, o.date);
    }
    bool operator==(const Shown& o) const { return !(*this < o) && !(o < *this); }
};

struct Outcome {
    bool succeeded = false;
    std::string failure;
    std::vector<std::string> givenUp;
    unsigned long long withoutCorrespondent = 0;
    std::map<long long, Shown> live;  // by the source's rowid
    std::multiset<Shown> carved;

    std::string note(const std::string& start) const {
        for (const std::string& part : givenUp)
            if (part.compare(0, start.size(), start) == 0) return part;
        return std::string();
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
    outcome.withoutCorrespondent = seeker.getMessagesWithoutCorrespondent();
    if (!outcome.succeeded) return outcome;
    Incident read;
    SqliteAssistant::queryEach(
        seeker.getTargetDb(), 0,
        "SELECT M.obtainWay, M.srcSmsId, M.handleId, H.id, M.content, M.date FROM ISMS_Message M "
        "LEFT JOIN ISMS_Handle H ON M.handleId = H.handleId",
        [&outcome](const StatementRow& row) {
            Shown shown;
            shown.obtainWay = static_cast<int>(row.integer(0));
            shown.hasHandleId = row.storeClass(2) == ColValue::STORE_INTEGER;
            shown.handleId = shown.hasHandleId ? row.integer(2) : 0;
            std::size_t bytes = 0;
            if (const char* id = row.storeClass(3) == ColValue::STORE_TEXT ? row.text(3, bytes) : nullptr)
                shown.id.assign(id, bytes);
            shown.hasContent = row.storeClass(4) == ColValue::STORE_TEXT;
            if (shown.hasContent) {
                const char* content = row.text(4, bytes);
                shown.content.assign(content, bytes);
            }
            shown.hasDate = row.storeClass(5) == ColValue::STORE_INTEGER;
            shown.date = shown.hasDate ? row.integer(5) : 0;
            if (shown.obtainWay == 1)
                outcome.live[row.integer(1)] = shown;
            else
                outcome.carved.insert(shown);
            return true;
        },
        read);
    EXPECT_TRUE(read.succeeded()) << read.getMessage();
    return outcome;
}

// Runs `sql` on the database at `file`, deleting without wiping (the freed pages keep their
// bytes, as a phone's do).
void alter(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    char* error = nullptr;
    const int rc = sqlite3_exec(db, ("PRAGMA secure_delete = OFF; " + sql).c_str(), nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + text);
}

// The live messages a recovery that lost nothing shows: every live message of the truth under
// its own handle id, with its number.
std::map<long long, Shown> liveOfTruth(const testkit::SmsDbTruth& truth) {
    std::map<long long, Shown> live;
    for (const testkit::SmsDbMessage& m : truth.messages) {
        if (m.deleted) continue;
        Shown& shown = live[m.rowId];
        shown.obtainWay = 1;
        shown.hasHandleId = true;
        shown.handleId = m.handleId;
        const testkit::SmsDbHandle* handle = truth.handle(m.handleId);
        if (handle) shown.id = handle->id;
        shown.hasContent = m.hasText;
        shown.content = m.text;
        shown.hasDate = true;
        shown.date = m.dateSeconds;
    }
    return live;
}

// What a lost correspondent leaves of `expected`: the message as it was, its number unknown
// or still the right one (a carved handle may give it back), never another's.
void expectSameMessages(const std::map<long long, Shown>& expected, const std::map<long long, Shown>& shown,
                        bool numbersMayBeLost) {
    ASSERT_EQ(shown.size(), expected.size());
    for (const auto& [rowid, want] : expected) {
        const auto found = shown.find(rowid);
        ASSERT_NE(found, shown.end()) << "live message " << rowid << " not shown live";
        Shown got = found->second;
        EXPECT_EQ(got.content, want.content) << rowid;
        EXPECT_EQ(got.hasDate, want.hasDate) << rowid;
        EXPECT_EQ(got.date, want.date) << rowid;
        EXPECT_EQ(got.handleId, want.handleId) << rowid;
        if (numbersMayBeLost && got.id.empty()) got.id = want.id;
        EXPECT_EQ(got.id, want.id) << rowid;
    }
}

// liveOfTruth without a number for anyone; `correspondents` counts the messages that had one
// (a handle id other than 0).
std::map<long long, Shown> liveWithoutNumbers(const testkit::SmsDbTruth& truth, unsigned long long& correspondents) {
    std::map<long long, Shown> live = liveOfTruth(truth);
    correspondents = 0;
    for (auto& entry : live) {
        correspondents += entry.second.handleId != 0;
        entry.second.id.clear();
    }
    return live;
}

// The recovery of `file` on 3 and 7 threads gives what it gave on one.
void expectSameOnMoreThreads(const std::string& file, const Outcome& one) {
    for (unsigned threads : {3u, 7u}) {
        const Outcome more = recover(file, threads);
        ASSERT_TRUE(more.succeeded) << more.failure;
        EXPECT_EQ(more.live, one.live) << threads << " threads";
        EXPECT_EQ(more.carved, one.carved) << threads << " threads";
        EXPECT_EQ(more.givenUp, one.givenUp) << threads << " threads";
    }
}

// The live messages with a correspondent (a handle id other than 0) shown without a number.
unsigned long long withoutNumber(const Outcome& outcome) {
    unsigned long long count = 0;
    for (const auto& entry : outcome.live)
        if (entry.second.id.empty() && (!entry.second.hasHandleId || entry.second.handleId != 0)) ++count;
    return count;
}

class SmsJoinedTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new testkit::TempDir();
        testkit::SmsDbOptions options;
        options.messages = 160;
        truth = new testkit::SmsDbTruth(testkit::makeSmsDb(folder->file("intact.db"), options));
        intact = new Outcome(recover(folder->file("intact.db"), 1));
    }
    static void TearDownTestSuite() {
        delete intact;
        delete truth;
        delete folder;
    }

    // A copy of the intact file.
    std::string copy(const std::string& name) {
        const std::string path = here.file(name);
        testkit::writeFile(path, testkit::readFile(folder->file("intact.db")));
        return path;
    }

    static testkit::TempDir* folder;
    static testkit::SmsDbTruth* truth;
    static Outcome* intact;
    testkit::TempDir here;
};

testkit::TempDir* SmsJoinedTables::folder = nullptr;
testkit::SmsDbTruth* SmsJoinedTables::truth = nullptr;
Outcome* SmsJoinedTables::intact = nullptr;

TEST_F(SmsJoinedTables, TheIntactFileShowsEveryLiveMessageWithItsNumber) {
    ASSERT_TRUE(intact->succeeded) << intact->failure;
    EXPECT_TRUE(intact->givenUp.empty()) << ::testing::PrintToString(intact->givenUp);
    EXPECT_EQ(intact->withoutCorrespondent, 0u);
    expectSameMessages(liveOfTruth(*truth), intact->live, false);
    EXPECT_FALSE(intact->carved.empty());
}

// Each way a table goes missing or is refused: what the messages lose, and what is reported.
TEST_F(SmsJoinedTables, ALostTableCostsItsFieldsNeverTheMessages) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        // The part given up: the start of its text; empty for none.
        std::string note;
        bool numbersLost;
    };
    auto sql = [](const std::string& statements) {
        return [statements](const std::string& file) { alter(file, statements); };
    };
    const Case cases[] = {
        {"handle dropped", sql("DROP TABLE handle"), "correspondents not read (handle table not read: ", true},
        // A table of the handle's columns under another name is the handle table.
        {"handle renamed", sql("ALTER TABLE handle RENAME TO handle_gone"),
         "the description of table handle_gone was damaged: its rows read from its pages as table handle", false},
        {"a view for handle", sql("ALTER TABLE handle RENAME TO handle_rows; CREATE VIEW handle AS SELECT * FROM handle_rows"),
         "correspondents not read (handle table not read: Table[Handle] is a view", true},
        // One bit of the definition's text flipped, as the real file's damage: SQLite reads
        // every row, the column under another name.
        // A bit of the column's name flipped: the handle layout's column at its place.
        {"handle's country misnamed",
         [](const std::string& file) {
             testkit::DamageOptions options;
             options.column = "country";
             testkit::makeDamagedCopy(file, file, "handle", testkit::DbDamage::RenamedColumn, options);
         },
         "the description of table handle was damaged: its column ", false},
        {"chat dropped", sql("DROP TABLE chat"), "", false},
        {"chat renamed", sql("ALTER TABLE chat RENAME TO chat_gone"), "", false},
        {"chat_message_join dropped", sql("DROP TABLE chat_message_join"), "", false},
        {"chat_handle_join dropped", sql("DROP TABLE chat_handle_join"), "", false},
    };
    const std::map<long long, Shown> expected = liveOfTruth(*truth);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = copy("sms.db");
        c.damage(file);
        const Outcome one = recover(file, 1);
        ASSERT_TRUE(one.succeeded) << one.failure;
        expectSameMessages(expected, one.live, c.numbersLost);
        if (c.note.empty()) {
            EXPECT_TRUE(one.givenUp.empty()) << ::testing::PrintToString(one.givenUp);
            EXPECT_EQ(one.live, intact->live);
        } else {
            ASSERT_EQ(one.givenUp.size(), 1u) << ::testing::PrintToString(one.givenUp);
            EXPECT_EQ(one.note(c.note), one.givenUp[0]) << one.givenUp[0];
        }
        // The messages shown without their number are counted, and only when numbers were lost.
        EXPECT_EQ(one.withoutCorrespondent, withoutNumber(one));
        if (!c.numbersLost) {
            EXPECT_EQ(one.withoutCorrespondent, 0u);
        } else {
            EXPECT_NE(one.givenUp[0].find(": " + std::to_string(one.withoutCorrespondent) +
                                          " live messages shown without their correspondent's number"),
                      std::string::npos)
                << one.givenUp[0];
        }
        // Deleted messages are still carved.
        EXPECT_FALSE(one.carved.empty());
        expectSameOnMoreThreads(file, one);
    }
}

// A handle table lost without a trace (its pages vacuumed away): every live message keeps its
// own handle id, so each conversation stays together under an unknown correspondent, and all
// of them are counted.
TEST_F(SmsJoinedTables, WithoutAnyHandleEveryConversationKeepsItsHandleId) {
    const std::string file = copy("sms.db");
    alter(file, "DROP TABLE handle; VACUUM");
    const Outcome outcome = recover(file, 3);
    ASSERT_TRUE(outcome.succeeded) << outcome.failure;
    unsigned long long correspondents = 0;
    const std::map<long long, Shown> expected = liveWithoutNumbers(*truth, correspondents);
    ASSERT_GT(correspondents, 100u);
    expectSameMessages(expected, outcome.live, false);
    EXPECT_EQ(outcome.withoutCorrespondent, correspondents);
    ASSERT_EQ(outcome.givenUp.size(), 1u) << ::testing::PrintToString(outcome.givenUp);
    EXPECT_EQ(outcome.givenUp[0], "correspondents not read (handle table not read: Prepare statement[SELECT rowId, "
                                  "id, country, service, uncanonicalized_id, rowid FROM Handle ORDER BY rowid LIMIT "
                                  "20000;]: no such table: Handle): " +
                                      std::to_string(correspondents) +
                                      " live messages shown without their correspondent's number");
}

// The handle table's pages zeroed: SQLite stops at its root, its rows cannot be read by rowid,
// carved or walked to. The messages keep their handle ids and texts, and those left without a
// number are counted and told, beside the table read in part.
TEST_F(SmsJoinedTables, AHandleTableReadInPartTellsTheMessagesLeftWithoutANumber) {
    const std::string file = copy("sms.db");
    std::vector<unsigned> pages;
    for (const testkit::Row& row :
         testkit::queryFile(file, "SELECT pageno FROM dbstat WHERE name = (SELECT name FROM sqlite_master WHERE "
                                  "type = 'table' AND name = 'handle' COLLATE NOCASE)"))
        pages.push_back(static_cast<unsigned>(row.at(0).integer));
    ASSERT_FALSE(pages.empty());
    const std::uint64_t pageSize = testkit::getBigEndian(file, 16, 2);
    for (unsigned page : pages)
        testkit::patchBytes(file, (page - 1) * pageSize, std::vector<unsigned char>(pageSize, 0));
    const Outcome one = recover(file, 1);
    ASSERT_TRUE(one.succeeded) << one.failure;
    EXPECT_GT(one.withoutCorrespondent, 0u);
    EXPECT_EQ(one.withoutCorrespondent, withoutNumber(one));
    const std::string told = one.note("correspondents not read (handle table read in part: ");
    EXPECT_NE(told.find(": " + std::to_string(one.withoutCorrespondent) +
                        " live messages shown without their correspondent's number"),
              std::string::npos)
        << ::testing::PrintToString(one.givenUp);
    EXPECT_EQ(one.live.size(), intact->live.size());
    expectSameOnMoreThreads(file, one);
}

// The real file's damage: sms.db cut short where its schema's leaves and the handle table's
// page lie past the cut, the message table's pages before it. The schema is rebuilt from the
// pages (the message table found by its rows' shape) and has no handle table: the messages are
// read all the same.
TEST_F(SmsJoinedTables, ACutThatTakesTheHandleTableAndItsSchemaRowKeepsTheMessages) {
    const std::string file = copy("sms.db");
    // Built the way the cut finds it: the handle table and the schema rows made last, so that
    // their pages follow the messages'.
    std::string handleDdl;
    std::vector<testkit::Row> handles;
    {
        testkit::SqliteFixture reader(here.file("scratch.db"));
        reader.exec("ATTACH DATABASE '" + file + "' AS source");
        for (const testkit::Row& row :
             reader.query("SELECT sql FROM source.sqlite_master WHERE type = 'table' AND name = 'handle'"))
            handleDdl = row[0].bytes;
        handles = reader.query("SELECT ROWID, id, country, service, uncanonicalized_id FROM source.handle");
    }
    ASSERT_FALSE(handleDdl.empty());
    ASSERT_FALSE(handles.empty());
    alter(file, "DROP TABLE handle; VACUUM");
    unsigned messagePages = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &count, nullptr);
        if (sqlite3_step(count) == SQLITE_ROW) messagePages = static_cast<unsigned>(sqlite3_column_int(count, 0));
        sqlite3_finalize(count);
        sqlite3_close(db);
    }
    ASSERT_GT(messagePages, 5u);
    std::string rebuild = "BEGIN; ";
    // Schema rows long enough to fill new schema leaves, which go to the file's end.
    for (int i = 0; i < 12; ++i)
        rebuild += "CREATE TRIGGER after_read_" + std::to_string(i) +
                   " AFTER UPDATE OF is_read ON message BEGIN SELECT '" + std::string(900, 'a' + i) + "'; END; ";
    rebuild += handleDdl + "; ";
    for (const testkit::Row& row : handles) {
        std::string values;
        for (const testkit::Value& value : row)
            values += (values.empty() ? "" : ", ") + (value.kind == testkit::Value::Null ? std::string("NULL")
                                                      : value.kind == testkit::Value::Integer
                                                          ? std::to_string(value.integer)
                                                          : "'" + value.bytes + "'");
        rebuild += "INSERT INTO handle (ROWID, id, country, service, uncanonicalized_id) VALUES (" + values + "); ";
    }
    alter(file, rebuild + "COMMIT");
    ASSERT_GT(testkit::tableBtreePages(file, "handle").root, messagePages);
    // SQLite reads it whole, every live message with its number.
    const Outcome whole = recover(file, 1);
    ASSERT_TRUE(whole.succeeded) << whole.failure;
    expectSameMessages(liveOfTruth(*truth), whole.live, false);

    // Cut after the messages' pages.
    const std::string bytes = testkit::readFile(file);
    testkit::writeFile(file, bytes.substr(0, static_cast<std::size_t>(messagePages) * truth->pageSize));
    const Outcome one = recover(file, 1);
    ASSERT_TRUE(one.succeeded) << one.failure;
    unsigned long long correspondents = 0;
    const std::map<long long, Shown> expected = liveWithoutNumbers(*truth, correspondents);
    expectSameMessages(expected, one.live, false);
    EXPECT_EQ(one.withoutCorrespondent, correspondents);
    EXPECT_FALSE(one.note("cut short: ").empty()) << ::testing::PrintToString(one.givenUp);
    const std::string lost = one.note("correspondents not read (handle table not read: ");
    EXPECT_NE(lost.find("no such table: Handle"), std::string::npos) << lost;
    expectSameOnMoreThreads(file, one);
}

// A file with neither the handle table nor the messages' handle ids is of another layout (iOS 5
// kept the address in each message, and its dates in Unix seconds): refused, nothing made of it.
TEST(SmsLackingColumns, AFileOfAnotherLayoutIsRefused) {
    testkit::TempDir dir;
    {
        testkit::SqliteFixture db(dir.file("sms.db"));
        db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date INTEGER, "
                "text TEXT, flags INTEGER, replace INTEGER, svc_center TEXT, group_id INTEGER, "
                "association_id INTEGER, height INTEGER, UIFlags INTEGER, version INTEGER, subject TEXT, "
                "country TEXT, headers BLOB, recipients BLOB, read INTEGER)");
        db.run("INSERT INTO message (address, date, text, flags, group_id) VALUES ('+8613800000000', 1330000000, "
               "'hello', 2, 1)");
    }
    const Outcome out = recover(dir.file("sms.db"), 1);
    EXPECT_FALSE(out.succeeded);
    EXPECT_NE(out.failure.find("no such table: Handle"), std::string::npos) << out.failure;
}

// Definitions that lack a column the recovery reads (damaged, or of a layout not seen yet):
// the field is read as NULL, the rows all read, the loss reported. Without the handle's number
// or the message's handle id, the messages are shown without their correspondent. A column
// whose name is a byte or two from the layout's, at its place, is that column: read, and the
// damage told.
TEST(SmsLackingColumns, ALackingColumnCostsThatFieldOnly) {
    const std::string handle =
        "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, "
        "service TEXT NOT NULL, uncanonicalized_id TEXT)";
    const std::string message =
        "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, handle_id INTEGER DEFAULT 0, "
        "service TEXT, date INTEGER, date_read INTEGER, is_delivered INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, "
        "is_read INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0)";
    auto renamed = [](std::string ddl, const std::string& from, const std::string& to) {
        return ddl.replace(ddl.find(" " + from + " "), from.size() + 2, " " + to + " ");
    };
    struct Case {
        const char* name;
        std::string handleDdl, messageDdl;
        std::vector<std::string> notes;  // the parts given up
        bool numbers;                    // the messages keep their numbers
        bool handleIds;
        bool dates;
    };
    const std::string lostNumbers = " live messages shown without their correspondent's number";
    const Case cases[] = {
        // A byte of a column's name changed: read as the layout's column at its place, and told.
        {"handle's uncanonicalized_id misnamed", renamed(handle, "uncanonicalized_id", "uncanonicalized_ie"), message,
         {"the description of table handle was damaged: its column uncanonicalized_ie read as uncanonicalized_id"},
         true, true, true},
        {"handle's service misnamed", renamed(handle, "service", "aervice"), message,
         {"the description of table handle was damaged: its column aervice read as service"}, true, true, true},
        {"handle's id misnamed", renamed(handle, "id", "xd"), message,
         {"the description of table handle was damaged: its column xd read as id"}, true, true, true},
        // A name no layout places: the column is lost.
        {"handle without service", renamed(handle, "service", "services"), message,
         {"Table[handle] damaged: no column handle.service in its definition, read as NULL"}, true, true, true},
        {"handle without id", renamed(handle, "id", "ident"), message,
         {"correspondents not read (Table[handle] damaged: no column handle.id in its definition, read as NULL): 20" +
          lostNumbers},
         false, true, true},
        {"message without handle_id", handle, renamed(message, "handle_id", "handle_ie"),
         {"correspondents not read (Table[message] damaged: no column message.handle_id in its definition, read as "
          "NULL): 20" +
          lostNumbers},
         false, false, true},
        {"message without date", handle, renamed(message, "date", "xate"),
         {"Table[message] damaged: no column message.date in its definition, read as NULL"}, true, true, false},
        {"handle without country and id", renamed(renamed(handle, "country", "countries"), "id", "ident"), message,
         {"correspondents not read (Table[handle] damaged: no column handle.id, handle.country in its definition, "
          "read as NULL): 20" +
          lostNumbers},
         false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const std::string file = dir.file("sms.db");
        {
            testkit::SqliteFixture db(file);
            db.exec(c.handleDdl);
            db.exec(c.messageDdl);
            db.run("INSERT INTO handle VALUES (1, '+8613800000001', 'cn', 'SMS', NULL)");
            db.run("INSERT INTO handle VALUES (2, '+8613800000002', 'cn', 'SMS', NULL)");
            for (int i = 0; i < 30; ++i)
                db.run("INSERT INTO message VALUES (NULL, ?, ?, 'SMS', ?, 0, 1, 0, 1, 0)",
                       {"message number " + std::to_string(i), 1 + i % 2, 500000000LL + i});
            db.deleteRows("message", "ROWID % 3 = 0");
        }
        for (unsigned threads : {1u, 3u, 7u}) {
            const Outcome out = recover(file, threads);
            ASSERT_TRUE(out.succeeded) << out.failure;
            EXPECT_EQ(out.givenUp, c.notes);
            EXPECT_EQ(out.withoutCorrespondent, c.numbers ? 0u : 20u);
            ASSERT_EQ(out.live.size(), 20u);
            for (const auto& [rowid, shown] : out.live) {
                const int i = static_cast<int>(rowid) - 1;
                EXPECT_EQ(shown.content, "message number " + std::to_string(i));
                EXPECT_EQ(shown.hasHandleId, c.handleIds);
                if (c.handleIds) {
                    EXPECT_EQ(shown.handleId, 1 + i % 2);
                }
                EXPECT_EQ(shown.id, c.numbers ? "+861380000000" + std::to_string(1 + i % 2) : "");
                EXPECT_EQ(shown.hasDate, c.dates);
                if (c.dates) {
                    EXPECT_EQ(shown.date, 500000000LL + i);
                }
            }
        }
    }
}

} // namespace
