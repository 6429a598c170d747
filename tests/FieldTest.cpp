#include "Field.h"

#include "CommonException.h"

#include <gtest/gtest.h>

#include <functional>

using tarvo::common::CommonException;
using tarvo::sqlite::schema::Field;

namespace {

const unsigned PK = 0x001, FK = 0x002, NN = 0x004, DEF = 0x008, UNQ = 0x010, REF = 0x020, AI = 0x040, LEN = 0x100,
               PREC = 0x200;

unsigned bitsOf(const Field& f) {
    return (f.isPrimaryKey() ? PK : 0) | (f.isForeignKey() ? FK : 0) | (f.isNotNull() ? NN : 0) |
           (f.hasDefaultValue() ? DEF : 0) | (f.isUnique() ? UNQ : 0) | (f.isReferences() ? REF : 0) |
           (f.isAutoIncrement() ? AI : 0) | (f.hasTypeLength() ? LEN : 0) | (f.hasPrecisionLength() ? PREC : 0);
}

struct ParseCase {
    const char* ddl;
    const char* name;
    const char* type;
    Field::TypeAffinity affinity;
    unsigned bits;
    const char* rest;           // what parse leaves in ddl
    const char* defaultValue;   // when DEF
    unsigned typeLength;        // when LEN
    unsigned precisionLength;   // when PREC
};

TEST(Field, ParsesColumnDefinitions) {
    const ParseCase cases[] = {
        {"ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE", "ROWID", "INTEGER", Field::INTEGER, PK | AI | UNQ, "", "", 0, 0},
        {"name VARCHAR(20) NOT NULL", "name", "VARCHAR", Field::TEXT, NN | LEN, "", "", 20, 0},
        {"amount DECIMAL(10, 2)", "amount", "DECIMAL", Field::NUMERIC, LEN | PREC, "", "", 10, 2},
        {"u UNSIGNED BIG INT", "u", "UNSIGNED", Field::NUMERIC, 0, "", "", 0, 0},
        {"s STRING", "s", "STRING", Field::NUMERIC, 0, "", "", 0, 0},
        {"p POINT", "p", "POINT", Field::INTEGER, 0, "", "", 0, 0},
        {"c nchar(55)", "c", "nchar", Field::TEXT, LEN, "", "", 55, 0},
        {"c CLOB", "c", "CLOB", Field::TEXT, 0, "", "", 0, 0},
        {"b blob", "b", "blob", Field::BLOB, 0, "", "", 0, 0},
        {"r REAL", "r", "REAL", Field::REAL, 0, "", "", 0, 0},
        {"r FLOAT", "r", "FLOAT", Field::REAL, 0, "", "", 0, 0},
        {"r DOUBLE PRECISION", "r", "DOUBLE", Field::REAL, 0, "", "", 0, 0},
        {"note TEXT DEFAULT 'a b'", "note", "TEXT", Field::TEXT, DEF, "", "'a b'", 0, 0},
        {"note TEXT DEFAULT \"q\" NOT NULL", "note", "TEXT", Field::TEXT, DEF | NN, "", "\"q\"", 0, 0},
        {"flag INTEGER DEFAULT null", "flag", "INTEGER", Field::INTEGER, DEF, "", "NULL", 0, 0},
        {"n INTEGER DEFAULT -1", "n", "INTEGER", Field::INTEGER, DEF, "", "-1", 0, 0},
        {"n REAL DEFAULT +1.5 , next", "n", "REAL", Field::REAL, DEF, "next", "+1.5", 0, 0},
        {"n INTEGER DEFAULT 0, b TEXT", "n", "INTEGER", Field::INTEGER, DEF, "b TEXT", "0", 0, 0},
        {"name TEXT COLLATE NOCASE", "name", "TEXT", Field::TEXT, 0, "", "", 0, 0},
        {"id PRIMARY KEY", "id", "PRIMARY", Field::NUMERIC, 0, "", "", 0, 0},
        {"a INTEGER, b TEXT", "a", "INTEGER", Field::INTEGER, 0, "b TEXT", "", 0, 0},
        {"a INTEGER  ", "a", "INTEGER", Field::INTEGER, 0, "", "", 0, 0},
        {"PRIMARY KEY (a, b)", "PRIMARY", "KEY", Field::NUMERIC, LEN | PREC, "", "", 0, 0},
        {"owner INTEGER REFERENCES person(id) ON DELETE CASCADE", "owner", "INTEGER", Field::INTEGER, REF, "", "", 0, 0},
        {"k INTEGER FOREIGN KEY", "k", "INTEGER", Field::INTEGER, FK, "", "", 0, 0},
        {"k INTEGER CONSTRAINT pk PRIMARY KEY DESC ON CONFLICT REPLACE", "k", "INTEGER", Field::INTEGER, PK, "", "", 0, 0},
        {"\tk\tINTEGER\t\tNOT  NULL\t", "k", "INTEGER", Field::INTEGER, NN, "", "", 0, 0},
        {"v VARCHAR(x)", "v", "VARCHAR", Field::TEXT, LEN, "", "", 0, 0},
    };
    for (const ParseCase& c : cases) {
        std::string ddl = c.ddl;
        std::shared_ptr<Field> field = Field::parse(ddl, 7);
        ASSERT_TRUE(field) << c.ddl;
        EXPECT_EQ(field->getFieldIndex(), 7u) << c.ddl;
        EXPECT_EQ(field->getFieldName(), c.name) << c.ddl;
        EXPECT_EQ(field->getDeclaredType(), c.type) << c.ddl;
        EXPECT_EQ(field->getTypeAffinity(), c.affinity) << c.ddl;
        EXPECT_EQ(bitsOf(*field), c.bits) << c.ddl;
        EXPECT_EQ(ddl, c.rest) << c.ddl;
        if (c.bits & DEF) {
            EXPECT_EQ(field->getDefaultValue(), c.defaultValue) << c.ddl;
        }
        if (c.bits & LEN) {
            EXPECT_EQ(field->getTypeLength(), c.typeLength) << c.ddl;
        }
        if (c.bits & PREC) {
            EXPECT_EQ(field->getPrecisionLength(), c.precisionLength) << c.ddl;
        }
    }
    std::string ddl = "owner INTEGER REFERENCES person(id)";
    std::shared_ptr<Field> field = Field::parse(ddl, 0);
    EXPECT_EQ(field->getReferenceTable(), "person");
    EXPECT_EQ(field->getReferenceField(), "id");
}

TEST(Field, RefusesMalformedDefinitions) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "Parse DDL: fieldName[]!"},
        {"\"quoted\" TEXT", "Parse DDL: fieldName[\"quoted\" TEXT]!"},
        {"lone", "Parse DDL: declaredType[]!"},
        {"UNIQUE (a)", "Parse DDL: declaredType[(a)]!"},
        {"x NUMERIC(1,2,3)", "Parse DDL: getParameters[]!"},
        {"x NUMERIC( , ) NOT NULL", "Parse DDL: getParameters[NOT NULL]!"},
        {"t TEXT DEFAULT CURRENT_TIMESTAMP", "Parse DDL: getDefaultValue[CURRENT_TIMESTAMP]!"},
        {"t TEXT DEFAULT (1)", "Parse DDL: getDefaultValue[(1)]!"},
        {"t TEXT DEFAULT 'open ", "Parse DDL: getDefaultValue['open]!"},
        {"t TEXT DEFAULT", "Parse DDL: getDefaultValue[]!"},
        {"t TEXT DEFAULT 'it''s'", "Parse DDL: getToken['s']!"},
        {"x INT CHECK (x > 0)", "Parse DDL: getToken[(x > 0)]!"},
        {"a INT PRIMARY", "Parse DDL: PRIMARY 'KEY'[]!"},
        {"a INT PRIMARY foo, b", "Parse DDL: PRIMARY 'KEY'[, b]!"},
        {"a INT FOREIGN KEYS", "Parse DDL: FOREIGN 'KEY'[]!"},
        {"a INT NOT 5", "Parse DDL: NOT 'NULL'[]!"},
        {"a INT REFERENCES", "Parse DDL: referenceTable[]!"},
        {"a INT REFERENCES p", "Parse DDL: referenceField[]!"},
        {"a INT REFERENCES p(x, y) UNIQUE", "Parse DDL: referenceField[UNIQUE]!"},
        {"a INT\nNOT NULL", "Parse DDL: fieldName[a INT\nNOT NULL]!"},
    };
    for (const auto& c : cases) {
        std::string ddl = c.first;
        try {
            Field::parse(ddl, 0);
            ADD_FAILURE() << "accepted: " << c.first;
        } catch (const CommonException& e) {
            EXPECT_EQ(e.getDebugInfo(), c.second) << c.first;
            EXPECT_EQ(e.getCode(), -1);
            EXPECT_EQ(e.getFilename(), "src/Field");
            EXPECT_EQ(e.getFunctionName(), "parse");
        }
    }
    // The text is left where the fault was found.
    std::string ddl = "x INT CHECK (x > 0)";
    EXPECT_THROW(Field::parse(ddl, 0), CommonException);
    EXPECT_EQ(ddl, "(x > 0)");
}

