// Rows a cut leaves in part. A copy of a file cut short is padded with zeros so that SQLite
// reads it, and SQLite reads those zeros as values: a date of 0 (2001-01-01 on the Apple epoch),
// a text of NULs. What the copy made up is known (MadeUpBytes), and CutRows tells of each row
// which columns are whole, cut or lost; the SMS and WeChat recoveries show what survives of such
// a row, the rest unknown, never a default, and count the row as read in part. A row whose
// overflow chain leads astray (a damaged pointer naming a page not its own) is read in part the
// same way, in a file cut or not.

#include "AddressBookFixture.h"
#include "CutRowKit.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LogSession.h"
#include "SmsDbGenerator.h"
#include "SqliteFixture.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"

#include <valtrix/base/Incident.h>
#include <valtrix/carve/CutRows.h>
#include <valtrix/carve/MendedSource.h>
#include <valtrix/contacts/AbCutPeople.h>
#include <valtrix/contacts/AbLivePeople.h>
#include <valtrix/contacts/AbPersonFullTextSearchContent.h>
#include <valtrix/contacts/IosAddressBookSeeker.h>
#include <valtrix/format/Database.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::CutRows;
using tarvo::sqlite::Database;
using tarvo::sqlite::MendedSource;
using tarvo::sqlite::baseapi::SqliteAssistant;
using testkit::CellPlace;
using testkit::ChainAstray;
using testkit::cellPlace;

namespace {

bool anyPart(const std::vector<std::string>& parts, const std::string& piece) {
    for (const std::string& part : parts)
        if (part.find(piece) != std::string::npos) return true;
    return false;
}

// ---- CutRows on a table of our own ----

// A table whose last leaf is the file's last page, cut at a chosen byte of one of its rows.
class CutTable : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::SqliteFixture db(dir.file("intact.db"), options);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, stamp INTEGER, note TEXT)");
        for (long long id = 1; id <= 60; ++id)
            db.insert("t", {"id", "name", "stamp", "note"},
                      {id, "名字" + std::to_string(id) + "号", 1600000000LL + id, "note " + std::to_string(id)});
        db.close();
        intact = testkit::readFile(dir.file("intact.db"));
        // The last page is the last leaf: the row with the highest rowid whose cell has another
        // (of a lower rowid) after it on that page.
        const unsigned last = static_cast<unsigned>(intact.size() / 1024);
        for (chosen = 60; chosen > 1; --chosen) {
            place = cellPlace(dir.file("intact.db"), "t", chosen, "名字" + std::to_string(chosen) + "号");
            const CellPlace before = cellPlace(dir.file("intact.db"), "t", chosen - 1, std::string());
            if (place.page == last && before.page == last && before.offset > place.offset) break;
        }
        ASSERT_GT(chosen, 1);
    }

    // The rows of the copy MendedSource makes of the file cut at `at`, as CutRows sees them.
    CutRows cutAt(std::size_t at, std::string* textRead = nullptr) {
        testkit::writeFile(dir.file("cut.db"), intact.substr(0, at));
        const MendedSource mended(dir.file("cut.db"), {}, dir.path());
        EXPECT_EQ(mended.state(), MendedSource::State::CutShort) << mended.damage();
        EXPECT_TRUE(mended.madeUp().any());
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(mended.path(), incident);
        Database image;
        image.open(mended.path());
        const CutRows cut = CutRows::read(db, image, mended.madeUp(), "t");
        if (textRead) {
            // What SQLite reads of the chosen row's name, every byte.
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(static_cast<sqlite3*>(db), "SELECT name FROM t WHERE id = ?1", -1, &statement, nullptr);
            sqlite3_bind_int64(statement, 1, chosen);
            if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_TEXT)
                *textRead = std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
            sqlite3_finalize(statement);
        }
        SqliteAssistant::closeDatabase(db);
        return cut;
    }

    testkit::TempDir dir;
    std::string intact;
    long long chosen = 0;
    CellPlace place;
};

TEST_F(CutTable, TextCutMidCharacterKeepsWholeCharacters) {
    // Four bytes of "名字…": the first character and one byte of the second.
    std::string read;
    const CutRows cut = cutAt(place.textAt + 4, &read);
    // SQLite reads the made-up zeros as the rest of the text.
    ASSERT_GT(read.size(), 4u);
    EXPECT_EQ(read.substr(4), std::string(read.size() - 4, '\0'));

    const CutRows::Row* row = cut.find(chosen);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(cut.field(*row, "id"), CutRows::Field::Whole);
    EXPECT_EQ(cut.field(*row, "NAME"), CutRows::Field::Cut);
    EXPECT_EQ(cut.kept(*row, "name"), 4u);
    EXPECT_EQ(cut.field(*row, "stamp"), CutRows::Field::Lost);
    EXPECT_EQ(cut.field(*row, "note"), CutRows::Field::Lost);
    EXPECT_EQ(cut.field(*row, "no such column"), CutRows::Field::Whole);
    CutRows::keepSurviving(read, cut.kept(*row, "name"));
    EXPECT_EQ(read, "名");
    // The rows before it on the page lie wholly past the cut; those after it are whole.
    EXPECT_FALSE(cut.inventedRowids().empty());
    EXPECT_EQ(cut.find(chosen + 1), nullptr);
    EXPECT_EQ(cut.cutRows().size(), 1u);
}

