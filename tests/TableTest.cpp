#include <valtrix/format/Table.h>

#include <valtrix/base/CommonException.h>
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

using tarvo::common::CommonException;
using tarvo::sqlite::schema::Field;
using tarvo::sqlite::schema::Table;

namespace {

std::string failureOf(const std::string& ddl) {
    try {
        Table::parse(ddl);
    } catch (const CommonException& e) {
        EXPECT_EQ(e.getCode(), -1);
        return e.getDebugInfo();
    }
    return "accepted";
}

std::vector<std::string> namesOf(const Table& table) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < table.getFieldNum(); ++i) names.push_back(table.getFieldByFieldIndex(i).getFieldName());
    return names;
}

TEST(Table, ParsesStatements) {
    Table table = Table::parse("create table sqlite_master(type text,name text,tbl_name text,rootpage integer,sql text);");
    EXPECT_EQ(table.getTableName(), "sqlite_master");
    EXPECT_EQ(namesOf(table), (std::vector<std::string>{"type", "name", "tbl_name", "rootpage", "sql"}));
    EXPECT_TRUE(table.getFieldByFieldName("rootpage").isINTEGER());
    EXPECT_TRUE(table.check());

    table = Table::parse("CREATE TABLE handle\r\n(\r\n  ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE,\n  id TEXT NOT NULL\n)\n");
    EXPECT_EQ(namesOf(table), (std::vector<std::string>{"ROWID", "id"}));
    EXPECT_TRUE(table.getFieldByFieldIndex(1).isNotNull());

    table = Table::parse("  CREATE\tTABLE\t\tt  ( a\tINTEGER  DEFAULT  0 ,\t\tb  TEXT );; ");
    EXPECT_EQ(namesOf(table), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(table.getFieldByFieldIndex(0).getDefaultValue(), "0");

    // A vertical bar becomes a blank, also inside a quoted default.
    table = Table::parse("CREATE TABLE t (a TEXT DEFAULT 'x|y')");
    EXPECT_EQ(table.getFieldByFieldIndex(0).getDefaultValue(), "'x y'");

    table = Table::parse("CREATE TABLE t ()");
    EXPECT_EQ(table.getFieldNum(), 0u);
    EXPECT_TRUE(table.check());

    table = Table::parse("CREATE TABLE t (a INT, b TEXT,)");
    EXPECT_EQ(table.getFieldNum(), 2u);

    table = Table::parse("CREATE TABLE t (a INT, a TEXT)");
    EXPECT_EQ(table.getFieldNum(), 2u);
    EXPECT_EQ(table.getFieldByFieldName("a").getDeclaredType(), "INT");
    EXPECT_EQ(table.getFieldByFieldIndex(1).getDeclaredType(), "TEXT");

    // Any name SQLite takes is usable; an empty one is not.
    EXPECT_TRUE(Table::parse("CREATE TABLE \"1t\" (a INT, \"2b\" INT)").check());
    EXPECT_FALSE(Table::parse("CREATE TABLE \"\" (a INT)").check());
}

// What SQLite takes and keeps: the name in any quoting, behind IF NOT EXISTS, TEMP or a schema;
// comments; options; table constraints, which mark their columns and add none.
TEST(Table, AcceptsWhatSqliteAccepts) {
    struct Case {
        const char* ddl;
        const char* name;
        std::vector<std::string> columns;
    };
    const Case cases[] = {
        {"CREATE TABLE IF NOT EXISTS t (a INT)", "t", {"a"}},
        {"CREATE TEMP TABLE t (a INT)", "t", {"a"}},
        {"create temporary table if not exists main.t(a)", "t", {"a"}},
        {"CREATE TABLE \"t\" (a INT)", "t", {"a"}},
        {"CREATE TABLE 'users' ('id' INTEGER, 'name')", "users", {"id", "name"}},
        {"CREATE TABLE [my table] ([my col] INT)", "my table", {"my col"}},
        {"CREATE TABLE `a``b` (`c``d` INT)", "a`b", {"c`d"}},
        {"CREATE TABLE \"say \"\"hi\"\"\" (\"x\"\"y\" TEXT)", "say \"hi\"", {"x\"y"}},
        {"CREATE TABLE \"main\".\"t\" (a INT)", "t", {"a"}},
        {"CREATE TABLE 表 (列 TEXT)", "表", {"列"}},
        {"CREATE TABLE t (a INT, -- the first\n b TEXT /* the second, ) */ NOT NULL)", "t", {"a", "b"}},
        {"CREATE TABLE t (a INT, b TEXT) STRICT", "t", {"a", "b"}},
        {"CREATE TABLE t (a INT,\nb)", "t", {"a", "b"}},
        {"CREATE TABLE t (a INT, UNIQUE (a))", "t", {"a"}},
        {"CREATE TABLE t (a INT, b INT, PRIMARY KEY (a, b))", "t", {"a", "b"}},
        {"CREATE TABLE t (a, b, CONSTRAINT pk PRIMARY KEY (a) CONSTRAINT u UNIQUE (b) CHECK (a > b))", "t",
         {"a", "b"}},
        {"CREATE TABLE t (a, b, FOREIGN KEY (a, b) REFERENCES p (x, y) ON DELETE SET NULL DEFERRABLE INITIALLY "
         "DEFERRED, CHECK (b <> ')'))",
         "t", {"a", "b"}},
        {"CREATE TABLE t (a INT, v INT AS (a + 1), s INT AS (a * 2) STORED, b)", "t", {"a", "s", "b"}},
    };
    for (const Case& c : cases) {
        Table table;
        try {
            table = Table::parse(c.ddl);
        } catch (const CommonException& e) {
            ADD_FAILURE() << c.ddl << ": " << e.getDebugInfo();
            continue;
        }
        EXPECT_EQ(table.getTableName(), c.name) << c.ddl;
        EXPECT_EQ(namesOf(table), c.columns) << c.ddl;
        EXPECT_TRUE(table.check()) << c.ddl;
    }

    Table table = Table::parse("CREATE TABLE t (a INT, b INT, PRIMARY KEY (a, \"B\"))");
    ASSERT_EQ(table.getPrimarykey().size(), 2u);
    EXPECT_EQ(table.getRowidAliasIndex(), -1);
    table = Table::parse("CREATE TABLE t (a, b, FOREIGN KEY (b) REFERENCES [p q] (\"x\"), UNIQUE (a))");
    EXPECT_TRUE(table.getFieldByFieldName("a").isUnique());
    EXPECT_TRUE(table.getFieldByFieldName("b").isForeignKey());
    EXPECT_EQ(table.getFieldByFieldName("b").getReferenceTable(), "p q");
    EXPECT_EQ(table.getFieldByFieldName("b").getReferenceField(), "x");
    // A unique pair makes neither column unique by itself.
    table = Table::parse("CREATE TABLE t (a, b, UNIQUE (a, b))");
    EXPECT_FALSE(table.getFieldByFieldName("a").isUnique());
    // The quoted name is kept without its quotes, and written back quoted.
    EXPECT_EQ(Table::parse("CREATE TABLE \"my t\" (\"a b\" INT)").serialize(),
              "CREATE TABLE \"my t\" (\r\n    \"a b\" INT);");
}

// Which column SQLite keeps in the rowid.
TEST(Table, RowidAlias) {
    const std::pair<const char*, int> cases[] = {
        {"CREATE TABLE t (a INTEGER PRIMARY KEY, b)", 0},
        {"CREATE TABLE t (b, a integer primary key asc)", 1},
        {"CREATE TABLE t (b, a INTEGER, PRIMARY KEY (a))", 1},
        {"CREATE TABLE t (b, a INTEGER, PRIMARY KEY (a DESC))", 1},
        {"CREATE TABLE t (a INTEGER PRIMARY KEY DESC, b)", -1},
        {"CREATE TABLE t (a INTEGER(8) PRIMARY KEY, b)", -1},
        {"CREATE TABLE t (a INT PRIMARY KEY, b)", -1},
        {"CREATE TABLE t (a BIGINT PRIMARY KEY, b)", -1},
        {"CREATE TABLE t (a PRIMARY KEY, b)", -1},
        {"CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a, b))", -1},
        {"CREATE TABLE t (a INTEGER, b)", -1},
        {"CREATE TABLE t (v INT AS (1), a INTEGER PRIMARY KEY)", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Table::parse(c.first).getRowidAliasIndex(), c.second) << c.first;
}

TEST(Table, RefusesOtherStatements) {
    const char* statements[] = {
        "CREATE VIEW v AS SELECT 1",
        "CREATE VIRTUAL TABLE f USING fts4(a)",
        "CREATE TABLE t AS SELECT 1",
        "CREATE TABLE t",
        "CREATE TABLE t (a INT",
        "CREATE TABLE t (a INT, b TEXT DEFAULT ')'",
        "CREATE TABLE t (a INT) garbage",
        "CREATE TABLE IF EXISTS t (a)",
        "CREATE TABLE 1t (a INT)",
        "CREATE TABLE main. (a INT)",
        "CREATE TABLE t (a INT) WITHOUT",
        "",
    };
    for (const char* statement : statements)
        EXPECT_EQ(failureOf(statement), "Parse DDL: getTableName[" + std::string(statement) + "]!") << statement;
    EXPECT_EQ(failureOf("CREATE TABLE t\n(a INT)|x"), "Parse DDL: getTableName[CREATE TABLE t (a INT) x]!");
    // Rows of a table without rowids live in an index b-tree, which the carver does not read.
    EXPECT_EQ(failureOf("CREATE TABLE \"k v\" (k TEXT PRIMARY KEY, v) WITHOUT ROWID"),
              "Parse DDL: WITHOUT ROWID table[k v] not supported, its rows live in an index b-tree!");
    EXPECT_EQ(failureOf("CREATE TABLE t (k TEXT PRIMARY KEY, v) STRICT, WITHOUT ROWID;"),
              "Parse DDL: WITHOUT ROWID table[t] not supported, its rows live in an index b-tree!");
    EXPECT_EQ(failureOf("CREATE TABLE t (a INT, PRIMARY KEY a)"), "Parse DDL: getToken[a)]!");
    EXPECT_EQ(failureOf("CREATE TABLE t (a INT, UNIQUE)"), "Parse DDL: getToken[)]!");
    EXPECT_EQ(failureOf("CREATE TABLE t (a INT, b TEXT = 1)"), "Parse DDL: getToken[= 1)]!");
}

TEST(Table, Lookups) {
    Table table = Table::parse("CREATE TABLE msg (ROWID INTEGER PRIMARY KEY, text TEXT)");
    try {
        table.getFieldByFieldName("TEXT");
        ADD_FAILURE();
    } catch (const CommonException& e) {
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_EQ(e.getDebugInfo(), "Field[TEXT] in Table[msg] not found!");
        EXPECT_EQ(e.getFunctionName(), "getFieldByFieldName");
    }
    try {
        table.getFieldByFieldIndex(2);
        ADD_FAILURE();
    } catch (const CommonException& e) {
        EXPECT_EQ(e.getDebugInfo(), "Field Index[2] of Table[msg] overflow!");
        EXPECT_EQ(e.getFunctionName(), "getFieldByFieldIndex");
    }
    std::vector<Field> keys = table.getPrimarykey();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].getFieldName(), "ROWID");
    EXPECT_TRUE(keys[0].isINTEGER());

    keys = Table::parse("CREATE TABLE t (a TEXT PRIMARY KEY, b INT, c INT PRIMARY KEY)").getPrimarykey();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].getFieldName(), "a");
    EXPECT_EQ(keys[1].getFieldName(), "c");
    EXPECT_TRUE(Table::parse("CREATE TABLE t (a INT)").getPrimarykey().empty());

    Table built("t");
    built.pushBack(Field(0, "a", "INT"));
    try {
        built.pushBack(Field(2, "c", "INT"));
        ADD_FAILURE();
    } catch (const CommonException& e) {
        EXPECT_EQ(e.getDebugInfo(), "push_back index[1] != fieldIndex[2], please push_back field successively!");
        EXPECT_EQ(e.getFunctionName(), "pushBack");
    }
    EXPECT_EQ(built.getFieldNum(), 1u);
    Table copy = built;
    copy.pushBack(Field(1, "b", "TEXT", 10));
    EXPECT_EQ(built.getFieldNum(), 1u);
    EXPECT_EQ(copy.serialize(), "CREATE TABLE t (\r\n    a INT,\r\n    b TEXT(10));");
}

