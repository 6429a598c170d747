#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <valtrix/base/CommonException.h>
#include <valtrix/base/Incident.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>
#include "TestKit.h"

using tarvo::common::CommonException;
using tarvo::common::Incident;
using tarvo::sqlite::ColValue;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::StatementRow;

namespace fs = std::filesystem;

namespace {

// Runs `call` and returns the CommonException it throws (failing the test when none is thrown).
CommonException thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const CommonException& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return CommonException();
}

void exec(void* db, const std::string& sql) {
    Incident incident;
    SqliteAssistant::executeSql(db, sql, incident);
    ASSERT_TRUE(incident.succeeded()) << sql << ": " << incident.getMessage();
}

// Every file of a folder (recursively) with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().string()] = bytes.str();
    }
    return files;
}

class TempDb : public ::testing::Test {
protected:
    void SetUp() override {
        Incident incident;
        db = SqliteAssistant::openDatabase("", incident);
        ASSERT_NE(db, nullptr) << incident.getMessage();
        exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, data BLOB);"
                 "INSERT INTO t VALUES (1, 'one', 1.5, x'00ab');"
                 "INSERT INTO t VALUES (2, 'two', NULL, x'');"
                 "INSERT INTO t VALUES (3, 'th' || char(0) || 'ree', -2.25, NULL);"
                 "INSERT INTO t VALUES (4, NULL, 0.0, x'ff');"
                 "INSERT INTO t VALUES (5, 'five', 5e300, x'0102');");
    }
    void TearDown() override { SqliteAssistant::closeDatabase(db); }

    ResultSet run(const std::string& sql, unsigned maxRows = 0) {
        ResultSet result;
        Incident incident;
        SqliteAssistant::query(db, maxRows, sql, result, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        return result;
    }

    void* db = nullptr;
};

TEST_F(TempDb, SchemaTypeNamesWhatANameIs) {
    exec(db, "CREATE VIEW v AS SELECT 1; CREATE INDEX t_name ON t(name); "
             "CREATE TRIGGER t_add AFTER INSERT ON t BEGIN SELECT 1; END; CREATE TABLE \"Odd 'name\" (x)");
    struct Case {
        const char* name;
        const char* type;
    };
    const Case cases[] = {
        {"t", "table"},      {"T", "table"},       {"v", "view"},      {"t_name", "index"},
        {"t_add", "trigger"}, {"Odd 'name", "table"}, {"missing", ""}, {"", ""},
        {"t' OR 1=1 --", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SqliteAssistant::schemaType(db, c.name), c.type) << c.name;
}

TEST_F(TempDb, QueryHonoursRowLimit) {
    struct Case { unsigned maxRows; unsigned rows; };
    for (Case c : {Case{1, 1}, Case{0, 5}, Case{3, 3}, Case{5, 5}, Case{9, 5}}) {
        Incident incident(-1, "earlier failure");
        ResultSet result;
        SqliteAssistant::query(db, c.maxRows, "SELECT * FROM t ORDER BY id", result, incident);
        EXPECT_EQ(result.getRowsNum(), c.rows) << c.maxRows;
        EXPECT_EQ(incident.getMessage(), "earlier failure"); // left untouched on success
        EXPECT_EQ(result.getValue(0, "id")->getIntegerValue(), 1);
    }
}

TEST_F(TempDb, StorageClassesAndValues) {
    ResultSet r = run("SELECT * FROM t ORDER BY id");
    ASSERT_EQ(r.getColsNum(), 4u);
    EXPECT_EQ(r.getColNames(), (std::vector<std::string>{"id", "name", "score", "data"}));
    EXPECT_EQ(r.getValue(0, "name")->getTextValue(), "one");
    EXPECT_DOUBLE_EQ(r.getValue(0, "score")->getRealValue(), 1.5);
    auto blob = r.getValue(0, "data");
    EXPECT_EQ(blob->getBlobHexValue(), "00ab");
    ASSERT_EQ(blob->getBlobLength(), 2u);
    char bytes[2] = {1, 1};
    blob->copyBlob(bytes);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xAB);

    EXPECT_TRUE(r.getValue(1, "score")->isNull());
    EXPECT_TRUE(r.getValue(1, "data")->isBlob());
    EXPECT_EQ(r.getValue(1, "data")->getBlobHexValue(), "");
    EXPECT_EQ(r.getValue(1, "data")->getBlobLength(), 0u);
    EXPECT_EQ(r.getValue(2, "name")->getTextValue(), std::string("th\0ree", 6)); // whole, the NUL inside
    EXPECT_TRUE(r.getValue(3, "name")->isNull());
    EXPECT_DOUBLE_EQ(r.getValue(4, "score")->getRealValue(), 5e300);

    // The values outlive their set.
    auto kept = r.getValue(4, "name");
    r.clear();
    EXPECT_EQ(r.getRowsNum(), 0u);
    EXPECT_EQ(r.getColsNum(), 0u);
    EXPECT_EQ(kept->getTextValue(), "five");
}

