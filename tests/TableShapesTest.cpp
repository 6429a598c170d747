// Table definitions as SQLite keeps them: each statement is created in a real database, read
// back from sqlite_master and parsed; the columns SQLite reports (PRAGMA table_xinfo), their
// affinities (what CAST makes of a value), their keys and the rowid alias must come out the
// same. Then a table of each unusual shape is carved and must give the same records as a
// plainly written table holding the same rows.

#include <valtrix/format/Table.h>

#include "CarveCollector.h"
#include <valtrix/base/CommonException.h>
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using tarvo::common::CommonException;
using tarvo::sqlite::schema::Field;
using tarvo::sqlite::schema::Table;

namespace {

const char* const DEFINITIONS[] = {
    "CREATE TABLE \"users\" (\"id\" INTEGER PRIMARY KEY, \"name\" TEXT NOT NULL)",
    "CREATE TABLE 'users2' ('id' INTEGER, 'name' VARCHAR(20), PRIMARY KEY ('id'))",
    "CREATE TABLE [users 3] ([id] INT UNSIGNED, [full name] TEXT DEFAULT 'n/a', CHECK ([id] > 0))",
    "CREATE TABLE `users4` (`id` BIGINT PRIMARY KEY, `a``b` DOUBLE PRECISION)",
    "CREATE TABLE \"odd \"\"name\"\"\" (\"x \"\"y\"\"\" TEXT, z)",
    "CREATE TABLE IF NOT EXISTS t6 (a INTEGER NOT NULL DEFAULT (1 + 2), b TEXT COLLATE NOCASE, "
    "c REAL CHECK (c >= 0.0), CONSTRAINT uq UNIQUE (a, b))",
    "CREATE TABLE t7 (id INTEGER, parent INTEGER REFERENCES t7(id) ON DELETE CASCADE ON UPDATE SET NULL "
    "DEFERRABLE INITIALLY DEFERRED, FOREIGN KEY (id) REFERENCES other (oid) MATCH FULL, PRIMARY KEY (id DESC))",
    "CREATE TABLE t8 (a INT, b INT GENERATED ALWAYS AS (a * 2) VIRTUAL, c INT AS (a + 1) STORED, d TEXT)",
    "CREATE TABLE t9 (a INTEGER PRIMARY KEY DESC, b)",
    "CREATE TABLE t10 (a INTEGER(10) PRIMARY KEY, b NUMERIC(10, 2), c UNSIGNED BIG INT, d native character ( 70 ), "
    "e DATETIME DEFAULT CURRENT_TIMESTAMP, f BLOB DEFAULT x'00ff', g FLOAT DEFAULT -1.5, h CLOB DEFAULT 'it''s')",
    "CREATE TABLE t11 (/* lead */ a INT, -- line\n b TEXT NOT NULL ON CONFLICT FAIL, c)",
    "CREATE TABLE t12 (a INT, b TEXT) STRICT",
    "CREATE TABLE 联系人 (姓名 TEXT, 电话 TEXT, 备注)",
    "CREATE TABLE t14 (a PRIMARY KEY, b UNIQUE, c NOT NULL DEFAULT 0)",
    "CREATE TABLE t15 (name TEXT, id INTEGER, PRIMARY KEY (id))",
    "CREATE TABLE \"t16\" (x INTEGER CONSTRAINT named PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, y)",
    "CREATE TABLE main.t17 (a, \"b\" integer primary key asc)",
    "CREATE TABLE t18 (a TEXT, b INT, PRIMARY KEY (a, b) ON CONFLICT IGNORE, UNIQUE (b)) ",
    "CREATE TABLE t19 (a INT CHECK (a <> ')' AND a <> '('), b TEXT DEFAULT ')', c TEXT DEFAULT \"(\")",
};

// What CAST makes of '1.5' and '12' tells the five affinities apart.
Field::TypeAffinity sqliteAffinity(testkit::SqliteFixture& db, const std::string& type) {
    if (type.empty()) return Field::BLOB;
    const auto probe = db.query("SELECT typeof(CAST('1.5' AS " + type + ")), typeof(CAST('12' AS " + type + "))");
    const std::string fraction = probe.at(0).at(0).bytes;
    const std::string whole = probe.at(0).at(1).bytes;
    if (fraction == "integer") return Field::INTEGER;
    if (fraction == "real") return whole == "integer" ? Field::NUMERIC : Field::REAL;
    if (fraction == "text") return Field::TEXT;
    return Field::BLOB;
}

// A declared type as SQLite reports it, without its sizes and with single blanks.
std::string typeWords(const std::string& type) {
    std::string words;
    bool blank = false;
    for (char c : type.substr(0, type.find('('))) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !words.empty()) words += ' ';
        blank = false;
        words += c;
    }
    return words;
}

