// A database of the sample backup whose schema SQLite refuses for one row (a CREATE text a
// damaged byte made no statement), or reads whole though it looks damaged (a table name whose
// case changed, a freeblock chain on page 1 that names itself, bytes past the last page). The
// headless tool scans the backup: what it shows is what it shows of the intact sample, every
// live row live, and only a refused row is a failure of the scan (exit 1, "the description of
// table ... was damaged"); the rest is a clean scan (exit 0). A table or column whose name a
// damaged byte changed everywhere SQLite keeps it is read as the intact one and told the same
// way. The backup stays as it was.

#include "BackupNames.h"
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "SampleBackup.h"
#include "ScanToolRun.h"
#include "TableRenameKit.h"
#include "TestKit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// What a person sees of the scan: the SMS conversations, the contacts, the WeChat chats, the QQ
// friends and groups, the files the manifest lists.
QJsonObject shown(const QJsonObject& json) {
    QJsonObject out;
    for (const char* part : {"sms", "contacts", "wechat", "qq", "manifest"}) out[part] = json[part];
    return out;
}

enum class Damage { CreateParen, CreateKeyword, NameCase, TrailingBytes, PageOneFreeblockLoop, Renamed };

struct Case {
    const char* name;
    const char* database; // "sms", "abook", "mm", "qq", "manifest"
    const char* table;
    Damage damage;
    // The failure's reason (its start after any "read in part: "); empty: a clean scan.
    const char* reason;
    // Renamed: the table's new name everywhere, or with `column` that column's in its CREATE text.
    const char* newName = nullptr;
    const char* column = nullptr;
};

const Case CASES[] = {
    {"SmsMessageText", "sms", "message", Damage::CreateParen,
     "the description of table message was damaged: read by the layout the reader knows"},
    {"SmsHandleText", "sms", "handle", Damage::CreateKeyword,
     "the description of table handle was damaged: read by the layout the reader knows"},
    {"SmsChatText", "sms", "chat", Damage::CreateParen,
     "the description of table chat was damaged: left out; left out with them: 1 index or trigger"},
    {"WechatFriendText", "mm", "Friend", Damage::CreateParen,
     "the description of table Friend was damaged: read by the layout the reader knows"},
    {"WechatChatText", "mm", "Chat_ff2b86f7808112fd165978ff0043443d", Damage::CreateKeyword,
     "the description of table Chat_ff2b86f7808112fd165978ff0043443d was damaged: read by the layout the reader "
     "knows"},
    {"QqTroopText", "qq", "tb_troop", Damage::CreateParen,
     "the description of table tb_troop was damaged: read by the layout the reader knows"},
    {"QqChatText", "qq", "tb_c2cMsg_234567890", Damage::CreateKeyword,
     "the description of table tb_c2cMsg_234567890 was damaged: read by the layout the reader knows"},
    {"AddressBookPersonText", "abook", "ABPerson", Damage::CreateKeyword,
     "the description of table ABPerson was damaged: read by the layout the reader knows"},
    {"SmsMessageNameCase", "sms", "message", Damage::NameCase, ""},
    {"SmsHandleNameCase", "sms", "handle", Damage::NameCase, ""},
    {"AddressBookPersonNameCase", "abook", "ABPerson", Damage::NameCase, ""},
    {"ManifestFilesNameCase", "manifest", "Files", Damage::NameCase, ""},
    {"SmsTrailingBytes", "sms", "", Damage::TrailingBytes, ""},
    {"ManifestTrailingBytes", "manifest", "", Damage::TrailingBytes, ""},
    {"QqPageOneLoop", "qq", "", Damage::PageOneFreeblockLoop, ""},
    {"WechatPageOneLoop", "mm", "", Damage::PageOneFreeblockLoop, ""},
    // A byte of a name changed where SQLite still reads the file whole: the table is found by
    // its columns or rows, the column by its place.
    {"SmsMessageRenamed", "sms", "message", Damage::Renamed,
     "the description of table messag0 was damaged: its rows read from its pages as table message; left out with "
     "them: 2 indexes and triggers",
     "messag0"},
    {"SmsMessageNameNotUtf8", "sms", "message", Damage::Renamed,
     "the description of table messag\\xff was damaged: its rows read from its pages as table message; left out "
     "with them: 2 indexes and triggers",
     "messag\xFF"},
    {"QqChatNameNotUtf8", "qq", "tb_c2cMsg_234567890", Damage::Renamed,
     "the description of table tb_c2cMsg_23456789\\xff was damaged: its rows read from its pages, under the "
     "friend every message of it names, else an unknown friend",
     "tb_c2cMsg_23456789\xFF"},
    {"QqChatNameLetter", "qq", "tb_c2cMsg_234567890", Damage::Renamed,
     "the description of table tb_c2cMsg_2345678a0 was damaged: its rows read from its pages, under the friend "
     "every message of it names, else an unknown friend",
     "tb_c2cMsg_2345678a0"},
    {"WechatMessageColumn", "mm", "Chat_ff2b86f7808112fd165978ff0043443d", Damage::Renamed,
     "the description of table Chat_ff2b86f7808112fd165978ff0043443d was damaged: its column MJssage read as "
     "Message",
     "MJssage", "Message"},
};