TEST_F(TempDb, EmptyResultsAndStatementsWithoutColumns) {
    ResultSet r = run("SELECT id AS ident, name FROM t WHERE id > 100");
    EXPECT_EQ(r.getColNames(), (std::vector<std::string>{"ident", "name"}));
    EXPECT_EQ(r.getRowsNum(), 0u);

    r = run("UPDATE t SET name = 'changed' WHERE id = 1");
    EXPECT_EQ(r.getColsNum(), 0u);
    EXPECT_EQ(r.getRowsNum(), 0u);
    EXPECT_EQ(run("SELECT name FROM t WHERE id = 1").getValue(0, 0u)->getTextValue(), "changed");

    r = run("  -- nothing to run\n");
    EXPECT_EQ(r.getColsNum(), 0u);
}

TEST_F(TempDb, ColumnLookupByNameIgnoresCaseAndFirstDuplicateWins) {
    ResultSet r = run("SELECT t.id, u.id, t.name FROM t JOIN t AS u ON u.id = t.id + 1 ORDER BY t.id");
    EXPECT_EQ(r.getColNames(), (std::vector<std::string>{"id", "id", "name"}));
    EXPECT_EQ(r.getValue(0, "ID")->getIntegerValue(), 1);
    EXPECT_EQ(r.getValue(0, "Id")->getIntegerValue(), 1);
    EXPECT_EQ(r.getValue(0, 1u)->getIntegerValue(), 2);
    auto names = r.listColValues("NAME");
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].get(), r.getValue(0, 2u).get()); // the same shared objects
    EXPECT_EQ(r.listColValues(1u)[3]->getIntegerValue(), 5);
    EXPECT_EQ(r.getColName(2), "name");
}

TEST_F(TempDb, AccessorFailuresThrowWithTheirMessages) {
    ResultSet r = run("SELECT id, name FROM t");
    struct Case {
        std::function<void()> call;
        const char* function;
        const char* message;
    };
    const Case cases[] = {
        {[&] { r.getColName(2); }, "getColName", "colIndex[2] overflow[2]!"},
        {[&] { r.getRow(5); }, "getRow", "rowIndex[5] overflow[5]!"},
        {[&] { r.getValue(7, 9u); }, "getRow", "rowIndex[7] overflow[5]!"},
        {[&] { r.getValue(7, "nope"); }, "getRow", "rowIndex[7] overflow[5]!"},
        {[&] { r.getValue(0, 2u); }, "getValue", "colIndex[2] overflow[2]!"},
        {[&] { r.getValue(0, "Nope"); }, "getValue", "colName[Nope] not exist!"},
        {[&] { r.listColValues(3u); }, "listColValues", "colIndex[3] overflow[2]!"},
        {[&] { r.listColValues("Nope"); }, "listColValues", "colName[Nope] not exist!"},
    };
    for (const Case& c : cases) {
        CommonException e = thrownBy(c.call);
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_EQ(e.getFunctionName(), c.function);
        EXPECT_EQ(e.getDebugInfo(), c.message);
        EXPECT_STREQ(e.what(), c.message);
    }
}

