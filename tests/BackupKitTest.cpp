// The fixture backup kit: its files have the layouts the phone and the apps give them.

#include "BackupFixture.h"
#include "BackupNames.h"
#include "FileBytes.h"
#include "ManifestDbWriter.h"
#include "MediaFixture.h"
#include "MmSettingArchive.h"
#include "QqDbFixture.h"
#include "SampleBackup.h"
#include "TestKit.h"

#include <QByteArray>
#include <QImage>

#include <plist/plist.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testkit::Row;
using testkit::Value;

TEST(BackupKit, PicturesDecodeAtTheirSize) {
    struct Case {
        testkit::ImageFormat format;
        unsigned width, height;
        const char* magic;
    };
    const Case cases[] = {
        {testkit::ImageFormat::Jpeg, 90, 90, "\xff\xd8\xff"}, {testkit::ImageFormat::Jpeg, 89, 200, "\xff\xd8\xff"},
        {testkit::ImageFormat::Png, 1, 1, "\x89PNG"},         {testkit::ImageFormat::Png, 320, 240, "\x89PNG"},
        {testkit::ImageFormat::Gif, 1, 1, "GIF89a"},          {testkit::ImageFormat::Gif, 96, 96, "GIF89a"},
        {testkit::ImageFormat::Gif, 301, 7, "GIF89a"},
    };
    for (const Case& c : cases) {
        const std::string bytes = testkit::makeImage(c.width, c.height, c.format, 3);
        EXPECT_EQ(bytes.compare(0, std::string(c.magic).size(), c.magic), 0) << c.width << "x" << c.height;
        QImage image;
        ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(bytes))) << c.magic << " " << c.width << "x" << c.height;
        EXPECT_EQ(image.width(), static_cast<int>(c.width));
        EXPECT_EQ(image.height(), static_cast<int>(c.height));
    }
    // The GIF's pixels are the pattern, not a decoder's fill.
    QImage gif;
    ASSERT_TRUE(gif.loadFromData(QByteArray::fromStdString(testkit::makeImage(250, 3, testkit::ImageFormat::Gif, 0))));
    EXPECT_EQ(qGray(gif.pixel(249, 2)), static_cast<int>(((249 + 6) & 0x7F) * 2));
    EXPECT_NE(testkit::makeImage(50, 50, testkit::ImageFormat::Png, 1), testkit::makeImage(50, 50, testkit::ImageFormat::Png, 2));
}

TEST(BackupKit, VoiceAndVideoStandIns) {
    const std::string voice = testkit::makeWchatVoiceStandIn(5, 1);
    EXPECT_EQ(voice.substr(0, 10), std::string("\x02#!SILK_V3", 10));
    EXPECT_GT(voice.size(), 10u + 5 * 22);
    EXPECT_EQ(testkit::makeVideoStandIn().substr(4, 8), "ftypmp42");
}

std::vector<std::string> archiveStrings(const std::string& bytes, std::string& archiver) {
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    std::vector<std::string> strings;
    if (!root) return strings;
    char* text = nullptr;
    plist_get_string_val(plist_dict_get_item(root, "$archiver"), &text);
    archiver = text ? text : "";
    free(text);
    plist_t objects = plist_dict_get_item(root, "$objects");
    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
        plist_t item = plist_array_get_item(objects, i);
        if (plist_get_node_type(item) != PLIST_STRING) continue;
        char* value = nullptr;
        plist_get_string_val(item, &value);
        strings.push_back(value);
        free(value);
    }
    plist_free(root);
    return strings;
}

TEST(BackupKit, SettingsArchiveStringsInTheirPlaces) {
    testkit::MmSettingAccount account;
    const std::string bytes = testkit::makeMmSettingArchive(account);
    EXPECT_EQ(bytes.substr(0, 8), "bplist00");
    std::string archiver;
    const std::vector<std::string> strings = archiveStrings(bytes, archiver);
    EXPECT_EQ(archiver, "NSKeyedArchiver");
    ASSERT_EQ(strings, account.objectStrings());
    EXPECT_EQ(strings[0], "$null");
    EXPECT_EQ(strings[1], account.userName);
    EXPECT_EQ(strings[2], account.nickName);
    EXPECT_EQ(strings[4], account.mobilePhone);
    EXPECT_EQ(strings[11], account.signature);
    EXPECT_EQ(strings[13], account.headImageUrl);
    EXPECT_EQ(strings[12].substr(strings[12].size() - 2), "/0");
}

