// A database SQLite will not open, read through a private copy mended from its pages: each
// damage of the header at several page sizes and reserved sizes gives the intact file's rows;
// a copy cut short says what is missing and reads what survives; a lost page 1 is rebuilt from
// the schema's surviving pages or, where the schema lived on page 1 alone, from the rows'
// shape. The source is only read, a sound file is read where it is, and the copy goes with
// the object.

#include <valtrix/carve/MendedSource.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "BackupNames.h"
#include "FileBytes.h"
#include "LogFrameEdit.h"
#include "FileDamageKit.h"
#include "LoggedTables.h"
#include "SmsLikeLayouts.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using tarvo::sqlite::KnownLayout;
using tarvo::sqlite::MendedSource;

namespace {

namespace fs = std::filesystem;

const char* const MESSAGE_DDL = testkit::SMS_LIKE_MESSAGE_DDL;
const char* const HANDLE_DDL = testkit::SMS_LIKE_HANDLE_DDL;

const std::vector<KnownLayout>& layouts() { return testkit::smsLikeLayouts(); }

// Every row of `table` as SQLite reads it from `path` (alone, read-only, with its log when
// `withLog`), in rowid order, each as one line of typed values; "unreadable: ..." when SQLite
// cannot read them all.
std::vector<std::string> rowsOf(const std::string& path, const std::string& table, bool withLog = false) {
    std::vector<std::string> rows;
    tarvo::common::Incident incident;
    void* db = withLog ? tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(path, incident)
                       : tarvo::sqlite::baseapi::SqliteAssistant::openFileAloneReadOnly(path, incident);
    if (!db) return {"unreadable: " + incident.getMessage()};
    sqlite3* handle = static_cast<sqlite3*>(db);
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT rowid, * FROM \"" + table + "\" ORDER BY rowid";
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        rows.assign(1, std::string("unreadable: ") + sqlite3_errmsg(handle));
    } else {
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string line;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const int type = sqlite3_column_type(statement, i);
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                line += std::to_string(type) + ":" + (text ? std::string(text, sqlite3_column_bytes(statement, i)) : "") + "|";
            }
            rows.push_back(line);
        }
        if (rc != SQLITE_DONE) rows.push_back(std::string("unreadable: ") + sqlite3_errmsg(handle));
    }
    sqlite3_finalize(statement);
    tarvo::sqlite::baseapi::SqliteAssistant::closeDatabase(db);
    return rows;
}

std::string digest(const std::string& path) { return testkit::sha1Hex(testkit::readFile(path)); }

// A text of `length` letters that differ from row to row.
std::string textOf(int row, std::size_t length) {
    std::string text = "message " + std::to_string(row) + " ";
    while (text.size() < length) text += static_cast<char>('a' + (text.size() * 7 + row) % 26);
    return text.substr(0, length);
}

// An SMS-like database: handles and messages, some messages long enough for overflow pages,
// some deleted.
void makeMessages(const std::string& path, unsigned pageSize, unsigned reserved, int messages = 240,
                  const std::string& deleted = "ROWID % 11 = 0") {
    testkit::SqliteOptions options;
    options.pageSize = pageSize;
    options.reservedBytes = reserved;
    testkit::SqliteFixture db(path, options);
    db.exec(HANDLE_DDL);
    db.exec(MESSAGE_DDL);
    db.exec("BEGIN");
    for (int i = 1; i <= 12; ++i) db.insert("handle", {"id", "service"}, {"+86138000" + std::to_string(1000 + i), "SMS"});
    for (int i = 1; i <= messages; ++i) {
        const std::size_t length = i % 17 == 0 ? pageSize * 2 + 100 : 20 + static_cast<std::size_t>(i % 90);
        db.insert("message", {"guid", "text", "handle_id", "date", "is_from_me"},
                  {"GUID-" + std::to_string(i), textOf(i, length), 1 + i % 12, 600000000LL + i * 60, i % 2});
    }
    db.exec("COMMIT");
    db.deleteRows("message", deleted);
}

struct Rows {
    std::vector<std::string> messages;
    std::vector<std::string> handles;
};

Rows rowsIn(const std::string& path, bool withLog = false) {
    return {rowsOf(path, "message", withLog), rowsOf(path, "handle", withLog)};
}

void expectSameRows(const Rows& expected, const std::string& path, const std::string& what) {
    const Rows read = rowsIn(path);
    EXPECT_EQ(read.messages, expected.messages) << what;
    EXPECT_EQ(read.handles, expected.handles) << what;
}

// ---- Header damages ----

struct HeaderDamage {
    const char* name;
    void (*apply)(const std::string& path, unsigned pageSize, unsigned reserved);
    const char* named;  // in the damage text
};

