// A message table whose read through SQLite stops part-way: every row the table's b-tree lists
// is a live row. Each damage below leaves every row's cell where the leaves list it, while the
// read in rowid order stops (or our own reader of the pages fails):
//   - a damaged column other than the text: the whole row fails, its text reads alone;
//   - the header's reserved-bytes field set high: our own walk would refuse the pages' cells,
//     and long records split otherwise (SQLite fails on those);
//   - a cell our own reader cannot rebuild (a value of another storage class) behind a row the
//     read stops at;
//   - a cell whose head reads as other varints: SQLite lists it under another rowid and reads
//     nothing of it, the record is whole;
//   - a value of another storage class than the reader takes: the read stops at that row;
//   - a leaf whose header's type, first freeblock, cell count and content start are 0xFF.
// For sms.db and for a WeChat chat table, on 1, 3 and 7 carving threads: every row of the
// intact table is shown live, once, with the text SQLite reads for it in the damaged one; no
// live row is shown deleted; the table is still reported as read in part.

#include "DamagedDbKit.h"
#include "SmsDbGenerator.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using testkit::DamageOptions;
using testkit::DbDamage;

namespace {

const char* const ALICE = "wxid_alice01";

// One damage of a case: a kind with its options.
struct Step {
    DbDamage damage;
    DamageOptions options;
};

struct Case {
    std::string name;
    std::vector<Step> sms;    // on sms.db's message table
    std::vector<Step> wchat;  // on Alice's chat table
};

DamageOptions column(const std::string& name) {
    DamageOptions options;
    options.column = name;
    return options;
}

DamageOptions reserved(unsigned bytes) {
    DamageOptions options;
    options.reservedBytes = bytes;
    return options;
}

const Case CASES[] = {
    {"DamagedNonTextColumn", {{DbDamage::ColumnPastRecord, column("date")}},
     {{DbDamage::ColumnPastRecord, column("Status")}}},
    {"ReservedBytes200", {{DbDamage::ReservedBytes, reserved(200)}}, {{DbDamage::ReservedBytes, reserved(200)}}},
    {"ReservedBytes255", {{DbDamage::ReservedBytes, reserved(255)}}, {{DbDamage::ReservedBytes, reserved(255)}}},
    // The read stops at the first damage; our reader refuses the second cell, SQLite reads it.
    {"CellOurReaderRefuses",
     {{DbDamage::ColumnPastRecord, column("date")}, {DbDamage::ForeignTypeColumn, column("guid")}},
     {{DbDamage::ColumnPastRecord, column("Status")}, {DbDamage::ForeignTypeColumn, DamageOptions()}}},
    {"CellHeadShifted", {{DbDamage::CellHeadShifted, DamageOptions()}}, {{DbDamage::CellHeadShifted, DamageOptions()}}},
    // A leaf whose header lost its type, freeblock, count and content start: the page its parent
    // lists is still the table's leaf, its cells found through its pointer array.
    {"LeafHeader", {{DbDamage::LeafHeader, DamageOptions()}}, {{DbDamage::LeafHeader, DamageOptions()}}},
    // A value the translation of a live row does not take (a text where an integer belongs):
    // the read stops at it like damage, the row is read by rowid with that value left out.
    {"ValueOfAnotherKind", {{DbDamage::ForeignTypeColumn, column("is_sent")}},
     {{DbDamage::ForeignTypeColumn, column("Status")}}},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// The damaged copy: `steps` applied one after the other to a copy of `intact`.
std::string damagedCopy(const std::string& intact, const testkit::TempDir& dir, const std::string& table,
                        const std::vector<Step>& steps, std::string& what) {
    std::string source = intact;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string target = dir.file("damaged-" + std::to_string(i) + ".db");
        const testkit::DamagedCopy copy =
            testkit::makeDamagedCopy(source, target, table, steps[i].damage, steps[i].options);
        what += copy.what + "\n";
        source = target;
    }
    return source;
}

// What SQLite reads of `table` by rowid: every rowid "SELECT rowid" lists, with the text of
// `textColumn` it reads for that row alone ("" when it reads none). Of a damaged table
// (`damaged`), the rowids SQLite lists before it fails.
std::map<long long, std::string> readByRowid(const std::string& file, const std::string& table,
                                             const std::string& textColumn, bool damaged = false) {
    Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(file, incident);
    ResultSet rowids;
    SqliteAssistant::query(db, 0, "SELECT rowid FROM \"" + table + "\"", rowids, incident);
    EXPECT_TRUE(damaged || incident.succeeded()) << incident.getMessage();
    std::map<long long, std::string> rows;
    for (unsigned i = 0; i < rowids.getRowsNum(); ++i) {
        const long long rowid = rowids.getValue(i, 0u)->getIntegerValue();
        ResultSet text;
        Incident alone;
        SqliteAssistant::query(db, 1, "SELECT " + textColumn + " FROM \"" + table + "\" WHERE rowid = " +
                                          std::to_string(rowid), text, alone);
        rows[rowid] = alone.succeeded() && text.getRowsNum() == 1 && text.getValue(0, 0u)->isText()
                          ? text.getValue(0, 0u)->getTextValue()
                          : std::string();
    }
    SqliteAssistant::closeDatabase(db);
    return rows;
}

// (key, text) pairs of a result query's two columns, NULL text as "".
std::vector<std::pair<long long, std::string>> pairs(void* db, const std::string& sql) {
    Incident incident;
    ResultSet rows;
    SqliteAssistant::query(db, 0, sql, rows, incident);
    EXPECT_TRUE(incident.succeeded()) << sql << ": " << incident.getMessage();
    std::vector<std::pair<long long, std::string>> found;
    for (unsigned i = 0; i < rows.getRowsNum(); ++i)
        found.emplace_back(rows.getValue(i, 0u)->isInteger() ? rows.getValue(i, 0u)->getIntegerValue() : -1,
                           rows.getValue(i, 1u)->isText() ? rows.getValue(i, 1u)->getTextValue() : std::string());
    return found;
}

// What a run shows of the damaged table.
struct Shown {
    bool succeeded = false;
    std::vector<std::pair<long long, std::string>> live;    // rowid and text of the live rows, in result order
    std::set<std::string> carvedTexts;                      // texts of the rows shown deleted
    std::set<long long> carvedRowids;
    std::string partial;