TEST(ColValueTest, GettersOfAnotherClassThrow) {
    const ColValue values[] = {ColValue(7LL), ColValue(2.5), ColValue(std::string("t")),
                               ColValue("\x01", 1), ColValue()};
    const char* verdicts[] = {"] not INTEGER!", "] not REAL!", "] not TEXT!", "] not BLOB!"};
    for (const ColValue& v : values) {
        unsigned storeClass = v.getStoreClass();
        std::vector<std::pair<const char*, std::function<void()>>> getters = {
            {"getIntegerValue", [&] { v.getIntegerValue(); }},
            {"getRealValue", [&] { v.getRealValue(); }},
            {"getTextValue", [&] { v.getTextValue(); }},
            {"getBlobLength", [&] { v.getBlobLength(); }},
            {"getBlobHexValue", [&] { v.getBlobHexValue(); }},
            {"copyBlob", [&] { char b[1]; v.copyBlob(b); }},
        };
        for (unsigned g = 0; g < getters.size(); ++g) {
            unsigned owner = g < 4 ? g + 1 : 4;
            if (owner == storeClass) {
                EXPECT_NO_THROW(getters[g].second());
                continue;
            }
            CommonException e = thrownBy(getters[g].second);
            EXPECT_EQ(e.getCode(), -1);
            EXPECT_EQ(e.getFunctionName(), getters[g].first);
            EXPECT_EQ(e.getDebugInfo(), "ColValue: storeClass[" + std::to_string(storeClass) +
                                            verdicts[owner - 1]);
        }
    }
    EXPECT_TRUE(ColValue().isNull());
}

TEST(ColValueTest, StreamForms) {
    std::ostringstream out;
    out << ColValue(-12LL) << "|" << ColValue(0.5) << "|" << ColValue(std::string("x y")) << "|"
        << ColValue("\x00\xab\x10", 3) << "|" << ColValue();
    EXPECT_EQ(out.str(), "-12|0.5|x y|00ab10|<NULL>");
}

TEST_F(TempDb, DisplayLayouts) {
    ResultSet r = run("SELECT id, name FROM t WHERE id IN (1, 4) ORDER BY id");
    std::ostringstream table, record;
    r.display(table, ResultSet::DISPLAY_TABLE);
    r.display(record, ResultSet::DISPLAY_RECORD);
    EXPECT_EQ(table.str(), "id\tname\n1\tone\n4\t<NULL>\n");
    EXPECT_EQ(record.str(), "id: 1\nname: one\n\nid: 4\nname: <NULL>\n\n");
}

TEST_F(TempDb, PrepareFailureKeepsThePreviousResult) {
    ResultSet result = run("SELECT id FROM t");
    Incident incident;
    SqliteAssistant::query(db, 0, "SELEC id FROM t", result, incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(),
              "Prepare statement[SELEC id FROM t]: near \"SELEC\": syntax error");
    EXPECT_EQ(incident.getFunctionName(), "query");
    EXPECT_EQ(result.getRowsNum(), 5u);
}

TEST_F(TempDb, StepFailureKeepsTheRowsGathered) {
    exec(db, "CREATE TABLE n (v INTEGER); INSERT INTO n VALUES (1), (2), (-9223372036854775808), (4);");
    ResultSet result;
    Incident incident;
    SqliteAssistant::query(db, 0, "SELECT abs(v) FROM n ORDER BY rowid", result, incident);
    EXPECT_EQ(incident.getMessage(), "Step return code[1]!");
    EXPECT_EQ(result.getRowsNum(), 2u);

    Incident textIncident;
    auto values = SqliteAssistant::queryTextValuesFromSingleField(
        db, 0, "SELECT abs(v) FROM n ORDER BY rowid", textIncident);
    EXPECT_EQ(textIncident.getMessage(), "Step return code[1]!");
    EXPECT_EQ(textIncident.getFunctionName(), "queryTextValuesFromSingleField");
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
}