const HeaderDamage HEADER_DAMAGES[] = {
    {"Magic", [](const std::string& p, unsigned, unsigned) { testkit::patchBytes(p, 0, std::vector<unsigned char>(16, 'x')); },
     "magic"},
    {"HeaderZeroed", [](const std::string& p, unsigned, unsigned) { testkit::patchBytes(p, 0, std::vector<unsigned char>(100, 0)); },
     "page size"},
    {"PageSizeZero", [](const std::string& p, unsigned, unsigned) { testkit::putBigEndian(p, 16, 2, 0); }, "page size"},
    {"PageSizeOther", [](const std::string& p, unsigned size, unsigned) {
         testkit::putBigEndian(p, 16, 2, size == 1024 ? 4096 : 1024);
     }, "page size"},
    {"Versions3", [](const std::string& p, unsigned, unsigned) {
         testkit::putBigEndian(p, 18, 1, 3);
         testkit::putBigEndian(p, 19, 1, 3);
     }, "versions"},
    {"PageCountBeyond", [](const std::string& p, unsigned, unsigned) {
         testkit::putBigEndian(p, 28, 4, testkit::getBigEndian(p, 28, 4) * 2 + 5);
     }, "page count"},
    // A count short of the pages the file holds hides the rows past it from SQLite.
    {"PageCountShort", [](const std::string& p, unsigned, unsigned) { testkit::putBigEndian(p, 28, 4, 2); },
     "page count"},
    {"ReservedContradicted", [](const std::string& p, unsigned, unsigned reserved) {
         testkit::putBigEndian(p, 20, 1, reserved == 0 ? 40 : 0);
     }, "reserved bytes"},
    {"PayloadFractions", [](const std::string& p, unsigned, unsigned) {
         testkit::patchBytes(p, 21, {0, 0, 0});
     }, "payload fractions"},
};

struct HeaderCase {
    HeaderDamage damage;
    unsigned pageSize;
    unsigned reserved;
};

std::vector<HeaderCase> headerCases() {
    std::vector<HeaderCase> cases;
    for (const HeaderDamage& damage : HEADER_DAMAGES)
        for (unsigned pageSize : {512u, 1024u, 4096u, 65536u})
            for (unsigned reserved : {0u, 32u}) cases.push_back({damage, pageSize, reserved});
    return cases;
}

class MendedHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(MendedHeader, ReadsTheIntactFilesRows) {
    const HeaderCase& c = GetParam();
    testkit::TempDir dir;
    const std::string file = dir.file("sms.db");
    makeMessages(file, c.pageSize, c.reserved);
    const Rows intact = rowsIn(file);
    ASSERT_GT(intact.messages.size(), 200u);
    c.damage.apply(file, c.pageSize, c.reserved);
    const std::string before = digest(file);
    std::string folder;
    {
        MendedSource mended(file, layouts(), dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::HeaderMended) << mended.damage();
        EXPECT_TRUE(mended.mended());
        EXPECT_EQ(mended.damage().rfind("header damaged (", 0), 0u) << mended.damage();
        EXPECT_NE(mended.damage().find(c.damage.named), std::string::npos) << mended.damage();
        EXPECT_NE(mended.path(), file);
        EXPECT_EQ(mended.pagesPresent(), mended.pagesExpected());
        EXPECT_TRUE(mended.tablesByShape().empty());
        expectSameRows(intact, mended.path(), mended.damage());
        folder = fs::path(mended.path()).parent_path().string();
        EXPECT_EQ(folder.rfind(dir.path(), 0), 0u) << "the copy lies in the scratch folder given";
    }
    EXPECT_FALSE(testkit::pathPresent(folder)) << "the copy goes with the object";
    EXPECT_EQ(digest(file), before) << "the source is only read";
}

std::string headerCaseName(const testing::TestParamInfo<HeaderCase>& info) {
    return std::string(info.param.damage.name) + "_" + std::to_string(info.param.pageSize) + "_Reserved" +
           std::to_string(info.param.reserved);
}

INSTANTIATE_TEST_SUITE_P(Damages, MendedHeader, testing::ValuesIn(headerCases()), headerCaseName);

// ---- Sound files and files that are no database ----

TEST(MendedSource, ReadsASoundFileWhereItIs) {
    testkit::TempDir dir;
    for (unsigned reserved : {0u, 32u}) {
        const std::string file = dir.file("sound" + std::to_string(reserved) + ".db");
        makeMessages(file, 4096, reserved);
        MendedSource mended(file, layouts());
        EXPECT_EQ(mended.state(), MendedSource::State::Sound) << mended.damage();
        EXPECT_EQ(mended.path(), file);
        EXPECT_TRUE(mended.damage().empty());
        EXPECT_FALSE(mended.mended());
        EXPECT_EQ(mended.pagesPresent(), fs::file_size(file) / 4096);
        EXPECT_EQ(mended.pagesExpected(), mended.pagesPresent());
    }
    // A log beside a sound file changes nothing.
    const std::string logged = dir.file("logged.db");
    makeMessages(logged, 4096, 0);
    testkit::writeToLog(logged, {"INSERT INTO handle (id, service) VALUES ('late@example.com', 'iMessage')"});
    MendedSource mended(logged, layouts());
    EXPECT_EQ(mended.state(), MendedSource::State::Sound) << mended.damage();
    EXPECT_EQ(mended.path(), logged);
}

