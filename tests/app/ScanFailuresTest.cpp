// Every failure of a scan reaches its owner through the one channel, with its category, its
// file by the path in the backup and why: stored files that cannot be read (missing, a folder,
// a pipe, a loop of symbolic links, no permission to read), and files the recovery refuses (an
// sms.db of a layout it does not read, an address book and a QQ database that are none). The headless tool lists them in "failures" and exits 1; killed while it scans,
// it leaves no private folder behind. The backup stays as it was throughout.

#include "scan/ContactsPhotosSmsStage.h"
#include "scan/ScanPipeline.h"
#include "scan/ScanReport.h"

#include "BackupScanRun.h"

#include "BackupFixture.h"
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "QqDbFixture.h"
#include "SmsDbGenerator.h"
#include "SqliteFixture.h"
#include "TestKit.h"
#include "Watchdog.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const SMS = "Library/SMS/sms.db";
const char* const BOOK = "Library/AddressBook/AddressBook.sqlitedb";
const char* const THUMBNAILS = "Media/PhotoData/Thumbnails/4031.ithmb";
const char* const QQ = "Documents/contents/10001234/QQ.db";

struct StoredEntry {
    const char* domain;
    const char* path;
    ScanCategory category;
};

const StoredEntry ENTRIES[] = {
    {"HomeDomain", SMS, ScanCategory::Sms},
    {"HomeDomain", BOOK, ScanCategory::Contacts},
    {"CameraRollDomain", THUMBNAILS, ScanCategory::Photos},
    {"AppDomain-com.tencent.mqq", QQ, ScanCategory::Mqq},
};

// An sms.db as iOS 5 wrote it: messages carry their address, there is no handle table.
std::string ios5SmsDb(const testkit::TempDir& staging) {
    const std::string path = staging.file("ios5-sms.db");
    {
        testkit::SqliteFixture db(path);
        db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date INTEGER, "
                "text TEXT, flags INTEGER, replace INTEGER, svc_center TEXT, group_id INTEGER, "
                "association_id INTEGER, height INTEGER, UIFlags INTEGER, version INTEGER, subject TEXT, "
                "country TEXT, headers BLOB, recipients BLOB, read INTEGER);"
                "CREATE TABLE msg_group (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER, newest_message "
                "INTEGER, unread_count INTEGER, hash INTEGER);"
                "INSERT INTO msg_group VALUES (1, 0, 2, 0, 0);"
                "INSERT INTO message (address, date, text, flags, group_id) VALUES "
                "('+8613800000000', 1330000000, 'hello', 2, 1), ('+8613800000000', 1330000100, 'again', 3, 1);");
    }
    return testkit::readFile(path);
}

// The failures as "<category key>|<file>", in the order reported.
std::vector<std::string> where(const std::vector<ScanFailure>& failures) {
    std::vector<std::string> out;
    for (const ScanFailure& failure : failures)
        out.push_back(std::string(categoryKey(failure.category)) + "|" + failure.file.toStdString());
    return out;
}

std::vector<ScanFailure> scanChain(const std::string& folder) {
    ScanReport report;
    BackupScanRun::run(folder, 2, report, [](ScanContext& context) {
        ScanPipeline(ScanPipeline::backupStages()).run(context);
    });
    EXPECT_TRUE(report.completed);
    return report.session.failures;
}

// ---- Stored files that cannot be read ----

enum class Damage { Missing, Folder, Pipe, LinkLoop, NoPermission };

struct DamageCase {
    const char* name;
    Damage damage;
    const char* reason;
};

const DamageCase DAMAGES[] = {
    {"missing", Damage::Missing, "missing from the backup folder"},
    {"folder", Damage::Folder, "a folder, not a file"},
    {"pipe", Damage::Pipe, "a pipe (FIFO), not a file"},
    {"link loop", Damage::LinkLoop, "a loop of symbolic links"},
    {"no permission", Damage::NoPermission, "no permission to read it"},
};

