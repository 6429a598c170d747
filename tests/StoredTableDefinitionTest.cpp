// The definitions a file keeps in its schema table, read with the library's page reader: on a
// schema of many pages, with a statement spilling into overflow pages, names in any letter
// case, and on a file whose schema cannot be read.

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include "SqliteFixture.h"
#include "carve/StoredTableDefinition.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <string>

using tarvo::sqlite::StoredTableDefinition;

namespace {

struct Found {
    bool found;
    std::string sql;
    unsigned rootPage;
};

Found find(const std::string& path, const std::string& name) {
    tarvo::sqlite::Database database;
    tarvo::common::Incident incident;
    database.open(path, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    const StoredTableDefinition definition = StoredTableDefinition::find(database, name);
    return {definition.isFound(), definition.getSql(), definition.getRootPage()};
}

} // namespace

TEST(StoredTableDefinition, FindsTheStatementAndRootPageSQLiteKeeps) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 512;
    testkit::SqliteFixture db(dir.file("schema.db"), options);
    // Enough tables for the schema to grow past page 1, and one statement longer than a page.
    for (int i = 0; i < 40; ++i)
        db.exec("CREATE TABLE filler" + std::to_string(i) + " (id INTEGER PRIMARY KEY, name TEXT, value BLOB)");
    std::string columns;
    for (int i = 0; i < 120; ++i) columns += ", 'c" + std::to_string(i) + "LongColumnName'";
    db.exec("CREATE TABLE 'Wide_content'(docid INTEGER PRIMARY KEY" + columns + ")");
    db.exec("CREATE VIRTUAL TABLE ft USING fts4(First, Last)");
    db.exec("CREATE INDEX filler3_name ON filler3 (name)");
    const auto expected = [&](const std::string& name) {
        return db.query("SELECT sql, rootpage FROM sqlite_master WHERE type = 'table' AND name = '" + name + "'").at(0);
    };
    const auto wide = expected("Wide_content");
    const auto content = expected("ft_content");
    const auto filler = expected("filler39");
    const auto virtualTable = expected("ft");  // a row of its own, without a b-tree
    db.close();

    const struct {
        const char* name;
        testkit::Row row;
    } cases[] = {
        {"Wide_content", wide}, {"WIDE_CONTENT", wide}, {"ft_content", content}, {"filler39", filler},
        {"ft", virtualTable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Found found = find(db.path(), c.name);
        EXPECT_TRUE(found.found);
        EXPECT_EQ(found.sql, c.row.at(0).bytes);
        EXPECT_EQ(found.rootPage, static_cast<unsigned>(c.row.at(1).integer));
    }
    EXPECT_GT(wide.at(0).bytes.size(), 512u);
    for (const char* missing : {"nothing", "filler3_name", "Wide_conten", "ft_contents"}) {
        SCOPED_TRACE(missing);
        const Found found = find(db.path(), missing);
        EXPECT_FALSE(found.found);
        EXPECT_EQ(found.sql, "");
    }

    // A schema page whose b-tree header is damaged: nothing is found there, and nothing fails.
    testkit::patchBytes(db.path(), 100, {0x00});
    EXPECT_FALSE(find(db.path(), "filler0").found);
}
