// The SMS, contacts and WeChat recoveries on damaged copies of real-layout databases: each run
// ends within its time limit, keeps the live rows it could read (no row twice, none made up),
// says what went wrong in its error record or its log, and leaves the source file as it was.
// The same damaged file gives the same outcome on 1, 3 and 7 carving threads.

#include "AddressBookFixture.h"
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include <valtrix/contacts/IosAddressBookSeeker.h>
#include "RecordingLogger.h"
#include <valtrix/sql/ResultSet.h>
#include "SmsDbGenerator.h"
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/SqliteAssistant.h>
#include "SqliteFixture.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"
#include <valtrix/wechat/WchatChatToDbSeeker.h>
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using testkit::DbDamage;

namespace {

namespace fs = std::filesystem;

// Generous for a sanitizer build on a busy machine; a sound run takes well under a second.
const std::chrono::seconds RUN_LIMIT(60);

enum class Recovery { Sms, Contacts, Wchat };

std::string recoveryName(Recovery recovery) {
    switch (recovery) {
    case Recovery::Sms: return "Sms";
    case Recovery::Contacts: return "Contacts";
    case Recovery::Wchat: return "Wchat";
    }
    return "?";
}

// ---- The intact sources, made once per process ----

const char* const ALICE = "wxid_alice01";

class Sources {
public:
    static Sources& get() {
        static Sources sources;
        return sources;
    }

    // The intact source of a recovery, made on first use.
    std::string path(Recovery recovery) {
        std::string file;
        switch (recovery) {
        case Recovery::Sms: file = dir.file("sms.db"); break;
        case Recovery::Contacts: file = dir.file("AddressBook.sqlitedb"); break;
        case Recovery::Wchat: file = dir.file("MM.sqlite"); break;
        }
        if (!testkit::pathPresent(file)) make(recovery, file);
        return file;
    }

    // Live rowids of a source table, read from the intact file.
    std::set<long long> liveRowids(Recovery recovery, const std::string& table) {
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(path(recovery), incident);
        ResultSet rows;
        SqliteAssistant::query(db, 0, "SELECT rowid FROM \"" + table + "\"", rows, incident);
        SqliteAssistant::closeDatabase(db);
        if (!incident.succeeded()) throw std::runtime_error(incident.getMessage());
        std::set<long long> ids;
        for (unsigned i = 0; i < rows.getRowsNum(); ++i) ids.insert(rows.getValue(i, 0u)->getIntegerValue());
        return ids;
    }

    // "CreateTime#Message" of every row of a chat table of the intact WeChat source, by rowid.
    std::map<long long, std::string> chats(const std::string& table) {
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(path(Recovery::Wchat), incident);
        ResultSet rows;
        SqliteAssistant::query(db, 0, "SELECT rowid, CreateTime || '#' || Message FROM \"" + table + "\"", rows, incident);
        SqliteAssistant::closeDatabase(db);
        if (!incident.succeeded()) throw std::runtime_error(incident.getMessage());
        std::map<long long, std::string> found;
        for (unsigned i = 0; i < rows.getRowsNum(); ++i)
            found[rows.getValue(i, 0u)->getIntegerValue()] =
                rows.getValue(i, 1u)->isText() ? rows.getValue(i, 1u)->getTextValue() : std::string();
        return found;
    }

    std::string aliceTable() const { return testkit::WchatAccountFixture::chatTableName(ALICE); }

private:
    Sources() = default;