void damage(const std::string& stored, Damage kind) {
    ASSERT_EQ(::unlink(stored.c_str()), 0) << stored;
    switch (kind) {
    case Damage::Missing: break;
    case Damage::Folder: ASSERT_EQ(::mkdir(stored.c_str(), 0755), 0); break;
    case Damage::Pipe: ASSERT_EQ(::mkfifo(stored.c_str(), 0644), 0); break;
    case Damage::LinkLoop: ASSERT_EQ(::symlink(stored.c_str(), stored.c_str()), 0); break;
    case Damage::NoPermission:
        testkit::writeFile(stored, "SQLite format 3");
        ASSERT_EQ(::chmod(stored.c_str(), 0), 0);
        break;
    }
}

TEST(ScanFailures, StoredFilesThatCannotBeReadAreEachReported) {
    for (const DamageCase& c : DAMAGES) {
        SCOPED_TRACE(c.name);
        // Whoever may read anything reads a file without permissions too: nothing fails then.
        if (c.damage == Damage::NoPermission && ::geteuid() == 0) continue;
        testkit::TempDir dir;
        testkit::BackupFixture backup(dir.file("backup"));
        backup.layout = testkit::BackupLayout::Mixed;
        for (const StoredEntry& entry : ENTRIES) backup.addFile(entry.domain, entry.path, "stand-in");
        backup.write();
        for (const StoredEntry& entry : ENTRIES) damage(backup.storedPath(entry.domain, entry.path), c.damage);
        const auto before = testkit::treeDigest(backup.folder());

        const std::vector<ScanFailure> failures = scanChain(backup.folder());
        EXPECT_EQ(where(failures), (std::vector<std::string>{std::string("contacts|") + BOOK,
                                                             std::string("photos|") + THUMBNAILS,
                                                             std::string("sms|") + SMS, std::string("qq|") + QQ}));
        for (const ScanFailure& failure : failures)
            EXPECT_EQ(failure.reason.toStdString(), std::string("the stored file cannot be read: ") + c.reason);
        EXPECT_EQ(testkit::treeDigest(backup.folder()), before);
    }
}

// ---- Files the recovery refuses ----

// A backup with an iOS 5 sms.db and an address book and a QQ database that hold no such thing.
void buildRefusedBackup(const std::string& folder) {
    testkit::TempDir staging;
    testkit::BackupFixture backup(folder);
    backup.addFile("HomeDomain", SMS, ios5SmsDb(staging));
    backup.addFile("HomeDomain", BOOK, std::string(4096, 'x'));
    backup.addFile("AppDomain-com.tencent.mqq", QQ, std::string(8192, 'q'));
    backup.write();
}

TEST(ScanFailures, FilesTheRecoveryRefusesAreReportedWithItsReason) {
    testkit::TempDir dir;
    buildRefusedBackup(dir.file("backup"));
    const auto before = testkit::treeDigest(dir.file("backup"));
    const std::vector<ScanFailure> failures = scanChain(dir.file("backup"));
    EXPECT_EQ(where(failures), (std::vector<std::string>{std::string("contacts|") + BOOK, std::string("sms|") + SMS,
                                                         std::string("qq|") + QQ}));
    std::map<std::string, std::string> reasons;
    for (const ScanFailure& failure : failures) reasons[categoryKey(failure.category)] = failure.reason.toStdString();
    EXPECT_NE(reasons["sms"].find("the recovery could not read it: "), std::string::npos) << reasons["sms"];
    EXPECT_TRUE(QString::fromStdString(reasons["sms"]).contains("no such table: handle", Qt::CaseInsensitive))
        << reasons["sms"];
    EXPECT_NE(reasons["contacts"].find("the recovery could not read it: "), std::string::npos) << reasons["contacts"];
    EXPECT_EQ(reasons["qq"], "its chat tables could not be listed");
    EXPECT_EQ(testkit::treeDigest(dir.file("backup")), before);
}

// ---- Tables read part-way ----