// Where in the row the cut falls decides what survives of it.
TEST_F(CutTable, WhatSurvivesByWhereTheCutFalls) {
    const std::size_t cellAt = static_cast<std::size_t>(place.page - 1) * 1024 + place.offset;
    // The cell's head: its payload size and rowid, one byte each for these small rows; then the
    // record's header.
    struct Case {
        const char* where;
        std::size_t at;
        bool invented;
        CutRows::Field name;
        CutRows::Field stamp;
    } cases[] = {
        {"in the payload size", cellAt, true, CutRows::Field::Whole, CutRows::Field::Whole},
        {"after the rowid", cellAt + 2, false, CutRows::Field::Lost, CutRows::Field::Lost},
        {"in the record's header", cellAt + 4, false, CutRows::Field::Lost, CutRows::Field::Lost},
        {"after the name", place.textAt + ("名字" + std::to_string(chosen) + "号").size(), false,
         CutRows::Field::Whole, CutRows::Field::Lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const CutRows cut = cutAt(c.at);
        const CutRows::Row* row = cut.find(chosen);
        if (c.invented) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(cut.field(*row, "name"), c.name);
        EXPECT_EQ(cut.field(*row, "stamp"), c.stamp);
        EXPECT_EQ(cut.field(*row, "note"), CutRows::Field::Lost);
    }
}

// A long row's overflow pages past the cut: the copy's zero pages stand for them up to the
// root of a table made later. Where the chain's last page is lost SQLite reads NULs for it;
// where more pages follow, it refuses the row. Either way the text's surviving bytes are known.
TEST(CutRows, OverflowPagesPastTheCut) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(dir.file("intact.db"), options);
    db.exec("CREATE TABLE long (id INTEGER PRIMARY KEY, body TEXT, stamp INTEGER)");
    std::string body;
    for (int i = 0; body.size() < 5000; ++i) body += "第" + std::to_string(i) + "段：一段很长的消息。";
    db.insert("long", {"id", "body", "stamp"}, {7LL, body, 1600000000LL});
    db.exec("CREATE TABLE later (id INTEGER PRIMARY KEY, x TEXT)");
    db.insert("later", {"id", "x"}, {1LL, "x"});
    // The root holds the body's local part, the overflow pages follow it.
    const std::vector<unsigned> pages = db.pagesOf("long");
    const unsigned laterRoot = db.pagesOf("later").front();
    db.close();
    const std::string intact = testkit::readFile(dir.file("intact.db"));
    ASSERT_GE(pages.size(), 4u);
    ASSERT_EQ(pages.back() + 1, laterRoot);
    const unsigned overflowPages = static_cast<unsigned>(pages.size() - 1);

    for (unsigned lost : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(lost) + " overflow pages lost");
        const unsigned cutPage = pages.back() + 1 - lost;
        testkit::writeFile(dir.file("cut.db"), intact.substr(0, static_cast<std::size_t>(cutPage - 1) * 1024));
        const MendedSource mended(dir.file("cut.db"), {}, dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::CutShort) << mended.damage();
        Incident incident;
        void* sqlite = SqliteAssistant::openDatabaseReadOnly(mended.path(), incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(static_cast<sqlite3*>(sqlite), "SELECT body FROM long WHERE id = 7", -1, &statement,
                           nullptr);
        const int step = sqlite3_step(statement);
        std::string read;
        if (step == SQLITE_ROW)
            read.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
        sqlite3_finalize(statement);

        Database image;
        image.open(mended.path());
        const CutRows cut = CutRows::read(sqlite, image, mended.madeUp(), "long");
        SqliteAssistant::closeDatabase(sqlite);
        const CutRows::Row* row = cut.find(7);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(cut.field(*row, "body"), CutRows::Field::Cut);
        EXPECT_EQ(cut.field(*row, "stamp"), CutRows::Field::Lost);
        // What survives: the local part and the overflow pages before the cut.
        const unsigned kept = cut.kept(*row, "body");
        EXPECT_GT(kept, (overflowPages - lost) * (1024u - 4));
        EXPECT_LT(kept, (overflowPages - lost + 1) * (1024u - 4));
        if (lost == 1) {
            // SQLite reads the made-up page as NULs, right where the surviving bytes end.
            ASSERT_EQ(step, SQLITE_ROW);
            ASSERT_EQ(read.size(), body.size());
            EXPECT_EQ(read.substr(0, kept), body.substr(0, kept));
            EXPECT_EQ(read.find('\0'), kept);
        } else {
            EXPECT_EQ(step, SQLITE_CORRUPT);
        }
    }
}

TEST(CutRows, SoundFileHasNothingCut) {
    testkit::TempDir dir;
    testkit::SqliteFixture db(dir.file("sound.db"));
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    db.insert("t", {"id", "name"}, {1LL, "a"});
    db.close();
    const MendedSource mended(dir.file("sound.db"));
    EXPECT_FALSE(mended.madeUp().any());
    Incident incident;
    void* sqlite = SqliteAssistant::openDatabaseReadOnly(mended.path(), incident);
    Database image;
    image.open(mended.path());
    EXPECT_TRUE(CutRows::read(sqlite, image, mended.madeUp(), "t").empty());
    SqliteAssistant::closeDatabase(sqlite);
}

TEST(CutRows, KeepSurvivingEndsOnWholeCharacters) {
    const std::string text = "a名😀b";  // 1, 3, 4 and 1 bytes
    const struct {
        std::size_t kept;
        const char* expected;
    } cases[] = {{0, ""}, {1, "a"}, {2, "a"}, {3, "a"}, {4, "a名"}, {5, "a名"}, {7, "a名"},
                 {8, "a名😀"}, {9, "a名😀b"}, {20, "a名😀b"}};
    for (const auto& c : cases) {
        std::string kept = text;
        CutRows::keepSurviving(kept, c.kept);
        EXPECT_EQ(kept, c.expected) << c.kept;
    }
}

TEST(CutRows, Describe) {
    EXPECT_EQ(CutRows::describe(0, 0, "messages"), "");
    EXPECT_EQ(CutRows::describe(1, 0, "messages").rfind("1 message read in part: ", 0), 0u);
    EXPECT_EQ(CutRows::describe(2, 3, "messages").rfind("2 messages read in part: ", 0), 0u);
    EXPECT_NE(CutRows::describe(2, 3, "messages").find("; 3 cells of the messages' table left out"), std::string::npos);
    EXPECT_EQ(CutRows::describe(0, 0, "messages", 1).rfind("1 message read in part: their overflow pages lead astray", 0),
              0u);
    EXPECT_NE(CutRows::describe(2, 0, "messages", 1).find("; 1 message read in part: their overflow pages lead astray"),
              std::string::npos);
}

// ---- SMS ----

// One value of a result row: NULL, or its integer and every byte of its text.
struct ResultCell {
    bool null = true;
    long long integer = 0;
    std::string text;
};