    static void make(Recovery recovery, const std::string& file) {
        switch (recovery) {
        case Recovery::Sms: {
            testkit::SmsDbOptions sms;
            sms.checkIntact = false;
            testkit::makeSmsDb(file, sms);
            break;
        }
        case Recovery::Contacts: {
            testkit::SqliteOptions book;
            book.pageSize = 1024;
            testkit::AddressBookFixture ab(file, book);
            std::vector<long long> docids;
            for (int i = 0; i < 30; ++i) {
                testkit::AbContact contact;
                contact.first = "First" + std::to_string(i);
                contact.last = "姓" + std::to_string(i);
                const std::string number = "1380013" + std::to_string(1000 + i);
                contact.phone = number + " +86" + number + " 86" + number + " 0" + number;
                if (i == 20) contact.note = std::string(3000, 'n');  // spills into overflow pages
                docids.push_back(ab.add(contact));
            }
            for (std::size_t i = 0; i < docids.size(); i += 9) ab.remove(docids[i]);
            break;
        }
        case Recovery::Wchat: {
            testkit::WchatSampleOptions wchat;
            wchat.pageSize = 1024;
            wchat.extraMessages = 62;  // 67 rows in Alice's chat table
            auto mm = testkit::buildSampleWchatAccount(file, wchat);
            mm->addMessage(ALICE,
                           testkit::WchatMessage::text(1600009000, std::string(2500, 'L'), 6000000000LL, 1));
            mm->deleteMessages(ALICE, {10, 20, 30});
            break;
        }
        }
    }

    testkit::TempDir dir;
};

// ---- One run ----

struct Outcome {
    bool succeeded = false;
    std::string message;
    std::vector<long long> liveRowids;  // source rowids of the live rows kept, in result order
    long long carved = 0;
    std::vector<long long> carvedRowids;  // SMS messages: source rowids of the carved ones
    std::set<std::string> carvedChats;    // WeChat: "createTime#message" of the carved chats
    std::string partial;                  // what the run read in part or gave up, one line each
    std::string log;
    bool logHasDamage = false;
};

std::map<std::string, std::string> folderSnapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = testkit::readFile(entry.path().string());
    return files;
}

std::vector<long long> integers(void* db, const std::string& sql) {
    Incident incident;
    ResultSet rows;
    SqliteAssistant::query(db, 0, sql, rows, incident);
    EXPECT_TRUE(incident.succeeded()) << sql << ": " << incident.getMessage();
    std::vector<long long> values;
    for (unsigned i = 0; i < rows.getRowsNum(); ++i)
        values.push_back(rows.getValue(i, 0u)->isInteger() ? rows.getValue(i, 0u)->getIntegerValue() : -1);
    return values;
}

Outcome runSms(const std::string& source, const std::string& table, unsigned threads) {
    testkit::RecordingLogger logger;
    tarvo::sqlite::isms::SmsSeeker seeker(source, "", &logger);
    Incident incident;
    seeker.seek(threads, incident);
    Outcome outcome;
    outcome.succeeded = incident.succeeded();
    outcome.message = incident.getMessage();
    if (outcome.succeeded) {
        void* db = seeker.getTargetDb();
        const std::string live = table == "handle"
                                     ? "SELECT handleId FROM ISMS_Handle WHERE obtainWay = 1 ORDER BY rcHandleId"
                                     : "SELECT srcSmsId FROM ISMS_Message WHERE obtainWay = 1 ORDER BY rcSmsId";
        outcome.liveRowids = integers(db, live);
        outcome.carved = integers(db, "SELECT count(*) FROM ISMS_Message WHERE obtainWay = 2").at(0);
        outcome.carvedRowids = integers(db, "SELECT srcSmsId FROM ISMS_Message WHERE obtainWay = 2");
    }
    for (const std::string& part : seeker.getPartialFailures()) outcome.partial += part + "\n";
    outcome.log = logger.text();
    outcome.logHasDamage = logger.has("Table[" + std::string(table == "handle" ? "Handle" : "Message") + "] damaged");
    return outcome;
}