TEST(Field, GuardedGetters) {
    Field plain(0, "x", "");
    EXPECT_EQ(plain.getTypeAffinity(), Field::BLOB);
    EXPECT_TRUE(plain.isBLOB());
    const std::pair<std::function<void()>, std::pair<const char*, const char*>> getters[] = {
        {[&] { plain.getDefaultValue(); }, {"getDefaultValue", "Field[x] no DEFAULT!"}},
        {[&] { plain.getTypeLength(); }, {"getTypeLength", "Field[x] no TYPE_LENGTH!"}},
        {[&] { plain.getPrecisionLength(); }, {"getPrecisionLength", "Field[x] no PRECISION_LENGTH!"}},
        {[&] { plain.getReferenceTable(); }, {"getReferenceTable", "Field[x] no REFERENCES!"}},
        {[&] { plain.getReferenceField(); }, {"getReferenceField", "Field[x] no REFERENCES!"}},
    };
    for (const auto& getter : getters) {
        try {
            getter.first();
            ADD_FAILURE() << getter.second.first;
        } catch (const CommonException& e) {
            EXPECT_EQ(e.getFunctionName(), getter.second.first);
            EXPECT_EQ(e.getDebugInfo(), getter.second.second);
            EXPECT_EQ(e.getCode(), -1);
            EXPECT_EQ(e.getFilename(), "src/Field");
        }
    }
    Field sized(1, "y", "CHAR", 8, 2);
    EXPECT_EQ(sized.getTypeLength(), 8u);
    EXPECT_EQ(sized.getPrecisionLength(), 2u);
    EXPECT_TRUE(sized.isTEXT());
}

