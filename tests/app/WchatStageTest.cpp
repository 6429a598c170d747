// The WeChat stage of a backup scan and the scan of a chosen database file, with the library's
// real recovery on accounts made here: the console's step lines, the account states in order,
// which databases belong to which account, an unreadable settings archive placed first, a
// failed recovery that does not stop the next, the same lists on 1, 3 and 7 threads, the lists
// against the result database they were read from, and the headless tool's database-file mode
// against the library's own probe.

#include "sources/BackupFileIndex.h"
#include "pages/WchatPageWriter.h"
#include "scan/ScanReport.h"
#include "scan/ScanStop.h"
#include "scan/WchatReadBack.h"
#include "scan/WchatStage.h"

#include "BackupScanRun.h"

#include "BackupFixture.h"
#include "FileBytes.h"
#include "HostilePlist.h"
#include "MmSettingArchive.h"
#include "TestKit.h"
#include "TimeZone.h"
#include "WchatAccountFixture.h"

#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const WECHAT = "AppDomain-com.tencent.xin";

std::string folderKey(char digit) { return "Documents/" + std::string(32, digit); }
std::string archiveKey(char digit) { return folderKey(digit) + "/mmsetting.archive"; }

// A small account: two friends, a chat room, messages, a deleted message and contact.
// `change`, when given, runs last (a layout of another client version).
void makeAccount(const std::string& path, const std::string& prefix, const std::string& change = std::string()) {
    testkit::WchatAccountFixture mm(path);
    for (const std::string name : {"wxid_ann", "wxid_bob", "wxid_gone"}) {
        testkit::WchatContact contact(name);
        contact.nickName = prefix + " " + name;
        contact.conStrRes2 = testkit::WchatContact::packExtras("http://127.0.0.1:9/" + name + "/132", "", "CN", "", "", "");
        mm.addContact(contact);
    }
    testkit::WchatContact room("555@chatroom");
    room.conChatRoomMem = "wxid_ann;wxid_bob";
    mm.addContact(room);
    mm.db().exec("BEGIN");
    for (int i = 0; i < 30; ++i)
        mm.addMessage("wxid_ann", testkit::WchatMessage::text(1600000000 + i, prefix + " to ann " + std::to_string(i),
                                                              5000 + i, i % 2));
    mm.addMessage("wxid_bob", testkit::WchatMessage::text(1600000100, prefix + " to bob"));
    mm.addMessage("555@chatroom", testkit::WchatMessage::text(1600000200, "wxid_ann:\n" + prefix + " in the room"));
    mm.db().exec("COMMIT");
    mm.deleteMessages("wxid_ann", {4, 5});
    mm.deleteContact("wxid_gone");
    if (!change.empty()) mm.db().exec(change);
    mm.close();
}

std::string archive(const std::string& userName) {
    testkit::MmSettingAccount account;
    account.userName = userName;
    account.nickName = "Nick " + userName;
    account.mobilePhone = "1380000" + std::to_string(userName.size());
    return testkit::makeMmSettingArchive(account);
}

struct StageRun {
    std::vector<std::string> trace;  // the WeChat events in order
    std::string console;             // times written as <t>
    QJsonArray wechat;
    std::vector<ScanFailure> failures;
    std::map<QString, WchatAccountInfo> accounts;
};

std::string withoutTimes(const std::string& console) {
    QString text = QString::fromStdString(console);
    text.replace(QRegularExpression("(\\d+h)?(\\d+m)?(\\d+s)?\\d+ms"), "<t>");
    return text.toStdString();
}

StageRun scan(const std::string& folder, unsigned threads) {
    StageRun out;
    ScanReport report;
    BackupScanRun::run(folder, threads, report, [](ScanContext& context) { WchatStage().run(context); });
    for (const std::string& line : report.trace()) {
        if (line.rfind("wechat", 0) == 0) out.trace.push_back(line);
    }
    out.console = withoutTimes(report.consoleOutput());
    out.wechat = report.toJson()["wechat"].toArray();
    out.failures = report.session.failures;
    out.accounts = report.wchatAccounts;
    return out;
}

// The WeChat list with each friend named by its user name instead of the result database's own
// row number (carving threads may store recovered contacts in another order) and the chats in
// a fixed order.
QJsonArray comparable(const QJsonArray& wechat) {
    QJsonArray out;
    for (const auto& value : wechat) {
        QJsonObject account = value.toObject();
        std::map<int, QString> names;
        QJsonArray friends;
        std::vector<QJsonObject> sorted;
        for (const auto& f : account["friends"].toArray()) {
            QJsonObject row = f.toObject();
            names[row["rc_friend_id"].toInt()] = row["usr_name"].toString();
            row.remove("rc_friend_id");
            sorted.push_back(row);
        }
        std::sort(sorted.begin(), sorted.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a["usr_name"].toString() < b["usr_name"].toString();
        });
        for (const auto& row : sorted) friends.append(row);
        account["friends"] = friends;
        std::vector<std::string> chats;
        for (const auto& c : account["chats"].toArray()) {
            QJsonObject chat = c.toObject();
            chat["rc_friend_id"] = names[chat["rc_friend_id"].toInt()];
            chats.push_back(QJsonDocument(chat).toJson(QJsonDocument::Compact).toStdString());
        }
        std::sort(chats.begin(), chats.end());
        QJsonArray chatList;
        for (const auto& chat : chats) chatList.append(QString::fromStdString(chat));
        account["chats"] = chatList;
        out.append(account);
    }
    return out;
}