// queryWhile: the rows before the first one refused, a failed step with SQLite's own text, and
// a statement that cannot be prepared.
TEST_F(TempDb, QueryWhileStopsBeforeTheFirstRefusedRow) {
    struct Case {
        const char* sql;
        long long refuseFrom;  // the first id refused
        unsigned maxRows;
        unsigned rows;
        const char* failure;  // "" when the incident stays good
    };
    exec(db, "CREATE TABLE n (v INTEGER); INSERT INTO n VALUES (1), (2), (-9223372036854775808), (4);");
    const Case cases[] = {
        {"SELECT id FROM t ORDER BY id", 3, 0, 2, ""},
        {"SELECT id FROM t ORDER BY id", 1, 0, 0, ""},
        {"SELECT id FROM t ORDER BY id", 99, 0, 5, ""},
        {"SELECT id FROM t ORDER BY id", 99, 4, 4, ""},
        {"SELECT abs(v) FROM n ORDER BY rowid", 99, 0, 2, "Step return code[1]: integer overflow!"},
    };
    for (const Case& c : cases) {
        ResultSet result;
        Incident incident;
        const bool prepared = SqliteAssistant::queryWhile(
            db, c.maxRows, c.sql, result,
            [&c](const ResultSet::Row& row) { return row[0]->getIntegerValue() < c.refuseFrom; }, incident);
        EXPECT_TRUE(prepared) << c.sql;
        EXPECT_EQ(result.getRowsNum(), c.rows) << c.sql << " " << c.refuseFrom;
        EXPECT_EQ(result.getColsNum(), 1u);
        EXPECT_EQ(incident.getMessage(), c.failure) << c.sql;
    }
    ResultSet kept = run("SELECT id FROM t");
    Incident incident;
    EXPECT_FALSE(SqliteAssistant::queryWhile(db, 0, "SELEC 1", kept, nullptr, incident));
    EXPECT_EQ(incident.getFunctionName(), "queryWhile");
    EXPECT_EQ(kept.getRowsNum(), 5u);
}

// queryEach hands out each row in place: the same values as a copied query, the text's bytes
// beyond a NUL included; the visit ends the statement when it says so, and a failed step keeps
// the rows visited before it.
TEST_F(TempDb, QueryEachReadsRowsInPlace) {
    const ResultSet copied = run("SELECT id, name, score, data FROM t ORDER BY id");
    unsigned visited = 0;
    Incident incident;
    EXPECT_TRUE(SqliteAssistant::queryEach(
        db, 0, "SELECT id, name, score, data FROM t ORDER BY id",
        [&](const StatementRow& row) {
            EXPECT_EQ(row.columnCount(), 4);
            EXPECT_STREQ(row.columnName(1), "name");
            for (int column = 0; column < 4; ++column) {
                const auto expected = copied.getValue(visited, static_cast<unsigned>(column));
                EXPECT_EQ(row.storeClass(column), expected->getStoreClass()) << visited << ":" << column;
                std::ostringstream shown, kept;
                shown << *row.copy(column);
                kept << *expected;
                EXPECT_EQ(shown.str(), kept.str()) << visited << ":" << column;
            }
            if (visited == 2) {
                std::size_t bytes = 0;
                const char* text = row.text(1, bytes);
                EXPECT_EQ(std::string(text, bytes), std::string("th\0ree", 6));
            }
            ++visited;
            return true;
        },
        incident));
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(visited, 5u);

    struct Case {
        const char* sql;
        unsigned maxRows;
        long long stopAt;  // the id at which the visit says stop
        unsigned visits;
        const char* failure;
    };
    exec(db, "CREATE TABLE n (v INTEGER); INSERT INTO n VALUES (1), (2), (-9223372036854775808), (4);");
    const Case cases[] = {
        {"SELECT id FROM t ORDER BY id", 0, 3, 3, ""},
        {"SELECT id FROM t ORDER BY id", 2, 99, 2, ""},
        {"SELECT abs(v) FROM n ORDER BY rowid", 0, 99, 2, "Step return code[1]: integer overflow!"},
        {"  -- nothing", 0, 99, 0, ""},
    };
    for (const Case& c : cases) {
        unsigned visits = 0;
        Incident caseIncident;
        EXPECT_TRUE(SqliteAssistant::queryEach(
            db, c.maxRows, c.sql,
            [&](const StatementRow& row) {
                ++visits;
                return row.integer(0) != c.stopAt;
            },
            caseIncident))
            << c.sql;
        EXPECT_EQ(visits, c.visits) << c.sql;
        EXPECT_EQ(caseIncident.getMessage(), c.failure) << c.sql;
    }
    Incident failed;
    EXPECT_FALSE(SqliteAssistant::queryEach(db, 0, "SELEC 1", [](const StatementRow&) { return true; }, failed));
    EXPECT_EQ(failed.getFunctionName(), "queryEach");
}