TEST(BackupKit, QqDatabaseAnswersTheReadersStatements) {
    testkit::TempDir dir;
    testkit::QqSampleTruth truth;
    auto qq = testkit::buildSampleQqDb(dir.file("QQ.db"), testkit::QqSampleOptions(), &truth);
    testkit::SqliteFixture& db = qq->db();

    auto friends = db.query("select  uin, nick, remark, gender, mobileNum, contactName, latestPicUrl1 from tb_userSummary");
    ASSERT_EQ(friends.size(), truth.friends.size());
    EXPECT_EQ(friends[0][0], Value(123456789LL));
    EXPECT_EQ(friends[0][1], Value("小明"));
    EXPECT_EQ(friends[0][3].kind, Value::Integer);

    auto tables = db.query("select uin from tb_c2cTables");
    ASSERT_EQ(tables.size(), truth.c2cChats.size());
    for (const Row& row : tables) {
        ASSERT_EQ(row[0].kind, Value::Text);
        EXPECT_EQ(row[0].bytes.substr(0, 10), "tb_c2cMsg_");
        auto newest = db.query("select count(*), time from \"" + row[0].bytes + "\" order by time desc limit 1");
        ASSERT_EQ(newest.size(), 1u);
        EXPECT_EQ(newest[0][1].kind, Value::Real) << row[0].bytes;
    }
    auto chat = db.query("select  uin, time, type, flag, content from tb_c2cMsg_123456789");
    ASSERT_EQ(chat.size(), 2u);  // one of three deleted
    EXPECT_EQ(chat[0][0], Value("123456789"));
    EXPECT_EQ(chat[1][4], Value("老地方 <b>7点</b> & 不见不散"));

    auto troops = db.query("select  groupid, groupcode, GroupName from tb_troop");
    EXPECT_EQ(troops.size(), truth.troops.size());
    auto troopTables = db.query("SELECT tbl_name FROM SQLITE_MASTER where type='table' and [name] like 'tb_TroopMsg_%'");
    EXPECT_EQ(troopTables.size(), truth.troopChats.size());
    auto troopChat = db.query("select  SendUin, MsgTime, sMsgType, strMsg, nickName  from tb_TroopMsg_612345678");
    ASSERT_EQ(troopChat.size(), 3u);
    EXPECT_EQ(troopChat[1][0], Value(truth.ownerUin));
    EXPECT_EQ(troopChat[1][1].kind, Value::Integer);

    // Odd values and odd table names can be written too.
    testkit::QqC2cMessage odd;
    odd.uin = 5;          // not TEXT
    odd.time = 1500000000LL;  // INTEGER instead of REAL
    qq->addC2cMessageTo("tb_c2cMsg_1\"; DROP TABLE tb_troop; --", odd);
    EXPECT_EQ(db.query("select count(*) from tb_troop")[0][0], Value(2LL));
    qq->close();
    EXPECT_EQ(testkit::readFile(dir.file("QQ.db")).substr(18, 2), std::string("\x02\x02", 2));  // WAL mode
}

TEST(BackupKit, ManifestDatabaseSchema) {
    testkit::TempDir dir;
    testkit::ManifestDbWriter writer(dir.file("Manifest.db"));
    writer.addFile("HomeDomain", "Library/SMS/sms.db", 1234);
    writer.addDirectory("HomeDomain", "Library/SMS");
    auto rows = writer.db().query("SELECT fileID, domain, relativePath, flags, file FROM Files ORDER BY flags");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], Value("3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
    EXPECT_EQ(rows[0][3], Value(1LL));
    EXPECT_EQ(rows[1][3], Value(2LL));
    ASSERT_EQ(rows[0][4].kind, Value::Blob);
    plist_t file = nullptr;
    plist_from_bin(rows[0][4].bytes.data(), static_cast<uint32_t>(rows[0][4].bytes.size()), &file);
    ASSERT_NE(file, nullptr);
    uint64_t size = 0;
    plist_t described = plist_array_get_item(plist_dict_get_item(file, "$objects"), 1);
    plist_t sizeNode = described ? plist_dict_get_item(described, "Size") : nullptr;
    ASSERT_NE(sizeNode, nullptr);
    plist_get_uint_val(sizeNode, &size);
    EXPECT_EQ(size, 1234u);
    plist_free(file);
    EXPECT_EQ(writer.db().query("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Files' "
                                "AND name LIKE 'Files%Idx'")[0][0],
              Value(3LL));
}