TEST(WchatStage, DatabasesBelongToTheAccountWithTheSameFolder) {
    const QString a = QString::fromStdString(archiveKey('a'));
    const std::vector<std::pair<QString, bool>> cases = {
        {QString::fromStdString(folderKey('a') + "/DB/MM.sqlite"), true},
        {QString::fromStdString(folderKey('a') + "/DB/old/MM.sqlite"), true},
        {QString::fromStdString(folderKey('a')), true},
        {QString::fromStdString(folderKey('b') + "/DB/MM.sqlite"), false},
        {QString::fromStdString("Documents/" + std::string(31, 'a') + "/DB/MM.sqlite"), false},
        {"Documents/MM.sqlite", false},
    };
    for (const auto& c : cases) EXPECT_EQ(WchatStage::belongsTo(a, c.first), c.second) << c.first.toStdString();
    // A key shorter than the folder part is compared whole.
    EXPECT_TRUE(WchatStage::belongsTo("Documents/x", "Documents/x"));
    EXPECT_FALSE(WchatStage::belongsTo("Documents/x", "Documents/x/DB/MM.sqlite"));
}

class WchatBackup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
        dir = new testkit::TempDir();
        testkit::TempDir staging;
        testkit::BackupFixture backup(dir->file("backup"));
        backup.layout = testkit::BackupLayout::Mixed;
        // An archive the program cannot read, first in key order, with a database of its own.
        backup.addFile(WECHAT, archiveKey('0'), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
        makeAccount(staging.file("zero.sqlite"), "zero");
        backup.addDatabaseFrom(WECHAT, folderKey('0') + "/DB/MM.sqlite", staging.file("zero.sqlite"));
        // Account a: two message databases; account b: one; account c: none.
        backup.addFile(WECHAT, archiveKey('a'), archive("wxid_owner_a"));
        makeAccount(staging.file("a.sqlite"), "a");
        backup.addDatabaseFrom(WECHAT, folderKey('a') + "/DB/MM.sqlite", staging.file("a.sqlite"));
        makeAccount(staging.file("a-old.sqlite"), "a old");
        backup.addDatabaseFrom(WECHAT, folderKey('a') + "/DB/old/MM.sqlite", staging.file("a-old.sqlite"));
        backup.addFile(WECHAT, archiveKey('b'), archive("wxid_owner_b"));
        makeAccount(staging.file("b.sqlite"), "b");
        backup.addDatabaseFrom(WECHAT, folderKey('b') + "/DB/MM.sqlite", staging.file("b.sqlite"));
        backup.addFile(WECHAT, archiveKey('c'), archive("wxid_owner_c"));
        backup.write();

        // One account alone, for runs on several thread counts.
        testkit::BackupFixture single(dir->file("single"));
        single.addFile(WECHAT, archiveKey('b'), archive("wxid_owner_b"));
        single.addDatabaseFrom(WECHAT, folderKey('b') + "/DB/MM.sqlite", staging.file("b.sqlite"));
        single.write();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string folder() { return dir->file("backup"); }
    static testkit::TempDir* dir;
};

testkit::TempDir* WchatBackup::dir = nullptr;

