/*
 * Feeds column definitions to Field::parse and compares the resulting field with a table of
 * expected properties, then covers refused definitions, the getters that throw, and the way back
 * to SQL through serialize. Field::parse takes its text by reference and cuts off what it has
 * read, so the string is an output as well: the tests look at the remainder to see where parsing
 * stopped, and must fill the string again before the next call. Yes/no properties are folded into
 * one bit mask, so a table row also states which of them must be absent. Refusals arrive as
 * CommonException and are compared by their full message.
 */
#include <valtrix/format/Field.h>

#include <valtrix/base/CommonException.h>

#include <gtest/gtest.h>

#include <functional>

using tarvo::common::CommonException;
using tarvo::sqlite::schema::Field;

namespace {

// The values matter only as distinct single bits, since the expected and the actual mask are both
// built from these constants. DEF, LEN and PREC also decide which getters the parse test may call.
const unsigned PK = 0x001, FK = 0x002, NN = 0x004, DEF = 0x008, UNQ = 0x010, REF = 0x020, AI = 0x040, LEN = 0x100,
               PREC = 0x200;

// Folds the yes/no getters into one mask, so a single comparison catches a missing flag and a
// surplus one alike. "name VARCHAR(20) NOT NULL" gives NN | LEN, that is 0x104. Generated columns
// have no bit here; their rows show just the ordinary flags, and isGenerated and isVirtual are
// checked separately.
unsigned bitsOf(const Field& f) {
    return (f.isPrimaryKey() ? PK : 0) | (f.isForeignKey() ? FK : 0) | (f.isNotNull() ? NN : 0) |
           (f.hasDefaultValue() ? DEF : 0) | (f.isUnique() ? UNQ : 0) | (f.isReferences() ? REF : 0) |
           (f.isAutoIncrement() ? AI : 0) | (f.hasTypeLength() ? LEN : 0) | (f.hasPrecisionLength() ? PREC : 0);
}

// The last three members are read only if their bit is in bits; otherwise they are fillers.
struct ParseCase {
    const char* ddl;
    const char* name;
    const char* type;
    Field::TypeAffinity affinity;
    unsigned bits;
    // The comma that ends the definition is consumed together with the blanks after it: "a
    // INTEGER, b TEXT" leaves "b TEXT", ready for the next call of parse.
    const char* rest;           // what parse leaves in ddl
    // The default as SQL text, not as a value: 'a b' keeps its quotes, +1.5 its sign and a
    // bracketed expression its brackets. The bare word null comes back as NULL.
    const char* defaultValue;   // when DEF
    // Zero for VARCHAR(x): a parameter that is no number still sets LEN.
    unsigned typeLength;        // when LEN
    unsigned precisionLength;   // when PREC
};

TEST(Field, ParsesColumnDefinitions) {
    // The affinity follows from parts of the type name, as in SQLite. POINT contains INT and
    // becomes INTEGER, while STRING contains none of the known parts and falls to NUMERIC. The
    // declared type leaves out the bracketed length. COLLATE, CHECK, a bare NULL and a
    // constraint's name are read past without setting a bit. GENERATED with nothing after it is an
    // ordinary type word.
    const ParseCase cases[] = {
        {"ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE", "ROWID", "INTEGER", Field::INTEGER, PK | AI | UNQ, "", "", 0, 0},
        {"name VARCHAR(20) NOT NULL", "name", "VARCHAR", Field::TEXT, NN | LEN, "", "", 20, 0},
        {"amount DECIMAL(10, 2)", "amount", "DECIMAL", Field::NUMERIC, LEN | PREC, "", "", 10, 2},
        {"s STRING", "s", "STRING", Field::NUMERIC, 0, "", "", 0, 0},
        {"p POINT", "p", "POINT", Field::INTEGER, 0, "", "", 0, 0},
        {"c nchar(55)", "c", "nchar", Field::TEXT, LEN, "", "", 55, 0},
        {"c CLOB", "c", "CLOB", Field::TEXT, 0, "", "", 0, 0},
        {"b blob", "b", "blob", Field::BLOB, 0, "", "", 0, 0},
        {"r REAL", "r", "REAL", Field::REAL, 0, "", "", 0, 0},
        {"r FLOAT", "r", "FLOAT", Field::REAL, 0, "", "", 0, 0},
        {"note TEXT DEFAULT 'a b'", "note", "TEXT", Field::TEXT, DEF, "", "'a b'", 0, 0},
        {"note TEXT DEFAULT \"q\" NOT NULL", "note", "TEXT", Field::TEXT, DEF | NN, "", "\"q\"", 0, 0},
        {"flag INTEGER DEFAULT null", "flag", "INTEGER", Field::INTEGER, DEF, "", "NULL", 0, 0},
        {"n INTEGER DEFAULT -1", "n", "INTEGER", Field::INTEGER, DEF, "", "-1", 0, 0},
        {"n REAL DEFAULT +1.5 , next", "n", "REAL", Field::REAL, DEF, "next", "+1.5", 0, 0},
        {"n INTEGER DEFAULT 0, b TEXT", "n", "INTEGER", Field::INTEGER, DEF, "b TEXT", "0", 0, 0},
        {"name TEXT COLLATE NOCASE", "name", "TEXT", Field::TEXT, 0, "", "", 0, 0},
        {"a INTEGER, b TEXT", "a", "INTEGER", Field::INTEGER, 0, "b TEXT", "", 0, 0},
        {"a INTEGER  ", "a", "INTEGER", Field::INTEGER, 0, "", "", 0, 0},
        {"owner INTEGER REFERENCES person(id) ON DELETE CASCADE", "owner", "INTEGER", Field::INTEGER, REF, "", "", 0, 0},
        {"k INTEGER FOREIGN KEY", "k", "INTEGER", Field::INTEGER, FK, "", "", 0, 0},
        {"k INTEGER CONSTRAINT pk PRIMARY KEY DESC ON CONFLICT REPLACE", "k", "INTEGER", Field::INTEGER, PK, "", "", 0, 0},
        {"\tk\tINTEGER\t\tNOT  NULL\t", "k", "INTEGER", Field::INTEGER, NN, "", "", 0, 0},
        {"v VARCHAR(x)", "v", "VARCHAR", Field::TEXT, LEN, "", "", 0, 0},
        // Type names as SQLite reads them: every word up to the first constraint, the
        // affinity from all of them.
        {"u UNSIGNED BIG INT", "u", "UNSIGNED BIG INT", Field::INTEGER, 0, "", "", 0, 0},
        {"u INT UNSIGNED NOT NULL", "u", "INT UNSIGNED", Field::INTEGER, NN, "", "", 0, 0},
        {"r DOUBLE PRECISION", "r", "DOUBLE PRECISION", Field::REAL, 0, "", "", 0, 0},
        {"c native character ( 70 ) collate binary", "c", "native character", Field::TEXT, LEN, "", "", 70, 0},
        {"g GENERATED", "g", "GENERATED", Field::NUMERIC, 0, "", "", 0, 0},
        // Without a type: BLOB affinity, and the constraints read as such.
        {"lone", "lone", "", Field::BLOB, 0, "", "", 0, 0},
        {"id PRIMARY KEY", "id", "", Field::BLOB, PK, "", "", 0, 0},
        {"x NOT NULL DEFAULT 3", "x", "", Field::BLOB, NN | DEF, "", "3", 0, 0},
        // Names in every quoting, doubled quotes inside.
        {"\"quoted\" TEXT", "quoted", "TEXT", Field::TEXT, 0, "", "", 0, 0},
        {"'single' TEXT", "single", "TEXT", Field::TEXT, 0, "", "", 0, 0},
        {"[Bracket Name] INT", "Bracket Name", "INT", Field::INTEGER, 0, "", "", 0, 0},
        {"`back``tick` INT", "back`tick", "INT", Field::INTEGER, 0, "", "", 0, 0},
        {"\"say \"\"hi\"\"\" TEXT, x", "say \"hi\"", "TEXT", Field::TEXT, 0, "x", "", 0, 0},
        {"名字 TEXT", "名字", "TEXT", Field::TEXT, 0, "", "", 0, 0},
        {"a$b INT", "a$b", "INT", Field::INTEGER, 0, "", "", 0, 0},
        // Constraints with parenthesised expressions, strings and actions.
        {"x INT CHECK (x > 0 AND (x < 9 OR x = ')'))", "x", "INT", Field::INTEGER, 0, "", "", 0, 0},
        {"t TEXT DEFAULT CURRENT_TIMESTAMP", "t", "TEXT", Field::TEXT, DEF, "", "CURRENT_TIMESTAMP", 0, 0},
        {"t TEXT DEFAULT (strftime('%s', 'now'))", "t", "TEXT", Field::TEXT, DEF, "", "(strftime('%s', 'now'))", 0, 0},
        {"t TEXT DEFAULT 'it''s'", "t", "TEXT", Field::TEXT, DEF, "", "'it''s'", 0, 0},
        {"b BLOB DEFAULT x'00ff'", "b", "BLOB", Field::BLOB, DEF, "", "x'00ff'", 0, 0},
        {"n INT DEFAULT 0x1F", "n", "INT", Field::INTEGER, DEF, "", "0x1F", 0, 0},
        {"n REAL DEFAULT -2.5e3", "n", "REAL", Field::REAL, DEF, "", "-2.5e3", 0, 0},
        {"a INT REFERENCES p", "a", "INT", Field::INTEGER, REF, "", "", 0, 0},
        {"a INT REFERENCES \"p q\" (\"x y\") ON DELETE SET DEFAULT ON UPDATE NO ACTION MATCH FULL "
         "NOT DEFERRABLE INITIALLY DEFERRED NOT NULL",
         "a", "INT", Field::INTEGER, REF | NN, "", "", 0, 0},
        {"a INT REFERENCES p(x, y) UNIQUE", "a", "INT", Field::INTEGER, REF | UNQ, "", "", 0, 0},
        {"a INT NULL UNIQUE ON CONFLICT IGNORE", "a", "INT", Field::INTEGER, UNQ, "", "", 0, 0},
        {"a INT\nNOT NULL", "a", "INT", Field::INTEGER, NN, "", "", 0, 0},
        {"s INT GENERATED ALWAYS AS (a * 2) STORED", "s", "INT", Field::INTEGER, 0, "", "", 0, 0},
        {"v TEXT AS (upper(t)) VIRTUAL NOT NULL", "v", "TEXT", Field::TEXT, NN, "", "", 0, 0},
    };
    for (const ParseCase& c : cases) {
        // A fresh copy, because parse shortens it; c.ddl stays complete for the failure messages.
        std::string ddl = c.ddl;
        std::shared_ptr<Field> field;
        try {
            // An index other than 0 shows that the argument is stored, which a zero-initialised
            // member could otherwise hide.
            field = Field::parse(ddl, 7);
        } catch (const CommonException& e) {
            ADD_FAILURE() << c.ddl << ": " << e.getDebugInfo();
            // One definition refused by mistake is reported and the remaining rows still run.
            continue;
        }
        // Stops the test here, since the lines below dereference the pointer.
        ASSERT_TRUE(field) << c.ddl;
        EXPECT_EQ(field->getFieldIndex(), 7u) << c.ddl;
        EXPECT_EQ(field->getFieldName(), c.name) << c.ddl;
        EXPECT_EQ(field->getDeclaredType(), c.type) << c.ddl;
        EXPECT_EQ(field->getTypeAffinity(), c.affinity) << c.ddl;
        EXPECT_EQ(bitsOf(*field), c.bits) << c.ddl;
        EXPECT_EQ(ddl, c.rest) << c.ddl;
        EXPECT_TRUE(field->check()) << c.ddl;
        // These getters throw when the field lacks the property, so each is called only if the row
        // expects it.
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
    // The previous parse has consumed the string, so it is assigned anew.
    ddl = "owner INTEGER REFERENCES [the people]";
    field = Field::parse(ddl, 0);
    EXPECT_EQ(field->getReferenceTable(), "the people");
    // A reference without a column gives an empty name. The getter throws only when there is no
    // REFERENCES at all.
    EXPECT_EQ(field->getReferenceField(), "");

    // Generated columns: a stored one is in the record, a virtual one (the default) is not.
    const std::pair<const char*, bool> generated[] = {
        {"s INT GENERATED ALWAYS AS (a * 2) STORED", false},
        {"v INT GENERATED ALWAYS AS (a * 2) VIRTUAL", true},
        {"v INT AS (a * 2)", true},
    };
    for (const auto& g : generated) {
        ddl = g.first;
        field = Field::parse(ddl, 0);
        EXPECT_TRUE(field->isGenerated()) << g.first;
        EXPECT_EQ(field->isVirtual(), g.second) << g.first;
    }
    ddl = "plain INT";
    // A column without an AS expression must not be reported as generated.
    EXPECT_FALSE(Field::parse(ddl, 0)->isGenerated());
}

TEST(Field, RefusesMalformedDefinitions) {
    // The brackets in a message hold the text left at the fault, without blanks at its ends. How
    // much is left depends on the step that failed. After PRIMARY the next word is taken before it
    // is compared with KEY, so "PRIMARY foo, b" leaves ", b". An unexpected token stays in place,
    // as in "[= 5]". A type's parameter list is taken as a whole before it is judged, so NUMERIC(
    // , ) NOT NULL leaves "NOT NULL".
    const std::pair<const char*, const char*> cases[] = {
        {"", "Parse DDL: fieldName[]!"},
        {"x NUMERIC(1,2,3)", "Parse DDL: getParameters[]!"},
        {"x NUMERIC( , ) NOT NULL", "Parse DDL: getParameters[NOT NULL]!"},
        {"t TEXT DEFAULT 'open ", "Parse DDL: getDefaultValue['open]!"},
        {"t TEXT DEFAULT", "Parse DDL: getDefaultValue[]!"},
        {"t TEXT DEFAULT , b", "Parse DDL: getDefaultValue[, b]!"},
        {"t TEXT DEFAULT - x", "Parse DDL: getDefaultValue[- x]!"},
        {"a INT PRIMARY", "Parse DDL: PRIMARY 'KEY'[]!"},
        {"a INT PRIMARY foo, b", "Parse DDL: PRIMARY 'KEY'[, b]!"},
        {"a INT FOREIGN KEYS", "Parse DDL: FOREIGN 'KEY'[]!"},
        {"a INT NOT 5", "Parse DDL: NOT 'NULL'[]!"},
        {"a INT REFERENCES", "Parse DDL: referenceTable[]!"},
        {"a INT REFERENCES (x)", "Parse DDL: referenceTable[(x)]!"},
        {"x INT CHECK x > 0", "Parse DDL: getToken[x > 0]!"},
        {"x INT CHECK (x > 0", "Parse DDL: getToken[(x > 0]!"},
        {"x INT COLLATE", "Parse DDL: getToken[]!"},
        {"x INT CONSTRAINT", "Parse DDL: getToken[]!"},
        {"x INT AS a + 1", "Parse DDL: getToken[a + 1]!"},
        {"x INT GENERATED ALWAYS (1)", "Parse DDL: getToken[(1)]!"},
        {"x INT = 5", "Parse DDL: getToken[= 5]!"},
        {"x INT NOT NULL 'text'", "Parse DDL: getToken['text']!"},
        {"x INT) y", "Parse DDL: getToken[) y]!"},
        {"x (5)", "Parse DDL: getToken[(5)]!"},
        {"\"open TEXT", "Parse DDL: fieldName[\"open TEXT]!"},
        {"1st TEXT", "Parse DDL: fieldName[1st TEXT]!"},
        // Table constraints are no columns.
        {"UNIQUE (a)", "Parse DDL: fieldName[UNIQUE (a)]!"},
        {"PRIMARY KEY (a, b)", "Parse DDL: fieldName[PRIMARY KEY (a, b)]!"},
        {"constraint c check (1)", "Parse DDL: fieldName[constraint c check (1)]!"},
    };
    for (const auto& c : cases) {
        std::string ddl = c.first;
        try {
            Field::parse(ddl, 0);
            // Reached only if parse returned normally, so a definition accepted by mistake cannot
            // pass unnoticed.
            ADD_FAILURE() << "accepted: " << c.first;
        } catch (const CommonException& e) {
            EXPECT_EQ(e.getDebugInfo(), c.second) << c.first;
            EXPECT_EQ(e.getCode(), -1);
        }
    }
    // The text is left where the fault was found.
    std::string ddl = "x INT CHECK x > 0";
    EXPECT_THROW(Field::parse(ddl, 0), CommonException);
    // The string is not restored when parse throws: the name, the type and CHECK are gone. A
    // caller that needs the full definition afterwards has to keep a copy.
    EXPECT_EQ(ddl, "x > 0");
}

TEST(Field, GuardedGetters) {
    // An empty type gives BLOB affinity, the same result the parser gives for a column without a
    // type.
    Field plain(0, "x", "");
    EXPECT_EQ(plain.getTypeAffinity(), Field::BLOB);
    EXPECT_TRUE(plain.isBLOB());
    // Each call is wrapped in a function so that one loop can run them all. The strings beside it
    // are the function name and the message the exception must carry. The lambdas hold plain by
    // reference, so it has to outlive the table.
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
            // Reached when the getter returned instead of throwing; the message names the getter.
            ADD_FAILURE() << getter.second.first;
        } catch (const CommonException& e) {
            EXPECT_EQ(e.getFunctionName(), getter.second.first);
            EXPECT_EQ(e.getDebugInfo(), getter.second.second);
            EXPECT_EQ(e.getCode(), -1);
        }
    }
    // Lengths given to the constructor count as present, so the getters that throw for plain
    // answer here.
    Field sized(1, "y", "CHAR", 8, 2);
    EXPECT_EQ(sized.getTypeLength(), 8u);
    EXPECT_EQ(sized.getPrecisionLength(), 2u);
    EXPECT_TRUE(sized.isTEXT());
}

