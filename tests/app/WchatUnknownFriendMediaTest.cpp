// The chats of no friend row, shown under an unknown friend: where their own messages name the
// friend, their pictures, voices and videos are found by that friend's digest as on a friend's
// page, in-app and exported; where they name none, several, or a chat room's members, nothing
// is looked up. The lists count such a group's deleted chats as they count a friend's.

#include "pages/SafeText.h"
#include "pages/WchatPageWriter.h"
#include "scan/ScanReport.h"
#include "scan/WchatStage.h"
#include "sources/BackupFileIndex.h"
#include "window/WchatViewRules.h"

#include "BackupFixture.h"
#include "BackupNames.h"
#include "BackupScanRun.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "SampleBackup.h"
#include "TestKit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

WchatLostChatRow chat(int32_t des, const std::string& from, const std::string& tagged = std::string(),
                      uint8_t obtainWay = 1) {
    WchatLostChatRow row;
    row.des = des;
    row.fromUserName = from;
    row.taggedUserName = tagged;
    row.obtainWay = obtainWay;
    return row;
}

TEST(WchatUnknownFriendRules, TheFriendWhoseMediaAGroupShows) {
    const struct {
        const char* what;
        std::vector<WchatLostChatRow> chats;
        std::string user;
    } cases[] = {
        {"received chats naming one sender, the owner's own naming the owner",
         {chat(1, "wxid_alice01"), chat(0, "wxid_self"), chat(1, ""), chat(1, "wxid_alice01")},
         "wxid_alice01"},
        {"no received chat names a sender", {chat(0, "wxid_self"), chat(1, "")}, ""},
        {"two senders", {chat(1, "wxid_alice01"), chat(1, "wxid_bob")}, ""},
        // A chat room's member names the member's own folder, not the room's.
        {"a chat room's members", {chat(1, "wxid_alice01", "wxid_alice01"), chat(1, "wxid_alice01")}, ""},
        {"no chats", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WchatViewRules::unknownFriendMediaUser(c.chats), c.user) << c.what;
}

TEST(WchatUnknownFriendRules, AGroupCountsItsDeletedChatsAsAFriendRowDoes) {
    const struct {
        int live;
        int deleted;
        const char* text;
    } cases[] = {{0, 2, "2(2)"}, {3, 0, "3"}, {1, 1, "2(1)"}};
    for (const auto& c : cases) {
        std::vector<WchatLostChatRow> chats;
        for (int i = 0; i < c.live; ++i) chats.push_back(chat(1, "", "", 1));
        for (int i = 0; i < c.deleted; ++i) chats.push_back(chat(1, "", "", 2));
        EXPECT_EQ(WchatViewRules::unknownFriendCountText(chats).toStdString(), c.text);
        EXPECT_EQ(WchatViewRules::unknownFriendCountText(chats), WchatViewRules::countText(c.live + c.deleted, c.deleted, false));
    }
}

// The sample backup with one WeChat account whose chat table with wxid_alice01 has a damaged
// name: the chat is read under an unknown friend, and its messages name wxid_alice01.
TEST(WchatUnknownFriendMedia, AChatReadWithoutItsNameShowsItsFriendsPicturesAndVoices) {
    testkit::TempDir dir;
    testkit::SampleBackupOptions options;
    options.wchatAccounts = 1;
    options.qqAccounts = 0;
    testkit::SampleBackup sample = testkit::makeSampleBackup(options);
    const std::string account = testkit::md5Hex(sample.truth.wchatUserNames.at(0));
    const std::string alice = testkit::md5Hex("wxid_alice01");
    const std::string documents = "Documents/" + account + "/";
    bool damaged = false;
    for (testkit::BackupEntry& entry : sample.entries) {
        if (entry.relativePath != documents + "DB/MM.sqlite") continue;
        std::mt19937_64 random(5);
        std::string what;
        entry.content = testkit::damageSchema(entry.content, "Chat_" + alice, testkit::SchemaDamage::NameCharacter,
                                              random, what);
        damaged = true;
    }
    ASSERT_TRUE(damaged);
    const std::string folder = dir.file("backup");
    testkit::BackupFixture backup(folder);
    backup.addEntries(sample.entries);
    backup.write();

    ScanReport report;
    BackupScanRun::run(folder, 1, report, [](ScanContext& context) { WchatStage().run(context); });
    const auto groups = report.session.lostChatGroupsByAccount.find(q(sample.truth.wchatAccountKeys.at(0)));
    ASSERT_NE(groups, report.session.lostChatGroupsByAccount.end());
    const std::vector<WchatLostChatRow>* rows = nullptr;
    int groupKey = 0;
    for (const auto& group : groups->second) {
        if (WchatViewRules::unknownFriendMediaUser(group.second) != "wxid_alice01") continue;
        rows = &group.second;
        groupKey = group.first;
    }
    ASSERT_NE(rows, nullptr) << "no group names wxid_alice01";

    // The tool's list counts the group as the window's does: its chats, and those of them
    // recovered from deleted data.
    const QJsonArray wechat = report.toJson()["wechat"].toArray();
    ASSERT_EQ(wechat.size(), 1);
    bool listed = false;
    for (const QJsonValue& value : wechat[0].toObject()["lost_chat_groups"].toArray()) {
        const QJsonObject group = value.toObject();
        if (group["page_number"].toInt() != groupKey) continue;
        listed = true;
        EXPECT_EQ(WchatViewRules::countText(group["count"].toInt(), group["rc_count"].toInt(), false),
                  WchatViewRules::unknownFriendCountText(*rows));
        EXPECT_EQ(group["count"].toInt(), static_cast<int>(rows->size()));
    }
    EXPECT_TRUE(listed);

    const BackupSnapshot snapshot = BackupFileIndex::readBackup(folder);
    const std::map<QString, QString>& stored = snapshot.sets.wchatStoredNames;
    const std::map<QString, QString>& voices = snapshot.sets.wchatAudioFiles;
    WchatPageContext context;
    context.media.backupDir = q(folder);
    context.media.accountFolder = q(account);
    context.media.audioDir = q(dir.file("Audio"));
    context.media.storedNames = &stored;
    context.media.audioFiles = &voices;
    ASSERT_TRUE(QDir().mkpath(context.media.audioDir));

    // What the chats' media are in the backup, by the friend's digest; the converted voices as
    // the conversion leaves them.
    std::vector<QString> pictures;  // stored names
    std::vector<QString> mp3s;      // file ids
    for (const WchatLostChatRow& row : *rows) {
        if (row.obtainWay != 1) continue;
        const std::string id = std::to_string(row.mesLocalId);
        if (row.type == 3) pictures.push_back(stored.at(q(documents + "Img/" + alice + "/" + id + ".pic")));
        if (row.type == 34) {
            mp3s.push_back(voices.at(q(documents + "Audio/" + alice + "/" + id + ".aud")));
            testkit::writeFile(dir.file("Audio/" + mp3s.back().toStdString() + ".mp3"), "ID3 " + id);
        }
    }
    ASSERT_EQ(pictures.size(), 2u);
    ASSERT_EQ(mp3s.size(), 2u);

    // In-app: linked into the backup and the converted voices' folder; the same page when
    // shown a page at a time without the received chats that name the friend.
    const QString page = QString::fromUtf8(
        WchatPageWriter::renderUnknownFriendPage(*rows, context, WchatPageTarget::InApp, nullptr, nullptr));
    for (const QString& name : pictures)
        EXPECT_TRUE(page.contains(SafeText::localFileUrl(q(folder) + "/" + name))) << name.toStdString();
    for (const QString& id : mp3s)
        EXPECT_TRUE(page.contains(SafeText::localFileUrl(context.media.audioDir + "/" + id + ".mp3"))) << id.toStdString();
    std::vector<WchatLostChatRow> sent;
    for (const WchatLostChatRow& row : *rows)
        if (row.des == 0 && row.type == 3) sent.push_back(row);
    ASSERT_FALSE(sent.empty());
    const QString sentPage = QString::fromUtf8(WchatPageWriter::renderUnknownFriendPage(
        sent, context, WchatPageTarget::InApp, nullptr, nullptr, WchatViewRules::unknownFriendMediaUser(*rows)));
    EXPECT_EQ(sentPage.count(QStringLiteral("<img src = \"file:")), static_cast<int>(sent.size())) << sentPage.toStdString();

    // Exported: the pictures and voices copied beside the page, byte for byte.
    const std::string exported = dir.file("export");
    const PageExportResult result = WchatPageWriter::exportUnknownFriendHtml(groupKey, *rows, context, q(exported));
    ASSERT_TRUE(result.written);
    EXPECT_EQ(result.failedCopies, 0);
    const std::string html = testkit::readFile(result.path.toStdString());
    for (const QString& name : pictures) {
        EXPECT_NE(html.find("<img src = \"files/" + name.toStdString() + "\""), std::string::npos) << name.toStdString();
        EXPECT_EQ(testkit::readFile(exported + "/files/" + name.toStdString()),
                  testkit::readFile(folder + "/" + name.toStdString()));
    }
    for (const QString& id : mp3s) {
        EXPECT_NE(html.find("<audio src=\"files/" + id.toStdString() + ".mp3\""), std::string::npos) << id.toStdString();
        EXPECT_TRUE(testkit::pathPresent(exported + "/files/" + id.toStdString() + ".mp3"));
    }
}

} // namespace