Outcome runContacts(const std::string& source, unsigned threads) {
    tarvo::sqlite::iab::IosAddressBookSeeker seeker(source);
    Incident incident;
    seeker.seek(threads, incident);
    Outcome outcome;
    outcome.succeeded = incident.succeeded();
    outcome.message = incident.getMessage();
    for (const auto& content : seeker.getAbPFTSCs()) {
        if (content->getDeletedStatus() == 9) {
            ++outcome.carved;
        } else if (content->isValid(tarvo::sqlite::iab::AbPersonFullTextSearchContent::DOCID_BIT)) {
            outcome.liveRowids.push_back(content->getDocid());
        }
    }
    return outcome;
}

Outcome runWchat(const std::string& source, const std::string& table, unsigned threads) {
    testkit::RecordingLogger logger;
    tarvo::sqlite::wchat::WchatChatToDbSeeker seeker(source, "", &logger);
    Incident incident;
    seeker.seek(threads, 3, incident);
    Outcome outcome;
    outcome.succeeded = incident.succeeded();
    outcome.message = incident.getMessage();
    if (outcome.succeeded) {
        void* db = seeker.getTargetDb();
        outcome.liveRowids =
            table == "Friend"
                ? integers(db, "SELECT rcFriendId FROM WC_Friend WHERE obtainWay = 1 ORDER BY rcFriendId")
                : integers(db, "SELECT C.mesLocalId FROM WC_Chat C JOIN WC_Chatroom R ON R.rcChatId = C.rcChatId "
                               "JOIN WC_Friend F ON F.rcFriendId = R.rcFriendId WHERE C.obtainWay = 1 AND "
                               "F.usrName = '" + std::string(ALICE) + "' ORDER BY C.rcChatId");
        outcome.carved = integers(db, "SELECT count(*) FROM WC_Chat WHERE obtainWay = 2").at(0);
        ResultSet carved;
        SqliteAssistant::query(db, 0, "SELECT createTime || '#' || message FROM WC_Chat WHERE obtainWay = 2", carved,
                               incident);
        for (unsigned i = 0; i < carved.getRowsNum(); ++i)
            if (carved.getValue(i, 0u)->isText()) outcome.carvedChats.insert(carved.getValue(i, 0u)->getTextValue());
    }
    for (const std::string& part : seeker.getPartChatTables()) outcome.partial += part + "\n";
    outcome.log = logger.text();
    outcome.logHasDamage = logger.has("Table[" + table + "] damaged");
    return outcome;
}

// The rowids of the cells of table leaf `page` of `file`: each cell begins with its payload
// size and its rowid, as varints.
std::vector<long long> leafRowids(const std::string& file, unsigned pageSize, unsigned page) {
    const std::string bytes = testkit::readFile(file);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + static_cast<std::size_t>(page - 1) * pageSize;
    const unsigned header = page == 1 ? 100 : 0;
    auto varint = [](const unsigned char*& at) {
        unsigned long long value = 0;
        for (int i = 0; i < 9; ++i) {
            const unsigned char b = *at++;
            if (i == 8) return static_cast<long long>((value << 8) | b);
            value = (value << 7) | (b & 0x7f);
            if (!(b & 0x80)) break;
        }
        return static_cast<long long>(value);
    };
    std::vector<long long> rowids;
    const unsigned cells = (p[header + 3] << 8) | p[header + 4];
    for (unsigned i = 0; i < cells; ++i) {
        const unsigned offset = (p[header + 8 + 2 * i] << 8) | p[header + 9 + 2 * i];
        const unsigned char* at = p + offset;
        varint(at);  // payload size
        rowids.push_back(varint(at));
    }
    return rowids;
}

// The live rows of `table` the damaged copy's b-tree still reaches, from the intact file: every
// leaf but the one the damage took (the right-most leaf, which a loop in the root leaves
// unreachable or a cycle overwrites). A leaf whose cell count was bent keeps its rows: its
// pointers still lead to its cells.
std::set<long long> reachableRowids(const std::string& intact, const std::string& table, DbDamage damage) {
    const testkit::TableBtreePages pages = testkit::tableBtreePages(intact, table);
    std::set<unsigned> lost;
    if (damage != DbDamage::CellCountPastEnd) lost.insert(pages.leaves.back());
    std::set<long long> rowids;
    for (unsigned leaf : pages.leaves) {
        if (lost.count(leaf)) continue;
        for (long long rowid : leafRowids(intact, pages.pageSize, leaf)) rowids.insert(rowid);
    }
    return rowids;
}