TEST_F(WchatBackup, StatesConsoleAndResultsOfEveryAccount) {
    const auto before = testkit::treeDigest(folder());
    const StageRun run = scan(folder(), 3);
    EXPECT_EQ(testkit::treeDigest(folder()), before);
    // Account c has settings and no message database: its chats are missing, and it is said.
    ASSERT_EQ(run.failures.size(), 1u);
    EXPECT_EQ(run.failures[0].kind, ScanFailureKind::StoredFileUnreadable);
    EXPECT_EQ(run.failures[0].category, ScanCategory::Wchat);
    EXPECT_EQ(run.failures[0].account.toStdString(), archiveKey('c'));
    EXPECT_EQ(run.failures[0].file.toStdString(), folderKey('c') + "/DB/MM.sqlite");

    // The unreadable archive's database is still scanned, as an account of its own.
    const std::string zero = archiveKey('0'), a = archiveKey('a'), b = archiveKey('b'), c = archiveKey('c');
    const auto recovery = [](const std::string& key) {
        std::vector<std::string> states;
        for (int state = 1; state <= 4; ++state) states.push_back("wechat state " + key + " " + std::to_string(state));
        return states;
    };
    std::vector<std::string> expected = {"wechat state " + zero + " 0", "wechat state " + a + " 0",
                                         "wechat state " + b + " 0",    "wechat state " + c + " 0",
                                         "wechat databases 4",          "wechat state " + zero + " 0",
                                         "wechat database 1"};
    for (const auto& s : recovery(zero)) expected.push_back(s);
    expected.push_back("wechat " + zero);
    expected.push_back("wechat state " + zero + " 5");
    expected.push_back("wechat state " + a + " 0");
    expected.push_back("wechat database 2");
    for (const auto& s : recovery(a)) expected.push_back(s);
    expected.push_back("wechat " + a);
    expected.push_back("wechat state " + a + " 5");
    expected.push_back("wechat database 3");
    for (const auto& s : recovery(a)) expected.push_back(s);
    expected.push_back("wechat state " + a + " 5");  // the account keeps its first result
    expected.push_back("wechat state " + b + " 0");
    expected.push_back("wechat database 4");
    for (const auto& s : recovery(b)) expected.push_back(s);
    expected.push_back("wechat " + b);
    expected.push_back("wechat state " + b + " 5");
    expected.push_back("wechat state " + c + " 0");
    EXPECT_EQ(run.trace, expected);

    // Each database's step lines, exactly.
    const std::string steps =
        "Select friends ... <t>\n\tfriendNum: 3\n\n"
        "Seek friends[threadNum: 3] ... <t>\n\tfriendNum: 4\n\n"
        "Merge friends ... <t>\n\tfriendNum: 3\n\n"
        "Save friends to targetDb ... <t>\n\n"
        "Select chat tables ... <t>\n\tchatTables: 3\n\n"
        "Seek chat tables[threadNum: 3] ... <t>\n\tchatTables: 3\n\n"
        "Merge chat tables ... <t>\n\tchatTables: 3\n\n"
        "Collect chat tables ... <t>\n\tleafPages: 6\n\n"
        "Initialize wchatFriendTracer ... <t>\n\n"
        "Seek chats[threadNum: 3] ... <t>\n\tchatNum: 2\n\n"
        "Post process ... <t>\n\n"
        "Total used: <t>\nPlease check file: \"\" under current folder!";
    EXPECT_EQ(run.console, steps + steps + steps + steps);

    // The accounts with what their first database gave; the unreadable archive's account is
    // named by its folder.
    ASSERT_EQ(run.wechat.size(), 4);
    const QJsonObject unnamed = run.wechat[0].toObject();
    EXPECT_EQ(unnamed["account"].toString().toStdString(), zero);
    EXPECT_EQ(unnamed["nick_name"].toString().toStdString(), std::string(32, '0'));
    EXPECT_EQ(unnamed["user_name"].toString(), "");
    EXPECT_EQ(unnamed["friends"].toArray().size(), 4);
    const QJsonObject first = run.wechat[1].toObject();
    EXPECT_EQ(first["account"].toString().toStdString(), a);
    EXPECT_EQ(first["user_name"].toString(), "wxid_owner_a");
    EXPECT_EQ(first["nick_name"].toString(), "Nick wxid_owner_a");
    EXPECT_EQ(first["phone"].toString(), "138000012");
    QStringList friends;
    for (const auto& f : first["friends"].toArray()) friends << f.toObject()["nick_name"].toString();
    EXPECT_EQ(friends.join("|").toStdString(), "a wxid_ann|a wxid_bob||a wxid_gone");
    int recovered = 0;
    for (const auto& chat : first["chats"].toArray()) {
        EXPECT_FALSE(chat.toObject()["message"].toString().startsWith("a old")) << "the second database's";
        if (chat.toObject()["obtain_way"].toInt() == 2) ++recovered;
    }
    EXPECT_EQ(recovered, 2);
    EXPECT_EQ(run.wechat[2].toObject()["user_name"].toString(), "wxid_owner_b");
    const QJsonObject none = run.wechat[3].toObject();
    EXPECT_EQ(none["user_name"].toString(), "wxid_owner_c");
    EXPECT_TRUE(none["friends"].toArray().isEmpty());
}

TEST_F(WchatBackup, SameListsOnOneThreeAndSevenThreads) {
    const std::string single = dir->file("single");
    const QJsonArray one = comparable(scan(single, 1).wechat);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].toObject()["friends"].toArray().size(), 4);
    for (unsigned threads : {3u, 7u}) {
        EXPECT_EQ(comparable(scan(single, threads).wechat), one) << threads << " threads";
    }
}