// An sms.db whose message table stops SQLite's read in the middle (a leaf claims more cells
// than its page holds): the scan goes on with what it reads, and the table is a failure.
TEST(ScanFailures, AMessageTableReadPartWayIsReported) {
    testkit::TempDir dir;
    testkit::TempDir staging;
    testkit::SmsDbOptions options;
    options.checkIntact = false;
    testkit::makeSmsDb(staging.file("sms.db"), options);
    testkit::makeDamagedCopy(staging.file("sms.db"), staging.file("damaged.db"), "message",
                             testkit::DbDamage::CellCountPastEnd);
    testkit::BackupFixture backup(dir.file("backup"));
    backup.addFile("HomeDomain", SMS, testkit::readFile(staging.file("damaged.db")));
    backup.write();
    const std::vector<ScanFailure> failures = scanChain(backup.folder());
    ASSERT_EQ(where(failures), (std::vector<std::string>{std::string("sms|") + SMS}));
    EXPECT_EQ(failures.front().reason.toStdString().rfind("read in part: message table read in part: ", 0), 0u)
        << failures.front().reason.toStdString();
}

// ---- Views named like the tables the readers read ----

const char* const ENDLESS = " AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT ";

// An sms.db whose handle table is a view recursing without end, a QQ database whose friend list
// is one; or an intact sms.db beside an address book whose full-text table is one.
void buildViewBackup(const std::string& folder, bool addressBookView) {
    testkit::TempDir staging;
    testkit::BackupFixture backup(folder);
    if (addressBookView) {
        testkit::SmsDbOptions options;
        options.messages = 40;
        options.checkIntact = false;
        testkit::makeSmsDb(staging.file("sms.db"), options);
        {
            testkit::SqliteFixture book(staging.file("book.db"));
            book.exec(std::string("CREATE VIEW ABPersonFullTextSearch_content") + ENDLESS +
                      "x AS docid, 'Wei' AS c0First, 'Zhang' AS c1Last, '138 139' AS c15Phone FROM r");
        }
        backup.addFile("HomeDomain", BOOK, testkit::readFile(staging.file("book.db")));
    } else {
        {
            testkit::SqliteFixture sms(staging.file("sms.db"));
            sms.exec(std::string("CREATE VIEW handle") + ENDLESS + "x AS ROWID, 'a' AS id, 'SMS' AS service FROM r");
            sms.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, handle_id INTEGER, "
                     "service TEXT, date INTEGER, date_read INTEGER, is_delivered INTEGER, is_from_me INTEGER, "
                     "is_read INTEGER, is_sent INTEGER)");
        }
        {
            testkit::QqDbFixture qq(staging.file("QQ.db"));
            qq.db().exec(std::string("DROP TABLE tb_userSummary; CREATE VIEW tb_userSummary") + ENDLESS +
                         "x AS uin, 'n' AS nick, '' AS remark, 0 AS gender, '' AS mobileNum, '' AS contactName, "
                         "'' AS latestPicUrl1 FROM r");
        }
        backup.addFile("AppDomain-com.tencent.mqq", QQ, testkit::readFile(staging.file("QQ.db")));
    }
    backup.addFile("HomeDomain", SMS, testkit::readFile(staging.file("sms.db")));
    backup.write();
}