    bool operator==(const Shown& other) const {
        return succeeded == other.succeeded && live == other.live && carvedTexts == other.carvedTexts &&
               carvedRowids == other.carvedRowids && partial == other.partial;
    }
};

// Every row of the intact table (`intact`) is shown live once, with the text SQLite reads for it
// in the damaged one (`damaged`) where it reads one; none of them and none of their texts
// (`deletedTexts` aside: texts deleted rows had too) is shown deleted.
void expectEveryRowLive(const Shown& shown, const std::map<long long, std::string>& intact,
                        const std::map<long long, std::string>& damaged, const std::set<std::string>& deletedTexts) {
    ASSERT_TRUE(shown.succeeded);
    std::map<long long, std::string> live;
    for (const auto& row : shown.live) EXPECT_TRUE(live.insert(row).second) << "rowid " << row.first << " twice";
    for (const auto& row : intact) {
        const auto found = live.find(row.first);
        if (found == live.end()) {
            ADD_FAILURE() << "rowid " << row.first << " not shown live";
            continue;
        }
        const auto read = damaged.find(row.first);
        if (read != damaged.end() && !read->second.empty()) {
            EXPECT_EQ(found->second, read->second) << "rowid " << row.first;
        }
        EXPECT_EQ(shown.carvedRowids.count(row.first), 0u) << "rowid " << row.first << " shown deleted";
        if (!row.second.empty() && !deletedTexts.count(row.second)) {
            EXPECT_EQ(shown.carvedTexts.count(row.second), 0u) << "text of rowid " << row.first << " shown deleted";
        }
    }
    EXPECT_EQ(live.size(), intact.size());
}

Shown runSms(const std::string& source, unsigned threads) {
    tarvo::sqlite::isms::SmsSeeker seeker(source, "", nullptr);
    Incident incident;
    seeker.seek(threads, incident);
    Shown shown;
    shown.succeeded = incident.succeeded();
    if (shown.succeeded) {
        void* db = seeker.getTargetDb();
        shown.live = pairs(db, "SELECT srcSmsId, content FROM ISMS_Message WHERE obtainWay = 1 ORDER BY rcSmsId");
        for (const auto& row : pairs(db, "SELECT srcSmsId, content FROM ISMS_Message WHERE obtainWay = 2")) {
            shown.carvedTexts.insert(row.second);
            if (row.first >= 0) shown.carvedRowids.insert(row.first);
        }
    }
    for (const std::string& part : seeker.getPartialFailures()) shown.partial += part + "\n";
    return shown;
}

Shown runWchat(const std::string& source, unsigned threads) {
    tarvo::sqlite::wchat::WchatChatToDbSeeker seeker(source, "", nullptr);
    Incident incident;
    seeker.seek(threads, 3, incident);
    Shown shown;
    shown.succeeded = incident.succeeded();
    if (shown.succeeded) {
        void* db = seeker.getTargetDb();
        shown.live = pairs(db, "SELECT C.mesLocalId, C.message FROM WC_Chat C JOIN WC_Chatroom R ON R.rcChatId = "
                               "C.rcChatId JOIN WC_Friend F ON F.rcFriendId = R.rcFriendId WHERE F.usrName = '" +
                                   std::string(ALICE) + "' AND C.obtainWay = 1 ORDER BY C.rcChatId");
        for (const auto& row : pairs(db, "SELECT mesLocalId, message FROM WC_Chat WHERE obtainWay = 2"))
            shown.carvedTexts.insert(row.second);
    }
    for (const std::string& part : seeker.getPartChatTables()) shown.partial += part + "\n";
    for (const std::string& part : seeker.getPartialFailures()) shown.partial += part + "\n";
    return shown;
}

// Runs `run` on `source` with 1, 3 and 7 threads, checks each run and that all show the same.
template <typename Run>
void expectAlikeOnAnyThreadCount(const Run& run, const std::string& source, const std::string& reported,
                                 const std::map<long long, std::string>& intact,
                                 const std::map<long long, std::string>& damaged,
                                 const std::set<std::string>& deletedTexts) {
    std::vector<Shown> runs;
    for (unsigned threads : {1u, 3u, 7u}) {
        const Shown shown = run(source, threads);
        SCOPED_TRACE(std::to_string(threads) + " threads:\n" + shown.partial);
        expectEveryRowLive(shown, intact, damaged, deletedTexts);
        // Still a table read in part, or reserved bytes the pages contradict read through a copy
        // with its header mended: the run reports it.
        EXPECT_TRUE(shown.partial.find(reported) != std::string::npos ||
                    shown.partial.find("header damaged (reserved bytes)") != std::string::npos);
        runs.push_back(shown);
    }
    EXPECT_TRUE(runs[1] == runs[0]);
    EXPECT_TRUE(runs[2] == runs[0]);
}

class LiveRowsOfDamagedTables : public testing::TestWithParam<Case> {};

TEST_P(LiveRowsOfDamagedTables, SmsMessagesSqliteListsAreShownLive) {
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.messages = 240;
    options.checkIntact = false;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
    std::set<std::string> deletedTexts;
    for (const testkit::SmsDbMessage& message : truth.messages)
        if (message.deleted) deletedTexts.insert(message.text);
    std::string what;
    const std::string source = damagedCopy(dir.file("sms.db"), dir, "message", GetParam().sms, what);
    SCOPED_TRACE(what);
    const std::map<long long, std::string> intact = readByRowid(dir.file("sms.db"), "message", "text");
    ASSERT_GT(intact.size(), 100u);
    expectAlikeOnAnyThreadCount(runSms, source, "message table read in part: ", intact,
                                readByRowid(source, "message", "text", true), deletedTexts);
}

TEST_P(LiveRowsOfDamagedTables, WchatChatsSqliteListsAreShownLive) {
    testkit::TempDir dir;
    testkit::WchatSampleOptions options;
    options.pageSize = 1024;
    options.extraMessages = 62;
    {
        auto mm = testkit::buildSampleWchatAccount(dir.file("MM.sqlite"), options);
        // A text that runs on into overflow pages: with other reserved bytes it splits otherwise.
        mm->addMessage(ALICE, testkit::WchatMessage::text(1600009000, std::string(2500, 'L'), 6000000000LL, 1));
        mm->deleteMessages(ALICE, {10, 20, 30});
    }
    // The texts of deleted rows, as the intact account shows them (a live row may share one).
    const Shown undamaged = runWchat(dir.file("MM.sqlite"), 1);
    std::set<std::string> deletedTexts = undamaged.carvedTexts;
    for (const auto& row : undamaged.live) deletedTexts.erase(row.second);
    const std::string table = testkit::WchatAccountFixture::chatTableName(ALICE);
    std::string what;
    const std::string source = damagedCopy(dir.file("MM.sqlite"), dir, table, GetParam().wchat, what);
    SCOPED_TRACE(what);
    const std::map<long long, std::string> intact = readByRowid(dir.file("MM.sqlite"), table, "Message");
    ASSERT_GT(intact.size(), 50u);
    expectAlikeOnAnyThreadCount(runWchat, source, table + ": Table[" + table + "] damaged", intact,
                                readByRowid(source, table, "Message", true), deletedTexts);
}

INSTANTIATE_TEST_SUITE_P(Kit, LiveRowsOfDamagedTables, testing::ValuesIn(CASES), caseName);

// A flipped bit in a definition renames a column: SQLite reads every row, the column under the
// other name. The column of the layout at that place is read all the same, the damage told:
// every row of the intact table is shown live once with every field, none of their texts as
// deleted, alike on 1, 3 and 7 threads, and a renamed user name of Friend or Friend_Ext, the
// key of their join, costs the friends nothing.
struct DefinitionCase {
    std::string name;
    std::string table;   // "" for Alice's chat table
    std::string column;
    std::string reported;  // in what was given up
};

void PrintTo(const DefinitionCase& c, std::ostream* out) { *out << c.name; }

class LiveRowsOfDamagedDefinitions : public testing::TestWithParam<DefinitionCase> {};

const DefinitionCase DEFINITION_CASES[] = {
    // A column whose last letter changed is the layout's column at its place.
    {"ChatMesSvrID", "", "MesSvrID", "its column MesSvrIE read as MesSvrID"},
    {"ChatType", "", "Type", "its column Typd read as Type"},
    {"ChatMesLocalID", "", "MesLocalID", "its column MesLocalIE read as MesLocalID"},
    {"ChatCreateTime", "", "CreateTime", "its column CreateTimd read as CreateTime"},
    {"ChatMessage", "", "Message", "its column Messagd read as Message"},
    {"FriendExtUsrName", "Friend_Ext", "UsrName", "table Friend_Ext was damaged: its column UsrNamd read as UsrName"},
    {"FriendUsrName", "Friend", "UsrName", "table Friend was damaged: its column UsrNamd read as UsrName"},
};

// What a run shows of the whole account: the live chats by table-independent identity (local
// id, time, text), the texts shown deleted, and the tables read in part or refused.
struct AccountShown {
    bool succeeded = false;
    std::multiset<std::string> live;
    std::set<std::string> carvedTexts;
    std::string reported;