TEST(WchatStageRuns, AFailedRecoveryEndsItsAccountOnly) {
    testkit::TempDir dir;
    testkit::TempDir staging;
    testkit::BackupFixture backup(dir.file("backup"));
    backup.addFile(WECHAT, archiveKey('1'), archive("wxid_broken"));
    backup.addFile(WECHAT, folderKey('1') + "/DB/MM.sqlite", "not a database at all, " + std::string(5000, 'x'));
    backup.addFile(WECHAT, archiveKey('2'), archive("wxid_missing"));
    backup.addMissingFile(WECHAT, folderKey('2') + "/DB/MM.sqlite");
    backup.addFile(WECHAT, archiveKey('3'), archive("wxid_good"));
    makeAccount(staging.file("good.sqlite"), "good");
    backup.addDatabaseFrom(WECHAT, folderKey('3') + "/DB/MM.sqlite", staging.file("good.sqlite"));
    backup.write();

    const StageRun run = scan(dir.file("backup"), 2);
    const std::string broken = archiveKey('1'), missing = archiveKey('2'), good = archiveKey('3');
    std::vector<std::string> found;
    for (const std::string& line : run.trace) {
        if (line.rfind("wechat Documents", 0) == 0 || line.find(" 5") == line.size() - 2) found.push_back(line);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"wechat state " + broken + " 5", "wechat state " + missing + " 5",
                                               "wechat " + good, "wechat state " + good + " 5"}));
    // Each failure on a line of its own, in the library's words.
    EXPECT_EQ(std::count(run.console.begin(), run.console.end(), '\n') > 3, true);
    EXPECT_NE(run.console.find("Code: -00000001"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("Total used"), run.console.rfind("Total used")) << "one success only";
    ASSERT_EQ(run.wechat.size(), 3);
    EXPECT_FALSE(run.wechat[2].toObject()["friends"].toArray().isEmpty());
    // Each failure is its account's, and a person reads it by the account's nickname.
    std::vector<std::string> owners;
    for (const ScanFailure& failure : run.failures) owners.push_back(failure.account.toStdString());
    EXPECT_EQ(owners, (std::vector<std::string>{broken, missing}));
    EXPECT_EQ(ScanFailure::plainLines(run.failures, run.accounts),
              (QStringList{QStringLiteral("微信：帐号“Nick wxid_broken”的微信数据库已损坏或格式无法识别，其中的微信聊天记录没有恢复。"),
                           QStringLiteral("微信：帐号“Nick wxid_missing”的微信数据库已损坏或格式无法识别，其中的微信聊天记录没有恢复。")}));
}

// A message database whose archive cannot be read, or is not in the backup at all, is scanned
// as an account named by its folder; a folder-less database path makes no account.
TEST(WchatStageRuns, AnAccountWithoutAReadableArchiveIsScannedByItsFolder) {
    testkit::TempDir staging;
    makeAccount(staging.file("mm.sqlite"), "x");
    const std::pair<const char*, std::function<void(testkit::BackupFixture&)>> cases[] = {
        {"no archive", [](testkit::BackupFixture&) {}},
        {"damaged archive", [](testkit::BackupFixture& b) { b.addFile(WECHAT, archiveKey('1'), "bplist00 damaged"); }},
        {"archive nested 30,000 deep",
         [](testkit::BackupFixture& b) { b.addFile(WECHAT, archiveKey('1'), testkit::nestedBinaryPlist(30000)); }},
        {"archive missing from the folder", [](testkit::BackupFixture& b) { b.addMissingFile(WECHAT, archiveKey('1')); }},
    };
    for (const auto& c : cases) {
        testkit::TempDir dir;
        testkit::BackupFixture backup(dir.file("backup"));
        c.second(backup);
        backup.addDatabaseFrom(WECHAT, folderKey('1') + "/DB/MM.sqlite", staging.file("mm.sqlite"));
        backup.addDatabaseFrom(WECHAT, "Library/MM.sqlite", staging.file("mm.sqlite"));
        backup.write();
        const StageRun run = scan(dir.file("backup"), 2);
        ASSERT_EQ(run.wechat.size(), 1) << c.first;
        const QJsonObject account = run.wechat[0].toObject();
        EXPECT_EQ(account["account"].toString().toStdString(), archiveKey('1')) << c.first;
        EXPECT_EQ(account["nick_name"].toString().toStdString(), std::string(32, '1')) << c.first;
        EXPECT_EQ(account["friends"].toArray().size(), 4) << c.first;
        EXPECT_EQ(std::count(run.trace.begin(), run.trace.end(), "wechat databases 1"), 1) << c.first;
    }
}

// One damaged byte in one chat table's definition renames a column: that table is named in the
// failures, and its rows are read live like every other table's, the field the definition
// lacks NULL; no live row is shown deleted, the deleted rows are carved.
TEST(WchatStageRuns, ADamagedTableDefinitionCostsThatFieldOnly) {
    for (const std::string damaged : {"wxid_ann", "wxid_bob"}) {
        testkit::TempDir dir;
        testkit::TempDir staging;
        makeAccount(staging.file("mm.sqlite"), "d");
        const std::string table = testkit::WchatAccountFixture::chatTableName(damaged);
        std::string bytes = testkit::readFile(staging.file("mm.sqlite"));
        const std::size_t definition = bytes.find("CREATE TABLE " + table);
        ASSERT_NE(definition, std::string::npos) << table;
        const std::size_t column = bytes.find("CreateTime INTEGER", definition);
        ASSERT_NE(column, std::string::npos);
        bytes[column + 10] = 'x';
        testkit::writeFile(staging.file("mm.sqlite"), bytes);

        testkit::BackupFixture backup(dir.file("backup"));
        backup.addFile(WECHAT, archiveKey('1'), archive("wxid_owner"));
        backup.addDatabaseFrom(WECHAT, folderKey('1') + "/DB/MM.sqlite", staging.file("mm.sqlite"));
        backup.write();
        const StageRun run = scan(dir.file("backup"), 2);
        ASSERT_EQ(run.failures.size(), 1u) << damaged;
        const ScanFailure& failure = run.failures[0];
        EXPECT_EQ(failure.category, ScanCategory::Wchat);
        EXPECT_EQ(failure.file.toStdString(), folderKey('1') + "/DB/MM.sqlite");
        EXPECT_TRUE(failure.reason.contains(QString::fromStdString(table)) && failure.reason.contains("CreateTime"))
            << failure.reason.toStdString();
        ASSERT_EQ(run.wechat.size(), 1) << damaged;
        std::multiset<std::string> live, carved;
        for (const auto& chat : run.wechat[0].toObject()["chats"].toArray()) {
            const QJsonObject row = chat.toObject();
            (row["obtain_way"].toInt() == 2 ? carved : live).insert(row["message"].toString().toStdString());
        }
        EXPECT_EQ(live.count("d to bob"), 1u) << damaged;
        EXPECT_EQ(live.count("d to ann 0"), 1u) << damaged;
        EXPECT_EQ(live.count("d to ann 29"), 1u) << damaged;
        for (const char* text : {"d to bob", "d to ann 0", "d to ann 29"}) EXPECT_EQ(carved.count(text), 0u) << damaged;
        EXPECT_EQ(carved.count("d to ann 4"), 1u) << "deleted rows are carved: " << damaged;
    }
}

