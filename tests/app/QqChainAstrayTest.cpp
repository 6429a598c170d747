// QQ chat messages whose overflow chain leads astray: the cell's own pointer to its first
// overflow page, or the first overflow page's pointer to the next, names a page that cannot be
// the chain's (its own leaf, page 1, an interior page, another table's leaf, itself, a free-list
// trunk). SQLite reads such a row's later bytes from that page, or fails on it. The chat is
// counted whole, the message counts as read in part (in words the scan's failures class as
// rows read in part), and the view shows what the message's own pages hold, in whole
// characters, its later fields unknown; no message shows another page's bytes.

#include "scan/MqqChatReader.h"
#include "scan/QqStage.h"
#include "scan/ScanFailure.h"
#include "sources/SqliteConnection.h"

#include "CutRowKit.h"
#include "QqDbFixture.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarvo::sqlite::baseapi::SqliteAssistant;
using testkit::ChainAstray;
using testkit::QqC2cMessage;
using testkit::QqTroop;
using testkit::QqTroopMessage;

const long long FRIEND = 123456789;
const long long GROUP = 612345678;
const int MESSAGES = 200;

struct LongMessages {
    std::string text;     // about 9000 bytes
    long long c2cRowid = 0;
    long long troopRowid = 0;
};

// An account on 1024-byte pages: a chat and a group chat of some hundred short messages over
// leaves under an interior page, each with one long message on a chain of overflow pages in
// the middle; a table dropped last leaves the file a free list.
LongMessages buildAccount(const std::string& path) {
    LongMessages made;
    for (int i = 0; made.text.size() < 9000; ++i) made.text += "第" + std::to_string(i) + "句，很长的一条消息。";
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::QqDbFixture qq(path, options);
    qq.db().exec("PRAGMA secure_delete=OFF");
    testkit::QqFriend ming(FRIEND);
    ming.nick = "小明";
    qq.addFriend(ming);
    qq.addTroop(QqTroop::make(99, GROUP, "大学同学群"));
    qq.db().exec("CREATE TABLE spare (x TEXT)");
    qq.db().exec("INSERT INTO spare VALUES ('a row of a table dropped later')");
    qq.db().exec("BEGIN");
    for (int i = 0; i < MESSAGES; ++i) {
        if (i == MESSAGES / 2) {
            made.c2cRowid = qq.addC2cMessage(FRIEND, QqC2cMessage::text(FRIEND, 1600000000.5 + i, made.text, 1));
            made.troopRowid = qq.addTroopMessage(GROUP, QqTroopMessage::text(FRIEND, 1500000000 + i, made.text, "长昵称"));
        }
        qq.addC2cMessage(FRIEND, QqC2cMessage::text(FRIEND, 1600000000.5 + i, "消息 " + std::to_string(i), i % 2));
        qq.addTroopMessage(GROUP, QqTroopMessage::text(FRIEND, 1500000000 + i, "群消息 " + std::to_string(i), "昵称"));
    }
    qq.db().exec("COMMIT");
    qq.db().exec("DROP TABLE spare");
    qq.close();
    return made;
}

// No control character but tab and newline, no NUL.
bool cleanText(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return false;
    return true;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += text + "\n";
    return joined;
}

struct Case {
    ChainAstray to;
    bool group;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (ChainAstray to : {ChainAstray::FirstRowsLeaf, ChainAstray::FirstPageOne, ChainAstray::FirstInterior,
                           ChainAstray::FirstOtherLeaf, ChainAstray::OwnPage, ChainAstray::PageOne,
                           ChainAstray::RowsLeaf, ChainAstray::FreeTrunk})
        for (bool group : {false, true}) all.push_back({to, group});
    return all;
}

class QqChainAstray : public testing::TestWithParam<Case> {};

