// The SMS recovery on an sms.db where a damaged key makes one cell claim the rowid of another
// row further on: SQLite's read in rowid order takes that cell and stops there, while its lookup
// of the rowid finds the row's own cell. The row SQLite reads by its rowid is shown live, not
// only as a deleted message carved from the pages.

#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "SmsDbGenerator.h"
#include "TestKit.h"
#include "carve/TableBtreeRows.h"

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::Database;
using tarvo::sqlite::TableBtreeRows;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::isms::SmsSeeker;

namespace {

// The cells of the message table, by rowid.
std::vector<TableBtreeRows::ListedCell> messageCells(const std::string& path) {
    Database database;
    Incident incident;
    database.open(path, incident);
    database.getData(incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    std::string damage;
    return TableBtreeRows::listedCells(database, testkit::tableBtreePages(path, "message").root, damage);
}

// The texts of the messages shown live, by their rowid in the source.
std::multimap<long long, std::string> liveTexts(const std::string& path, unsigned threads) {
    SmsSeeker seeker(path, "", nullptr);
    Incident incident;
    seeker.seek(threads, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    ResultSet rows;
    SqliteAssistant::query(seeker.getTargetDb(), 0,
                           "SELECT srcSmsId, content FROM ISMS_Message WHERE obtainWay = 1 AND content IS NOT NULL",
                           rows, incident);
    std::multimap<long long, std::string> live;
    for (unsigned i = 0; i < rows.getRowsNum(); ++i)
        live.emplace(rows.getValue(i, 0u)->getIntegerValue(), rows.getValue(i, 1u)->getTextValue());
    return live;
}

TEST(SmsSharedRowid, TheRowSqliteFindsByItsRowidIsLive) {
    testkit::TempDir folder;
    const std::string path = folder.file("sms.db");
    testkit::SmsDbOptions options;
    options.messages = 300;
    options.longMessageEvery = 0;
    options.singleDeleteEvery = 0;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(path, options);
    std::map<long long, std::string> texts;
    for (const testkit::SmsDbMessage& message : truth.messages)
        if (!message.deleted && message.hasText) texts[message.rowId] = message.text;

    // A cell inside a leaf, and a row with a text a few leaves on; both rowids two-byte varints.
    const std::vector<TableBtreeRows::ListedCell> cells = messageCells(path);
    ASSERT_GT(cells.size(), 100u);
    std::size_t damaged = 0, claimed = 0;
    for (std::size_t i = 20; i + 1 < cells.size() && damaged == 0; ++i)
        if (cells[i - 1].page == cells[i].page && cells[i + 1].page == cells[i].page && texts.count(cells[i].rowid))
            damaged = i;
    for (std::size_t j = damaged + 40; j < cells.size() && claimed == 0; ++j)
        if (cells[j].page != cells[damaged].page && texts.count(cells[j].rowid)) claimed = j;
    ASSERT_NE(damaged, 0u);
    ASSERT_NE(claimed, 0u);
    const long long claimedRowid = cells[claimed].rowid;
    ASSERT_GE(claimedRowid, 128);
    ASSERT_LT(claimedRowid, 16384);

    // The damaged cell's key (after its payload size) now reads as the claimed rowid.
    std::string bytes = testkit::readFile(path);
    const std::size_t pageSize = truth.pageSize;
    std::size_t at = (cells[damaged].page - 1) * pageSize + cells[damaged].offset;
    while (static_cast<unsigned char>(bytes[at]) & 0x80) ++at;  // the payload size
    ++at;
    ASSERT_TRUE(static_cast<unsigned char>(bytes[at]) & 0x80);
    ASSERT_FALSE(static_cast<unsigned char>(bytes[at + 1]) & 0x80);
    bytes[at] = static_cast<char>(0x80 | (claimedRowid >> 7));
    bytes[at + 1] = static_cast<char>(claimedRowid & 0x7F);
    testkit::writeFile(path, bytes);

    for (unsigned threads : {1u, 3u, 7u}) {
        const std::multimap<long long, std::string> live = liveTexts(path, threads);
        std::set<std::string> underClaimed;
        for (auto [it, end] = live.equal_range(claimedRowid); it != end; ++it) underClaimed.insert(it->second);
        EXPECT_EQ(underClaimed.count(texts[claimedRowid]), 1u) << threads << " threads";
        // Every row past the damaged cell is live as well.
        for (std::size_t j = damaged + 1; j < cells.size(); ++j) {
            if (texts.count(cells[j].rowid) == 0) continue;
            EXPECT_GT(live.count(cells[j].rowid), 0u) << cells[j].rowid << ", " << threads << " threads";
        }
    }
}

} // namespace