TEST_F(TempDb, TextValuesOfOneColumn) {
    Incident incident;
    auto all = SqliteAssistant::queryTextValuesFromSingleField(
        db, 0, "SELECT name FROM t ORDER BY id", incident);
    EXPECT_TRUE(incident.succeeded());
    // The NULL name gives an empty text.
    EXPECT_EQ(all, (std::vector<std::string>{"one", "two", "th", "", "five"}));
    EXPECT_EQ(SqliteAssistant::queryTextValuesFromSingleField(
                  db, 2, "SELECT id FROM t ORDER BY id", incident),
              (std::vector<std::string>{"1", "2"}));

    struct Case { const char* sql; const char* message; };
    const Case cases[] = {
        {"SELECT id, name FROM t", "Query columns[2] more than 1!"},
        {"UPDATE t SET name = name", "Query columns[0] more than 1!"},
        {"SELECT nope FROM t", "Prepare statement[SELECT nope FROM t]: no such column: nope"},
    };
    for (const Case& c : cases) {
        Incident failure;
        EXPECT_TRUE(SqliteAssistant::queryTextValuesFromSingleField(db, 0, c.sql, failure).empty());
        EXPECT_EQ(failure.getMessage(), c.message);
    }
}

TEST_F(TempDb, ExecuteSqlResetsAndReportsSqliteText) {
    Incident incident(-1, "old");
    SqliteAssistant::executeSql(db, "INSERT INTO t (id) VALUES (6); INSERT INTO t (id) VALUES (7);",
                                incident);
    EXPECT_TRUE(incident.succeeded());
    EXPECT_EQ(incident.getMessage(), "");
    SqliteAssistant::executeSql(db, "DELETE FROM nope", incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), "no such table: nope");
    EXPECT_EQ(incident.getFunctionName(), "executeSql");
}

TEST(SqliteAssistantTest, PrivateTemporaryDatabasesAreSeparateAndVanish) {
    Incident incident;
    void* first = SqliteAssistant::openDatabase("", incident);
    void* second = SqliteAssistant::openDatabase("", incident);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    exec(first, "CREATE TABLE only_here (v); INSERT INTO only_here VALUES (1);");
    ResultSet result;
    SqliteAssistant::query(second, 0, "SELECT * FROM only_here", result, incident);
    EXPECT_EQ(incident.getCode(), -1);
    SqliteAssistant::closeDatabase(first);
    SqliteAssistant::closeDatabase(second);
    void* third = SqliteAssistant::openDatabase("", incident);
    EXPECT_EQ(SqliteAssistant::queryTextValuesFromSingleField(
                  third, 0, "SELECT count(*) FROM sqlite_master", incident),
              (std::vector<std::string>{"0"}));
    SqliteAssistant::closeDatabase(third);
    SqliteAssistant::closeDatabase(nullptr);
}

// Open files of this process that hold SQLite's private temporary databases.
int openTemporaryFiles() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec).string().find("etilqs_") != std::string::npos)
            ++count;
    }
    return count;
}