// Header bytes SQLite reads past: a write version it does not know (it only will not write the
// file) and the schema format's first three bytes (it takes the format from the last). The file
// reads whole, so it is sound; a read version it does not know is damage.
TEST(MendedSource, LeavesHeaderBytesSqliteIgnoresAlone) {
    testkit::TempDir dir;
    const std::string intactFile = dir.file("intact.db");
    makeMessages(intactFile, 4096, 0);
    const Rows intact = rowsIn(intactFile);
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<unsigned char> bytes;
        bool sound;
    };
    const std::vector<Case> cases{
        {"write version 3", 18, {3}, true},
        {"write version 0", 18, {0}, true},
        {"write version 255", 18, {255}, true},
        {"schema format's high bytes", 44, {0x5a, 0x01, 0x80}, true},
        {"read version 3", 19, {3}, false},
        {"schema format 9", 47, {9}, false},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file(std::to_string(c.at) + std::to_string(c.bytes[0]) + ".db");
        fs::copy_file(intactFile, file);
        testkit::patchBytes(file, c.at, c.bytes);
        MendedSource mended(file, layouts(), dir.path());
        if (c.sound) {
            EXPECT_EQ(mended.state(), MendedSource::State::Sound) << c.what << ": " << mended.damage();
            EXPECT_EQ(mended.path(), file) << c.what;
        } else {
            EXPECT_EQ(mended.state(), MendedSource::State::HeaderMended) << c.what << ": " << mended.damage();
        }
        expectSameRows(intact, mended.path(), c.what);
    }
}

// Bytes past the last page a header counts (a copy that overran its end) are no part-page and no
// cut: SQLite reads every page, and so does the copy of a file mended for another reason.
TEST(MendedSource, LeavesBytesPastTheLastPageAlone) {
    testkit::TempDir dir;
    const std::string intactFile = dir.file("intact.db");
    makeMessages(intactFile, 4096, 0);
    const Rows intact = rowsIn(intactFile);
    const std::string bytes = testkit::readFile(intactFile);
    const unsigned pages = static_cast<unsigned>(testkit::getBigEndian(intactFile, 28, 4));
    ASSERT_EQ(bytes.size(), pages * 4096ULL);
    std::mt19937_64 random(1601);
    for (int round = 0; round < 4; ++round) {
        std::string what;
        const std::string file = dir.file("tailed" + std::to_string(round) + ".db");
        testkit::writeFile(file, testkit::withTrailingBytes(bytes, round == 0 ? nullptr : &random, what));
        {
            MendedSource mended(file, layouts(), dir.path());
            EXPECT_EQ(mended.state(), MendedSource::State::Sound) << what << ": " << mended.damage();
            EXPECT_EQ(mended.path(), file) << what;
            EXPECT_EQ(mended.pagesPresent(), pages) << what;
            EXPECT_EQ(mended.pagesExpected(), pages) << what;
            expectSameRows(intact, mended.path(), what);
        }
        // Its header damaged too: mended from the pages, every page there.
        testkit::patchBytes(file, 0, std::vector<unsigned char>(16, 'x'));
        MendedSource mended(file, layouts(), dir.path());
        EXPECT_EQ(mended.state(), MendedSource::State::HeaderMended) << what << ": " << mended.damage();
        EXPECT_EQ(mended.damage().find("cut short"), std::string::npos) << what << ": " << mended.damage();
        EXPECT_EQ(mended.pagesPresent(), pages) << what;
        EXPECT_EQ(mended.pagesExpected(), pages) << what;
        EXPECT_EQ(fs::file_size(mended.path()), pages * 4096ULL) << what;
        expectSameRows(intact, mended.path(), what);
    }
}

TEST(MendedSource, NeverCrashesOnAFileThatIsNoDatabase) {
    testkit::TempDir dir;
    std::mt19937 random(5);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const struct {
        const char* name;
        std::string content;
    } files[] = {
        {"empty", ""},
        {"fifty bytes", std::string(50, 'S')},
        {"random bytes", noise},
        {"a text", std::string(9000, 'a')},
        {"a header and nothing else", std::string("SQLite format 3\0\x10\0\x01\x01\0\x40\x20\x20", 24) + std::string(76, '\0')},
    };
    for (const auto& f : files) {
        const std::string file = dir.file("not.db");
        testkit::writeFile(file, f.content);
        const std::string before = digest(file);
        MendedSource mended(file, layouts(), dir.path());
        EXPECT_TRUE(mended.state() == MendedSource::State::Sound || mended.state() == MendedSource::State::Unmendable)
            << f.name << ": " << mended.damage();
        EXPECT_EQ(mended.path(), file) << f.name;
        EXPECT_EQ(digest(file), before) << f.name;
        if (mended.state() == MendedSource::State::Unmendable) {
            EXPECT_EQ(mended.damage().rfind("not mended: ", 0), 0u) << f.name << ": " << mended.damage();
        }
    }
    MendedSource missing(dir.file("missing.db"), layouts());
    EXPECT_EQ(missing.path(), dir.file("missing.db"));
    EXPECT_FALSE(testkit::pathPresent(dir.file("missing.db"))) << "a missing source is never made";
}

// ---- Copies cut short ----