// ---- The cases ----

struct Case {
    Recovery recovery;
    std::string table;
    DbDamage damage;
    // The live read of the table meets the damage and says so in the log.
    bool liveReadDamaged;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << recoveryName(c.recovery) << " " << c.table << " " << testkit::dbDamageName(c.damage);
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string table;
    for (char c : info.param.table)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) table += c;
    return recoveryName(info.param.recovery) + "_" + table + "_" + testkit::dbDamageName(info.param.damage);
}

class DamagedSource : public testing::TestWithParam<Case> {};

TEST_P(DamagedSource, EndsWithWhatItCouldRead) {
    const Case& c = GetParam();
    Sources& sources = Sources::get();
    const std::string table = c.table == "Chat" ? sources.aliceTable() : c.table;
    testkit::TempDir dir;
    const std::string source = dir.file("source.db");
    const testkit::DamagedCopy copy = testkit::makeDamagedCopy(sources.path(c.recovery), source, table, c.damage);
    SCOPED_TRACE(copy.what);
    const auto before = folderSnapshot(dir.path());

    std::vector<Outcome> outcomes;
    for (unsigned threads : {1u, 3u, 7u}) {
        Outcome outcome;
        testkit::finishWithin(RUN_LIMIT, recoveryName(c.recovery) + " recovery of " + copy.what, [&] {
            switch (c.recovery) {
            case Recovery::Sms: outcome = runSms(source, table, threads); break;
            case Recovery::Contacts: outcome = runContacts(source, threads); break;
            case Recovery::Wchat: outcome = runWchat(source, table, threads); break;
            }
        });
        outcomes.push_back(outcome);
        // The source is evidence: nothing changed, nothing made beside it.
        EXPECT_TRUE(folderSnapshot(dir.path()) == before) << threads << " threads";
    }

    const Outcome& first = outcomes.front();
    for (const Outcome& other : outcomes) {
        EXPECT_EQ(other.succeeded, first.succeeded);
        EXPECT_EQ(other.message, first.message);
        EXPECT_EQ(other.liveRowids, first.liveRowids);
        EXPECT_EQ(other.carved, first.carved);
    }
    SCOPED_TRACE("message: " + first.message + "\nlog:\n" + first.log);

    if (c.damage == DbDamage::Truncated && c.recovery != Recovery::Contacts) {
        // A file shorter than its header says is read through a copy mended from its pages:
        // the rows of the pages that are there are live, the rest carved, and the cut is told.
        ASSERT_TRUE(first.succeeded);
        EXPECT_FALSE(first.liveRowids.empty());
        EXPECT_GT(first.carved, 0);
        EXPECT_NE(first.log.find("cut short: "), std::string::npos);
        return;
    }
    ASSERT_TRUE(first.succeeded);
    if (c.recovery == Recovery::Contacts) {
        EXPECT_FALSE(first.liveRowids.empty());
        return;
    }
    // The rest of the recovery went on: the pages were carved.
    EXPECT_GT(first.carved, 0);
    if ((c.table == "message" || c.table == "Chat") && c.liveReadDamaged) {
        // The read that stopped is reported as read in part; the rows past the damage that the
        // table's b-tree still reaches are live, each once, and never carved as deleted.
        const std::set<long long> reachable = reachableRowids(sources.path(c.recovery), table, c.damage);
        EXPECT_EQ(std::set<long long>(first.liveRowids.begin(), first.liveRowids.end()), reachable);
        EXPECT_EQ(first.liveRowids.size(), reachable.size());
        if (c.recovery == Recovery::Sms) {
            for (long long rowid : first.carvedRowids) {
                EXPECT_EQ(reachable.count(rowid), 0u) << rowid;
            }
            EXPECT_NE(first.partial.find("message table read in part"), std::string::npos) << first.partial;
        } else {
            for (const auto& row : sources.chats(table)) {
                if (reachable.count(row.first)) {
                    EXPECT_EQ(first.carvedChats.count(row.second), 0u) << row.first;
                }
            }
            EXPECT_NE(first.partial.find(table + ": Table[" + table + "] damaged"), std::string::npos) << first.partial;
        }
        EXPECT_TRUE(first.logHasDamage);
        return;
    }
    if (c.recovery == Recovery::Sms && c.liveReadDamaged) {
        EXPECT_NE(first.partial.find(c.table + " table read in part"), std::string::npos) << first.partial;
    }
    // The live rows kept are read in rowid order up to the damage: the first rows of the
    // table, each once.
    const std::set<long long> intact = sources.liveRowids(c.recovery, table);
    const std::vector<long long> prefix(intact.begin(),
                                        std::next(intact.begin(), static_cast<std::ptrdiff_t>(std::min(
                                                                       intact.size(), first.liveRowids.size()))));
    EXPECT_EQ(first.liveRowids, prefix);
    EXPECT_EQ(first.logHasDamage, c.liveReadDamaged);
    // The SMS tables are read on from their pages, where a bent cell count's pointers still
    // lead to every cell; the WeChat friends are read through SQLite alone.
    const bool readOnFromPages = c.recovery == Recovery::Sms && c.damage == DbDamage::CellCountPastEnd;
    if (c.liveReadDamaged && !readOnFromPages) {
        EXPECT_LT(first.liveRowids.size(), intact.size());
    } else {
        EXPECT_EQ(first.liveRowids.size(), intact.size());
    }
}