TEST(SqliteAssistantTest, PrivateDatabaseLivesUntilItsLastStatementIsFinalized) {
    const int before = openTemporaryFiles();
    Incident incident;
    void* db = SqliteAssistant::openDatabase("", incident);
    ASSERT_NE(db, nullptr);
    // Small cache: the rows spill into the database's file.
    exec(db, "PRAGMA cache_size=5; CREATE TABLE t (v);"
             "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000)"
             " INSERT INTO t SELECT randomblob(200) FROM c;");
    ASSERT_EQ(openTemporaryFiles(), before + 1);

    // A statement still prepared keeps the closed connection, and its file, alive.
    sqlite3_stmt* cached = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(static_cast<sqlite3*>(db), "SELECT count(*) FROM t", -1, &cached,
                                 nullptr),
              SQLITE_OK);
    SqliteAssistant::closeDatabase(db);
    EXPECT_EQ(openTemporaryFiles(), before + 1);
    sqlite3_finalize(cached);
    EXPECT_EQ(openTemporaryFiles(), before);
}

TEST(SqliteAssistantTest, OpenFailuresNameThePath) {
    testkit::TempDir dir;
    std::string path = dir.file("missing/folder/x.db");
    Incident incident;
    EXPECT_EQ(SqliteAssistant::openDatabase(path, incident), nullptr);
    EXPECT_EQ(incident.getMessage(), "Open database[" + path + "]: unable to open database file");
    EXPECT_EQ(incident.getFunctionName(), "openDatabase");

    Incident readOnly;
    std::string missing = dir.file("absent.db");
    EXPECT_EQ(SqliteAssistant::openDatabaseReadOnly(missing, readOnly), nullptr);
    EXPECT_EQ(readOnly.getMessage(),
              "Open database[" + missing + "]: unable to open database file");
    EXPECT_EQ(readOnly.getFunctionName(), "openDatabaseReadOnly");
    EXPECT_TRUE(fs::is_empty(dir.path())); // nothing created in place of the source
}

TEST(SqliteAssistantTest, PathsAreTakenLiterally) {
    testkit::TempDir dir;
    // Characters that mean something in a URI stay part of the file name.
    std::string path = dir.file("a b?mode=ro#%41&c.db");
    Incident incident;
    void* db = SqliteAssistant::openDatabase(path, incident);
    ASSERT_NE(db, nullptr) << incident.getMessage();
    exec(db, "CREATE TABLE t (v); INSERT INTO t VALUES ('kept');");
    SqliteAssistant::closeDatabase(db);
    EXPECT_TRUE(fs::exists(path));

    db = SqliteAssistant::openDatabaseReadOnly(path, incident);
    ASSERT_NE(db, nullptr) << incident.getMessage();
    EXPECT_EQ(SqliteAssistant::queryTextValuesFromSingleField(db, 0, "SELECT v FROM t", incident),
              (std::vector<std::string>{"kept"}));
    SqliteAssistant::closeDatabase(db);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Builds a source database in `journalMode`; with `leaveLog`, the last rows stay in the
// write-ahead log beside it, as on a phone that was backed up while the app was running.
void makeSource(const std::string& path, const char* journalMode, bool leaveLog) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql = std::string("PRAGMA journal_mode=") + journalMode + ";"
                      "CREATE TABLE m (id INTEGER PRIMARY KEY, text TEXT);"
                      "INSERT INTO m (text) VALUES ('in file 1'), ('in file 2');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    if (leaveLog) {
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);"
                                   "PRAGMA wal_autocheckpoint=0;"
                                   "INSERT INTO m (text) VALUES ('in log 3');"
                                   "DELETE FROM m WHERE id = 1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        int off = 1;
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &off);
    }
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

