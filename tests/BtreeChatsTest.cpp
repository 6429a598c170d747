// The rest of a WeChat chat table whose read in rowid order stopped at a lost interior page,
// handed to the store a batch at a time: whatever the batch, the same chats in the same order
// (those SQLite reads by rowid, then those rebuilt from the leaves below the lost page, each in
// rowid order) with the same counts, every batch full but the last, each chat as SQLite read it
// of the intact file; a store that refuses a batch ends the reading.

#include "wechat/BtreeChats.h"

#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "ReadOnlyConnection.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"

#include <sqlite3.h>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::Database;
using tarvo::sqlite::ListedTableRows;
using tarvo::sqlite::wchat::BtreeChats;
using testkit::WchatAccountFixture;
using testkit::WchatContact;

namespace {

const char* const FRIEND = "wxid_batch";
const unsigned MESSAGES = 8000;

// MesLocalID -> the message and create time SQLite reads.
using Messages = std::map<long long, std::pair<std::string, long long>>;

Messages readMessages(void* db, const std::string& table) {
    Messages messages;
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT MesLocalID, Message, CreateTime FROM " + table + " ORDER BY MesLocalID";
    EXPECT_EQ(sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW)
        messages[sqlite3_column_int64(statement, 0)] = {
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)), sqlite3_column_int64(statement, 2)};
    sqlite3_finalize(statement);
    return messages;
}

// The MesLocalIDs SQLite's read in rowid order gives before it fails; `failed` tells it did.
std::vector<long long> readUntilFailure(void* db, const std::string& table, bool& failed) {
    std::vector<long long> ids;
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT MesLocalID FROM " + table + " ORDER BY rowid";
    EXPECT_EQ(sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(statement, 0));
    failed = rc != SQLITE_DONE;
    sqlite3_finalize(statement);
    return ids;
}

struct Chat {
    long long id;
    std::string message;
    long long createTime;
    bool operator==(const Chat& other) const {
        return id == other.id && message == other.message && createTime == other.createTime;
    }
};

struct Reading {
    std::vector<std::size_t> batches;  // the size of each batch handed over
    std::vector<Chat> chats;
    std::string counted;  // ListedTableRows::describe
    unsigned bySqlite = 0;
    unsigned rebuilt = 0;
    std::string outcome;
};

class BtreeChatsBatches : public testing::Test {
protected:
    void SetUp() override {
        path = dir.file("MM.sqlite");
        table = WchatAccountFixture::chatTableName(FRIEND);
        {
            WchatAccountFixture mm(path, 1024);
            mm.addContact(WchatContact(FRIEND));
            mm.addConversation(FRIEND);
            mm.db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                         std::to_string(MESSAGES) + ") INSERT INTO " + table +
                         " (MesSvrID, CreateTime, Message, Status, Type, Des) SELECT 6000000 + i, 1600000000 + i, "
                         "'message ' || i || ' of the chat read in batches', 2, 1, 0 FROM n");
            mm.close();
        }
        {
            testkit::ReadOnlyConnection intact(path);
            expected = readMessages(intact.db, table);
        }
        ASSERT_EQ(expected.size(), MESSAGES);
        // An interior page below the root, in the middle of the tree, lost: zeros in its place.
        const testkit::TableBtreePages tree = testkit::tableBtreePages(path, table);
        std::vector<unsigned> below;
        for (unsigned page : tree.interiors)
            if (page != tree.root) below.push_back(page);
        ASSERT_GE(below.size(), 3u) << "the tree is too shallow";
        const unsigned lost = below[below.size() / 2];
        std::string bytes = testkit::readFile(path);
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(lost - 1) * tree.pageSize,
                  bytes.begin() + static_cast<std::ptrdiff_t>(lost) * tree.pageSize, '\0');
        testkit::writeFile(path, bytes);
        Incident incident;
        image.open(path, incident);
        image.getData(incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    }

    Reading read(void* db, const std::vector<long long>& known, std::size_t batch, std::size_t storedBatches = 0) {
        Reading reading;
        ListedTableRows::Counts counts;
        Incident incident;
        BtreeChats::read(
            db, table, &image, known, batch,
            [&](BtreeChats::Chats& chats) {
                reading.batches.push_back(chats.size());
                for (const auto& chat : chats)
                    reading.chats.push_back({chat->getMesLocalId(), chat->getMessage(), chat->getCreateTime()});
                return storedBatches == 0 || reading.batches.size() < storedBatches;
            },
            counts, incident);
        reading.counted = ListedTableRows::describe(counts, "messages");
        reading.bySqlite = counts.whole + counts.byColumn;
        reading.rebuilt = counts.own;
        reading.outcome = incident.succeeded() ? "ok" : incident.getMessage();
        return reading;
    }

    testkit::TempDir dir;
    std::string path;
    std::string table;
    Messages expected;
    Database image;
};