// The statements SQLite itself keeps in sqlite_master, and the built-in shapes.
TEST(Table, RealShapes) {
    std::string message =
        "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, "
        "replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, subject TEXT, country TEXT, "
        "attributedBody BLOB, version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT, account TEXT, "
        "account_guid TEXT, error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER, "
        "is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0, is_emote INTEGER DEFAULT 0, "
        "is_from_me INTEGER DEFAULT 0, is_empty INTEGER DEFAULT 0, is_delayed INTEGER DEFAULT 0, "
        "is_auto_reply INTEGER DEFAULT 0, is_prepared INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, "
        "is_system_message INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, has_dd_results INTEGER DEFAULT 0, "
        "is_service_message INTEGER DEFAULT 0, is_forward INTEGER DEFAULT 0, was_downgraded INTEGER DEFAULT 0, "
        "is_archive INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0, cache_roomnames TEXT, "
        "was_data_detected INTEGER DEFAULT 0, was_deduplicated INTEGER DEFAULT 0, is_audio_message INTEGER DEFAULT 0, "
        "is_played INTEGER DEFAULT 0, date_played INTEGER, item_type INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0, "
        "group_title TEXT, group_action_type INTEGER DEFAULT 0, share_status INTEGER DEFAULT 0, "
        "share_direction INTEGER DEFAULT 0, is_expirable INTEGER DEFAULT 0, expire_state INTEGER DEFAULT 0, "
        "message_action_type INTEGER DEFAULT 0, message_source INTEGER DEFAULT 0, associated_message_guid TEXT, "
        "associated_message_type INTEGER DEFAULT 0, balloon_bundle_id TEXT, payload_data BLOB, "
        "expressive_send_style_id TEXT, associated_message_range_location INTEGER DEFAULT 0, "
        "associated_message_range_length INTEGER DEFAULT 0, time_expressive_send_played INTEGER, "
        "message_summary_info BLOB, ck_sync_state INTEGER DEFAULT 0, ck_record_id TEXT DEFAULT NULL, "
        "ck_record_change_tag TEXT DEFAULT NULL, destination_caller_id TEXT DEFAULT NULL, "
        "sr_ck_sync_state INTEGER DEFAULT 0, sr_ck_record_id TEXT DEFAULT NULL, "
        "sr_ck_record_change_tag TEXT DEFAULT NULL, is_corrupt INTEGER DEFAULT 0, reply_to_guid TEXT DEFAULT NULL, "
        "sort_id INTEGER, is_spam INTEGER DEFAULT 0, part_count INTEGER)";
    // The fixed definition of the address book's full-text content table (tabs, double blanks).
    std::string content =
        "CREATE TABLE ABPersonFullTextSearch_content (docid INTEGER PRIMARY KEY, c0First TEXT, c1Last TEXT, "
        "c2Middle TEXT, c3FirstPhonetic TEXT, c4MiddlePhonetic TEXT, c5LastPhonetic TEXT, c6Organization TEXT, "
        "c7Department TEXT, c8Note TEXT, c9Birthday TEXT, c10JobTitle TEXT, c11Nickname TEXT, c12Prefix TEXT, "
        "c13Suffix TEXT, c14DisplayName TEXT, c15Phone TEXT, c16Email TEXT, c17Address TEXT, c18SocialProfile TEXT, "
        "c19URL TEXT,  c20RelatedNames TEXT, c21IM TEXT, c22Date TEXT,\tc23SupplementalCompositeNameTerms TEXT);";

    testkit::TempDir dir;
    testkit::SqliteFixture db(dir.file("a.db"));
    for (const std::string& statement : {message, content}) {
        db.exec(statement);
        std::string name = statement.substr(13, statement.find(' ', 13) - 13);
        Table table = Table::parse(db.definitionOf(name));
        EXPECT_TRUE(table.check());
        EXPECT_EQ(table.getTableName(), name);
        std::vector<std::string> expected;
        for (const testkit::Row& row : db.query("SELECT name, type FROM pragma_table_info(?)", {name})) {
            expected.push_back(row[0].bytes);
            EXPECT_EQ(table.getFieldByFieldName(row[0].bytes).getDeclaredType(), row[1].bytes);
        }
        EXPECT_EQ(namesOf(table), expected);
    }
    Table parsed = Table::parse(message);
    EXPECT_EQ(parsed.getFieldNum(), 72u);
    EXPECT_EQ(parsed.getFieldByFieldName("ck_record_id").getDefaultValue(), "NULL");
    EXPECT_EQ(parsed.getFieldByFieldName("is_spam").getDefaultValue(), "0");
    EXPECT_TRUE(parsed.getFieldByFieldName("guid").isUnique());
    ASSERT_EQ(parsed.getPrimarykey().size(), 1u);
    EXPECT_EQ(Table::parse(content).getPrimarykey().at(0).getFieldName(), "docid");

    // SQLite's own full-text shadow tables quote their names and give their columns no type.
    db.exec("CREATE VIRTUAL TABLE ft USING fts4(First, Last)");
    Table shadow = Table::parse(db.definitionOf("ft_content"));
    EXPECT_EQ(shadow.getTableName(), "ft_content");
    EXPECT_EQ(namesOf(shadow), (std::vector<std::string>{"docid", "c0First", "c1Last"}));
    EXPECT_EQ(shadow.getRowidAliasIndex(), 0);
    EXPECT_TRUE(shadow.getFieldByFieldName("c1Last").isBLOB());
}