class ReadOnlySource : public ::testing::Test {
protected:
    void SetUp() override {
        // Private copies go under a folder of the test's own, to see them come and go.
        const char* old = getenv("TMPDIR");
        savedTmp = old ? old : "";
        hadTmp = old != nullptr;
        setenv("TMPDIR", scratch.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp)
            setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    std::vector<std::string> readTexts(const std::string& path) {
        auto before = snapshot(evidence.path());
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
        EXPECT_NE(db, nullptr) << incident.getMessage();
        std::vector<std::string> texts = SqliteAssistant::queryTextValuesFromSingleField(
            db, 0, "SELECT text FROM m ORDER BY id", incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        // Reading does not write.
        SqliteAssistant::executeSql(db, "INSERT INTO m (text) VALUES ('new');", incident);
        EXPECT_EQ(incident.getCode(), -1);
        EXPECT_EQ(snapshot(evidence.path()), before);
        SqliteAssistant::closeDatabase(db);
        EXPECT_EQ(snapshot(evidence.path()), before);
        EXPECT_TRUE(fs::is_empty(scratch.path())); // the private copy is gone
        return texts;
    }

    testkit::TempDir evidence;
    testkit::TempDir scratch;
    std::string savedTmp;
    bool hadTmp = false;
};

TEST_F(ReadOnlySource, RollbackJournalSourceStaysByteIdentical) {
    std::string path = evidence.file("sms.db");
    makeSource(path, "DELETE", false);
    EXPECT_EQ(readTexts(path), (std::vector<std::string>{"in file 1", "in file 2"}));
}

TEST_F(ReadOnlySource, CheckpointedWalSourceStaysByteIdentical) {
    std::string path = evidence.file("sms.db");
    makeSource(path, "WAL", false);
    ASSERT_FALSE(fs::exists(path + "-wal"));
    EXPECT_EQ(readTexts(path), (std::vector<std::string>{"in file 1", "in file 2"}));
    EXPECT_EQ(snapshot(evidence.path()).size(), 1u);
}

TEST_F(ReadOnlySource, LoggedRowsAreReadAndTheFolderStaysByteIdentical) {
    std::string path = evidence.file("MM.sqlite");
    makeSource(path, "WAL", true);
    ASSERT_TRUE(fs::exists(path + "-wal"));
    ASSERT_GT(fs::file_size(path + "-wal"), 0u);
    EXPECT_EQ(readTexts(path), (std::vector<std::string>{"in file 2", "in log 3"}));

    // Without its index file, and with the source read-only, as a restored backup may be.
    fs::remove(path + "-shm");
    fs::permissions(evidence.path(), fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    EXPECT_EQ(readTexts(path), (std::vector<std::string>{"in file 2", "in log 3"}));
    fs::permissions(evidence.path(), fs::perms::owner_all, fs::perm_options::replace);
}

// Opening a source again lets its schema go: the same rows, the logged ones included, from the
// same private copy (not a second one), and nothing written beside the source.
TEST_F(ReadOnlySource, ReopeningReadsTheSameRowsFromTheSameCopy) {
    struct Case {
        const char* journalMode;
        bool leaveLog;
        std::vector<std::string> texts;
        std::size_t privateFolders;
    };
    const Case cases[] = {
        {"DELETE", false, {"in file 1", "in file 2"}, 0},
        {"WAL", true, {"in file 2", "in log 3"}, 1},
    };
    for (const Case& c : cases) {
        const std::string path = evidence.file(std::string("source-") + c.journalMode + ".db");
        makeSource(path, c.journalMode, c.leaveLog);
        const auto before = snapshot(evidence.path());
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(path, incident, true);
        ASSERT_NE(db, nullptr) << incident.getMessage();
        const std::string sql = "SELECT text FROM m ORDER BY id";
        EXPECT_EQ(SqliteAssistant::queryTextValuesFromSingleField(db, 0, sql, incident), c.texts);
        auto names = [this] {
            std::vector<std::string> files;
            for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            return files;
        };
        const auto copies = names();
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()),
                  static_cast<long>(c.privateFolders));
        for (int round = 0; round < 2; ++round) {
            SqliteAssistant::reopenDatabaseReadOnly(db, path, incident, true);
            ASSERT_NE(db, nullptr) << incident.getMessage();
            EXPECT_EQ(SqliteAssistant::queryTextValuesFromSingleField(db, 0, sql, incident), c.texts)
                << c.journalMode;
            EXPECT_EQ(names(), copies) << c.journalMode;
        }
        SqliteAssistant::closeDatabase(db);
        EXPECT_TRUE(fs::is_empty(scratch.path())) << c.journalMode;
        EXPECT_EQ(snapshot(evidence.path()), before) << c.journalMode;
    }
}

} // namespace