TEST(MendedSource, ReadsWhatACopyCutShortHolds) {
    testkit::TempDir dir;
    const std::string intactFile = dir.file("intact.db");
    makeMessages(intactFile, 1024, 0, 600);
    const Rows intact = rowsIn(intactFile);
    const std::uint64_t size = fs::file_size(intactFile);
    const unsigned pages = static_cast<unsigned>(size / 1024);
    const struct {
        const char* name;
        std::uint64_t cutAt;
        unsigned present;
    } cuts[] = {
        {"mid-page at three quarters", size * 3 / 4 + 300, static_cast<unsigned>((size * 3 / 4 + 300 + 1023) / 1024)},
        {"on a page boundary at half", (pages / 2) * 1024ULL, pages / 2},
    };
    for (const auto& cut : cuts) {
        const std::string file = dir.file("cut.db");
        fs::copy_file(intactFile, file, fs::copy_options::overwrite_existing);
        testkit::resizeFile(file, cut.cutAt);
        const std::string before = digest(file);
        MendedSource mended(file, layouts(), dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::CutShort) << cut.name << ": " << mended.damage();
        EXPECT_EQ(mended.pagesPresent(), cut.present) << cut.name;
        EXPECT_EQ(mended.pagesExpected(), pages) << cut.name;
        EXPECT_EQ(mended.damage().rfind("cut short: " + std::to_string(cut.present) + " of " + std::to_string(pages) +
                                            " pages",
                                        0),
                  0u)
            << mended.damage();
        EXPECT_EQ(fs::file_size(mended.path()) % 1024, 0u) << "the part-page is padded";
        // SQLite reads the schema, and rows until a statement meets a missing page: each row it
        // reads is the intact file's, but for one whose overflow pages ran into the part-page
        // (the bytes cut off read as zeros).
        const Rows read = rowsIn(mended.path());
        EXPECT_EQ(read.handles, intact.handles) << cut.name;
        ASSERT_GT(read.messages.size(), 100u) << cut.name;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < read.messages.size(); ++i) {
            if (read.messages[i].rfind("unreadable: ", 0) == 0) {
                EXPECT_EQ(i + 1, read.messages.size()) << cut.name << ": only the failure follows the rows read";
                continue;
            }
            ASSERT_LT(i, intact.messages.size());
            const std::string& expected = intact.messages[i];
            EXPECT_EQ(read.messages[i].substr(0, 40), expected.substr(0, 40)) << cut.name;
            if (read.messages[i] != expected) ++differing;
        }
        EXPECT_LE(differing, cut.cutAt % 1024 == 0 ? 0u : 1u) << cut.name;
        EXPECT_EQ(digest(file), before) << cut.name;
    }
}

// Messages, then a table "late" of one row made after them: with no free pages, its root is
// the file's last page.
void makeMessagesWithLateTable(const std::string& path) {
    makeMessages(path, 1024, 0, 300, "0");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE late (id INTEGER PRIMARY KEY, note TEXT); INSERT INTO late (note) VALUES ('last')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// A table made last has its root past a cut that leaves the schema whole: SQLite would refuse
// the whole schema for that one root, so the copy reaches to it (zero pages) and only that
// table fails.
TEST(MendedSource, ReadsTheOtherTablesWhenARootLiesPastTheCut) {
    testkit::TempDir dir;
    const std::string intactFile = dir.file("intact.db");
    makeMessagesWithLateTable(intactFile);
    const Rows intact = rowsIn(intactFile);
    const std::uint64_t size = fs::file_size(intactFile);
    const std::string file = dir.file("cut.db");
    fs::copy_file(intactFile, file);
    testkit::resizeFile(file, size - 1024);
    MendedSource mended(file, layouts(), dir.path());
    ASSERT_EQ(mended.state(), MendedSource::State::CutShort) << mended.damage();
    EXPECT_EQ(mended.pagesPresent() + 1, mended.pagesExpected()) << mended.damage();
    const Rows read = rowsIn(mended.path());
    EXPECT_EQ(read.handles, intact.handles);
    EXPECT_EQ(read.messages, intact.messages);
    const std::vector<std::string> late = rowsOf(mended.path(), "late");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].rfind("unreadable", 0), 0u) << late[0];
}

// A page count short of the file, trusted by SQLite (its valid-for number matches the change
// counter): the pages past it hold the last table's root, and SQLite refuses the whole schema.
// Mended from the file's length; a tail past the count that no page names is no damage.
TEST(MendedSource, MendsAPageCountShortOfTheFile) {
    testkit::TempDir dir;
    const std::string file = dir.file("short.db");
    makeMessagesWithLateTable(file);
    const Rows intact = rowsIn(file);
    const std::vector<std::string> late = rowsOf(file, "late");
    const std::string tailed = dir.file("tailed.db");
    fs::copy_file(file, tailed);
    const std::uint64_t pages = testkit::getBigEndian(file, 28, 4);
    testkit::putBigEndian(file, 28, 4, pages - 1);
    testkit::putBigEndian(file, 92, 4, testkit::getBigEndian(file, 24, 4));
    ASSERT_EQ(rowsOf(file, "late")[0].rfind("unreadable", 0), 0u) << "SQLite refuses the schema";
    {
        MendedSource mended(file, layouts(), dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::HeaderMended) << mended.damage();
        EXPECT_NE(mended.damage().find("page count"), std::string::npos) << mended.damage();
        expectSameRows(intact, mended.path(), mended.damage());
        EXPECT_EQ(rowsOf(mended.path(), "late"), late);
    }
    testkit::resizeFile(tailed, fs::file_size(tailed) + 2048);
    MendedSource sound(tailed, layouts(), dir.path());
    EXPECT_EQ(sound.state(), MendedSource::State::Sound) << sound.damage();
    EXPECT_EQ(sound.path(), tailed);
}

