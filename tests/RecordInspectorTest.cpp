#include "CarveCollector.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/Table.h>

#include "carve/FieldTypeInspector.h"
#include "carve/RecordInspector.h"

#include <gtest/gtest.h>

#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::Database;
using tarvo::sqlite::FieldTypeInspector;
using tarvo::sqlite::RecordInspector;
using tarvo::sqlite::schema::Field;
using tarvo::sqlite::schema::Table;

namespace {

struct TypeCase {
    Field::TypeAffinity affinity;
    bool nullable;
    long long type;
    bool accepted;
};

TEST(FieldTypeInspectorTest, AcceptsSerialTypesByAffinity) {
    const TypeCase cases[] = {
        {Field::TEXT, true, 0, true},     {Field::TEXT, true, 13, true},     {Field::TEXT, true, 15, true},
        {Field::TEXT, true, 12, false},   {Field::TEXT, true, 7, false},     {Field::TEXT, false, 0, false},
        {Field::BLOB, true, 12, true},    {Field::BLOB, true, 13, false},    {Field::NUMERIC, true, 7, true},
        {Field::NUMERIC, true, 9, true},  {Field::NUMERIC, true, 13, false}, {Field::INTEGER, true, 7, false},
        {Field::INTEGER, true, 6, true},  {Field::INTEGER, true, 10, false}, {Field::INTEGER, true, 11, false},
        // Whole-number values of a REAL column are stored with integer serial types.
        {Field::REAL, true, 7, true},     {Field::REAL, true, 1, true},      {Field::REAL, true, 8, true},
        {Field::REAL, true, 9, true},     {Field::REAL, true, 6, true},      {Field::REAL, true, 13, false},
    };
    for (const TypeCase& c : cases) {
        FieldTypeInspector rule(c.affinity);
        if (c.nullable) rule.setNullable();
        EXPECT_EQ(c.accepted, rule.inspect(c.type)) << "affinity " << int(c.affinity) << " type " << c.type;
    }
    FieldTypeInspector alias(Field::INTEGER);
    alias.setNullable();
    alias.setMinValue(0);
    alias.setMaxValue(0);
    EXPECT_TRUE(alias.isIntegerPrimaryKey());
    EXPECT_TRUE(alias.inspect(0));
    EXPECT_FALSE(alias.inspect(1));
    EXPECT_FALSE(alias.inspect(9));
}

class InspectorFixture : public ::testing::Test {
protected:
    testkit::TempDir dir;