const Case CASES[] = {
    {Recovery::Sms, "message", DbDamage::InteriorSelfLoop, true},
    {Recovery::Sms, "message", DbDamage::InteriorCycle, true},
    {Recovery::Sms, "message", DbDamage::CellCountPastEnd, true},
    {Recovery::Sms, "message", DbDamage::FreeblockLoop, false},
    {Recovery::Sms, "message", DbDamage::OverflowLoop, false},
    {Recovery::Sms, "message", DbDamage::Truncated, false},
    {Recovery::Sms, "handle", DbDamage::CellCountPastEnd, true},
    {Recovery::Contacts, "ABPersonFullTextSearch_content", DbDamage::InteriorSelfLoop, false},
    {Recovery::Contacts, "ABPersonFullTextSearch_content", DbDamage::InteriorCycle, false},
    {Recovery::Contacts, "ABPersonFullTextSearch_content", DbDamage::CellCountPastEnd, false},
    {Recovery::Contacts, "ABPersonFullTextSearch_content", DbDamage::FreeblockLoop, false},
    {Recovery::Contacts, "ABPersonFullTextSearch_content", DbDamage::OverflowLoop, false},
    {Recovery::Contacts, "ABPersonFullTextSearch_content", DbDamage::Truncated, false},
    {Recovery::Wchat, "Chat", DbDamage::InteriorSelfLoop, true},
    {Recovery::Wchat, "Chat", DbDamage::InteriorCycle, true},
    {Recovery::Wchat, "Chat", DbDamage::CellCountPastEnd, true},
    {Recovery::Wchat, "Chat", DbDamage::FreeblockLoop, false},
    {Recovery::Wchat, "Chat", DbDamage::OverflowLoop, false},
    {Recovery::Wchat, "Chat", DbDamage::Truncated, false},
    {Recovery::Wchat, "Friend", DbDamage::CellCountPastEnd, true},
};

INSTANTIATE_TEST_SUITE_P(Kit, DamagedSource, testing::ValuesIn(CASES), caseName);

} // namespace