std::vector<std::vector<ResultCell>> resultRows(void* db, const char* sql) {
    std::vector<std::vector<ResultCell>> rows;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql, -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<ResultCell> row(static_cast<std::size_t>(sqlite3_column_count(statement)));
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            row[i].null = sqlite3_column_type(statement, i) == SQLITE_NULL;
            row[i].integer = sqlite3_column_int64(statement, i);
            if (const unsigned char* text = sqlite3_column_text(statement, i))
                row[i].text.assign(reinterpret_cast<const char*>(text),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
}

struct SmsLive {
    bool dated = false;
    long long date = 0;
    bool texted = false;
    std::string text;  // every byte
    bool handled = false;
    long long handle = 0;
};

struct SmsOutcome {
    bool succeeded = false;
    std::string failure;
    std::vector<std::string> parts;
    std::map<long long, SmsLive> live;  // by source rowid
    std::vector<long long> liveWithoutRowid;
    std::multiset<std::string> carvedTexts;  // of the deleted messages carved
};

SmsOutcome recoverSms(const std::string& file, unsigned threads, const std::string& scratch) {
    SmsOutcome outcome;
    tarvo::sqlite::isms::SmsSeeker seeker(file, "", nullptr);
    seeker.setScratchDir(scratch);
    Incident incident;
    seeker.seek(threads, incident);
    outcome.succeeded = incident.succeeded();
    outcome.failure = incident.getMessage();
    outcome.parts = seeker.getPartialFailures();
    if (!outcome.succeeded) return outcome;
    for (const std::vector<ResultCell>& cells :
         resultRows(seeker.getTargetDb(), "SELECT srcSmsId, date, content, handleId FROM ISMS_Message WHERE obtainWay = 1")) {
        SmsLive row;
        row.dated = !cells[1].null;
        row.date = cells[1].integer;
        row.texted = !cells[2].null;
        row.text = cells[2].text;
        row.handled = !cells[3].null;
        row.handle = cells[3].integer;
        if (cells[0].null)
            outcome.liveWithoutRowid.push_back(0);
        else
            outcome.live[cells[0].integer] = row;
    }
    for (const std::vector<ResultCell>& cells :
         resultRows(seeker.getTargetDb(), "SELECT content FROM ISMS_Message WHERE obtainWay = 2"))
        outcome.carvedTexts.insert(cells[0].text);
    return outcome;
}

// Every live message shown is a live message of the truth, with its values or unknown ones:
// a date of its own (in seconds, as the result keeps them) or none, a prefix of its text with no
// NUL or none, its handle or none. Returns how many show less than the truth holds.
unsigned checkShownLive(const SmsOutcome& outcome, const testkit::SmsDbTruth& truth, const std::string& trace) {
    std::map<long long, const testkit::SmsDbMessage*> byRowid;
    for (const testkit::SmsDbMessage& message : truth.messages) byRowid[message.rowId] = &message;
    EXPECT_TRUE(outcome.liveWithoutRowid.empty()) << trace;
    unsigned less = 0;
    for (const auto& [rowid, row] : outcome.live) {
        const auto known = byRowid.find(rowid);
        if (known == byRowid.end()) {
            ADD_FAILURE() << trace << ": no message " << rowid << " shown live";
            continue;
        }
        const testkit::SmsDbMessage& message = *known->second;
        EXPECT_FALSE(message.deleted) << trace << ": deleted message " << rowid << " shown live";
        bool whole = true;
        if (row.dated) {
            EXPECT_EQ(row.date, message.dateSeconds) << trace << ": rowid " << rowid;
        } else {
            whole = false;
        }
        if (row.texted) {
            EXPECT_EQ(row.text.find('\0'), std::string::npos) << trace << ": rowid " << rowid;
            EXPECT_FALSE(row.text.empty()) << trace << ": rowid " << rowid;
            EXPECT_EQ(message.text.compare(0, row.text.size(), row.text), 0) << trace << ": rowid " << rowid;
            whole = whole && row.text == message.text;
        } else {
            whole = whole && !message.hasText;
        }
        if (row.handled) {
            EXPECT_EQ(row.handle, message.handleId) << trace << ": rowid " << rowid;
        } else {
            whole = false;
        }
        if (!whole) ++less;
    }
    return less;
}

// The recovery of `file` on 3 and 7 threads shows what `one`, on one, did.
void expectSameOnMoreThreads(const std::string& file, const SmsOutcome& one, const std::string& scratch) {
    for (unsigned threads : {3u, 7u}) {
        const SmsOutcome more = recoverSms(file, threads, scratch);
        ASSERT_TRUE(more.succeeded) << more.failure;
        EXPECT_EQ(more.parts, one.parts) << threads << " threads";
        ASSERT_EQ(more.live.size(), one.live.size()) << threads << " threads";
        for (const auto& [rowid, row] : one.live) {
            const auto same = more.live.find(rowid);
            ASSERT_NE(same, more.live.end()) << rowid;
            EXPECT_EQ(same->second.text, row.text) << rowid;
            EXPECT_EQ(same->second.dated, row.dated) << rowid;
        }
    }
}

struct SmsLayoutCase {
    const char* name;
    testkit::SmsLayout layout;
    bool nanoseconds;
};

class SmsCutRow : public ::testing::TestWithParam<SmsLayoutCase> {};

// The file cut in the middle of one live message's text: the message is shown live with the
// text that survives and no date, and counts as read in part; the same on 1, 3 and 7 threads.
TEST_P(SmsCutRow, DateUnknownTextSurvives) {
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.layout = GetParam().layout;
    options.nanosecondDates = GetParam().nanoseconds;
    options.messages = 160;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("intact.db"), options);
    const std::string intact = testkit::readFile(dir.file("intact.db"));
    {
        // Its columns as the layout has them.
        const std::map<testkit::SmsLayout, int> widths = {
            {testkit::SmsLayout::Ios6, 38}, {testkit::SmsLayout::Ios11, 71}, {testkit::SmsLayout::Ios13, 72}};
        sqlite3* check = nullptr;
        sqlite3_open_v2(dir.file("intact.db").c_str(), &check, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(check, "SELECT count(*) FROM pragma_table_info('message')", -1, &count, nullptr);
        ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(count, 0), widths.at(options.layout));
        sqlite3_finalize(count);
        sqlite3_close(check);
    }

    // A live message of the second half of the file, cut in the middle of its text.
    const testkit::SmsTextCut cut = testkit::smsTextCut(dir.file("intact.db"), truth);
    ASSERT_NE(cut.message, nullptr);
    const testkit::SmsDbMessage* chosen = cut.message;
    testkit::writeFile(dir.file("sms.db"), intact.substr(0, cut.at));

    testkit::TempDir scratch;
    const SmsOutcome one = recoverSms(dir.file("sms.db"), 1, scratch.path());
    ASSERT_TRUE(one.succeeded) << one.failure;
    const auto shown = one.live.find(chosen->rowId);
    ASSERT_NE(shown, one.live.end()) << "rowid " << chosen->rowId << " not shown live";
    EXPECT_FALSE(shown->second.dated);
    EXPECT_FALSE(shown->second.handled);
    EXPECT_TRUE(shown->second.texted);
    EXPECT_EQ(shown->second.text, cut.surviving);
    EXPECT_GE(checkShownLive(one, truth, GetParam().name), 1u);
    EXPECT_TRUE(anyPart(one.parts, "1 message read in part: ")) << ::testing::PrintToString(one.parts);
    EXPECT_TRUE(anyPart(one.parts, "cut short")) << ::testing::PrintToString(one.parts);

    expectSameOnMoreThreads(dir.file("sms.db"), one, scratch.path());
}

INSTANTIATE_TEST_SUITE_P(Layouts, SmsCutRow,
                         ::testing::Values(SmsLayoutCase{"ios6", testkit::SmsLayout::Ios6, false},
                                           SmsLayoutCase{"ios11", testkit::SmsLayout::Ios11, true},
                                           SmsLayoutCase{"ios13", testkit::SmsLayout::Ios13, true}),
                         [](const ::testing::TestParamInfo<SmsLayoutCase>& info) { return info.param.name; });

