// Databases stored with their write-ahead log as a file of its own: the log found in the
// manifest (from the database's own domain), the private copy that pairs them, and whole scans
// in which rows that exist only in the logs of sms.db, the address book, QQ.db and MM.sqlite
// come back; the backup stays as it was.

#include "sources/BackupFileIndex.h"
#include "scan/ContactsPhotosSmsStage.h"
#include "sources/FileClassifier.h"
#include "scan/ScanPipeline.h"
#include "scan/ScanReport.h"
#include "scan/ScanStop.h"
#include "sources/StoredDatabase.h"
#include "scan/WchatStage.h"

#include "BackupScanRun.h"

#include "AddressBookFixture.h"
#include "BackupFixture.h"
#include "FileBytes.h"
#include "LogSession.h"
#include "MmSettingArchive.h"
#include "QqDbFixture.h"
#include "SmsDbGenerator.h"
#include "SqliteFixture.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testkit::BackupFixture;

const char* const HOME = "HomeDomain";
const char* const QQ = "AppDomain-com.tencent.mqq";
const char* const WECHAT = "AppDomain-com.tencent.xin";

long long count(const QString& path, const std::string& sql) {
    tarvo::common::Incident incident;
    void* db = tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(path.toStdString(), incident);
    if (!db) return -1;
    sqlite3_stmt* statement = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    tarvo::sqlite::baseapi::SqliteAssistant::closeDatabase(db);
    return value;
}

// A small database of three notes, the third only in its log.
void makeNotes(const std::string& path) {
    {
        testkit::SqliteFixture db(path);
        db.exec("CREATE TABLE note (id INTEGER PRIMARY KEY, text TEXT)");
        db.exec("INSERT INTO note (text) VALUES ('one'), ('two')");
    }
    testkit::writeToLog(path, {"INSERT INTO note (text) VALUES ('three, only in the log')"});
}

TEST(StoredDatabase, CopyNames) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"Library/SMS/sms.db", "sms.db"},
        {"Documents/0123/DB/MM.sqlite", "MM.sqlite"},
        {"QQ.db", "QQ.db"},
        {"Library/../x", "x"},
        {"Library/SMS/", "database"},
        {"Library/.hidden.db", "database"},
        {"Library/a b.db", "database"},
        {"Library/数据.db", "database"},
        {"Library/" + QString(101, 'x'), "database"},
        {"", "database"},
    };
    for (const auto& c : cases) EXPECT_EQ(StoredDatabase::copyName(c.first), c.second) << c.first.toStdString();
}

