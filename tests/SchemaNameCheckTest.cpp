// Which rows of a schema SQLite reads whole a reader would not find by their names: a table of a
// prefix whose name cannot be read, a table under another name, a column whose name changed. A
// sound schema (other tables, other versions of a layout, a column the layout lacks) gives
// nothing; and the CREATE texts are rewritten at the names alone.

#include "carve/SchemaNameCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using tarvo::sqlite::KnownLayout;
using tarvo::sqlite::SchemaNameCheck;
using Entry = SchemaNameCheck::Entry;
using Kind = SchemaNameCheck::Finding::Kind;

namespace {

const std::vector<KnownLayout>& layouts() {
    static const std::vector<KnownLayout> known{
        {"message", "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT, handle_id INTEGER)", false},
        {"handle", "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT, service TEXT)", false},
        {"shape_c2cMsg_", "CREATE TABLE c2c (msgId INTEGER PRIMARY KEY, uin TEXT, time REAL, content TEXT)", true,
         "tb_c2cMsg_", "", "0123456789"},
        {"Chat_", "CREATE TABLE Chat_(MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, Message TEXT, Des INTEGER)",
         true},
        // Two versions of one table: its columns are never judged.
        {"fts_content", "CREATE TABLE fts_content (docid INTEGER PRIMARY KEY, c0First, c1Last)", false},
        {"fts_content", "CREATE TABLE fts_content (docid INTEGER PRIMARY KEY, c0First, c1Lost)", false},
    };
    return known;
}

Entry table(const std::string& name, const std::string& columns) {
    return {"table", name, name, "CREATE TABLE " + name + " (" + columns + ")"};
}

const std::string MESSAGE = "ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, "
                            "handle_id INTEGER DEFAULT 0, is_read INTEGER";
const std::string HANDLE = "ROWID INTEGER PRIMARY KEY, id TEXT NOT NULL, service TEXT, UNIQUE (id, service)";
const std::string C2C = "msgId INTEGER PRIMARY KEY, uin TEXT, time REAL, content TEXT";
const std::string CHAT = "MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, Message TEXT, Des INTEGER";

struct Case {
    const char* name;
    std::vector<Entry> entries;
    // (kind, entry, layout or the renamed columns as "stored>layout's").
    std::vector<std::pair<Kind, std::string>> found;
};

std::string describe(const SchemaNameCheck::Finding& finding) {
    std::string text = std::to_string(finding.entry);
    if (finding.kind == Kind::Renamed) text += ":" + layouts()[finding.layout].name;
    for (const auto& column : finding.columns) text += ":" + column.first + ">" + column.second;
    return text;
}

TEST(SchemaNameCheck, FindsTheRowsAReaderWouldNotFind) {
    const Case cases[] = {
        {"sound",
         {table("message", MESSAGE), table("handle", HANDLE), table("chat", "ROWID INTEGER PRIMARY KEY, guid TEXT"),
          table("tb_c2cMsg_123456", C2C), table("Chat_0123abcd", CHAT), table("fts_content", "docid, c0First, c1Lest"),
          {"index", "message_idx", "message", "CREATE INDEX message_idx ON message(handle_id)"},
          {"table", "sqlite_sequence", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"}},
         {}},
        {"an older layout with other columns at their places",
         {table("message", "ROWID INTEGER PRIMARY KEY, address TEXT, date INTEGER, text TEXT, flags INTEGER"),
          table("handle", HANDLE)},
         {}},
        {"message renamed",
         {table("messag0", MESSAGE), table("handle", HANDLE)},
         {{Kind::Renamed, "0:message"}}},
        {"message renamed, no UTF-8",
         {table("handle", HANDLE), table("messag\xFF", MESSAGE)},
         {{Kind::Renamed, "1:message"}}},
        {"two tables could be message: neither is taken",
         {table("messag0", MESSAGE), table("messag1", MESSAGE), table("handle", HANDLE)},
         {}},
        {"a table lacking a column of the layout is not it",
         {table("messag0", "ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT"), table("handle", HANDLE)},
         {}},
        {"chat tables whose numbers cannot be read",
         {table("tb_c2cMsg_12345678\xFF", C2C), table("tb_c2cMsg_1234a678", C2C), table("tb_c2cMsg_123456", C2C)},
         {{Kind::NameUnread, "0"}, {Kind::NameUnread, "1"}}},
        {"a Chat_ table without a tail rule: only a name that is no UTF-8",
         {table("Chat_abc_xyz", CHAT), table("Chat_abc\xC3", CHAT)},
         {{Kind::NameUnread, "1"}}},
        {"a column one byte apart at its place",
         {table("Chat_0123", "MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, MJssage TEXT, Des INTEGER"),
          table("message", "ROWID INTEGER PRIMARY KEY, guid TEXT, tJxt TEXT, handle_xd INTEGER, is_read INTEGER"),
          table("handle", HANDLE)},
         {{Kind::ColumnsRenamed, "0:MJssage>Message"}, {Kind::ColumnsRenamed, "1:tJxt>text:handle_xd>handle_id"}}},
        {"a column three bytes apart, or of another length, or the layout's column elsewhere",
         {table("Chat_0123", "MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, MJsxaxe TEXT, Des INTEGER"),
          table("Chat_0124", "MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, Mssage TEXT, Des INTEGER"),
          table("Chat_0125", "MesLocalID INTEGER PRIMARY KEY, Message TEXT, CreateTimf INTEGER, Des INTEGER")},
         {}},
        {"a layout two versions of a table share",
         {table("fts_content", "docid INTEGER PRIMARY KEY, c0First, c1Lxst")},
         {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<Kind, std::string>> found;
        for (const SchemaNameCheck::Finding& finding : SchemaNameCheck::find(c.entries, layouts()))
            found.emplace_back(finding.kind, describe(finding));
        EXPECT_EQ(found, c.found) << c.name;
    }
}

TEST(SchemaNameCheck, RewritesOnlyTheNames) {
    EXPECT_EQ(SchemaNameCheck::withTableName("CREATE TABLE messag0 (ROWID INTEGER PRIMARY KEY, messag0 TEXT)", "message"),
              "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, messag0 TEXT)");
    EXPECT_EQ(SchemaNameCheck::withTableName("create table if not exists \"messag\xFF\"(a)", "message"),
              "create table if not exists message(a)");
    EXPECT_EQ(SchemaNameCheck::withTableName("CREATE VIRTUAL TABLE x USING fts4(a)", "message"), "");
    EXPECT_EQ(SchemaNameCheck::withColumnNames("CREATE TABLE t (a INTEGER DEFAULT (1), \"MJssage\" TEXT CHECK (a, MJssage), "
                                               "b, PRIMARY KEY (a))",
                                               {{"MJssage", "Message"}}),
              "CREATE TABLE t (a INTEGER DEFAULT (1), Message TEXT CHECK (a, MJssage), b, PRIMARY KEY (a))");
    EXPECT_EQ(SchemaNameCheck::withColumnNames("CREATE TABLE t (a, b)", {{"c", "d"}}), "");
    EXPECT_EQ(SchemaNameCheck::columnsOf("CREATE TABLE t ([a b] TEXT, 'c' DEFAULT ',', d NUMERIC(10, 2), "
                                         "CONSTRAINT k UNIQUE (a))"),
              (std::vector<std::string>{"a b", "c", "d"}));
    EXPECT_EQ(SchemaNameCheck::printable("message"), "message");
    EXPECT_EQ(SchemaNameCheck::printable("消息"), "消息");
    EXPECT_EQ(SchemaNameCheck::printable("messag\xFF"), "messag\\xff");
}

} // namespace