// Tables made after the others take the schema's last pages: cut off with the file's end, and
// found again by their rows' shape.
TEST(MendedSource, RebuildsASchemaWhosePagesWereCutOff) {
    testkit::TempDir dir;
    const std::string file = dir.file("late.db");
    unsigned lastSchemaLeaf = 0;
    {
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::SqliteFixture db(file, options);
        for (int t = 0; t < 30; ++t)
            db.exec("CREATE TABLE early" + std::to_string(t) + " (id INTEGER PRIMARY KEY, a_rather_long_column_name TEXT, "
                    "another_rather_long_column_name TEXT, yet_another_column_name INTEGER)");
        db.exec(HANDLE_DDL);
        for (int i = 1; i <= 40; ++i) db.insert("handle", {"id", "service"}, {"+861390000" + std::to_string(i), "SMS"});
        for (int t = 0; t < 30; ++t)
            db.exec("CREATE TABLE late" + std::to_string(t) + " (id INTEGER PRIMARY KEY, a_rather_long_column_name TEXT, "
                    "another_rather_long_column_name TEXT, yet_another_column_name INTEGER)");
        db.exec(MESSAGE_DDL);
        const std::vector<unsigned> schema = db.pagesOf("sqlite_schema", true);
        ASSERT_GT(schema.size(), 3u);
        lastSchemaLeaf = *std::max_element(schema.begin(), schema.end());
        ASSERT_GT(lastSchemaLeaf, db.pagesOf("handle").back());
    }
    const Rows intact = rowsIn(file);
    // Cut just before the schema's last leaf: the tables made last go with it, the handle
    // table's pages survive (its row, where it was in the leaf cut off, is found by shape).
    testkit::resizeFile(file, (lastSchemaLeaf - 1) * 1024ULL);
    MendedSource mended(file, layouts(), dir.path());
    ASSERT_EQ(mended.state(), MendedSource::State::CutShort) << mended.damage();
    EXPECT_NE(mended.damage().find("the schema rebuilt"), std::string::npos) << mended.damage();
    EXPECT_EQ(rowsOf(mended.path(), "handle"), intact.handles) << mended.damage();
}

// ---- Page 1 lost ----

TEST(MendedSource, RebuildsPageOneOverTheSchemasSurvivingPages) {
    testkit::TempDir dir;
    for (unsigned pageSize : {512u, 4096u}) {
        const std::string file = dir.file("many" + std::to_string(pageSize) + ".db");
        std::map<std::string, std::vector<std::string>> intact;
        {
            testkit::SqliteOptions options;
            options.pageSize = pageSize;
            testkit::SqliteFixture db(file, options);
            std::string columns;
            for (int c = 0; c < 24; ++c) columns += ", column_with_a_long_name_" + std::to_string(c) + " TEXT";
            db.exec("BEGIN");
            for (int t = 0; t < 60; ++t) {
                const std::string name = "table" + std::to_string(t);
                db.exec("CREATE TABLE " + name + " (id INTEGER PRIMARY KEY" + columns + ")");
                db.exec("CREATE INDEX " + name + "_first ON " + name + " (column_with_a_long_name_0)");
                for (int r = 0; r < 3 + t % 5; ++r)
                    db.insert(name, {"column_with_a_long_name_0", "column_with_a_long_name_5"},
                              {textOf(t * 10 + r, 30), textOf(r, pageSize)});
            }
            db.exec("COMMIT");
            ASSERT_GT(db.pagesOf("sqlite_schema").size(), 2u);
        }
        for (int t = 0; t < 60; ++t) intact["table" + std::to_string(t)] = rowsOf(file, "table" + std::to_string(t));
        testkit::patchBytes(file, 0, std::vector<unsigned char>(pageSize, 0));
        const std::string before = digest(file);
        MendedSource mended(file, {}, dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::PageOneLost) << mended.damage();
        EXPECT_EQ(mended.damage().rfind("page 1 lost: the schema rebuilt", 0), 0u) << mended.damage();
        for (const auto& table : intact) EXPECT_EQ(rowsOf(mended.path(), table.first), table.second) << table.first;
        EXPECT_EQ(digest(file), before);
    }
}

TEST(MendedSource, FindsTablesByTheirRowsShapeWhenTheSchemaLivedOnPageOne) {
    testkit::TempDir dir;
    const std::string file = dir.file("shape.db");
    // A run of rows deleted together frees whole leaves: their rows are deleted ones, never read
    // back as live.
    makeMessages(file, 1024, 0, 900, "ROWID % 11 = 0 OR ROWID BETWEEN 300 AND 520");
    ASSERT_GT(testkit::getBigEndian(file, 36, 4), 3u) << "leaves on the free list";
    const Rows intact = rowsIn(file);
    testkit::patchBytes(file, 0, std::vector<unsigned char>(1024, 0));
    MendedSource mended(file, layouts(), dir.path());
    ASSERT_EQ(mended.state(), MendedSource::State::PageOneLost) << mended.damage();
    EXPECT_EQ(mended.tablesByShape(), (std::vector<std::string>{"handle", "message"})) << mended.damage();
    expectSameRows(intact, mended.path(), mended.damage());
}

} // namespace