TEST(StoredDatabase, TheLogIsPairedWithItsDatabaseOnlyWhenItHoldsFrames) {
    testkit::TempDir dir;
    makeNotes(dir.file("notes.db"));
    ASSERT_GT(QFileInfo(QString::fromStdString(dir.file("notes.db-wal"))).size(), StoredDatabase::LOG_HEADER_SIZE);
    BackupFixture backup(dir.file("backup"));
    backup.layout = testkit::BackupLayout::Mixed;
    ASSERT_TRUE(backup.addDatabaseFrom(HOME, "Library/Notes/notes.db", dir.file("notes.db")));
    backup.addFile(HOME, "Library/Notes/empty.db", testkit::readFile(dir.file("notes.db")));
    backup.addFile(HOME, "Library/Notes/empty.db-wal", std::string());
    backup.addFile(HOME, "Library/Notes/header.db", testkit::readFile(dir.file("notes.db")));
    backup.addFile(HOME, "Library/Notes/header.db-wal", testkit::readFile(dir.file("notes.db-wal")).substr(0, 32));
    backup.addMissingFile(HOME, "Library/Notes/lost.db-wal");
    backup.write();
    const auto before = testkit::treeDigest(dir.file("backup"));

    const QString folder = QString::fromStdString(dir.file("backup"));
    const auto name = [](const std::string& path) { return QString::fromStdString(BackupFixture::storedName(HOME, path)); };
    QTemporaryDir scratch(QString::fromStdString(dir.file("scan-XXXXXX")));
    ASSERT_TRUE(scratch.isValid());

    struct Case {
        const char* what;
        std::string database;
        std::string log;  // empty: none listed
        bool copied;
        long long notes;  // rows the readers see
    };
    const std::vector<Case> cases = {
        {"with its log", "Library/Notes/notes.db", "Library/Notes/notes.db-wal", true, 3},
        {"without a log record", "Library/Notes/notes.db", "", false, 2},
        {"an empty log", "Library/Notes/empty.db", "Library/Notes/empty.db-wal", false, 2},
        {"a log of its header only", "Library/Notes/header.db", "Library/Notes/header.db-wal", false, 2},
        {"a log whose stored file is missing", "Library/Notes/notes.db", "Library/Notes/lost.db-wal", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString copy;
        {
            const StoredDatabase db = StoredDatabase::prepare(folder, QString::fromStdString(c.database), name(c.database),
                                                              c.log.empty() ? QString() : name(c.log), scratch.path());
            ASSERT_FALSE(db.path().isEmpty());
            EXPECT_TRUE(db.warning().isEmpty()) << db.warning().toStdString();
            EXPECT_EQ(db.withLog(), c.copied);
            EXPECT_EQ(db.path().startsWith(scratch.path() + "/"), c.copied) << db.path().toStdString();
            EXPECT_EQ(count(db.path(), "SELECT count(*) FROM note"), c.notes);
            if (c.copied) {
                EXPECT_TRUE(db.path().endsWith("/notes.db"));
                EXPECT_TRUE(QFileInfo(db.path() + "-wal").isFile());
                copy = db.path();
            }
        }
        // The private copy goes with the object.
        if (!copy.isEmpty()) {
            EXPECT_FALSE(QFileInfo(QFileInfo(copy).path()).exists());
        }
    }
    // A database the backup does not hold.
    EXPECT_TRUE(StoredDatabase::prepare(folder, "Library/Notes/none.db", name("Library/Notes/none.db"),
                                        name("Library/Notes/notes.db-wal"), scratch.path())
                    .path()
                    .isEmpty());
    EXPECT_TRUE(QDir(scratch.path()).isEmpty());
    EXPECT_EQ(testkit::treeDigest(dir.file("backup")), before);
}

TEST(StoredDatabase, ACopyThatCannotBeMadeFallsBackToTheStoredFile) {
    testkit::TempDir dir;
    makeNotes(dir.file("notes.db"));
    BackupFixture backup(dir.file("backup"));
    backup.addDatabaseFrom(HOME, "Library/Notes/notes.db", dir.file("notes.db"));
    backup.write();
    const QString folder = QString::fromStdString(dir.file("backup"));
    const StoredDatabase db = StoredDatabase::prepare(
        folder, "Library/Notes/notes.db", QString::fromStdString(BackupFixture::storedName(HOME, "Library/Notes/notes.db")),
        QString::fromStdString(BackupFixture::storedName(HOME, "Library/Notes/notes.db-wal")),
        QString::fromStdString(dir.file("no/such/folder")));
    EXPECT_FALSE(db.withLog());
    EXPECT_FALSE(db.warning().isEmpty());
    EXPECT_EQ(count(db.path(), "SELECT count(*) FROM note"), 2);
}

// A "-wal" the backup stores as something other than a file of its own is not read, and
// saying so is a failure: the database is read as stored. A link leading out of the backup
// folder is never followed, even to a log that would fit.
TEST(StoredDatabase, ALogThatIsNoFileOfTheBackupIsAFailureAndIsNotRead) {
    testkit::TempDir dir;
    makeNotes(dir.file("notes.db"));
    fs::create_directories(dir.file("outside"));
    fs::copy_file(dir.file("notes.db-wal"), dir.file("outside/notes.db-wal"));
    const std::string log = "Library/Notes/notes.db-wal";
    const std::string other = "Library/Notes/other.db-wal";

    struct Case {
        const char* what;
        std::function<void(const std::string& stored, const std::string& inside)> make;
        bool failure;
        long long notes;
    };
    const std::vector<Case> cases = {
        {"a folder", [](const std::string& stored, const std::string&) { fs::create_directory(stored); }, true, 2},
        {"a pipe", [](const std::string& stored, const std::string&) { ASSERT_EQ(::mkfifo(stored.c_str(), 0600), 0); },
         true, 2},
        {"a link out of the backup",
         [&dir](const std::string& stored, const std::string&) {
             fs::create_symlink(dir.file("outside/notes.db-wal"), stored);
         },
         true, 2},
        {"a link to nothing",
         [&dir](const std::string& stored, const std::string&) { fs::create_symlink(dir.file("none"), stored); }, true,
         2},
        {"a link to a file of the backup",
         [](const std::string& stored, const std::string& inside) { fs::create_symlink(inside, stored); }, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir run;
        BackupFixture backup(run.file("backup"));
        ASSERT_TRUE(backup.addDatabaseFrom(HOME, "Library/Notes/notes.db", dir.file("notes.db")));
        backup.addFile(HOME, other, testkit::readFile(dir.file("notes.db-wal")));
        backup.write();
        const std::string stored = backup.storedPath(HOME, log);
        fs::remove(stored);
        c.make(stored, backup.storedPath(HOME, other));
        const auto before = testkit::treeDigest(run.file("backup"));

        const StoredDatabase db = StoredDatabase::prepare(
            QString::fromStdString(run.file("backup")), "Library/Notes/notes.db",
            QString::fromStdString(BackupFixture::storedName(HOME, "Library/Notes/notes.db")),
            QString::fromStdString(BackupFixture::storedName(HOME, log)), QString::fromStdString(run.file("")));
        EXPECT_EQ(db.warning().isEmpty(), !c.failure) << db.warning().toStdString();
        EXPECT_EQ(db.withLog(), !c.failure);
        EXPECT_EQ(count(db.path(), "SELECT count(*) FROM note"), c.notes);
        EXPECT_EQ(testkit::treeDigest(run.file("backup")), before);
    }
}

// An sms.db of 40 messages whose stored file is padded to `padding` bytes, then edits and a
// message that exist only in its log, each edit its own transaction.
void makePaddedSms(const std::string& path, int padding, int edits) {
    testkit::SmsDbOptions sms;
    sms.messages = 40;
    sms.checkIntact = false;
    testkit::makeSmsDb(path, sms);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           ("CREATE TABLE padding (b BLOB); INSERT INTO padding VALUES (randomblob(" +
                            std::to_string(padding) + "))")
                               .c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    testkit::LogSession log(path);
    for (int i = 0; i < edits; ++i)
        log.exec("UPDATE message SET text = 'edit " + std::to_string(i) + " " + std::string(200, 'e') +
                 "' WHERE ROWID = " + std::to_string(1 + i % 40));
    log.exec("INSERT INTO message (guid, text, handle_id, date, service, is_from_me) VALUES "
             "('logged-1', 'only in the log', 1, 600000000, 'SMS', 0)");
}

// sms.db's messages in the scan's JSON, and whether the logged one is among them.
std::pair<int, bool> smsMessages(const QJsonObject& json) {
    int messages = 0;
    bool logged = false;
    for (const auto& conversation : json["sms"].toArray()) {
        for (const auto& message : conversation.toObject()["messages"].toArray()) {
            if (message.toObject()["obtain_way"].toInt() != 1) continue;
            ++messages;
            logged = logged || message.toObject()["content"].toString() == "only in the log";
        }
    }
    return {messages, logged};
}

// sms.db's log not read with it: a log that is no file, no room in the temporary folder for
// the copy with the log applied. Each is a failure of sms.db in the scan's failures, and what
// the stored file holds is still read.
TEST(StoredDatabase, ALogNotReadWithItsDatabaseIsAFailureOfThatDatabase) {
    testkit::TempDir dir;
    const int padding = 1500000;
    makePaddedSms(dir.file("sms.db"), padding, 150);
    const std::uintmax_t databaseBytes = fs::file_size(dir.file("sms.db"));
    ASSERT_GT(fs::file_size(dir.file("sms.db-wal")), 32u);

    struct Case {
        const char* what;
        bool pipe;                 // the stored log a pipe
        std::uintmax_t fileLimit;  // the largest file the process may write (0: no limit)
        const char* reason;        // a part of the failure's text
        bool logged;               // the logged message read
    };
    const std::vector<Case> cases = {
        {"the log a pipe", true, 0, "pipe", false},
        {"no room for the copy", false, databaseBytes / 2, "read in part", false},
    };
    int storedMessages = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir run;
        BackupFixture backup(run.file("backup"));
        ASSERT_TRUE(backup.addDatabaseFrom(HOME, "Library/SMS/sms.db", dir.file("sms.db")));
        backup.write();
        if (c.pipe) {
            const std::string stored = backup.storedPath(HOME, "Library/SMS/sms.db-wal");
            fs::remove(stored);
            ASSERT_EQ(::mkfifo(stored.c_str(), 0600), 0);
        }
        const auto before = testkit::treeDigest(run.file("backup"));

        ScanReport report;
        struct rlimit unlimited {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        BackupScanRun::run(run.file("backup"), 2, report, [&c, &unlimited](ScanContext& context) {
            struct rlimit limited = unlimited;
            if (c.fileLimit != 0) limited.rlim_cur = c.fileLimit;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
            ContactsPhotosSmsStage().run(context);
            ::setrlimit(RLIMIT_FSIZE, &unlimited);
        });
        std::signal(SIGXFSZ, handler);

        QStringList failures;
        for (const ScanFailure& failure : report.session.failures)
            if (failure.file == "Library/SMS/sms.db") failures << failure.reason;
        ASSERT_FALSE(failures.isEmpty());
        EXPECT_TRUE(failures.join("|").contains(c.reason)) << failures.join("|").toStdString();
        const auto read = smsMessages(report.toJson());
        EXPECT_EQ(read.second, c.logged);
        // The stored file's messages, the same whichever way its log was lost.
        EXPECT_GT(read.first, 0);
        if (storedMessages < 0) storedMessages = read.first;
        EXPECT_EQ(read.first, storedMessages);
        EXPECT_EQ(testkit::treeDigest(run.file("backup")), before);
    }
}

// The manifest's logs go to the database they belong to: same domain, the database's path and
// "-wal", for the databases the scan reads.
TEST(StoredDatabase, LogsAreFoundInTheDatabasesOwnDomain) {
    std::vector<ManifestRecord> records;
    const auto add = [&records](const std::string& domain, const std::string& path) {
        ManifestRecord record;
        record.domain = domain;
        record.relativePath = path;
        record.fileID = BackupFixture::storedName(domain, path);
        records.push_back(record);
    };
    add(HOME, "Library/SMS/sms.db-wal");  // before its database: order does not matter
    add(HOME, "Library/SMS/sms.db");
    add(HOME, "Library/SMS/sms.db-shm");
    add(HOME, "Library/AddressBook/AddressBook.sqlitedb");
    add("MediaDomain", "Library/AddressBook/AddressBook.sqlitedb-wal");  // another domain's
    add(QQ, "Documents/contents/123/QQ.db");
    add(QQ, "Documents/contents/123/QQ.db-wal");
    add(WECHAT, "Documents/0123456789abcdef0123456789abcdef/DB/MM.sqlite");
    add(WECHAT, "Documents/0123456789abcdef0123456789abcdef/DB/MM.sqlite-wal");
    add(HOME, "Library/Other/other.db");
    add(HOME, "Library/Other/other.db-wal");  // not a database the scan reads
    add(HOME, "Media/PhotoData/Thumbnails/4031.ithmb");
    add(HOME, "Media/PhotoData/Thumbnails/4031.ithmb-wal");

    const BackupFileSets sets = FileClassifier::classify("/b", records);
    const BackupFileSet expected = {
        {"Library/SMS/sms.db-wal", QString::fromStdString(BackupFixture::storedName(HOME, "Library/SMS/sms.db-wal"))},
        {"Documents/contents/123/QQ.db-wal",
         QString::fromStdString(BackupFixture::storedName(QQ, "Documents/contents/123/QQ.db-wal"))},
        {"Documents/0123456789abcdef0123456789abcdef/DB/MM.sqlite-wal",
         QString::fromStdString(
             BackupFixture::storedName(WECHAT, "Documents/0123456789abcdef0123456789abcdef/DB/MM.sqlite-wal"))},
    };
    EXPECT_EQ(sets.databaseLogs, expected);
    // The nine sets are as they were: a log enters none of them.
    EXPECT_EQ(sets.systemFiles.count("Library/SMS/sms.db-wal"), 0u);
    EXPECT_EQ(sets.mqqDatabases.size(), 1u);
    EXPECT_EQ(sets.wchatMessageDbs.size(), 1u);

    // The index keeps them with the sets.
    BackupFileIndex index;
    index.adoptFileSets(sets);
    EXPECT_EQ(index.fileSets().databaseLogs, expected);
}

// ---- Whole scans ----

const long long D2020 = 600000000;  // seconds since 2001

class LoggedScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
        dir = new testkit::TempDir();
        build(dir->file("backup"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // sms.db, the address book, a QQ.db and a WeChat account, each with rows only in its log.
    static void build(const std::string& folder) {
        testkit::TempDir staging;
        BackupFixture backup(folder);
        backup.layout = testkit::BackupLayout::Mixed;

        testkit::SmsDbOptions sms;
        sms.messages = 40;
        sms.checkIntact = false;
        testkit::makeSmsDb(staging.file("sms.db"), sms);
        testkit::writeToLog(staging.file("sms.db"),
                            {"INSERT INTO handle (id, country, service) VALUES ('+8613911112222', 'cn', 'SMS')",
                             "INSERT INTO message (guid, text, handle_id, date, service, is_from_me) VALUES "
                             "('logged-1', '只在日志里的短信', last_insert_rowid(), " + std::to_string(D2020) +
                                 ", 'SMS', 0)"});
        EXPECT_TRUE(backup.addDatabaseFrom(HOME, "Library/SMS/sms.db", staging.file("sms.db")));

        {
            testkit::SqliteOptions wal;
            wal.journalMode = "WAL";
            wal.keepWal = true;
            testkit::AddressBookFixture book(staging.file("ab"), wal);
            testkit::AbContact wei;
            wei.first = "Wei";
            wei.last = "Zhang";
            wei.phone = "138-0013-8000 13800138000 +8613800138000 8613800138000";
            book.add(wei);
            book.db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
            testkit::AbContact logged;
            logged.first = "Logged";
            logged.last = "Li";
            logged.phone = "139-1111-2222 13911112222 +8613911112222 8613911112222";
            book.add(logged);
            book.close();
        }
        EXPECT_TRUE(backup.addDatabaseFrom(HOME, "Library/AddressBook/AddressBook.sqlitedb", staging.file("ab")));

        {
            testkit::QqDbFixture qq(staging.file("QQ.db"));
            testkit::QqFriend f(20001);
            f.nick = "小明";
            qq.addFriend(f);
            qq.close();
        }
        testkit::writeToLog(staging.file("QQ.db"),
                            {"INSERT INTO tb_userSummary (uin, nick, remark, gender) VALUES (20002, '日志里的朋友', '', 1)"});
        EXPECT_TRUE(backup.addDatabaseFrom(QQ, "Documents/contents/10001234/QQ.db", staging.file("QQ.db")));

        const std::string account = "Documents/0123456789abcdef0123456789abcdef";
        {
            testkit::WchatAccountFixture mm(staging.file("MM.sqlite"));
            testkit::WchatContact alice("wxid_alice01");
            alice.nickName = "Alice";
            mm.addContact(alice);
            mm.addMessage("wxid_alice01", testkit::WchatMessage::text(1600000000, "in the file"));
            mm.close();
        }
        const std::string table = testkit::WchatAccountFixture::chatTableName("wxid_alice01");
        testkit::writeToLog(staging.file("MM.sqlite"),
                            {"INSERT INTO Friend (UsrName, NickName, Type) VALUES ('wxid_logged', 'Logged friend', 3)",
                             "INSERT INTO \"" + table +
                                 "\" (CreateTime, Message, Type, Des) VALUES (1600000100, 'only in the log', 1, 1)"});
        EXPECT_TRUE(backup.addDatabaseFrom(WECHAT, account + "/DB/MM.sqlite", staging.file("MM.sqlite")));
        testkit::MmSettingAccount owner;
        owner.userName = "wxid_owner";
        backup.addFile(WECHAT, account + "/mmsetting.archive", testkit::makeMmSettingArchive(owner));
        backup.write();
    }

    static testkit::TempDir* dir;
};

testkit::TempDir* LoggedScan::dir = nullptr;

TEST_F(LoggedScan, RowsOnlyInTheLogsComeBack) {
    const std::string folder = dir->file("backup");
    const auto before = testkit::treeDigest(folder);
    BackupSnapshot snapshot = BackupFileIndex::readBackup(folder);
    ASSERT_EQ(snapshot.sets.databaseLogs.size(), 4u);

    ScanReport report;
    QStringList copies;
    BackupScanRun::run(folder, 2, report, [&copies](ScanContext& context) {
        ScanPipeline(ScanPipeline::backupStages(std::make_unique<WchatStage>())).run(context);
        // The private copies of the databases with logs are gone with the stages.
        copies = QDir(context.scratchDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    });
    ASSERT_TRUE(report.session.failures.empty()) << report.session.failures.front().text();
    const QJsonObject json = report.toJson();

    // SMS: the logged message, named from the contact that is only in the address book's log.
    bool smsFound = false;
    for (const auto& value : json["sms"].toArray()) {
        const QJsonObject conversation = value.toObject();
        if (conversation["address"].toString() != "+8613911112222") continue;
        smsFound = true;
        EXPECT_EQ(conversation["contact_name"].toString(), "LiLogged");
        const QJsonArray messages = conversation["messages"].toArray();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].toObject()["content"].toString(), "只在日志里的短信");
        EXPECT_EQ(messages[0].toObject()["obtain_way"].toInt(), 1);
    }
    EXPECT_TRUE(smsFound);

    // QQ: the friend only in the log.
    const QJsonArray qq = json["qq"].toArray();
    ASSERT_EQ(qq.size(), 1);
    QStringList nicks;
    for (const auto& f : qq[0].toObject()["friends"].toArray()) nicks << f.toObject()["nick"].toString();
    EXPECT_EQ(nicks.join("|").toStdString(), "小明|日志里的朋友");

    // WeChat: the contact and the message only in the log, read live.
    const QJsonArray wechat = json["wechat"].toArray();
    ASSERT_EQ(wechat.size(), 1);
    QStringList friends;
    for (const auto& f : wechat[0].toObject()["friends"].toArray()) friends << f.toObject()["usr_name"].toString();
    EXPECT_TRUE(friends.contains("wxid_logged")) << friends.join(",").toStdString();
    QStringList messages;
    for (const auto& c : wechat[0].toObject()["chats"].toArray()) {
        if (c.toObject()["obtain_way"].toInt() == 1) messages << c.toObject()["message"].toString();
    }
    EXPECT_EQ(messages.join("|").toStdString(), "in the file|only in the log");

    // Nothing in the backup changed; the private copies are gone.
    EXPECT_EQ(testkit::treeDigest(folder), before);
    EXPECT_EQ(copies.join(",").toStdString(), "");
}

} // namespace