TEST(BackupKit, LayoutsPlaceStoredFiles) {
    testkit::TempDir dir;
    for (testkit::BackupLayout layout :
         {testkit::BackupLayout::Flat, testkit::BackupLayout::TwoHex, testkit::BackupLayout::Mixed}) {
        const std::string folder = dir.file("b" + std::to_string(static_cast<int>(layout)));
        testkit::BackupFixture backup(folder);
        backup.layout = layout;
        backup.manifest = testkit::ManifestChoice::Both;
        for (int i = 0; i < 40; ++i) backup.addFile("HomeDomain", "f" + std::to_string(i), "x" + std::to_string(i));
        backup.addMissingFile("HomeDomain", "missing");
        backup.write();
        unsigned flat = 0, nested = 0;
        for (int i = 0; i < 40; ++i) {
            const std::string id = testkit::storedNameOf("HomeDomain", "f" + std::to_string(i));
            const bool isFlat = fs::is_regular_file(folder + "/" + id);
            const bool isNested = fs::is_regular_file(folder + "/" + id.substr(0, 2) + "/" + id);
            EXPECT_NE(isFlat, isNested);
            EXPECT_EQ(testkit::readFile(backup.storedPath("HomeDomain", "f" + std::to_string(i))), "x" + std::to_string(i));
            flat += isFlat;
            nested += isNested;
        }
        EXPECT_EQ(flat > 0, layout != testkit::BackupLayout::TwoHex);
        EXPECT_EQ(nested > 0, layout != testkit::BackupLayout::Flat);
        EXPECT_FALSE(testkit::pathPresent(backup.storedPath("HomeDomain", "missing")));
        for (const char* name : {"Info.plist", "Manifest.plist", "Status.plist", "Manifest.mbdb", "Manifest.db"}) {
            EXPECT_TRUE(fs::is_regular_file(folder + "/" + name)) << name;
        }
    }
}

TEST(BackupKit, TreeDigestSeesEveryChange) {
    testkit::TempDir dir;
    const std::string root = dir.file("tree");
    fs::create_directories(root + "/sub");
    testkit::writeFile(root + "/sub/a", "content");
    const auto before = testkit::treeDigest(root);
    EXPECT_EQ(testkit::treeDigest(root), before);

    const struct {
        const char* name;
        void (*change)(const std::string&);
    } changes[] = {
        {"same-size rewrite", [](const std::string& r) { testkit::writeFile(r + "/sub/a", "CONTENT"); }},
        {"new file", [](const std::string& r) { testkit::writeFile(r + "/sub/a-shm", ""); }},
        {"file made and removed", [](const std::string& r) {
             testkit::writeFile(r + "/sub/a-journal", "");
             fs::remove(r + "/sub/a-journal");
         }},
        {"file made and removed at the top", [](const std::string& r) {
             testkit::writeFile(r + "/tmp", "");
             fs::remove(r + "/tmp");
         }},
    };
    for (const auto& c : changes) {
        const auto current = testkit::treeDigest(root);
        // File times come from the kernel's coarse clock: wait for its next tick.
        timespec start {}, now {};
        clock_gettime(CLOCK_REALTIME_COARSE, &start);
        do {
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
        } while (now.tv_sec == start.tv_sec && now.tv_nsec == start.tv_nsec);
        c.change(root);
        EXPECT_NE(testkit::treeDigest(root), current) << c.name;
    }
}