// Definitions are outside input: a long one is read without recursion, an overlong one refused.
TEST(Table, LongDefinitions) {
    const size_t limit = 1024 * 1024;
    std::string columns = "CREATE TABLE big (";
    for (unsigned i = 0; columns.size() < limit - 40; ++i) columns += "c" + std::to_string(i) + " INTEGER DEFAULT 0, ";
    columns += "last TEXT)";
    columns += std::string(limit - columns.size(), ' ');
    ASSERT_EQ(columns.size(), limit);
    Table table = Table::parse(columns);
    EXPECT_GT(table.getFieldNum(), 40000u);
    EXPECT_EQ(table.getFieldByFieldIndex(table.getFieldNum() - 1).getFieldName(), "last");

    std::string value = "CREATE TABLE t (a TEXT DEFAULT '" + std::string(limit - 48, 'x') + "', b INT)";
    value += std::string(limit - value.size(), ';');
    ASSERT_EQ(value.size(), limit);
    table = Table::parse(value);
    ASSERT_EQ(table.getFieldNum(), 2u);
    EXPECT_EQ(table.getFieldByFieldIndex(0).getDefaultValue().size(), limit - 46);

    std::string longer = columns + " ";
    std::string message = failureOf(longer);
    EXPECT_EQ(message.size(), longer.size() + std::string("Parse DDL: getTableName[]!").size());
    EXPECT_EQ(message.rfind("Parse DDL: getTableName[CREATE TABLE big (", 0), 0u);

    // A single long word, a long run of blanks and a long line-broken text.
    EXPECT_EQ(Table::parse("CREATE TABLE t (" + std::string(limit - 30, 'a') + " INT)").getFieldNum(), 1u);
    EXPECT_EQ(Table::parse("CREATE TABLE t (a INT" + std::string(limit - 30, ' ') + ")").getFieldNum(), 1u);
    std::string lines = "CREATE TABLE t (a INT";
    while (lines.size() < limit - 10) lines += ",\r\nb INT";
    EXPECT_GT(Table::parse(lines + ")").getFieldNum(), 1000u);
}

} // namespace