// ---- A chosen database file ----

// Scans a chosen database file into `report` as the window does.
void scanFile(ScanReport& report, const QString& path, int index, unsigned threads = 1) {
    ScanStop stop;
    BackupFileSets none;
    ScanContext context(none, report, stop);
    context.timing = ScanTiming::immediate();
    context.threads = threads;
    WchatStage::scanDatabaseFile(context, path, index);
}

TEST(WchatDatabaseFile, AScanGivesTheFileAsOneAccountWithItsDeletedChats) {
    testkit::TempDir dir;
    makeAccount(dir.file("MM.sqlite"), "f");
    ScanReport report;
    const QString path = QString::fromStdString(dir.file("MM.sqlite"));
    scanFile(report, path, 4, 2);
    EXPECT_TRUE(report.session.failures.empty());
    const std::vector<std::string> trace = report.trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "wechat " + path.toStdString());
    EXPECT_EQ(trace[trace.size() - 2], "progress 6 4 100  ");
    for (const std::string& line : trace) EXPECT_EQ(line.find("wechat state"), std::string::npos) << line;
    const QJsonObject json = report.toJson();
    EXPECT_EQ(json["counts"].toObject()["wechat"].toInt(), 1);
    const QJsonObject file = json["wechat"].toArray()[0].toObject();
    EXPECT_EQ(file["account"].toString(), path);
    EXPECT_EQ(file["deleted_chats"].toInt(), 2);
    EXPECT_EQ(file["friends"].toArray().size(), 4);
}

TEST(WchatDatabaseFile, AFailedScanIsReported) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("MM.sqlite"), "SQLite format 3" + std::string(200, '\0'));
    ScanReport report;
    scanFile(report, QString::fromStdString(dir.file("MM.sqlite")), 0);
    ASSERT_EQ(report.session.failures.size(), 1u);
    EXPECT_EQ(report.session.failures[0].category, ScanCategory::Wchat);
    EXPECT_EQ(report.session.failures[0].file.toStdString(), dir.file("MM.sqlite"));
    EXPECT_FALSE(report.session.failures[0].reason.isEmpty());
    EXPECT_TRUE(report.session.failures[0].account.isEmpty());
    EXPECT_EQ(ScanFailure::plainLines(report.session.failures, {}),
              QStringList{QStringLiteral("微信：所选的微信数据库已损坏或格式无法识别，其中的微信聊天记录没有恢复。")});
    EXPECT_TRUE(report.session.wchatSeekers.empty());
}

// The failures a database-file scan reports of makeAccount's account with `change` run last;
// the account is listed with its four friends.
std::vector<ScanFailure> scanChangedAccount(const char* change) {
    testkit::TempDir dir;
    makeAccount(dir.file("MM.sqlite"), "f", change);
    ScanReport report;
    scanFile(report, QString::fromStdString(dir.file("MM.sqlite")), 2);
    const QJsonObject json = report.toJson();
    EXPECT_EQ(json["counts"].toObject()["wechat"].toInt(), 1);
    if (json["counts"].toObject()["wechat"].toInt() == 1) {
        EXPECT_EQ(json["wechat"].toArray()[0].toObject()["friends"].toArray().size(), 4);
    }
    return report.session.failures;
}

std::vector<std::string> reasonsOf(const std::vector<ScanFailure>& failures) {
    std::vector<std::string> reasons;
    for (const ScanFailure& failure : failures) reasons.push_back(failure.reason.toStdString());
    return reasons;
}

