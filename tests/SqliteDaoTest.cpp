#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Entity.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "sql/SqliteDao.h"

using tarvo::common::Incident;
using tarvo::sqlite::Entity;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::SqliteDao;

namespace {

// A row type as the recovery's row types are written: one bit per field, setters set it.
class SampleRow : public Entity {
public:
    static const unsigned long long COUNT_BIT = 1;
    static const unsigned long long SIZE_BIT = 2;
    static const unsigned long long NAME_BIT = 4;

    explicit SampleRow(unsigned short obtainWay) : Entity(obtainWay) {}
    void setCount(int value) { count = value; setValidFlag(COUNT_BIT); }
    void setSize(long long value) { size = value; setValidFlag(SIZE_BIT); }
    void setName(const std::string& value) { name = value; setValidFlag(NAME_BIT); }

    int count = 0;
    long long size = 0;
    std::string name;
};

TEST(EntityTest, FlagsAuxiliariesAndReset) {
    SampleRow row(Entity::OBTAIN_WAY_CARVED);
    EXPECT_TRUE(row.isValid(0));
    EXPECT_TRUE(row.isNull(0));
    row.setCount(3);
    EXPECT_TRUE(row.isValid(SampleRow::COUNT_BIT));
    EXPECT_FALSE(row.isValid(SampleRow::COUNT_BIT | SampleRow::SIZE_BIT));
    EXPECT_FALSE(row.isNull(SampleRow::COUNT_BIT));

    row.setNullValue(SampleRow::NAME_BIT);
    EXPECT_TRUE(row.isValid(SampleRow::NAME_BIT));
    EXPECT_TRUE(row.isNull(SampleRow::NAME_BIT));
    EXPECT_EQ(row.getValidFlags(), SampleRow::COUNT_BIT | SampleRow::NAME_BIT);

    row.setDeletedStatus(Entity::DELETED_STATUS_DELETED);
    row.addAuxiliary("k", "first");
    row.addAuxiliary("k", "second");
    bool found = false;
    EXPECT_EQ(row.getAuxiliary("k", found), "first");
    EXPECT_TRUE(found);
    EXPECT_EQ(row.getAuxiliary("missing", found), "");
    EXPECT_FALSE(found);

    SampleRow copy = row;
    EXPECT_EQ(copy.getObtainWay(), 2);
    EXPECT_EQ(copy.getValidFlags(), row.getValidFlags());
    EXPECT_TRUE(copy.isNull(SampleRow::NAME_BIT));
    EXPECT_EQ(copy.getDeletedStatus(), 9);

    row.reset();
    EXPECT_EQ(row.getValidFlags(), 0u);
    EXPECT_FALSE(row.isNull(SampleRow::NAME_BIT));
    EXPECT_EQ(row.getDeletedStatus(), 0);
    EXPECT_EQ(row.getObtainWay(), 2);
    EXPECT_EQ(row.getAuxiliaries().size(), 1u);
}

class SqliteDaoTest : public ::testing::Test {
protected:
    void SetUp() override {
        Incident incident;
        db = SqliteAssistant::openDatabase("", incident);
        ASSERT_NE(db, nullptr) << incident.getMessage();
        SqliteAssistant::executeSql(db, "CREATE TABLE t (c INTEGER, s INTEGER, n TEXT);", incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        ASSERT_EQ(sqlite3_prepare_v2(static_cast<sqlite3*>(db),
                                     "INSERT INTO t (c, s, n) VALUES (@c, @s, @n);", -1, &stmt,
                                     nullptr),
                  SQLITE_OK);
    }
    void TearDown() override {
        sqlite3_finalize(stmt);
        SqliteAssistant::closeDatabase(db);
    }

    // Binds the three fields, inserts, and reads the row back.
    ResultSet insertAndRead(const SampleRow& row, bool nullable) {
        Incident incident;
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        SqliteDao::bindIntValue("@c", &row, stmt, SampleRow::COUNT_BIT, 1, row.count, nullable,
                                incident);
        SqliteDao::bindInt64Value("@s", &row, stmt, SampleRow::SIZE_BIT, 2, row.size, nullable,
                                  incident);
        SqliteDao::bindTextValue("@n", &row, stmt, SampleRow::NAME_BIT, 3, row.name, nullable,
                                 incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        ResultSet result;
        SqliteAssistant::query(db, 0, "SELECT c, s, n FROM t WHERE rowid = last_insert_rowid();",
                               result, incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_EQ(result.getRowsNum(), 1u);
        return result;
    }

    void* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
};

TEST_F(SqliteDaoTest, BindsNullForMissingOrNullFieldsWhenNullable) {
    SampleRow set(Entity::OBTAIN_WAY_SQL);
    set.setCount(-7);
    set.setSize(1LL << 40);
    set.setName(std::string("ab\0cd", 5));
    ResultSet r = insertAndRead(set, true);
    EXPECT_EQ(r.getValue(0, "c")->getIntegerValue(), -7);
    EXPECT_EQ(r.getValue(0, "s")->getIntegerValue(), 1LL << 40);
    EXPECT_EQ(r.getValue(0, "n")->getTextValue(), std::string("ab\0cd", 5)); // the whole text, NUL and all

    SampleRow unset(Entity::OBTAIN_WAY_CARVED);
    r = insertAndRead(unset, true);
    for (unsigned col = 0; col < 3; ++col) EXPECT_TRUE(r.getValue(0, col)->isNull()) << col;

    SampleRow nulls(Entity::OBTAIN_WAY_CARVED);
    nulls.setCount(5);
    nulls.setSize(6);
    nulls.setName("x");
    nulls.setNullValue(SampleRow::COUNT_BIT | SampleRow::SIZE_BIT | SampleRow::NAME_BIT);
    r = insertAndRead(nulls, true);
    for (unsigned col = 0; col < 3; ++col) EXPECT_TRUE(r.getValue(0, col)->isNull()) << col;
}

TEST_F(SqliteDaoTest, BindsTheValueWhateverTheFlagsWhenNotNullable) {
    SampleRow unset(Entity::OBTAIN_WAY_CARVED);
    ResultSet r = insertAndRead(unset, false);
    EXPECT_EQ(r.getValue(0, "c")->getIntegerValue(), 0);
    EXPECT_EQ(r.getValue(0, "s")->getIntegerValue(), 0);
    EXPECT_EQ(r.getValue(0, "n")->getTextValue(), "");

    SampleRow nulls(Entity::OBTAIN_WAY_CARVED);
    nulls.setCount(9);
    nulls.setNullValue(SampleRow::COUNT_BIT);
    r = insertAndRead(nulls, false);
    EXPECT_EQ(r.getValue(0, "c")->getIntegerValue(), 9);
}

TEST_F(SqliteDaoTest, BindToMissingParameterFailsWithRangeText) {
    SampleRow row(Entity::OBTAIN_WAY_SQL);
    row.setCount(1);
    struct Case {
        const char* function;
        void (*bind)(const SampleRow&, sqlite3_stmt*, Incident&);
    };
    const Case cases[] = {
        {"bindIntValue",
         [](const SampleRow& r, sqlite3_stmt* s, Incident& i) {
             SqliteDao::bindIntValue("@nope", &r, s, SampleRow::COUNT_BIT, 9, 1, true, i);
         }},
        {"bindInt64Value",
         [](const SampleRow& r, sqlite3_stmt* s, Incident& i) {
             SqliteDao::bindInt64Value("@nope", &r, s, SampleRow::COUNT_BIT, 9, 1, true, i);
         }},
        {"bindTextValue",
         [](const SampleRow& r, sqlite3_stmt* s, Incident& i) {
             SqliteDao::bindTextValue("@nope", &r, s, SampleRow::COUNT_BIT, 9, "v", true, i);
         }},
        // A NULL bind to a missing index fails the same way.
        {"bindIntValue",
         [](const SampleRow& r, sqlite3_stmt* s, Incident& i) {
             SqliteDao::bindIntValue("@nope", &r, s, SampleRow::SIZE_BIT, 0, 1, true, i);
         }},
    };
    for (const Case& c : cases) {
        Incident incident;
        c.bind(row, stmt, incident);
        EXPECT_EQ(incident.getCode(), -1);
        EXPECT_EQ(incident.getMessage(),
                  std::string("Bind[@nope]: ") + sqlite3_errstr(SQLITE_RANGE));
        EXPECT_EQ(incident.getFunctionName(), c.function);
    }
    // A later successful bind leaves the failure in place.
    Incident incident;
    SqliteDao::bindIntValue("@nope", &row, stmt, SampleRow::COUNT_BIT, 9, 1, true, incident);
    SqliteDao::bindIntValue("@c", &row, stmt, SampleRow::COUNT_BIT, 1, 1, true, incident);
    EXPECT_EQ(incident.getCode(), -1);
}

} // namespace