TEST(Field, CheckAndSerialize) {
    EXPECT_TRUE(Field(0, "a_1", "INT").check());
    EXPECT_FALSE(Field(0, "1a", "INT").check());
    EXPECT_FALSE(Field(0, "", "INT").check());
    EXPECT_FALSE(Field(0, "a-b", "INT").check());
    EXPECT_FALSE(Field(0, "a", "").check());

    std::string ddl = "a DECIMAL(10,2) NOT NULL DEFAULT 5 UNIQUE PRIMARY KEY REFERENCES t(c) AUTOINCREMENT FOREIGN KEY";
    std::shared_ptr<Field> field = Field::parse(ddl, 0);
    EXPECT_EQ(field->serialize("  "),
              "  a DECIMAL(10,2) PRIMARY KEY FOREIGN KEY AUTOINCREMENT NOT NULL DEFAULT 5 UNIQUE REFERENCES t(c)");
    EXPECT_EQ(Field(3, "n", "VARCHAR", 20).serialize(""), "n VARCHAR(20)");
    EXPECT_EQ(Field(3, "n", "TEXT").serialize("> "), "> n TEXT");

    Field copy = *field;
    copy.setNotNull();
    EXPECT_TRUE(copy.isNotNull());
    EXPECT_EQ(copy.getDefaultValue(), "5");
}

} // namespace