// A database whose rows are in its log, the main file cut: every page the rows lie on is the
// log's, so no row is read in part.
TEST(SmsCutRowBesideLog, PagesTheLogHoldsAreWhole) {
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.messages = 80;
    options.rowsInLog = true;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
    const std::string file = testkit::readFile(dir.file("sms.db"));
    testkit::writeFile(dir.file("sms.db"), file.substr(0, file.size() / 2));
    testkit::TempDir scratch;
    const SmsOutcome outcome = recoverSms(dir.file("sms.db"), 1, scratch.path());
    ASSERT_TRUE(outcome.succeeded) << outcome.failure;
    EXPECT_FALSE(anyPart(outcome.parts, "read in part: their bytes")) << ::testing::PrintToString(outcome.parts);
    EXPECT_EQ(checkShownLive(outcome, truth, "beside its log"), 0u);
    unsigned liveTexts = 0;
    for (const testkit::SmsDbMessage& message : truth.messages)
        if (!message.deleted && message.hasText && !message.bodyOnly) {
            ++liveTexts;
            EXPECT_EQ(outcome.live.count(message.rowId), 1u) << message.rowId;
        }
    EXPECT_GT(liveTexts, 40u);
}

// ---- Overflow chains that lead astray ----

// No control character but tab and newline, no NUL: no page bytes taken for text.
bool cleanText(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return false;
    return true;
}

// Each pointer that can lead a chain astray: the first overflow page's to the next, and the
// cell's own to the first overflow page.
const ChainAstray ASTRAY_TO[] = {ChainAstray::OwnPage,       ChainAstray::PageOne,       ChainAstray::RowsLeaf,
                                 ChainAstray::FirstRowsLeaf, ChainAstray::FirstPageOne,  ChainAstray::FirstInterior,
                                 ChainAstray::FirstOtherLeaf};

std::string astrayName(const ::testing::TestParamInfo<ChainAstray>& info) {
    return testkit::chainAstrayName(info.param);
}

class SmsChainAstray : public ::testing::TestWithParam<ChainAstray> {};

// The first overflow page of a live message of about 3000 bytes of text names itself, page 1 or
// the row's own leaf as the next, or the cell names its own leaf, page 1, an interior page or
// another table's leaf as its first overflow page: SQLite reads the row's later bytes from that
// page, or fails on the row and it is read otherwise (by rowid, column by column). The message
// is shown with the text its own pages hold, in whole characters, its later fields unknown
// (its correspondent, after the text in the row, among them), and counts as read in part; no
// other message shows a value it does not hold, and no live text holds a control character.
// The same on 1, 3 and 7 threads.
void expectKeepsWhatItsOwnPagesHold(const testkit::SmsLongText& made, const testkit::AstrayChain& astray,
                                    const std::string& file, const std::string& what) {
    const testkit::SmsDbMessage& chosen = made.message();
    testkit::TempDir scratch;
    const SmsOutcome one = recoverSms(file, 1, scratch.path());
    ASSERT_TRUE(one.succeeded) << one.failure;
    const auto shown = one.live.find(chosen.rowId);
    ASSERT_NE(shown, one.live.end()) << "rowid " << chosen.rowId << " not shown live";
    // Not one whole character on its own pages: the text is unknown, not empty.
    EXPECT_EQ(shown->second.texted, !astray.surviving.empty());
    if (shown->second.texted) {
        EXPECT_EQ(shown->second.text, astray.surviving);
    }
    EXPECT_FALSE(shown->second.dated);
    for (const auto& [rowid, message] : one.live) EXPECT_TRUE(cleanText(message.text)) << rowid;
    EXPECT_GE(checkShownLive(one, made.truth, what), 1u);
    EXPECT_TRUE(anyPart(one.parts, "1 message read in part: their overflow pages lead astray"))
        << ::testing::PrintToString(one.parts);
    EXPECT_FALSE(anyPart(one.parts, "past the end of the file")) << ::testing::PrintToString(one.parts);
    // Every live message of the file is shown.
    for (const testkit::SmsDbMessage& message : made.truth.messages) {
        if (message.deleted) continue;
        EXPECT_EQ(one.live.count(message.rowId), 1u) << message.rowId;
    }
    expectSameOnMoreThreads(file, one, scratch.path());
}

TEST_P(SmsChainAstray, TheMessageKeepsWhatItsOwnPagesHold) {
    testkit::TempDir dir;
    const testkit::SmsLongText made = testkit::makeSmsDbWithLongText(dir.file("intact.db"));
    const testkit::SmsDbMessage& chosen = made.message();
    const testkit::AstrayChain astray = testkit::makeAstrayChainCopy(dir.file("intact.db"), dir.file("sms.db"),
                                                                     "message", chosen.rowId, chosen.text, GetParam());
    if (!testkit::firstPointer(GetParam())) {
        ASSERT_GT(astray.surviving.size(), 1000u);
    }
    ASSERT_LT(astray.surviving.size(), chosen.text.size());
    expectKeepsWhatItsOwnPagesHold(made, astray, dir.file("sms.db"), testkit::chainAstrayName(GetParam()));

    testkit::TempDir scratch;
    const SmsOutcome one = recoverSms(dir.file("sms.db"), 1, scratch.path());
    ASSERT_TRUE(one.succeeded) << one.failure;
    const SmsOutcome sound = recoverSms(dir.file("intact.db"), 1, scratch.path());
    ASSERT_TRUE(sound.succeeded) << sound.failure;
    EXPECT_EQ(one.carvedTexts, sound.carvedTexts);
    // The sound file reads whole.
    EXPECT_FALSE(anyPart(sound.parts, " read in part: ")) << ::testing::PrintToString(sound.parts);
    EXPECT_EQ(sound.live.at(chosen.rowId).text, chosen.text);
    EXPECT_TRUE(sound.live.at(chosen.rowId).dated);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SmsChainAstray, ::testing::ValuesIn(ASTRAY_TO), astrayName);

// Runs `sql` on the database at `file`, written in place.
void sqliteExec(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    const bool done = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!done) throw std::runtime_error(file + ": " + sql.substr(0, 60) + " failed");
}

// A table `spare` of one row, its root page returned, added to the sound file at `file`.
unsigned addSpareTable(const std::string& file) {
    sqlite3* db = nullptr;
    unsigned root = 0;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "CREATE TABLE spare (x TEXT); INSERT INTO spare VALUES ('a row of a table the log drops')",
                     nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'spare'", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        root = static_cast<unsigned>(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (root == 0) throw std::runtime_error(file + ": no spare table made");
    return root;
}