class SchemaDamageScan : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        folder = new testkit::TempDir();
        testkit::SampleBackupOptions options;
        options.wchatAccounts = 1;
        options.qqAccounts = 1;
        options.smsMessages = 60;
        const testkit::SampleBackupTruth truth = testkit::buildSampleBackup(folder->file("sample"), options);
        const std::string account = truth.wchatAccountKeys.at(0);
        const auto stored = [](const std::string& domain, const std::string& path) {
            const std::string name = testkit::storedNameOf(domain, path);
            return name.substr(0, 2) + "/" + name;
        };
        files = new std::map<std::string, std::string>{
            {"sms", stored("HomeDomain", "Library/SMS/sms.db")},
            {"abook", stored("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb")},
            {"mm", stored("AppDomain-com.tencent.xin", account.substr(0, account.rfind('/')) + "/DB/MM.sqlite")},
            {"qq", stored("AppDomain-com.tencent.mqq",
                          "Documents/contents/" + std::to_string(truth.qqUins.at(0)) + "/QQ.db")},
            {"manifest", "Manifest.db"}};
        intact = new ScanToolRun(ScanToolRun::of(folder->file("sample")));
    }
    static void TearDownTestSuite() {
        delete intact;
        delete files;
        delete folder;
    }
    static testkit::TempDir* folder;
    static std::map<std::string, std::string>* files;
    static ScanToolRun* intact;
};

testkit::TempDir* SchemaDamageScan::folder = nullptr;
std::map<std::string, std::string>* SchemaDamageScan::files = nullptr;
ScanToolRun* SchemaDamageScan::intact = nullptr;

TEST_P(SchemaDamageScan, ShowsWhatTheIntactSampleShows) {
    const Case& c = GetParam();
    ASSERT_EQ(intact->exitCode, 0);
    ASSERT_TRUE(intact->json["failures"].toArray().isEmpty());
    const std::string backup = folder->file(c.name);
    fs::copy(folder->file("sample"), backup, fs::copy_options::recursive);
    const std::string file = backup + "/" + files->at(c.database);
    std::mt19937_64 random(1605);
    std::string what;
    const std::string bytes = testkit::readFile(file);
    switch (c.damage) {
    case Damage::CreateParen:
    case Damage::CreateKeyword:
    case Damage::NameCase: {
        const testkit::SchemaDamage kind = c.damage == Damage::CreateParen     ? testkit::SchemaDamage::CreateParen
                                           : c.damage == Damage::CreateKeyword ? testkit::SchemaDamage::CreateKeyword
                                                                               : testkit::SchemaDamage::TableNameCase;
        testkit::writeFile(file, testkit::damageSchema(bytes, c.table, kind, random, what));
        break;
    }
    case Damage::TrailingBytes: testkit::writeFile(file, testkit::withTrailingBytes(bytes, nullptr, what)); break;
    case Damage::Renamed:
        testkit::writeFile(file, c.column ? testkit::renameColumn(bytes, c.table, c.column, c.newName, what)
                                          : testkit::renameTable(bytes, c.table, c.newName, what));
        break;
    case Damage::PageOneFreeblockLoop: {
        const testkit::DamagedCopy loop =
            testkit::makeDamagedCopy(file, file + ".loop", "sqlite_schema", testkit::DbDamage::FreeblockLoop);
        ASSERT_EQ(loop.pages, std::vector<unsigned>{1u}) << loop.what;
        fs::rename(loop.path, file);
        what = loop.what;
        break;
    }
    }
    const std::string damaged = testkit::readFile(file);
    const ScanToolRun run = ScanToolRun::of(backup);
    const QJsonArray failures = run.json["failures"].toArray();
    const std::string failureText = QJsonDocument(failures).toJson().toStdString();
    if (*c.reason == '\0') {
        EXPECT_EQ(run.exitCode, 0) << what << "\n" << failureText;
        EXPECT_TRUE(failures.isEmpty()) << what << "\n" << failureText;
    } else {
        EXPECT_EQ(run.exitCode, 1) << what;
        ASSERT_EQ(failures.size(), 1) << what << "\n" << failureText;
        const QJsonObject failure = failures[0].toObject();
        EXPECT_EQ(failure["kind"].toString(), QStringLiteral("schema_mended")) << failureText;
        QString reason = failure["reason"].toString();
        if (reason.startsWith(QStringLiteral("read in part: "))) reason = reason.mid(14);
        EXPECT_EQ(reason.toStdString(), c.reason) << what;
    }
    EXPECT_EQ(shown(run.json), shown(intact->json)) << what;
    EXPECT_EQ(testkit::readFile(file), damaged) << "the backup is only read";
}

INSTANTIATE_TEST_SUITE_P(Damages, SchemaDamageScan, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