    std::string makeDatabase(unsigned pageSize, unsigned reserved = 0) {
        testkit::SqliteOptions options;
        options.pageSize = pageSize;
        options.reservedBytes = reserved;
        const std::string path = dir.file("db" + std::to_string(pageSize) + "_" + std::to_string(reserved));
        testkit::SqliteFixture db(path, options);
        db.exec("CREATE TABLE t (a INTEGER, b TEXT)");
        db.insert("t", {"a", "b"}, {1, "x"});
        return path;
    }
};

TEST_F(InspectorFixture, LocalPayloadLimits) {
    Database database;
    Incident incident;
    database.open(makeDatabase(4096), incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    Table table = Table::parse("CREATE TABLE t (a INTEGER, b TEXT)");
    RecordInspector inspector(database, table, true);
    EXPECT_EQ(4061u, inspector.getMaxLocal());
    EXPECT_EQ(489u, inspector.getMinLocal());

    Database reserved;
    reserved.open(makeDatabase(1024, 24), incident);
    ASSERT_TRUE(incident.succeeded());
    RecordInspector small(reserved, table, true);
    EXPECT_EQ(1000u, small.getUsableSize());
    EXPECT_EQ(965u, small.getMaxLocal());
}

TEST_F(InspectorFixture, RowidAliasOnlyForDeclaredInteger) {
    Database database;
    Incident incident;
    database.open(makeDatabase(1024), incident);
    ASSERT_TRUE(incident.succeeded());
    struct AliasCase {
        const char* ddl;
        int alias;
    };
    const AliasCase cases[] = {
        {"CREATE TABLE t (id INTEGER PRIMARY KEY, b TEXT)", 0},
        {"CREATE TABLE t (id integer primary key not null, b TEXT)", 0},
        {"CREATE TABLE t (b TEXT, id INTEGER PRIMARY KEY AUTOINCREMENT)", 1},
        {"CREATE TABLE t (id INT PRIMARY KEY, b TEXT)", -1},
        {"CREATE TABLE t (id BIGINT PRIMARY KEY, b TEXT)", -1},
        {"CREATE TABLE t (id INTEGER, b TEXT)", -1},
    };
    for (const AliasCase& c : cases) {
        Table table = Table::parse(c.ddl);
        auto inspector = RecordInspector::deduce(database, table, false);
        EXPECT_EQ(c.alias, inspector->getIntegerPrimaryKeyFieldIndex()) << c.ddl;
        if (c.alias >= 0) {
            const FieldTypeInspector& rule = inspector->getFieldTypeInspectors()[c.alias];
            EXPECT_TRUE(rule.inspect(0)) << c.ddl;
            EXPECT_FALSE(rule.inspect(1)) << c.ddl;
        }
    }
}

TEST_F(InspectorFixture, InspectReadsSerialTypesForward) {
    Database database;
    Incident incident;
    database.open(makeDatabase(1024), incident);
    ASSERT_TRUE(incident.succeeded());
    Table table = Table::parse("CREATE TABLE t (a INTEGER, b TEXT NOT NULL, c INTEGER)");
    auto inspector = RecordInspector::deduce(database, table, false);

    std::vector<char> page(1024, 0);
    page[100] = 0x81;  // a two-byte text type: 0x81 0x03 = 131, 59 bytes
    page[101] = 0x03;
    page[102] = 0x01;
    std::vector<long long> types;
    unsigned bytes = 0;
    EXPECT_TRUE(inspector->inspect(page.data(), 100, types, bytes, incident));
    EXPECT_TRUE(incident.succeeded());
    ASSERT_EQ(2u, types.size());
    EXPECT_EQ(131, types[0]);
    EXPECT_EQ(1, types[1]);
    EXPECT_EQ(3u, bytes);
    // NOT NULL text refuses 0; an integer column refuses a text type.
    EXPECT_FALSE(inspector->inspect(page.data(), 200, types, bytes, incident));
    page[300] = 13;
    page[301] = 13;
    EXPECT_FALSE(inspector->inspect(page.data(), 300, types, bytes, incident));
    EXPECT_TRUE(incident.succeeded());
    // Serial types running past the usable end are refused without failure.
    page[1023] = 15;
    EXPECT_FALSE(inspector->inspect(page.data(), 1023, types, bytes, incident));
    EXPECT_TRUE(incident.succeeded());
    page[1022] = static_cast<char>(0x81);
    page[1023] = static_cast<char>(0x81);
    EXPECT_FALSE(inspector->inspect(page.data(), 1022, types, bytes, incident));
    EXPECT_TRUE(incident.succeeded());
    // At the usable size the page is done.
    EXPECT_FALSE(inspector->inspect(page.data(), 1024, types, bytes, incident));
    EXPECT_EQ(-2, incident.getCode());

    // skipRefused passes over exactly the offsets inspect refuses at once.
    for (unsigned offset = 8; offset < 1024; ++offset) {
        const unsigned next = inspector->skipRefused(reinterpret_cast<unsigned char*>(page.data()), offset);
        for (unsigned skipped = offset; skipped < next; ++skipped) {
            Incident local;
            ASSERT_FALSE(inspector->inspect(page.data(), skipped, types, bytes, local)) << skipped;
        }
    }
}

TEST_F(InspectorFixture, OneColumnTableIsNeverInspected) {
    Database database;
    Incident incident;
    database.open(makeDatabase(1024), incident);
    ASSERT_TRUE(incident.succeeded());
    Table table = Table::parse("CREATE TABLE t (a TEXT)");
    auto inspector = RecordInspector::deduce(database, table, false);
    std::vector<char> page(1024, 13);
    std::vector<long long> types;
    unsigned bytes = 0;
    EXPECT_FALSE(inspector->inspect(page.data(), 8, types, bytes, incident));
    EXPECT_EQ(-1, incident.getCode());
    EXPECT_EQ("FieldNum[1] < 2, cannot inspect!", incident.getMessage());
}

} // namespace