// Under a work bound too large to end them, each view is refused at once by its name and the
// failure names it; nothing in the backup changes.
TEST(ScanFailures, ViewsNamedLikeTheTablesReadAreRefusedAndReported) {
    const testkit::UnboundedSqlWork unbounded;
    struct Case {
        const char* name;
        bool addressBookView;
        std::vector<std::string> expected;  // "<category>|<file>|<reason>", among the failures
    };
    const Case cases[] = {
        {"sms.db and QQ.db",
         false,
         // The handle view refused costs the correspondents' numbers; the messages are read.
         {std::string("sms|") + SMS +
              "|read in part: correspondents not read (handle table not read: Table[Handle] is a view, not a "
              "table): 0 live messages shown without their correspondent's number",
          std::string("qq|") + QQ + "|table skipped: tb_userSummary is a view, not a table"}},
        {"address book",
         true,
         {std::string("sms|") + BOOK +
          "|correspondents not named from it: ABPersonFullTextSearch_content is a view, not a table"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        buildViewBackup(dir.file("backup"), c.addressBookView);
        const auto before = testkit::treeDigest(dir.file("backup"));
        std::vector<ScanFailure> failures;
        testkit::finishWithin(std::chrono::seconds(120), c.name, [&] { failures = scanChain(dir.file("backup")); });
        std::vector<std::string> listed;
        for (const ScanFailure& failure : failures)
            listed.push_back(std::string(categoryKey(failure.category)) + "|" + failure.file.toStdString() + "|" +
                             failure.reason.toStdString());
        for (const std::string& expected : c.expected)
            EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end())
                << expected << "\namong:\n" << ::testing::PrintToString(listed);
        EXPECT_EQ(testkit::treeDigest(dir.file("backup")), before);
    }
}

// ---- The headless tool ----

TEST(ScanFailures, TheToolListsEveryFailureAndExitsOne) {
    testkit::TempDir dir;
    buildRefusedBackup(dir.file("backup"));
    QProcess tool;
    tool.start(QStringLiteral(TESVOLO_SCAN_TOOL), {QString::fromStdString(dir.file("backup")), "--threads", "2"});
    ASSERT_TRUE(tool.waitForFinished(180000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_EQ(tool.exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("tesvolo_scan: the results are incomplete: contacts: ") + BOOK))
        << errors.toStdString();
    const QJsonArray listed = QJsonDocument::fromJson(tool.readAllStandardOutput()).object()["failures"].toArray();
    std::vector<std::string> printed;
    for (const QJsonValue& value : listed) {
        const QJsonObject entry = value.toObject();
        EXPECT_FALSE(entry["reason"].toString().isEmpty());
        printed.push_back(entry["category"].toString().toStdString() + "|" + entry["file"].toString().toStdString() +
                          "|" + entry["kind"].toString().toStdString());
    }
    EXPECT_EQ(printed, (std::vector<std::string>{std::string("contacts|") + BOOK + "|database_unreadable",
                                                 std::string("sms|") + SMS + "|database_unreadable",
                                                 std::string("qq|") + QQ + "|tables_unlisted"}));
}

TEST(ScanFailures, TheToolEndedBySignalLeavesNoPrivateFolder) {
    // An SMS database large enough that its recovery is still running when the signal comes.
    testkit::TempDir dir;
    {
        testkit::TempDir staging;
        testkit::SmsDbOptions options;
        options.messages = 20000;
        options.checkIntact = false;
        testkit::makeSmsDb(staging.file("sms.db"), options);
        testkit::BackupFixture backup(dir.file("backup"));
        backup.addFile("HomeDomain", SMS, testkit::readFile(staging.file("sms.db")));
        backup.write();
    }
    const auto before = testkit::treeDigest(dir.file("backup"));
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        testkit::TempDir temporary;  // the tool's temporary folder, watched
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temporary.path()));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(TESVOLO_SCAN_TOOL), {QString::fromStdString(dir.file("backup")), "--threads", "1"});
        ASSERT_TRUE(tool.waitForStarted(60000));
        // Signalled once the SMS recovery has begun: its result database is in the private folder.
        QByteArray errors;
        while (!errors.contains("status 正在扫描短信") && tool.waitForReadyRead(60000)) errors += tool.readAllStandardError();
        ASSERT_TRUE(errors.contains("status 正在扫描短信")) << errors.toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(tool.processId()), signal), 0);
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), 128 + signal);
        EXPECT_EQ(QDir(QString::fromStdString(temporary.path()))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
    }
    EXPECT_EQ(testkit::treeDigest(dir.file("backup")), before);
}

} // namespace