TEST_P(QqChainAstray, TheMessageKeepsWhatItsOwnPagesHoldAndCountsAsReadInPart) {
    const Case c = GetParam();
    testkit::TempDir dir;
    const LongMessages made = buildAccount(dir.file("intact.db"));
    const std::string table =
        c.group ? testkit::QqDbFixture::troopTableName(GROUP) : testkit::QqDbFixture::c2cTableName(FRIEND);
    const long long rowid = c.group ? made.troopRowid : made.c2cRowid;
    const testkit::AstrayChain astray =
        testkit::makeAstrayChainCopy(dir.file("intact.db"), dir.file("QQ.db"), table, rowid, made.text, c.to);
    ASSERT_LT(astray.surviving.size(), made.text.size());

    tarvo::common::Incident incident;
    const SqliteConnection connection(SqliteAssistant::openDatabaseReadOnly(dir.file("QQ.db"), incident));
    void* db = connection.get();
    ASSERT_NE(db, nullptr) << incident.getMessage();

    // The scan: the chat counted whole, the message read in part, said so.
    QqScanResult result;
    std::vector<std::string> skipped, damaged;
    ASSERT_TRUE(QqStage::readAccount(db, "key", result, &skipped, &damaged));
    const int counted =
        c.group ? result.troops.at("key").at(GROUP).count : result.friends.at("key").at(FRIEND).count;
    EXPECT_EQ(counted, MESSAGES + 1);
    std::vector<std::string> astrayParts;
    for (const std::string& part : damaged)
        if (part.find("their overflow pages lead astray") != std::string::npos) astrayParts.push_back(part);
    ASSERT_EQ(astrayParts.size(), 1u) << lines(damaged);
    const std::string whose = c.group ? "group " + std::to_string(GROUP) : "friend " + std::to_string(FRIEND);
    EXPECT_EQ(astrayParts[0].rfind("1 message read in part: ", 0), 0u) << astrayParts[0];
    EXPECT_NE(astrayParts[0].find("the chat with " + whose), std::string::npos) << astrayParts[0];
    const ScanFailure failure =
        ScanFailure::ofPart(ScanCategory::Mqq, QStringLiteral("QQ.db"), QString::fromStdString(astrayParts[0]));
    EXPECT_EQ(failure.kind, ScanFailureKind::RowsReadInPart);
    EXPECT_EQ(failure.count, 1u);

    // The view: every message, the long one with what its own pages hold.
    MqqChatReader reader = c.group ? MqqChatReader::troop(db, GROUP, 0)
                                   : MqqChatReader::c2c(db, FRIEND, result.friends.at("key").at(FRIEND));
    const MqqChatPage page = reader.newest();
    ASSERT_EQ(page.messages.size(), static_cast<std::size_t>(MESSAGES + 1));
    int longOnes = 0;
    for (std::size_t i = 0; i < page.messages.size(); ++i) {
        const MqqChatMessage& message = page.messages[i];
        EXPECT_TRUE(cleanText(message.content)) << i;
        EXPECT_TRUE(cleanText(message.nick)) << i;
        if (i != static_cast<std::size_t>(MESSAGES / 2)) {
            const std::string expected = (c.group ? "群消息 " : "消息 ") + std::to_string(i < MESSAGES / 2 ? i : i - 1);
            EXPECT_EQ(message.content, expected) << i;
            continue;
        }
        ++longOnes;
        EXPECT_EQ(message.content, astray.surviving);
        // The time and sender stand before the text in the row: kept. A group message's
        // nickname comes after it: unknown.
        if (c.group) {
            EXPECT_EQ(message.time, 1500000000.0 + MESSAGES / 2);
            EXPECT_EQ(message.senderUin, FRIEND);
            EXPECT_EQ(message.nick, "");
        } else {
            EXPECT_EQ(message.time, 1600000000.5 + MESSAGES / 2);
            EXPECT_EQ(message.uinText, std::to_string(FRIEND));
        }
    }
    EXPECT_EQ(longOnes, 1);

    // The sound file: no message read in part, the long one whole.
    const SqliteConnection sound(SqliteAssistant::openDatabaseReadOnly(dir.file("intact.db"), incident));
    QqScanResult soundResult;
    std::vector<std::string> soundSkipped, soundDamaged;
    ASSERT_TRUE(QqStage::readAccount(sound.get(), "key", soundResult, &soundSkipped, &soundDamaged));
    EXPECT_TRUE(soundDamaged.empty()) << lines(soundDamaged);
    MqqChatReader soundReader = c.group ? MqqChatReader::troop(sound.get(), GROUP, 0)
                                        : MqqChatReader::c2c(sound.get(), FRIEND, soundResult.friends.at("key").at(FRIEND));
    EXPECT_EQ(soundReader.newest().messages.at(MESSAGES / 2).content, made.text);
}

INSTANTIATE_TEST_SUITE_P(Pointers, QqChainAstray, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return testkit::chainAstrayName(info.param.to) + (info.param.group ? "Group" : "Friend");
                         });

} // namespace