std::string upperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

TEST(TableShapes, DefinitionsReadLikeSqliteReadsThem) {
    testkit::TempDir dir;
    testkit::SqliteFixture db(dir.file("shapes.db"));
    for (const char* definition : DEFINITIONS) {
        SCOPED_TRACE(definition);
        db.exec(definition);
        const auto names = db.query("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid DESC "
                                    "LIMIT 1");
        const std::string name = names.at(0).at(0).bytes;
        const std::string stored = names.at(0).at(1).bytes;
        Table table;
        try {
            table = Table::parse(stored);
        } catch (const CommonException& e) {
            ADD_FAILURE() << stored << ": " << e.getDebugInfo();
            continue;
        }
        EXPECT_TRUE(table.check());
        EXPECT_EQ(table.getTableName(), name);

        // cid, name, type, notnull, dflt_value, pk, hidden (2: virtual, 3: stored generated)
        const auto columns = db.query("SELECT name, type, \"notnull\", pk, hidden FROM pragma_table_xinfo(?)", {name});
        unsigned index = 0;
        int aliasColumn = -1;
        int keyColumns = 0;
        for (const testkit::Row& column : columns) {
            if (column.at(4).integer == 2) continue;  // not in the record
            ASSERT_LT(index, table.getFieldNum());
            const Field& field = table.getFieldByFieldIndex(index);
            EXPECT_EQ(field.getFieldName(), column.at(0).bytes);
            // SQLite reports the type of a rowid alias in capitals; the parser keeps it as written.
            EXPECT_EQ(upperCased(field.getDeclaredType()), upperCased(typeWords(column.at(1).bytes)));
            EXPECT_EQ(field.getTypeAffinity(), sqliteAffinity(db, column.at(1).bytes)) << column.at(1).bytes;
            EXPECT_EQ(field.isNotNull(), column.at(2).integer != 0) << field.getFieldName();
            EXPECT_EQ(field.isPrimaryKey(), column.at(3).integer != 0) << field.getFieldName();
            if (column.at(3).integer != 0) {
                ++keyColumns;
                aliasColumn = static_cast<int>(index);
            }
            ++index;
        }
        EXPECT_EQ(index, table.getFieldNum());
        // A primary key that is no rowid alias gets an index of its own.
        const bool keyIndex =
            !db.query("SELECT 1 FROM pragma_index_list(?) WHERE origin = 'pk'", {name}).empty();
        const int expectedAlias = keyColumns == 1 && !keyIndex ? aliasColumn : -1;
        EXPECT_EQ(table.getRowidAliasIndex(), expectedAlias);
    }
}

// ---- Carving ----

struct Shape {
    const char* name;
    const char* shaped;  // the unusual definition
    const char* table;   // its table's name
    const char* plain;   // the same record layout, plainly written, as table t
    const char* insertShaped;
    const char* insertPlain;
};