TEST(MendedSource, GivesEachTreeOfALayoutManyTablesShareATableOfItsOwn) {
    testkit::TempDir dir;
    const std::string file = dir.file("MM.sqlite");
    const std::string chatColumns =
        "(TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, MesSvrID INTEGER DEFAULT 0, "
        "CreateTime INTEGER DEFAULT 0, Message TEXT, Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, "
        "Type INTEGER, Des INTEGER)";
    std::map<unsigned, std::string> tableAtRoot;
    std::map<std::string, std::vector<std::string>> intact;
    {
        testkit::SqliteFixture db(file);
        db.exec("CREATE TABLE Friend (UsrName TEXT PRIMARY KEY, NickName TEXT)");
        db.exec("BEGIN");
        for (int t = 0; t < 5; ++t) {
            const std::string name = "Chat_" + std::string(31, static_cast<char>('a' + t)) + std::to_string(t);
            db.exec("CREATE TABLE " + name + chatColumns);
            for (int r = 0; r < (t == 1 || t == 3 ? 400 : 5 + t); ++r)
                db.insert(name, {"MesSvrID", "CreateTime", "Message", "Type", "Des"},
                          {7000000000LL + r, 1500000000 + r, textOf(t * 1000 + r, 40 + r % 30), 1, r % 2});
            db.insert("Friend", {"UsrName", "NickName"}, {"wxid_" + std::to_string(t), "friend " + std::to_string(t)});
        }
        db.exec("COMMIT");
        // A table dropped: its pages go to the free list, and its rows are no live rows.
        db.exec("DROP TABLE Chat_" + std::string(31, 'd') + "3");
        for (const testkit::Row& row : db.query("SELECT name, rootpage FROM sqlite_master WHERE name LIKE 'Chat%'"))
            tableAtRoot[static_cast<unsigned>(row[1].integer)] = row[0].bytes;
        ASSERT_EQ(db.pagesOf("sqlite_schema").size(), 1u);
    }
    for (const auto& table : tableAtRoot) intact[table.second] = rowsOf(file, table.second);
    testkit::patchBytes(file, 0, std::vector<unsigned char>(4096, 0));
    const std::vector<KnownLayout> chats{{"Chat_", "CREATE TABLE Chat_x" + chatColumns, true}};
    MendedSource mended(file, chats, dir.path());
    ASSERT_EQ(mended.state(), MendedSource::State::PageOneLost) << mended.damage();
    std::vector<std::string> expectedNames;
    for (const auto& table : tableAtRoot) {
        char digits[33];
        std::snprintf(digits, sizeof digits, "%032x", table.first);
        expectedNames.push_back(std::string("Chat_") + digits);
        EXPECT_EQ(rowsOf(mended.path(), expectedNames.back()), intact[table.second]) << table.second;
    }
    EXPECT_EQ(mended.tablesByShape(), expectedNames) << mended.damage();
}

// ---- A log beside the file ----

TEST(MendedSource, AppliesTheLogBesideToTheMendedCopy) {
    testkit::TempDir dir;
    const std::string file = dir.file("logged.db");
    makeMessages(file, 4096, 0, 300);
    // Rows only the log holds: one more handle, and a table of its own (whose schema row is
    // on page 1: the log holds page 1 too).
    testkit::writeToLog(file, {"INSERT INTO handle (id, service) VALUES ('late@example.com', 'iMessage')"});
    const Rows intact = rowsIn(file, true);
    ASSERT_EQ(intact.handles.size(), 13u);
    {
        testkit::patchBytes(file, 0, std::vector<unsigned char>(16, 0));
        MendedSource mended(file, layouts(), dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::HeaderMended) << mended.damage();
        EXPECT_TRUE(fs::exists(mended.path() + "-wal"));
        const Rows read = rowsIn(mended.path(), true);
        EXPECT_EQ(read.messages, intact.messages);
        EXPECT_EQ(read.handles, intact.handles);
    }
    // Page 1 lost, the log without it: the schema rebuilt in the copy, the log applied over it.
    testkit::patchBytes(file, 0, std::vector<unsigned char>(4096, 0));
    {
        MendedSource mended(file, layouts(), dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::PageOneLost) << mended.damage();
        EXPECT_EQ(mended.damage().rfind("page 1 lost: the schema rebuilt", 0), 0u) << mended.damage();
        const Rows read = rowsIn(mended.path(), true);
        EXPECT_EQ(read.messages, intact.messages);
        EXPECT_EQ(read.handles, intact.handles);
    }
}

TEST(MendedSource, TakesPageOneFromALogThatHoldsIt) {
    testkit::TempDir dir;
    const std::string file = dir.file("logged.db");
    makeMessages(file, 4096, 0, 300);
    testkit::writeToLog(file, {"CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY, filename TEXT)",
                               "INSERT INTO attachment (filename) VALUES ('IMG_0001.HEIC')"});
    const Rows intact = rowsIn(file, true);
    const std::vector<std::string> attachments = rowsOf(file, "attachment", true);
    ASSERT_EQ(attachments.size(), 1u);
    testkit::patchBytes(file, 0, std::vector<unsigned char>(4096, 0));
    const std::string before = digest(file) + digest(file + "-wal");
    {
        MendedSource mended(file, layouts(), dir.path());
        ASSERT_EQ(mended.state(), MendedSource::State::PageOneLost) << mended.damage();
        EXPECT_EQ(mended.damage(), "page 1 lost: read from the log beside the file");
        EXPECT_TRUE(mended.tablesByShape().empty());
        const Rows read = rowsIn(mended.path(), true);
        EXPECT_EQ(read.messages, intact.messages);
        EXPECT_EQ(read.handles, intact.handles);
        EXPECT_EQ(rowsOf(mended.path(), "attachment", true), attachments);
    }
    EXPECT_EQ(digest(file) + digest(file + "-wal"), before) << "the source and its log are only read";
}