// `spare` dropped in a log beside `file` that is never written back: the log's committed
// page 1 names its root as the free list's trunk, the file's own header names no such page.
void dropSpareInTheLog(const std::string& file) {
    testkit::LogSession log(file);
    log.exec("PRAGMA journal_mode=WAL; PRAGMA secure_delete=OFF; DROP TABLE spare");
}

// The first overflow page of the message names, as its next, a page that is the free list's
// trunk in the log's committed image only (the file's own header names no such trunk): SQLite
// reads the free page's bytes as the text's. The message keeps what its own pages hold.
TEST(SmsChainAstrayInTheLog, ANextPageTheLogFreedEndsTheChain) {
    testkit::TempDir dir;
    const testkit::SmsLongText made = testkit::makeSmsDbWithLongText(dir.file("intact.db"));
    const testkit::SmsDbMessage& chosen = made.message();
    // Without a free list of its own, the page the log frees is its trunk.
    sqliteExec(dir.file("intact.db"), "PRAGMA journal_mode=DELETE; VACUUM");
    const unsigned spare = addSpareTable(dir.file("intact.db"));
    const testkit::AstrayChain astray = testkit::pointChainAt(dir.file("intact.db"), dir.file("sms.db"), "message",
                                                              chosen.rowId, chosen.text, testkit::ChainPointer::Next, spare);
    dropSpareInTheLog(dir.file("sms.db"));
    EXPECT_EQ(testkit::readFile(dir.file("sms.db")).substr(32, 4), std::string(4, '\0'));
    ASSERT_GT(testkit::readFile(dir.file("sms.db-wal")).size(), 0u);
    ASSERT_GT(astray.surviving.size(), 1000u);
    expectKeepsWhatItsOwnPagesHold(made, astray, dir.file("sms.db"), "FreeTrunkInTheLog");
}

// ---- Every cut of one small file ----

// The texts and rowids SQLite finds in `file`: every rowid it lists, and each of `rowids` it
// finds by itself.
std::set<long long> rowidsSqliteFinds(const std::string& file, const std::vector<long long>& rowids) {
    std::set<long long> found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return found;
    }
    sqlite3_stmt* one = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT guid FROM message WHERE rowid = ?1", -1, &one, nullptr) == SQLITE_OK) {
        for (long long rowid : rowids) {
            sqlite3_reset(one);
            sqlite3_bind_int64(one, 1, rowid);
            // A row whose guid survives: the cell of that rowid is there, not one whose head
            // only reads as it.
            if (sqlite3_step(one) == SQLITE_ROW && sqlite3_column_type(one, 0) == SQLITE_TEXT &&
                sqlite3_column_bytes(one, 0) > 0 && sqlite3_column_text(one, 0)[0] != 0)
                found.insert(rowid);
        }
    }
    sqlite3_finalize(one);
    sqlite3_close(db);
    return found;
}

// The pages of b-tree `name` in `file` (interior, leaf and overflow pages), as SQLite lists them.
std::vector<unsigned> pagesOfTree(const std::string& file, const std::string& name) {
    std::vector<unsigned> pages;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1 ORDER BY pageno", -1, &statement, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) pages.push_back(static_cast<unsigned>(sqlite3_column_int(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return pages;
}

// One small sms.db (512-byte pages, 10 messages, one long one on overflow pages, some deleted)
// cut at every byte of the message table's pages, where a cut leaves its rows in part, and at a
// stride of the others. Each cut is judged against the truth and against what SQLite itself
// reads of the surviving pages.
class SmsEveryCut : public ::testing::TestWithParam<unsigned> {
protected:
    static void SetUpTestSuite() {
        folder = new testkit::TempDir();
        testkit::SmsDbOptions options;
        options.layout = testkit::SmsLayout::Ios6;
        options.pageSize = 512;
        options.messages = 10;
        options.phoneHandles = 2;
        options.emailHandles = 1;
        options.longMessageEvery = 10;
        options.longTextBytes = 700;
        options.nullTextEvery = 7;
        options.singleDeleteEvery = 5;
        options.oldestRangeFraction = 0.1;
        options.deletePhoneConversation = false;
        options.deleteEmailConversation = false;
        options.deleteLongMessage = false;
        truth = new testkit::SmsDbTruth(testkit::makeSmsDb(folder->file("intact.db"), options));
        intact = new std::string(testkit::readFile(folder->file("intact.db")));
        messagePages = new std::vector<unsigned>(pagesOfTree(folder->file("intact.db"), "message"));
    }
    static void TearDownTestSuite() {
        delete messagePages;
        delete intact;
        delete truth;
        delete folder;
    }

    // Cuts the file at each of `offsets` and judges what the recovery shows.
    void judgeCuts(const std::vector<std::size_t>& offsets) {
        std::vector<long long> liveRowids;
        for (const testkit::SmsDbMessage& message : truth->messages)
            if (!message.deleted) liveRowids.push_back(message.rowId);
        testkit::TempDir here;
        const std::string file = here.file("sms.db");
        for (std::size_t at : offsets) {
            const std::string trace = "cut at " + std::to_string(at);
            const std::string cut = intact->substr(0, at);
            testkit::writeFile(file, cut);
            const SmsOutcome outcome = recoverSms(file, 1, here.path());
            // What SQLite reads of the surviving pages under a sound header is all shown live.
            testkit::writeFile(here.file("padded.db"), testkit::mendHeader(cut, *intact));
            const std::set<long long> found = rowidsSqliteFinds(here.file("padded.db"), liveRowids);
            if (!outcome.succeeded) {
                EXPECT_TRUE(found.empty()) << trace << ": " << found.size() << " live messages lost: " << outcome.failure;
                continue;
            }
            const unsigned less = checkShownLive(outcome, *truth, trace);
            if (less > 0) {
                EXPECT_TRUE(anyPart(outcome.parts, " read in part: ")) << trace;
            }
            for (long long rowid : found)
                EXPECT_EQ(outcome.live.count(rowid), 1u) << trace << ": rowid " << rowid << " not shown live";
            if (HasFailure()) break;
        }
    }

    static testkit::TempDir* folder;
    static testkit::SmsDbTruth* truth;
    static std::string* intact;
    static std::vector<unsigned>* messagePages;
};

testkit::TempDir* SmsEveryCut::folder = nullptr;
testkit::SmsDbTruth* SmsEveryCut::truth = nullptr;
std::string* SmsEveryCut::intact = nullptr;
std::vector<unsigned>* SmsEveryCut::messagePages = nullptr;