const Shape SHAPES[] = {
    {"QuotedNames",
     "CREATE TABLE \"my \"\"t\"\"\" (\"id\" INTEGER PRIMARY KEY, [full name] TEXT NOT NULL, 'score' REAL, `n` INT)",
     "my \"t\"", "CREATE TABLE t (id INTEGER PRIMARY KEY, fullname TEXT NOT NULL, score REAL, n INT)",
     "INSERT INTO \"my \"\"t\"\"\" VALUES (?, ?, ?, ?)", "INSERT INTO t VALUES (?, ?, ?, ?)"},
    {"TableConstraints",
     "CREATE TABLE t (id INTEGER, body TEXT NOT NULL, score REAL, n INT, CONSTRAINT k PRIMARY KEY (id), "
     "CHECK (score >= 0 OR score IS NULL) FOREIGN KEY (n) REFERENCES t (id) ON DELETE CASCADE)",
     "t", "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT NOT NULL, score REAL, n INT)",
     "INSERT INTO t VALUES (?, ?, ?, ?)", "INSERT INTO t VALUES (?, ?, ?, ?)"},
    {"ColumnExpressions",
     "CREATE TABLE IF NOT EXISTS t (-- the key\n id INTEGER PRIMARY KEY, body TEXT DEFAULT ('x' || ')') COLLATE "
     "NOCASE CHECK (length(body) < 1000) NOT NULL, /* a ( */ score REAL DEFAULT (0.5 * 2), n INTEGER REFERENCES "
     "t(id) ON DELETE SET DEFAULT DEFAULT -1)",
     "t", "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT NOT NULL, score REAL, n INTEGER)",
     "INSERT INTO t VALUES (?, ?, ?, ?)", "INSERT INTO t VALUES (?, ?, ?, ?)"},
    {"TypeWords",
     "CREATE TABLE t (id INTEGER PRIMARY KEY, body VARCHAR ( 20 ) NOT NULL, score DOUBLE PRECISION, "
     "n UNSIGNED BIG INT)",
     "t", "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT NOT NULL, score REAL, n INTEGER)",
     "INSERT INTO t VALUES (?, ?, ?, ?)", "INSERT INTO t VALUES (?, ?, ?, ?)"},
    {"GeneratedColumns",
     "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT NOT NULL, twice INT AS (n * 2), score REAL, "
     "n INT, next INT GENERATED ALWAYS AS (n + 1) STORED)",
     "t", "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT NOT NULL, score REAL, n INT, next INT)",
     "INSERT INTO t (id, body, score, n) VALUES (?, ?, ?, ?)", "INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?4 + 1)"},
    // Columns without a type have BLOB affinity, as if declared BLOB.
    {"Typeless",
     "CREATE TABLE 't' ('id' INTEGER PRIMARY KEY, body NOT NULL, score, n)",
     "t", "CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB NOT NULL, score BLOB, n BLOB)",
     "INSERT INTO 't' VALUES (?, ?, ?, ?)", "INSERT INTO t VALUES (?, ?, ?, ?)"},
    {"DescendingKeyKeptInTheRecord",
     "CREATE TABLE t (id INTEGER PRIMARY KEY DESC, body TEXT NOT NULL, score REAL, n INT)",
     "t", "CREATE TABLE t (id INT PRIMARY KEY DESC, body TEXT NOT NULL, score REAL, n INT)",
     "INSERT INTO t VALUES (?, ?, ?, ?)", "INSERT INTO t VALUES (?, ?, ?, ?)"},
};

// A database of 1024-byte pages with 150 rows and a third of them deleted, their bytes left.
// Returns the definition as SQLite keeps it.
std::string build(const std::string& path, const char* definition, const char* table, const char* insert) {
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(path, options);
    db.exec(definition);
    db.exec("BEGIN");
    for (int i = 0; i < 150; ++i) {
        db.run(insert, {i + 1, "row " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 17), 'x'),
                        i % 5 == 0 ? testkit::Value() : testkit::Value(i * 0.25), static_cast<long long>(i) * 1000003});
    }
    db.exec("COMMIT");
    db.deleteRows(table, "rowid % 3 = 0");
    return db.query("SELECT sql FROM sqlite_master WHERE type = 'table'").at(0).at(0).bytes;
}

// The records carved from the table's pages (page 1, where the definitions differ, left out).
std::vector<std::string> carvedBeyondPageOne(const std::string& path, const std::string& ddl, unsigned threads) {
    const testkit::CarveResult result = testkit::carveFile(path, ddl, threads, true);
    EXPECT_TRUE(result.ok) << result.message;
    std::vector<std::string> records;
    for (const testkit::CarvedRecord& record : result.records)
        if (record.page > 1) records.push_back(record.toString());
    return records;
}

TEST(TableShapes, CarvingGivesTheRecordsOfThePlainTable) {
    for (const Shape& shape : SHAPES) {
        SCOPED_TRACE(shape.name);
        testkit::TempDir dir;
        const std::string plain = dir.file("plain.db");
        const std::string shaped = dir.file("shaped.db");
        const std::string plainDdl = build(plain, shape.plain, "t", shape.insertPlain);
        const std::string shapedDdl = build(shaped, shape.shaped, shape.table, shape.insertShaped);
        // The same rows make the same table pages: only page 1 differs.
        const auto plainBytes = testkit::readBytes(plain);
        const auto shapedBytes = testkit::readBytes(shaped);
        ASSERT_EQ(plainBytes.size(), shapedBytes.size());
        ASSERT_TRUE(std::equal(plainBytes.begin() + 1024, plainBytes.end(), shapedBytes.begin() + 1024));

        for (unsigned threads : {1u, 3u}) {
            const auto expected = carvedBeyondPageOne(plain, plainDdl, threads);
            const auto actual = carvedBeyondPageOne(shaped, shapedDdl, threads);
            // Typeless columns take BLOB values only, and the rows hold texts, reals and
            // integers: none of them fits, so only the sameness of the two carvings holds.
            if (std::string(shape.name) != "Typeless") {
                EXPECT_GT(expected.size(), 100u);
            }
            EXPECT_EQ(actual, expected);
        }
    }
}

} // namespace