// Messages and handles as a phone keeps them (see LoggedTables): the schema spread over pages
// of its own at the file's end, every table written again in the log, and rows only the log
// holds.
void makeMessagesInTheLog(const std::string& path, unsigned pageSize) {
    makeMessages(path, pageSize, 0, 240);
    testkit::spreadSchema(path, "message", 40);
    std::vector<std::string> added;
    for (int i = 1; i <= 60; ++i)
        added.push_back("INSERT INTO message (guid, text, handle_id, date) VALUES ('LOG-" + std::to_string(i) +
                        "', 'logged " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i * 5), 'l') +
                        "', " + std::to_string(1 + i % 12) + ", " + std::to_string(700000000 + i) + ")");
    testkit::rewriteTablesInLog(path, added);
}

// A copy cut short beside its log, at every page: the log's pages are never lost pages. The
// rows of the tables the log holds whole come back whole, whatever the cut took of the file
// (the schema's pages too, rebuilt from what the file and the log hold together), and SQLite
// reads them through the copy and its own log; the source and its log are only read.
TEST(MendedSource, TakesThePagesALogBesideACutFileHolds) {
    for (const unsigned pageSize : {1024u, 4096u}) {
        testkit::TempDir dir;
        const std::string intactFile = dir.file("intact.db");
        makeMessagesInTheLog(intactFile, pageSize);
        const Rows intact = rowsIn(intactFile, true);
        ASSERT_EQ(intact.messages.size(), 240u - 21 + 60);
        ASSERT_EQ(intact.handles.size(), 12u);
        const std::string log = testkit::readFile(intactFile + "-wal");
        const unsigned pages = static_cast<unsigned>(fs::file_size(intactFile) / pageSize);
        for (unsigned present = 1; present < pages; ++present) {
            // Every fifth cut, the log's header written over as well.
            const bool headerDamaged = present % 5 == 0;
            SCOPED_TRACE(std::to_string(pageSize) + ": " + std::to_string(present) + " of " + std::to_string(pages) +
                         (headerDamaged ? ", the log's header written over" : ""));
            testkit::TempDir here;
            const std::string file = here.file("sms.db");
            testkit::writeFile(file, testkit::readFile(intactFile).substr(0, std::size_t{present} * pageSize));
            testkit::writeFile(file + "-wal", headerDamaged ? std::string(32, '\x33') + log.substr(32) : log);
            const std::string before = digest(file) + digest(file + "-wal");
            {
                MendedSource mended(file, layouts(), dir.path());
                ASSERT_TRUE(mended.mended()) << mended.damage();
                EXPECT_EQ(mended.damage().rfind("cut short: " + std::to_string(present) + " of ", 0), 0u)
                    << mended.damage();
                const std::string logDamage =
                    "; the log beside sms.db was damaged; its committed changes read from its frames";
                EXPECT_EQ(mended.damage().find(logDamage) != std::string::npos, headerDamaged) << mended.damage();
                const Rows read = rowsIn(mended.path(), true);
                EXPECT_EQ(read.messages, intact.messages) << mended.damage();
                EXPECT_EQ(read.handles, intact.handles) << mended.damage();
            }
            EXPECT_EQ(digest(file) + digest(file + "-wal"), before);
        }
    }
}

// Beside a sound file, a log whose header was written over: the file is read where it is, the
// log through a header mended from its frames, and the damage is told; a log none of whose
// frames can be read is told as left unread.
TEST(MendedSource, TellsALogWhoseHeaderWasWrittenOver) {
    testkit::TempDir dir;
    const std::string file = dir.file("sms.db");
    makeMessagesInTheLog(file, 4096);
    const Rows intact = rowsIn(file, true);
    const std::string log = testkit::readFile(file + "-wal");
    {
        MendedSource sound(file, layouts(), dir.path());
        EXPECT_EQ(sound.state(), MendedSource::State::Sound) << sound.damage();
    }
    testkit::writeFile(file + "-wal", std::string(32, '\0') + log.substr(32));
    ASSERT_NE(rowsIn(file).messages, intact.messages) << "the rows the log holds are not in the file";
    const std::string before = digest(file) + digest(file + "-wal");
    {
        MendedSource mended(file, layouts(), dir.path());
        EXPECT_EQ(mended.state(), MendedSource::State::LogMended);
        EXPECT_TRUE(mended.mended());
        EXPECT_EQ(mended.damage(), "the log beside sms.db was damaged; its committed changes read from its frames");
        EXPECT_EQ(mended.path(), file);
        EXPECT_EQ(rowsIn(mended.path(), true).messages, intact.messages);
    }
    EXPECT_EQ(digest(file) + digest(file + "-wal"), before);

    std::string noise = log;
    std::mt19937_64 random(5);
    for (char& c : noise) c = static_cast<char>(random());
    testkit::writeFile(file + "-wal", noise);
    MendedSource unread(file, layouts(), dir.path());
    EXPECT_EQ(unread.state(), MendedSource::State::LogMended);
    EXPECT_EQ(unread.damage(), "the log beside sms.db was damaged; none of its frames could be read");
}