// Every byte of one page of the message table (the parameter: its place among them): no live
// message shows a date of 0 or a NUL, every message SQLite finds in what survives is shown live,
// and one that shows less than it holds counts as read in part.
TEST_P(SmsEveryCut, EveryByteOfTheMessagePages) {
    // Each page a test of its own: as many as the table has.
    ASSERT_GE(messagePages->size(), 6u);
    ASSERT_LE(messagePages->size(), 12u);
    if (GetParam() >= messagePages->size()) GTEST_SKIP() << "the table has " << messagePages->size() << " pages";
    const std::size_t pageSize = truth->pageSize;
    const unsigned page = (*messagePages)[GetParam()];
    std::vector<std::size_t> offsets;
    for (std::size_t at = (page - 1) * pageSize + 1; at <= page * pageSize; ++at) offsets.push_back(at);
    judgeCuts(offsets);
}

INSTANTIATE_TEST_SUITE_P(Pages, SmsEveryCut, ::testing::Range(0u, 12u));

// The other pages (the schema's, the other tables' and indexes'): every 37th byte, and the first
// and last of each page.
TEST_F(SmsEveryCut, OtherPagesAtAStride) {
    const std::size_t pageSize = truth->pageSize;
    std::vector<std::size_t> offsets;
    for (unsigned page = 1; page * pageSize <= intact->size(); ++page) {
        if (std::find(messagePages->begin(), messagePages->end(), page) != messagePages->end()) continue;
        for (std::size_t at = (page - 1) * pageSize + 1; at <= page * pageSize; at += 37) offsets.push_back(at);
        offsets.push_back(page * pageSize);
    }
    judgeCuts(offsets);
}

// ---- WeChat ----

struct WchatLive {
    bool timed = false;
    long long createTime = 0;
    bool texted = false;
    std::string message;
};

struct WchatOutcome {
    bool succeeded = false;
    std::string failure;
    std::vector<std::string> parts;
    std::map<long long, WchatLive> live;  // by MesLocalID
};

WchatOutcome recoverWchat(const std::string& file, unsigned threads, const std::string& scratch) {
    WchatOutcome outcome;
    tarvo::sqlite::wchat::WchatChatToDbSeeker seeker(file, "", nullptr);
    seeker.setScratchDir(scratch);
    Incident incident;
    seeker.seek(threads, 3, incident);
    outcome.succeeded = incident.succeeded();
    outcome.failure = incident.getMessage();
    outcome.parts = seeker.getPartialFailures();
    if (!outcome.succeeded) return outcome;
    for (const std::vector<ResultCell>& cells :
         resultRows(seeker.getTargetDb(), "SELECT mesLocalId, createTime, message FROM WC_Chat WHERE obtainWay = 1")) {
        WchatLive row;
        row.timed = !cells[1].null;
        row.createTime = cells[1].integer;
        row.texted = !cells[2].null;
        row.message = cells[2].text;
        outcome.live[cells[0].integer] = row;
    }
    return outcome;
}

// The recovery of `file` on 3 and 7 threads shows what `one`, on one, did: its parts, as many
// live chats, and the message of chat `id` alike.
void expectSameChatsOnMoreThreads(const std::string& file, const WchatOutcome& one, long long id,
                                  const std::string& scratch) {
    for (unsigned threads : {3u, 7u}) {
        const WchatOutcome more = recoverWchat(file, threads, scratch);
        ASSERT_TRUE(more.succeeded) << more.failure;
        EXPECT_EQ(more.parts, one.parts) << threads << " threads";
        ASSERT_EQ(more.live.size(), one.live.size()) << threads << " threads";
        ASSERT_EQ(more.live.count(id), 1u) << threads << " threads";
        EXPECT_EQ(more.live.at(id).message, one.live.at(id).message) << threads << " threads";
    }
}

// A long message whose overflow pages lie past the cut, where the copy's zero pages stand for
// them (a conversation begun after it has its root further on): shown live with the text that
// survives, no NUL, and counted as read in part; the same on 1, 3 and 7 threads.
TEST(WchatCutRow, OverflowPastTheCutShowsWhatSurvives) {
    testkit::TempDir dir;
    const testkit::WchatLongMessage made = testkit::makeWchatLongMessage(dir.file("intact.sqlite"));
    const std::string& longText = made.text;
    const long long longId = made.mesLocalId;
    const std::string intact = testkit::readFile(dir.file("intact.sqlite"));
    // The file cut where the long text's end lies, in the last of its overflow pages: the
    // zero pages up to Bob's table stand for it.
    ASSERT_GT(made.cutAt, 0u);
    ASSERT_LT(made.cutAt / 4096 + 1, made.laterRoot);
    const CellPlace place = cellPlace(dir.file("intact.sqlite"), made.table, longId, longText.substr(0, 30));
    ASSERT_LT(place.textAt, made.cutAt);
    testkit::writeFile(dir.file("MM.sqlite"), intact.substr(0, made.cutAt));

    testkit::TempDir scratch;
    const WchatOutcome one = recoverWchat(dir.file("MM.sqlite"), 1, scratch.path());
    ASSERT_TRUE(one.succeeded) << one.failure;
    const auto shown = one.live.find(longId);
    ASSERT_NE(shown, one.live.end());
    EXPECT_TRUE(shown->second.texted);
    EXPECT_EQ(shown->second.message.find('\0'), std::string::npos);
    EXPECT_GT(shown->second.message.size(), 4096u);
    EXPECT_LT(shown->second.message.size(), longText.size());
    EXPECT_EQ(longText.compare(0, shown->second.message.size(), shown->second.message), 0);
    EXPECT_TRUE(shown->second.timed);
    EXPECT_EQ(shown->second.createTime, 1600009999);
    EXPECT_TRUE(anyPart(one.parts, "1 message read in part: ")) << ::testing::PrintToString(one.parts);
    // No other live message is shown with a made-up value.
    for (const auto& [id, row] : one.live) {
        EXPECT_EQ(row.message.find('\0'), std::string::npos) << id;
        EXPECT_TRUE(!row.timed || row.createTime >= 1600000000) << id;
    }
    EXPECT_EQ(one.live.size(), 21u);

    expectSameChatsOnMoreThreads(dir.file("MM.sqlite"), one, longId, scratch.path());
}

class WchatChainAstray : public ::testing::TestWithParam<ChainAstray> {};