TEST(BackupKit, SampleBackupHasEveryKindOfFile) {
    const testkit::SampleBackup sample = testkit::makeSampleBackup(testkit::SampleBackupOptions());
    for (const std::string& name : testkit::backupSetNames()) {
        EXPECT_FALSE(sample.truth.sets.at(name).empty()) << name;
    }
    EXPECT_EQ(sample.truth.wchatAccountKeys.size(), 2u);
    EXPECT_EQ(sample.truth.qqUins.size(), 1u);
    EXPECT_EQ(sample.truth.walModeDatabases.size(), 3u);
    for (const testkit::BackupEntry& e : sample.entries) {
        if (sample.truth.walModeDatabases.count(e.relativePath)) {
            EXPECT_EQ(e.content.substr(18, 2), std::string("\x02\x02", 2)) << e.relativePath;
        }
    }
}

// The local ids of the messages of one type in a chat table of a database file, in id order.
std::vector<long long> localIds(const std::string& path, const std::string& table, int type) {
    std::vector<long long> ids;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT MesLocalID FROM \"" + table + "\" WHERE Type = ? ORDER BY MesLocalID";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(statement, 1, type);
            while (sqlite3_step(statement) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    EXPECT_NE(db, nullptr) << path;
    sqlite3_close(db);
    return ids;
}

// What a person sees in the sample: each account's picture messages find their pictures and its
// voice messages their voices (one SILK, one AMR) under their local ids, in the conversation's
// own folders.
TEST(BackupKit, SampleMediaMessagesFindTheirFiles) {
    const testkit::SampleBackup sample = testkit::makeSampleBackup(testkit::SampleBackupOptions());
    std::map<std::string, std::string> files;
    for (const testkit::BackupEntry& e : sample.entries) files[e.relativePath] = e.content;
    testkit::TempDir dir;
    ASSERT_EQ(sample.truth.wchatUserNames.size(), 2u);
    for (const std::string& user : sample.truth.wchatUserNames) {
        const std::string folder = "Documents/" + testkit::md5Hex(user);
        testkit::writeFile(dir.file(user + ".sqlite"), files.at(folder + "/DB/MM.sqlite"));
        const std::string alice = testkit::md5Hex("wxid_alice01");
        int pictures = 0;
        for (long long id : localIds(dir.file(user + ".sqlite"), "Chat_" + alice, 3)) {
            const std::string name = folder + "/Img/" + alice + "/" + std::to_string(id);
            for (const char* extension : {".pic", ".pic_thum"}) {
                ASSERT_EQ(files.count(name + extension), 1u) << name << extension;
                EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(files.at(name + extension))).isNull());
            }
            ++pictures;
        }
        EXPECT_EQ(pictures, 2);
        std::vector<std::string> voices;
        for (long long id : localIds(dir.file(user + ".sqlite"), "Chat_" + alice, 34)) {
            const std::string name = folder + "/Audio/" + alice + "/" + std::to_string(id) + ".aud";
            ASSERT_EQ(files.count(name), 1u) << name;
            const std::string& voice = files.at(name);
            voices.push_back(voice.compare(0, 10, std::string("\x02#!SILK_V3", 10)) == 0 ? "silk"
                             : static_cast<unsigned char>(voice[0]) == 0x3C && voice.size() % 32 == 0 ? "amr"
                                                                                                     : "other");
        }
        EXPECT_EQ(voices, (std::vector<std::string>{"silk", "amr"})) << user;
    }
}

// The tool's sample is the same bytes every time for the same options.
TEST(BackupKit, SampleIsTheSameEveryTime) {
    testkit::SampleBackupOptions options;
    options.smsMessages = 40;
    const testkit::SampleBackup first = testkit::makeSampleBackup(options);
    const testkit::SampleBackup second = testkit::makeSampleBackup(options);
    ASSERT_EQ(first.entries.size(), second.entries.size());
    for (size_t i = 0; i < first.entries.size(); ++i) {
        EXPECT_EQ(first.entries[i].relativePath, second.entries[i].relativePath);
        EXPECT_TRUE(first.entries[i].content == second.entries[i].content) << first.entries[i].relativePath;
    }
}

} // namespace