TEST_F(BtreeChatsBatches, EveryBatchSizeHandsOverTheSameChatsInTheSameOrder) {
    testkit::ReadOnlyConnection damaged(path);
    bool failed = false;
    const std::vector<long long> known = readUntilFailure(damaged.db, table, failed);
    ASSERT_TRUE(failed) << "SQLite read the damaged table whole";
    ASSERT_LT(known.size(), expected.size());

    std::vector<Reading> readings;
    for (std::size_t batch : {std::size_t(1), std::size_t(7), std::size_t(1000), std::size_t(1000000)}) {
        SCOPED_TRACE("batch of " + std::to_string(batch));
        Reading reading = read(damaged.db, known, batch);
        EXPECT_EQ(reading.outcome, "ok");
        ASSERT_FALSE(reading.batches.empty());
        for (std::size_t i = 0; i < reading.batches.size(); ++i) {
            EXPECT_GT(reading.batches[i], 0u) << "batch " << i;
            if (i + 1 < reading.batches.size()) EXPECT_EQ(reading.batches[i], batch) << "batch " << i;
            else EXPECT_LE(reading.batches[i], batch);
        }
        readings.push_back(std::move(reading));
    }
    const Reading& first = readings.front();
    for (const Reading& reading : readings) {
        EXPECT_EQ(reading.counted, first.counted);
        EXPECT_TRUE(reading.chats == first.chats);
    }
    SCOPED_TRACE(first.counted);

    // The chats read before and these are every chat, once each, as SQLite read the intact file.
    std::vector<long long> ids(known);
    for (const Chat& chat : first.chats) {
        ids.push_back(chat.id);
        const auto at = expected.find(chat.id);
        ASSERT_NE(at, expected.end()) << chat.id;
        EXPECT_EQ(chat.message, at->second.first) << chat.id;
        EXPECT_EQ(chat.createTime, at->second.second) << chat.id;
    }
    std::sort(ids.begin(), ids.end());
    std::vector<long long> all;
    for (const auto& message : expected) all.push_back(message.first);
    EXPECT_EQ(ids, all);

    // Those SQLite reads by rowid (past the lost page) first, then those rebuilt below it.
    std::size_t rises = 0;
    for (std::size_t i = 1; i < first.chats.size(); ++i)
        if (first.chats[i].id < first.chats[i - 1].id) ++rises;
    EXPECT_EQ(rises, 1u);
    EXPECT_GT(first.bySqlite, 0u);
    EXPECT_GT(first.rebuilt, 0u);
    EXPECT_EQ(first.bySqlite + first.rebuilt, first.chats.size());
}

TEST_F(BtreeChatsBatches, AStoreThatRefusesABatchEndsTheReading) {
    testkit::ReadOnlyConnection damaged(path);
    bool failed = false;
    const std::vector<long long> known = readUntilFailure(damaged.db, table, failed);
    ASSERT_TRUE(failed);
    const Reading whole = read(damaged.db, known, 7);
    ASSERT_GT(whole.chats.size(), 14u);

    const Reading refused = read(damaged.db, known, 7, 2);
    EXPECT_EQ(refused.outcome, "ok");
    EXPECT_EQ(refused.batches, (std::vector<std::size_t>{7, 7}));
    EXPECT_TRUE(refused.chats == std::vector<Chat>(whole.chats.begin(), whole.chats.begin() + 14));
}

} // namespace