// The first overflow page of a long chat message names itself, page 1 or the row's own leaf as
// the next: the message is shown with the text its own pages hold, its time (before the text
// in the row) kept, and counts as read in part; the same on 1, 3 and 7 threads.
void expectChatKeepsWhatItsOwnPagesHold(const testkit::WchatLongMessage& made, const testkit::AstrayChain& astray,
                                        const std::string& file) {
    testkit::TempDir scratch;
    const WchatOutcome one = recoverWchat(file, 1, scratch.path());
    ASSERT_TRUE(one.succeeded) << one.failure;
    const auto shown = one.live.find(made.mesLocalId);
    ASSERT_NE(shown, one.live.end());
    EXPECT_EQ(shown->second.texted, !astray.surviving.empty());
    if (shown->second.texted) {
        EXPECT_EQ(shown->second.message, astray.surviving);
    }
    EXPECT_TRUE(cleanText(shown->second.message));
    EXPECT_TRUE(shown->second.timed);
    EXPECT_EQ(shown->second.createTime, 1600009999);
    EXPECT_TRUE(anyPart(one.parts, "1 message read in part: their overflow pages lead astray"))
        << ::testing::PrintToString(one.parts);
    for (const auto& [id, row] : one.live) {
        EXPECT_TRUE(cleanText(row.message)) << id;
        EXPECT_TRUE(!row.timed || row.createTime >= 1600000000) << id;
    }
    // Alice's 21 and Bob's one, whose MesLocalID (1 in his table) is that of Alice's first.
    EXPECT_EQ(one.live.size(), 21u);

    expectSameChatsOnMoreThreads(file, one, made.mesLocalId, scratch.path());
}

