#include "TestKit.h"
#include "WchatAccountFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace testkit;

namespace {

bool fileHolds(const std::string& path, const std::string& text)
{
    const auto bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

} // namespace

TEST(WchatAccountFixtureTest, SampleAccountHasTheClientLayout)
{
    TempDir dir;
    auto mm = buildSampleWchatAccount(dir.file("MM.sqlite"));
    SqliteFixture& db = mm->db();

    const std::string friendSql = db.definitionOf("Friend");
    EXPECT_NE(friendSql.find(", ShortPY TEXT ,"), std::string::npos);
    EXPECT_EQ(WchatAccountFixture::chatTableName("abc"), "Chat_900150983cd24fb0d6963f7d28e17f72");

    // Live chat tables: every conversation but the dropped one.
    const auto tables = db.query("SELECT tbl_name FROM sqlite_master WHERE type='table' AND tbl_name LIKE 'Chat\\_%' "
                                 "ESCAPE '\\' ORDER BY tbl_name");
    EXPECT_EQ(tables.size(), mm->liveConversations().size());
    for (const auto* conversation : mm->liveConversations()) {
        EXPECT_EQ(db.query("SELECT count(*) FROM " + conversation->tableName).at(0).at(0).integer,
                  std::count_if(conversation->messages.begin(), conversation->messages.end(),
                                [](const WchatStoredMessage& m) { return !m.deleted; }));
    }
    EXPECT_EQ(db.query("SELECT count(*) FROM Friend").at(0).at(0).integer,
              static_cast<long long>(mm->liveContacts().size()));
    // A conversation whose contact row is missing.
    EXPECT_TRUE(db.query("SELECT 1 FROM Friend WHERE UsrName='wxid_gone_99'").empty());
    EXPECT_EQ(mm->conversation("wxid_gone_99").tableName, WchatAccountFixture::chatTableName("wxid_gone_99"));
    mm->close();

    // Deleted rows and the dropped conversation stay in the file for the carver.
    EXPECT_TRUE(fileHolds(mm->path(), "删掉的消息：密码是1234"));
    EXPECT_TRUE(fileHolds(mm->path(), "老李，借的钱什么时候还"));
    EXPECT_TRUE(fileHolds(mm->path(), "Dave 李"));
}