// A file beside a log that holds page 1 (its schema and header as SQLite reads them with the
// file): page 1 damaged in the file or in the log is mended as the pair's, the log's copy
// first. A sound pair is read where it is; a file cut inside page 1 is read while the log holds
// pages; a text encoding saying UTF-16 is read as UTF-8 and named; a schema row the log's page 1
// gives SQLite to refuse gets the mend the file's would. The rows read are the intact pair's.
TEST(MendedSource, MendsPageOneAndTheHeaderAsTheLogGivesThem) {
    testkit::TempDir dir;
    const std::string intactFile = dir.file("intact.db");
    makeMessages(intactFile, 4096, 0, 300);
    testkit::writeToLog(intactFile, {"CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY, filename TEXT)",
                                     "INSERT INTO attachment (filename) VALUES ('IMG_0001.HEIC')"});
    const std::string bytes = testkit::readFile(intactFile), log = testkit::readFile(intactFile + "-wal");
    ASSERT_TRUE(testkit::logHoldsPage(log, 1));
    const Rows intact = rowsIn(intactFile, true);
    const std::vector<std::string> attachments = rowsOf(intactFile, "attachment", true);
    ASSERT_EQ(attachments.size(), 1u);
    auto encoding = [](std::string& header, unsigned char value) {
        header[56] = header[57] = header[58] = '\0';
        header[59] = static_cast<char>(value);
    };
    const struct Case {
        const char* name;
        std::function<void(std::string& file, std::string& log)> damage;
        MendedSource::State state;
        const char* told;  // the start of damage()
        bool rowsKept;     // every row of the intact pair read (else the log's alone)
    } cases[] = {
        {"sound", [](std::string&, std::string&) {}, MendedSource::State::Sound, "", true},
        {"the file cut at 100 bytes", [](std::string& file, std::string&) { file.resize(100); },
         MendedSource::State::PageOneLost, "page 1 lost: read from the log beside the file; cut short: 1 of ", false},
        {"the file cut at 4,095 bytes", [](std::string& file, std::string&) { file.resize(4095); },
         MendedSource::State::CutShort, "cut short: 1 of ", false},
        {"the file's text encoding 3", [&](std::string& file, std::string&) { encoding(file, 3); },
         MendedSource::State::HeaderMended, "header damaged (text encoding): mended from the pages", true},
        {"the log's text encoding 99",
         [&](std::string&, std::string& wal) {
             std::string header = testkit::committedImage(std::string(), wal).substr(0, 100);
             encoding(header, 99);
             wal = testkit::withLogHeader(wal, header);
         },
         MendedSource::State::HeaderMended, "header damaged (text encoding): mended from the pages", true},
        {"the log's schema row of message",
         [](std::string& file, std::string& wal) {
             std::mt19937_64 random(5);
             std::string what;
             wal = testkit::damageLogSchema(file, wal, "message", testkit::SchemaDamage::CreateParen, random, what);
         },
         MendedSource::State::SchemaMended,
         "the description of table message was damaged: read by the layout the reader knows", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = bytes, wal = log;
        c.damage(file, wal);
        testkit::TempDir here;
        const std::string path = here.file("sms.db");
        testkit::writeFile(path, file);
        testkit::writeFile(path + "-wal", wal);
        {
            MendedSource mended(path, layouts(), here.path());
            EXPECT_EQ(mended.state(), c.state) << mended.damage();
            EXPECT_EQ(mended.damage().rfind(c.told, 0), 0u) << mended.damage();
            if (c.state == MendedSource::State::Sound) {
                EXPECT_EQ(mended.path(), path);
            }
            EXPECT_EQ(rowsOf(mended.path(), "attachment", true), attachments);
            if (c.rowsKept) {
                const Rows read = rowsIn(mended.path(), true);
                EXPECT_EQ(read.messages, intact.messages);
                EXPECT_EQ(read.handles, intact.handles);
            }
        }
        EXPECT_EQ(testkit::readFile(path), file);
        EXPECT_EQ(testkit::readFile(path + "-wal"), wal);
    }
}

// A sound pair whose schema holds a row too long for its page (a CREATE text on overflow pages,
// written in the log with page 1, or in the file): SQLite reads it whole, so the file is read
// where it is, never called damaged.
TEST(MendedSource, ReadsASoundPairWhoseSchemaRowOverflowsWhereItIs) {
    for (const bool rowInLog : {false, true}) {
        SCOPED_TRACE(rowInLog ? "the long row written in the log" : "the long row in the file");
        testkit::TempDir dir;
        const std::string file = dir.file("sms.db");
        makeMessages(file, 4096, 0, 120);
        std::string columns;
        for (int i = 0; i < 300; ++i) columns += ", column_with_a_long_name_" + std::to_string(i) + " TEXT";
        const std::string create = "CREATE TABLE wide (ROWID INTEGER PRIMARY KEY" + columns + ")";
        ASSERT_GT(create.size(), 8000u);
        if (!rowInLog) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        testkit::writeToLog(file, {rowInLog ? create : std::string("INSERT INTO wide (ROWID) VALUES (1)"),
                                   "INSERT INTO handle (id, service) VALUES ('late@example.com', 'iMessage')"});
        if (rowInLog) {
            ASSERT_TRUE(testkit::logHoldsPage(testkit::readFile(file + "-wal"), 1));
        }
        MendedSource mended(file, layouts(), dir.path());
        EXPECT_EQ(mended.state(), MendedSource::State::Sound) << mended.damage();
        EXPECT_EQ(mended.path(), file);
    }
}