TEST_P(WchatChainAstray, TheMessageKeepsWhatItsOwnPagesHold) {
    testkit::TempDir dir;
    const testkit::WchatLongMessage made = testkit::makeWchatLongMessage(dir.file("intact.sqlite"));
    // The account's tables fit their leaves: a table of the client's own that does not gives
    // an interior page.
    if (GetParam() == ChainAstray::FirstInterior) {
        std::string rows = "CREATE TABLE filler (x TEXT);";
        for (int i = 0; i < 60; ++i) rows += "INSERT INTO filler VALUES (printf('%0200d', " + std::to_string(i) + "));";
        sqliteExec(dir.file("intact.sqlite"), rows);
    }
    const testkit::AstrayChain astray = testkit::makeAstrayChainCopy(
        dir.file("intact.sqlite"), dir.file("MM.sqlite"), made.table, made.mesLocalId, made.text, GetParam());
    if (!testkit::firstPointer(GetParam())) {
        ASSERT_GT(astray.surviving.size(), 4000u);
    }
    ASSERT_LT(astray.surviving.size(), made.text.size());
    expectChatKeepsWhatItsOwnPagesHold(made, astray, dir.file("MM.sqlite"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WchatChainAstray, ::testing::ValuesIn(ASTRAY_TO), astrayName);

// As for SMS: a next page that only the log's committed image holds as the free list's trunk.
TEST(WchatChainAstrayInTheLog, ANextPageTheLogFreedEndsTheChain) {
    testkit::TempDir dir;
    const testkit::WchatLongMessage made = testkit::makeWchatLongMessage(dir.file("intact.sqlite"));
    const unsigned spare = addSpareTable(dir.file("intact.sqlite"));
    const testkit::AstrayChain astray =
        testkit::pointChainAt(dir.file("intact.sqlite"), dir.file("MM.sqlite"), made.table, made.mesLocalId, made.text,
                              testkit::ChainPointer::Next, spare);
    // The file's own header names no free list.
    EXPECT_EQ(testkit::readFile(dir.file("MM.sqlite")).substr(32, 4), std::string(4, '\0'));
    dropSpareInTheLog(dir.file("MM.sqlite"));
    ASSERT_GT(testkit::readFile(dir.file("MM.sqlite-wal")).size(), 0u);
    ASSERT_GT(astray.surviving.size(), 4000u);
    expectChatKeepsWhatItsOwnPagesHold(made, astray, dir.file("MM.sqlite"));
}

// ---- The address book ----

class AbChainAstray : public ::testing::TestWithParam<ChainAstray> {};

// A book of 60 people with 1024-byte pages; the 31st has a note long enough for a chain of
// overflow pages (in the people table and the search copy alike), the 41st had one and is gone.
struct LongNoteBook {
    std::string note;
    long long chosen = 0;
};

LongNoteBook makeLongNoteBook(const std::string& file) {
    LongNoteBook made;
    for (int i = 0; made.note.size() < 9000; ++i) made.note += "第" + std::to_string(i) + "条备注，很长。";
    long long gone = 0;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::AddressBookFixture book(file, options);
    for (int i = 0; i < 60; ++i) {
        testkit::AbContact contact;
        contact.first = "王小明" + std::to_string(i);
        contact.last = "张";
        contact.organization = "公司";
        contact.jobTitle = "工程师";
        contact.displayName = "小明" + std::to_string(i);
        contact.phoneValues = {"138001380" + std::to_string(10 + i)};
        if (i == 30 || i == 40) contact.note = made.note;
        const long long docid = book.add(contact);
        if (i == 30) made.chosen = docid;
        if (i == 40) gone = docid;
    }
    // A person with a long note gone: their overflow pages make the free list.
    book.remove(gone);
    book.close();
    return made;
}

// A person's note long enough for a chain of overflow pages, led astray by either pointer: the
// person is shown with the names before the note in the row, the names after it (the job
// title, the display name) unknown, their numbers (another table's) whole, and counts as read
// in part; no one shows another page's bytes.
TEST_P(AbChainAstray, ThePersonKeepsWhatTheirOwnPagesHold) {
    testkit::TempDir dir;
    const LongNoteBook made = makeLongNoteBook(dir.file("intact.sqlitedb"));
    const std::string& note = made.note;
    const long long chosen = made.chosen;
    const testkit::AstrayChain astray = testkit::makeAstrayChainCopy(
        dir.file("intact.sqlitedb"), dir.file("book.sqlitedb"), "ABPerson", chosen, note, GetParam());
    ASSERT_LT(astray.surviving.size(), note.size());

    tarvo::sqlite::iab::AbLivePeople people;
    people.read(dir.file("book.sqlitedb"));
    EXPECT_EQ(people.readInPart().rfind("1 person read in part: their overflow pages lead astray", 0), 0u)
        << people.readInPart();
    ASSERT_EQ(people.people().size(), 59u);
    for (const tarvo::sqlite::iab::AbLivePerson& person : people.people()) {
        for (const std::string* text : {&person.first, &person.last, &person.organization, &person.jobTitle,
                                        &person.displayName})
            EXPECT_TRUE(cleanText(*text)) << person.rowid;
        ASSERT_EQ(person.phones.size(), 1u) << person.rowid;
        EXPECT_TRUE(cleanText(person.phones[0])) << person.rowid;
        const long long i = person.rowid - people.people().front().rowid;
        if (person.rowid != chosen) {
            EXPECT_EQ(person.jobTitle, "工程师") << person.rowid;
            EXPECT_EQ(person.displayName, "小明" + std::to_string(i)) << person.rowid;
            continue;
        }
        EXPECT_EQ(person.first, "王小明30");
        EXPECT_EQ(person.last, "张");
        EXPECT_EQ(person.organization, "公司");
        EXPECT_EQ(person.jobTitle, "");
        EXPECT_EQ(person.displayName, "");
        EXPECT_EQ(person.phones[0], "13800138040");
    }
    // The sound book: no one read in part.
    tarvo::sqlite::iab::AbLivePeople sound;
    sound.read(dir.file("intact.sqlitedb"));
    EXPECT_EQ(sound.readInPart(), "");
}

// The same note's row in the people's search copy led astray: the search copy's row keeps its
// names before the note and the note's first part in whole characters, its phone field (after
// the note) unknown, and is reported read in part; the person stays live, whole in the people
// table.
TEST_P(AbChainAstray, TheSearchCopyRowKeepsWhatItsOwnPagesHold) {
    testkit::TempDir dir;
    const LongNoteBook made = makeLongNoteBook(dir.file("intact.sqlitedb"));
    const testkit::AstrayChain astray =
        testkit::makeAstrayChainCopy(dir.file("intact.sqlitedb"), dir.file("book.sqlitedb"),
                                     "ABPersonFullTextSearch_content", made.chosen, made.note, GetParam());
    ASSERT_LT(astray.surviving.size(), made.note.size());

    using tarvo::sqlite::iab::AbPersonFullTextSearchContent;
    for (unsigned threads : {1u, 3u}) {
        tarvo::sqlite::iab::IosAddressBookSeeker seeker(dir.file("book.sqlitedb"));
        tarvo::common::Incident incident;
        seeker.seek(threads, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        const std::vector<std::string>& parts = seeker.getPartialFailures();
        EXPECT_TRUE(anyPart(parts, "1 search copy row read in part: their overflow pages lead astray"))
            << ::testing::PrintToString(parts);
        unsigned liveChosen = 0;
        for (const auto& row : seeker.getAbPFTSCs()) {
            for (const std::string& text : {row->getC0First(), row->getC1Last(), row->getC6Organization(),
                                            row->getC8Note(), row->getC10JobTitle(), row->getC14DisplayName(),
                                            row->getC15Phone(), row->getC16Email()})
                EXPECT_TRUE(cleanText(text)) << row->getDocid();
            for (const std::string& telno : row->getTidyTelnos()) EXPECT_TRUE(cleanText(telno)) << row->getDocid();
            if (row->getDocid() != made.chosen || row->getDeletedStatus() != 1) continue;
            ++liveChosen;
            EXPECT_EQ(row->getC0First(), "王小明30");
            EXPECT_EQ(row->getC1Last(), "张");
            EXPECT_TRUE(row->isPartial());
            // The note keeps no more than its own pages hold, in whole characters.
            EXPECT_LE(row->getC8Note().size(), astray.surviving.size());
            EXPECT_EQ(made.note.compare(0, row->getC8Note().size(), row->getC8Note()), 0);
            EXPECT_FALSE(row->holdsValue(AbPersonFullTextSearchContent::C15PHONE_BIT));
            EXPECT_TRUE(row->getTidyTelnos().empty());
        }
        EXPECT_EQ(liveChosen, 1u);
    }

    // The person is live, whole, from the people table.
    tarvo::sqlite::iab::AbLivePeople people;
    people.read(dir.file("book.sqlitedb"));
    EXPECT_EQ(people.readInPart(), "");
    ASSERT_EQ(people.people().size(), 59u);
    const auto person = std::find_if(people.people().begin(), people.people().end(),
                                     [&](const tarvo::sqlite::iab::AbLivePerson& p) { return p.rowid == made.chosen; });
    ASSERT_NE(person, people.people().end());
    EXPECT_EQ(person->first, "王小明30");
    EXPECT_EQ(person->displayName, "小明30");
    ASSERT_EQ(person->phones.size(), 1u);
    EXPECT_EQ(person->phones[0], "13800138040");

    // The sound book: no row read in part.
    tarvo::sqlite::iab::IosAddressBookSeeker sound(dir.file("intact.sqlitedb"));
    tarvo::common::Incident incident;
    sound.seek(1, incident);
    ASSERT_TRUE(incident.succeeded());
    EXPECT_FALSE(anyPart(sound.getPartialFailures(), "read in part"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AbChainAstray,
                         ::testing::Values(ChainAstray::FirstRowsLeaf, ChainAstray::FirstPageOne,
                                           ChainAstray::FirstInterior, ChainAstray::FirstOtherLeaf,
                                           ChainAstray::OwnPage, ChainAstray::PageOne, ChainAstray::RowsLeaf,
                                           ChainAstray::FreeTrunk),
                         astrayName);

// A person's row cut inside their first name: the name keeps its first whole character, a name
// and numbers the cut took are not made up, and the person counts as read in part.
TEST(AbCutPeople, NamesKeepWhatSurvivesNumbersCutShortGo) {
    testkit::TempDir dir;
    long long last = 0;
    {
        testkit::AddressBookFixture book(dir.file("intact.sqlitedb"));
        for (int i = 0; i < 30; ++i) {
            testkit::AbContact contact;
            contact.first = "王小明" + std::to_string(i);
            contact.last = "张" + std::to_string(i);
            contact.phoneValues = {"138001380" + std::to_string(10 + i)};
            last = book.add(contact);
        }
        book.close();
    }
    const std::string intact = testkit::readFile(dir.file("intact.sqlitedb"));
    const std::string first = "王小明" + std::to_string(last - 1);
    const CellPlace place = cellPlace(dir.file("intact.sqlitedb"), "ABPerson", last, first);
    ASSERT_GT(place.page, 0u);
    ASSERT_NE(place.textAt, std::string::npos);
    testkit::writeFile(dir.file("cut.sqlitedb"), intact.substr(0, place.textAt + 4));

    const MendedSource mended(dir.file("cut.sqlitedb"), tarvo::sqlite::iab::AbLivePeople::knownLayouts(), dir.path());
    ASSERT_TRUE(mended.madeUp().any()) << mended.damage();
    tarvo::sqlite::iab::AbLivePeople people;
    people.read(mended.path(), true);
    std::vector<tarvo::sqlite::iab::AbLivePerson> kept = people.people();
    const std::string done = tarvo::sqlite::iab::AbCutPeople::keepWhatSurvives(kept);
    EXPECT_EQ(done.rfind("1 person read in part: ", 0), 0u) << done;
    bool found = false;
    for (const tarvo::sqlite::iab::AbLivePerson& person : kept) {
        for (const std::string* text : {&person.first, &person.last, &person.displayName})
            EXPECT_EQ(text->find('\0'), std::string::npos) << person.rowid;
        for (const std::string& phone : person.phones) EXPECT_EQ(phone.find('\0'), std::string::npos) << person.rowid;
        if (person.rowid != last) continue;
        found = true;
        EXPECT_EQ(person.first, "王");
        EXPECT_EQ(person.last, "");
    }
    EXPECT_TRUE(found);
}

} // namespace