// An account without a Friend_Ext table shows its friends, read from Friend alone, and is
// complete; one whose Friend_Ext is a view shows them too, and the view is a failure of that
// database (its remarks and members are not read).
TEST(WchatDatabaseFile, FriendsWithoutAFriendExtTableAreShown) {
    struct Case {
        const char* name;
        const char* change;
        std::vector<std::string> failures;
    };
    const Case cases[] = {
        {"missing", "DROP TABLE Friend_Ext", {}},
        {"view", "ALTER TABLE Friend_Ext RENAME TO Ext_Old; CREATE VIEW Friend_Ext AS SELECT * FROM Ext_Old",
         {"table refused: Friend_Ext: is a view, not a table"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reasonsOf(scanChangedAccount(c.change)), c.failures);
    }
}

// A table named like a conversation's but of another length is no conversation: it is skipped,
// and when it holds rows (which are then not shown live) that is a failure of the database; an
// empty one costs nothing. The conversations are read all the same.
TEST(WchatDatabaseFile, AnOddChatTableHoldingRowsIsReportedSkipped) {
    struct Case {
        const char* name;
        const char* change;
        std::vector<std::string> failures;
    };
    const Case cases[] = {
        {"empty", "CREATE TABLE chat_settings (a)", {}},
        {"holding rows", "CREATE TABLE Chat_short (a); INSERT INTO Chat_short VALUES ('kept')",
         {"chat table skipped: Chat_short: chatTableName[Chat_short] invalid, skipped!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ScanFailure> failures = scanChangedAccount(c.change);
        EXPECT_EQ(reasonsOf(failures), c.failures);
        for (const ScanFailure& failure : failures) EXPECT_EQ(failure.kind, ScanFailureKind::TableSkipped);
    }
}

// Every row of one SQL statement on the result database, its columns joined by '|'.
std::vector<std::string> resultRows(void* db, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const unsigned char* text = sqlite3_column_text(statement, i);
            row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

// A live chat is shown whatever its time: 0, 2001, before 1970, one beyond 32 bits, a friend's
// on its page at the time it holds, one of no known friend in its group; on 1, 3 and 7
// threads alike.
TEST(WchatDatabaseFile, LiveChatsOfAnyTimeAreShown) {
    const testkit::ScopedTimeZone zone("UTC0");
    testkit::TempDir dir;
    const std::vector<std::pair<long long, std::string>> odd = {
        {0, "1970-01-01 00:00:00"}, {1000000000, "2001-09-09 01:46:40"}, {-86400, "1969-12-31 00:00:00"},
        {264896516, "1978-05-24 22:21:56"}, {5000000000LL, "2128-06-11 08:53:20"}};
    {
        auto mm = testkit::buildSampleWchatAccount(dir.file("MM.sqlite"));
        for (std::size_t i = 0; i < odd.size(); ++i) {
            mm->addMessage("wxid_alice01", testkit::WchatMessage::text(odd[i].first, "odd time " + std::to_string(i),
                                                                       7000000 + static_cast<long long>(i)));
            mm->addMessage("wxid_stranger_5", testkit::WchatMessage::text(odd[i].first, "stranger " + std::to_string(i),
                                                                          7100000 + static_cast<long long>(i)));
        }
        mm->close();
    }
    const QString path = QString::fromStdString(dir.file("MM.sqlite"));
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(threads);
        ScanReport report;
        scanFile(report, path, 0, threads);
        ASSERT_TRUE(report.session.failures.empty());
        void* db = report.session.wchatSeekers.at(path)->getTargetDb();
        std::map<std::string, WchatChatRow> alice;
        for (const WchatFriendRow& row : report.session.wchatFriendsByAccount.at(path))
            if (row.usrName == "wxid_alice01")
                for (const WchatChatRow& chat : WchatReadBack::friendChats(db, row.rcFriendId)) alice[chat.message] = chat;
        std::map<std::string, std::string> strangers;
        for (const auto& group : report.session.lostChatGroupsByAccount.at(path))
            for (const WchatLostChatRow& chat : group.second) strangers[chat.message] = chat.created;
        for (std::size_t i = 0; i < odd.size(); ++i) {
            const auto chat = alice.find("odd time " + std::to_string(i));
            ASSERT_NE(chat, alice.end()) << odd[i].first;
            EXPECT_EQ(chat->second.obtainWay, 1);
            EXPECT_EQ(chat->second.createTime, odd[i].first);
            EXPECT_TRUE(WchatPageWriter::showsOnFriendPage(chat->second));
            EXPECT_EQ(WchatPageWriter::friendChatDate(chat->second).toStdString(), odd[i].second);
            EXPECT_EQ(strangers["stranger " + std::to_string(i)], odd[i].second);
        }
    }
}

// What the scan lists is what its result database holds: every friend but the service
// accounts, each friend's chats at their own times, and the chats of no known friend grouped
// by page (the live ones of a conversation without its contact by conversation, whatever their
// time) without carved ones dated before 2010 or without a page; the tool's JSON gives every
// chat's time as a number.
TEST(WchatDatabaseFile, ListsMatchTheResultDatabase) {
    const testkit::ScopedTimeZone zone("UTC0");
    testkit::TempDir dir;
    {
        auto mm = testkit::buildSampleWchatAccount(dir.file("MM.sqlite"));
        // A conversation without a contact row, one message of 2008 and one of 2012.
        mm->addMessage("wxid_stranger_5", testkit::WchatMessage::text(1230000000, "from 2008", 90001, 1));
        mm->addMessage("wxid_stranger_5", testkit::WchatMessage::text(1340000000, "from 2012", 90002, 0));
        // A dropped conversation of no contact ever known: its carved messages belong to nobody.
        mm->addMessage("wxid_nobody_88", testkit::WchatMessage::text(1230000100, "dropped in 2008", 90003, 1));
        mm->addMessage("wxid_nobody_88", testkit::WchatMessage::text(1340000100, "dropped in 2012", 90004, 0));
        mm->dropConversation("wxid_nobody_88");
        mm->close();
    }
    ScanReport report;
    const QString path = QString::fromStdString(dir.file("MM.sqlite"));
    scanFile(report, path, 0, 3);
    ASSERT_TRUE(report.session.failures.empty());
    ASSERT_EQ(report.session.wchatSeekers.count(path), 1u);
    void* db = report.session.wchatSeekers.at(path)->getTargetDb();

    // Friends: their ids, without the service accounts.
    std::vector<std::string> friends;
    for (const WchatFriendRow& row : report.session.wchatFriendsByAccount.at(path))
        friends.push_back(std::to_string(row.rcFriendId) + "|" + row.usrName);
    std::sort(friends.begin(), friends.end());
    std::vector<std::string> expectedFriends = resultRows(
        db, "SELECT rcFriendId, ifnull(usrName, '') FROM WC_Friend WHERE ifnull(usrName, '') NOT IN ('newsapp', "
            "'qqmail', 'qmessage', 'floatbottle', 'medianote', 'qqsync', 'feedsapp', 'masssendapp', 'blogapp', "
            "'voipapp', 'voicevoipapp', 'voiceinputapp')");
    std::sort(expectedFriends.begin(), expectedFriends.end());
    EXPECT_EQ(friends, expectedFriends);
    ASSERT_GT(friends.size(), 3u);

    // Each friend's chats, oldest first.
    size_t attributed = 0;
    for (const WchatFriendRow& row : report.session.wchatFriendsByAccount.at(path)) {
        std::vector<std::string> chats;
        for (const WchatChatRow& chat : WchatReadBack::friendChats(db, row.rcFriendId, WchatReadBack::NO_CAP))
            chats.push_back(std::to_string(chat.obtainWay) + "|" + std::to_string(chat.createTime) + "|" + chat.message);
        const std::vector<std::string> expected = resultRows(
            db, "SELECT C.obtainWay, C.createTime, C.message FROM WC_Chat C JOIN WC_ChatRoom R USING "
                "(rcChatId) WHERE R.rcFriendId = " + std::to_string(row.rcFriendId) + " ORDER BY C.createTime");
        // Chats of one second keep no fixed order between them.
        std::multiset<std::string> got(chats.begin(), chats.end()), want(expected.begin(), expected.end());
        EXPECT_EQ(got, want) << row.usrName;
        attributed += chats.size();
    }
    EXPECT_GT(attributed, 10u);

    // Chats of no known friend: carved ones by page, the carved one of 2008 left out though
    // the database holds it.
    std::vector<std::string> lost;
    std::vector<std::string> live;
    for (const auto& group : report.session.lostChatGroupsByAccount.at(path)) {
        for (const WchatLostChatRow& chat : group.second) {
            const std::string line = std::to_string(group.first) + "|" + chat.created + "|" + chat.message;
            (group.first > 0 ? lost : live).push_back(line);
        }
    }
    std::sort(lost.begin(), lost.end());
    std::vector<std::string> expectedLost =
        resultRows(db, "SELECT pageNumber, created, message FROM WC_LostFriendChat WHERE pageNumber IS NOT NULL "
                       "AND CAST(substr(created, 1, 4) AS INTEGER) > 2009");
    std::sort(expectedLost.begin(), expectedLost.end());
    EXPECT_EQ(lost, expectedLost);
    EXPECT_EQ(report.session.wchatChatsByFriend.at(path).size(), lost.size() + live.size());
    // The live chats of the two conversations whose contact rows are gone, one group each,
    // oldest first; the live one of 2008 is shown like every live chat.
    std::sort(live.begin(), live.end());
    EXPECT_EQ(live, (std::vector<std::string>{"-1|2020-09-19 07:20:00|你还记得我吗", "-1|2020-09-19 07:21:00|记得",
                                              "-2|2008-12-23 02:40:00|from 2008", "-2|2012-06-18 06:13:20|from 2012"}));
    // The tool's JSON: every chat's time is a number, those of no known friend too.
    const QJsonArray accounts = report.toJson()["wechat"].toArray();
    ASSERT_EQ(accounts.size(), 1);
    const QJsonArray chats = accounts[0].toObject()["chats"].toArray();
    ASSERT_GT(chats.size(), static_cast<int>(attributed));
    std::set<qint64> lostTimes;
    for (const auto& chat : chats) {
        const QJsonValue time = chat.toObject()["create_time"];
        ASSERT_TRUE(time.isDouble()) << QJsonDocument(chat.toObject()).toJson().toStdString();
        if (chat.toObject()["rc_friend_id"].toInt() == 0) lostTimes.insert(static_cast<qint64>(time.toDouble()));
    }
    EXPECT_EQ(lostTimes.count(1600500000), 1u);
    EXPECT_EQ(lostTimes.count(1340000100), 1u);  // the dropped conversation's, carved
    const auto has = [](const std::vector<std::string>& rows, const std::string& text) {
        return std::any_of(rows.begin(), rows.end(), [&text](const std::string& row) {
            return row.size() >= text.size() && row.compare(row.size() - text.size(), text.size(), text) == 0;
        });
    };
    EXPECT_EQ(lost.size(), 1u);
    EXPECT_TRUE(has(lost, "|dropped in 2012"));
    EXPECT_FALSE(has(lost, "|dropped in 2008"));
    const std::vector<std::string> inDatabase = resultRows(db, "SELECT message FROM WC_LostFriendChat");
    EXPECT_TRUE(has(inDatabase, "dropped in 2008"));
    EXPECT_TRUE(has(inDatabase, "from 2012"));
}

// The tool's database-file mode recovers the deleted messages the library's own probe does.
TEST(WchatDatabaseFile, ToolAndProbeRecoverTheSameDeletedMessages) {
    testkit::TempDir dir;
    {
        auto mm = testkit::buildSampleWchatAccount(dir.file("MM.sqlite"));
        mm->close();
    }
    QProcess probe;
    probe.start(QStringLiteral(WECHAT_PROBE_TOOL),
                {QString::fromStdString(dir.file("MM.sqlite")), QString::fromStdString(dir.file("probe.db")), "--threads", "3"});
    ASSERT_TRUE(probe.waitForFinished(120000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardOutput().toStdString();
    std::multiset<std::string> expected;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(dir.file("probe.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT message FROM WC_Chat WHERE obtainWay = 2", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            expected.insert(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    ASSERT_FALSE(expected.empty());

    QProcess tool;
    tool.start(QStringLiteral(TESVOLO_SCAN_TOOL), {"--db", QString::fromStdString(dir.file("MM.sqlite")), "--threads", "3"});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    std::multiset<std::string> recovered;
    for (const auto& c : json["wechat"].toArray()[0].toObject()["chats"].toArray()) {
        const QJsonObject chat = c.toObject();
        if (chat["obtain_way"].toInt() == 2) recovered.insert(chat["message"].toString().toStdString());
    }
    EXPECT_EQ(recovered, expected);
    EXPECT_EQ(json["wechat"].toArray()[0].toObject()["deleted_chats"].toInt(), static_cast<int>(expected.size()));
}

} // namespace

// An account whose database is kept with its write-ahead log, every row in the log (the file
// as stored is no more than its first page), messages deleted there: the live chats come back
// live once each, the deleted ones carved from the log's older page versions, on 1, 3 and 7
// threads, and the backup stays as it was.
TEST(WchatStageRuns, AnAccountKeptInItsLogIsReadWithIt) {
    testkit::TempDir staging;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    options.journalMode = "WAL";
    options.keepWal = true;
    std::multiset<std::string> live, deleted;
    {
        testkit::WchatAccountFixture mm(staging.file("mm.sqlite"), options);
        for (const std::string name : {"wxid_ann", "wxid_bob"}) {
            testkit::WchatContact contact(name);
            contact.nickName = "nick " + name;
            mm.addContact(contact);
        }
        for (int i = 0; i < 40; ++i)
            mm.addMessage(i % 3 ? "wxid_ann" : "wxid_bob",
                          testkit::WchatMessage::text(1600000000 + i, "logged message " + std::to_string(i), 7000 + i));
        mm.deleteMessages("wxid_ann", {4, 5, 11});
        mm.deleteMessages("wxid_bob", {2});
        for (const auto& conversation : mm.conversations())
            for (const testkit::WchatStoredMessage& m : conversation.messages)
                (m.deleted ? deleted : live).insert(m.row.message.bytes);
        mm.close();
    }
    ASSERT_LE(std::filesystem::file_size(staging.file("mm.sqlite")), 1024u);
    testkit::TempDir dir;
    testkit::BackupFixture backup(dir.file("backup"));
    backup.addFile(WECHAT, archiveKey('1'), archive("wxid_logged"));
    ASSERT_TRUE(backup.addDatabaseFrom(WECHAT, folderKey('1') + "/DB/MM.sqlite", staging.file("mm.sqlite")));
    backup.write();
    const auto before = testkit::treeDigest(dir.file("backup"));

    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const StageRun run = scan(dir.file("backup"), threads);
        EXPECT_TRUE(run.failures.empty());
        ASSERT_EQ(run.wechat.size(), 1);
        std::multiset<std::string> liveFound, carvedFound;
        for (const auto& chat : run.wechat[0].toObject()["chats"].toArray()) {
            const QJsonObject c = chat.toObject();
            (c["obtain_way"].toInt() == 1 ? liveFound : carvedFound).insert(c["message"].toString().toStdString());
        }
        EXPECT_EQ(liveFound, live);
        for (const std::string& text : deleted) EXPECT_EQ(carvedFound.count(text), 1u) << text;
        EXPECT_EQ(testkit::treeDigest(dir.file("backup")), before);
    }
}