    bool operator==(const AccountShown& other) const {
        return succeeded == other.succeeded && live == other.live && carvedTexts == other.carvedTexts &&
               reported == other.reported;
    }
};

AccountShown runAccount(const std::string& source, unsigned threads) {
    tarvo::sqlite::wchat::WchatChatToDbSeeker seeker(source, "", nullptr);
    Incident incident;
    seeker.seek(threads, 3, incident);
    AccountShown shown;
    shown.succeeded = incident.succeeded();
    if (shown.succeeded) {
        for (const auto& row : pairs(seeker.getTargetDb(), "SELECT mesLocalId, ifnull(createTime, '-') || '|' || "
                                                           "ifnull(message, '') FROM WC_Chat WHERE obtainWay = 1"))
            shown.live.insert(std::to_string(row.first) + "|" + row.second);
        for (const auto& row : pairs(seeker.getTargetDb(), "SELECT 0, message FROM WC_Chat WHERE obtainWay = 2"))
            shown.carvedTexts.insert(row.second);
    }
    for (const std::string& part : seeker.getPartChatTables()) shown.reported += "part " + part + "\n";
    for (const std::string& refused : seeker.getRefusedTables()) shown.reported += "refused " + refused + "\n";
    for (const std::string& skipped : seeker.getSkippedChatTables()) shown.reported += "skipped " + skipped + "\n";
    for (const std::string& part : seeker.getPartialFailures()) shown.reported += "given up " + part + "\n";
    return shown;
}

TEST_P(LiveRowsOfDamagedDefinitions, EveryLiveRowIsShownLive) {
    const DefinitionCase& c = GetParam();
    testkit::TempDir dir;
    testkit::WchatSampleOptions options;
    options.extraMessages = 30;
    {
        auto mm = testkit::buildSampleWchatAccount(dir.file("MM.sqlite"), options);
        mm->deleteMessages(ALICE, {10, 20});
    }
    const AccountShown intact = runAccount(dir.file("MM.sqlite"), 1);
    ASSERT_TRUE(intact.succeeded);
    ASSERT_GT(intact.live.size(), 40u);
    const std::string table = c.table.empty() ? testkit::WchatAccountFixture::chatTableName(ALICE) : c.table;
    DamageOptions options2;
    options2.column = c.column;
    const testkit::DamagedCopy copy =
        testkit::makeDamagedCopy(dir.file("MM.sqlite"), dir.file("damaged.sqlite"), table, DbDamage::RenamedColumn, options2);
    SCOPED_TRACE(copy.what);
    std::vector<AccountShown> runs;
    for (unsigned threads : {1u, 3u, 7u}) {
        const AccountShown shown = runAccount(copy.path, threads);
        SCOPED_TRACE(std::to_string(threads) + " threads:\n" + shown.reported);
        ASSERT_TRUE(shown.succeeded);
        EXPECT_NE(shown.reported.find(c.reported), std::string::npos);
        EXPECT_EQ(shown.reported.find("skipped"), std::string::npos);
        // Every live chat of the intact account, every field read.
        EXPECT_EQ(shown.live.size(), intact.live.size());
        EXPECT_EQ(shown.live, intact.live);
        // No live text is shown deleted: the carved copies of the rows whose key the definition
        // lacks are known as copies.
        EXPECT_EQ(shown.carvedTexts, intact.carvedTexts);
        runs.push_back(shown);
    }
    EXPECT_TRUE(runs[1] == runs[0]);
    EXPECT_TRUE(runs[2] == runs[0]);
}

INSTANTIATE_TEST_SUITE_P(Kit, LiveRowsOfDamagedDefinitions, testing::ValuesIn(DEFINITION_CASES),
                         [](const testing::TestParamInfo<DefinitionCase>& info) { return info.param.name; });

// The same for sms.db's handle table: every handle of the intact table is shown live once with
// the identifier SQLite reads for it, and the messages are all read. A handle whose head reads
// as another handle's rowid (SQLite reads it as that handle, its identifier NULL) does not end
// the run: every rowid SQLite lists is shown live, once.
TEST(LiveRowsOfDamagedTables, SmsHandlesSqliteListsAreShownLive) {
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.messages = 240;
    options.checkIntact = false;
    testkit::makeSmsDb(dir.file("sms.db"), options);
    const std::map<long long, std::string> intact = readByRowid(dir.file("sms.db"), "handle", "id");
    const std::map<long long, std::string> messages = readByRowid(dir.file("sms.db"), "message", "text");
    struct HandleCase {
        std::vector<Step> steps;
        bool everyIntactHandle;  // else every handle SQLite lists in the damaged table
    };
    const HandleCase cases[] = {
        {{{DbDamage::ForeignTypeColumn, column("service")}}, true},
        {{{DbDamage::ColumnPastRecord, column("country")}}, true},
        {{{DbDamage::CellHeadShifted, DamageOptions()}}, false},
    };
    for (const HandleCase& c : cases) {
        std::string what;
        const std::string source = damagedCopy(dir.file("sms.db"), dir, "handle", c.steps, what);
        SCOPED_TRACE(what);
        const std::map<long long, std::string> damaged = readByRowid(source, "handle", "id");
        const std::map<long long, std::string>& expected = c.everyIntactHandle ? intact : damaged;
        for (unsigned threads : {1u, 3u, 7u}) {
            tarvo::sqlite::isms::SmsSeeker seeker(source, "", nullptr);
            Incident incident;
            seeker.seek(threads, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
            std::string partial;
            for (const std::string& part : seeker.getPartialFailures()) partial += part + "\n";
            SCOPED_TRACE(std::to_string(threads) + " threads:\n" + partial);
            EXPECT_NE(partial.find("handle table read in part: "), std::string::npos);
            std::map<long long, std::string> live;
            for (const auto& row : pairs(seeker.getTargetDb(), "SELECT handleId, id FROM ISMS_Handle WHERE obtainWay = 1"))
                EXPECT_TRUE(live.insert(row).second) << "handle " << row.first << " twice";
            for (const auto& row : expected) {
                const auto found = live.find(row.first);
                ASSERT_NE(found, live.end()) << "handle " << row.first << " not shown live";
                const auto read = damaged.find(row.first);
                if (c.everyIntactHandle && read != damaged.end() && !read->second.empty()) {
                    EXPECT_EQ(found->second, read->second) << "handle " << row.first;
                }
            }
            EXPECT_GE(live.size(), expected.size());
            EXPECT_EQ(pairs(seeker.getTargetDb(), "SELECT srcSmsId, content FROM ISMS_Message WHERE obtainWay = 1").size(),
                      messages.size());
        }
    }
}

} // namespace