TEST(Field, CheckAndSerialize) {
    // Any name SQLite takes is usable; only a column without a name is not.
    EXPECT_TRUE(Field(0, "a_1", "INT").check());
    EXPECT_TRUE(Field(0, "1a", "INT").check());
    EXPECT_TRUE(Field(0, "a-b", "INT").check());
    EXPECT_TRUE(Field(0, "a", "").check());
    EXPECT_FALSE(Field(0, "", "INT").check());

    // A name that is no plain identifier is written quoted, so the text is SQL again.
    EXPECT_EQ(Field(0, "a-b", "INT").serialize(""), "\"a-b\" INT");
    // Quotes inside the name are doubled when it is written, the reverse of what the parser does
    // when it reads them.
    EXPECT_EQ(Field(0, "say \"hi\"", "TEXT").serialize(""), "\"say \"\"hi\"\"\" TEXT");
    EXPECT_EQ(Field(0, "1a", "INT").serialize(""), "\"1a\" INT");
    std::string quoted = "k INT REFERENCES [p q]([c d])";
    // The kind of quoting is not kept: names read in square brackets are written in double quotes.
    EXPECT_EQ(Field::parse(quoted, 0)->serialize(""), "k INT REFERENCES \"p q\"(\"c d\")");
    quoted = "k INT REFERENCES p";
    // With no referenced column the brackets are left out altogether, not written empty.
    EXPECT_EQ(Field::parse(quoted, 0)->serialize(""), "k INT REFERENCES p");

    // The constraints are given out of order on purpose. serialize writes them in an order of its
    // own, with PRIMARY KEY first and REFERENCES last, and puts its argument in front of the text.
    std::string ddl = "a DECIMAL(10,2) NOT NULL DEFAULT 5 UNIQUE PRIMARY KEY REFERENCES t(c) AUTOINCREMENT FOREIGN KEY";
    std::shared_ptr<Field> field = Field::parse(ddl, 0);
    EXPECT_EQ(field->serialize("  "),
              "  a DECIMAL(10,2) PRIMARY KEY FOREIGN KEY AUTOINCREMENT NOT NULL DEFAULT 5 UNIQUE REFERENCES t(c)");
    // A single length is written without a second number.
    EXPECT_EQ(Field(3, "n", "VARCHAR", 20).serialize(""), "n VARCHAR(20)");
    EXPECT_EQ(Field(3, "n", "TEXT").serialize("> "), "> n TEXT");

    Field copy = *field;
    copy.setNotNull();
    EXPECT_TRUE(copy.isNotNull());
    // The copy carries the default along, and setNotNull does not disturb it.
    EXPECT_EQ(copy.getDefaultValue(), "5");
}

} // namespace
