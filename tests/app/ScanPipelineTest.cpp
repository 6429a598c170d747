// The scan chain: its stages in order and never overlapping, the end of the scan before the
// work after it, failures and stop requests; then whole scans of backups made here: the
// stages' texts and announcements in order, the lists they fill, the same lists on 1, 3 and 7
// threads, the backup tree untouched (WAL-mode databases included), the result database only
// in the scan's private folder, and the headless tool giving the same lists as the scan here.

#include "sources/BackupFileIndex.h"
#include "scan/ContactsPhotosSmsStage.h"
#include "scan/PhotoStage.h"
#include "scan/QqStage.h"
#include "scan/ScanPipeline.h"
#include "scan/ScanReport.h"
#include "scan/ScanStop.h"
#include "scan/WchatStage.h"

#include "BackupScanRun.h"

#include "AddressBookFixture.h"
#include "BackupFixture.h"
#include "FileBytes.h"
#include "IthmbFixture.h"
#include "MediaFixture.h"
#include "QqDbFixture.h"
#include "SampleBackup.h"
#include "SmsDbGenerator.h"
#include "TestKit.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// ---- The chain with stages that only record ----

struct StageLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
};

class RecordingStage : public ScanStage {
public:
    RecordingStage(const char* stageName, StageLog& log, bool fail = false, ScanStop* stopAfter = nullptr)
        : stageName(stageName), log(log), fail(fail), stopAfter(stopAfter) {}
    const char* name() const override { return stageName; }
    void run(ScanContext& context) override {
        log.add(std::string("start ") + stageName);
        context.events.status(QString::fromUtf8(stageName));
        std::this_thread::sleep_for(2ms);  // long enough for an overlap to show
        log.add(std::string("end ") + stageName);
        if (stopAfter) stopAfter->requestStop();
        if (fail) throw std::runtime_error("boom");
    }

private:
    const char* stageName;
    StageLog& log;
    bool fail;
    ScanStop* stopAfter;
};

std::vector<std::unique_ptr<ScanStage>> stages(std::vector<ScanStage*> list) {
    std::vector<std::unique_ptr<ScanStage>> out;
    for (ScanStage* stage : list) out.emplace_back(stage);
    return out;
}

TEST(ScanPipeline, StagesRunOneAfterAnotherThenTheWorkAfterTheScan) {
    StageLog log;
    ScanReport report;
    ScanStop stop;
    BackupFileSets sets;
    ScanContext context(sets, report, stop);
    ScanPipeline pipeline(stages({new RecordingStage("one", log), new RecordingStage("two", log, true),
                                  new RecordingStage("three", log)}),
                          [&log, &report](ScanContext&) {
                              log.add(report.completed ? "after, completed" : "after, not completed");
                          });
    pipeline.run(context);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start one", "end one", "start two", "end two", "start three",
                                                   "end three", "after, completed"}));
    EXPECT_EQ(report.trace(), (std::vector<std::string>{"status one", "status two", "failed two: boom",
                                                        "status three", "completed", "ended"}));
}

TEST(ScanPipeline, AStopRequestEndsTheChainBetweenStages) {
    StageLog log;
    ScanReport report;
    ScanStop stop;
    BackupFileSets sets;
    ScanContext context(sets, report, stop);
    bool after = false;
    ScanPipeline pipeline(stages({new RecordingStage("one", log, false, &stop), new RecordingStage("two", log)}),
                          [&after](ScanContext&) { after = true; });
    pipeline.run(context);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start one", "end one"}));
    EXPECT_EQ(report.trace(), (std::vector<std::string>{"status one", "ended"}));
    EXPECT_FALSE(after);
}

TEST(ScanPipeline, AFailureAfterTheScanIsReported) {
    ScanReport report;
    ScanStop stop;
    BackupFileSets sets;
    ScanContext context(sets, report, stop);
    ScanPipeline(stages({}), [](ScanContext&) { throw 7; }).run(context);
    EXPECT_EQ(report.trace(), (std::vector<std::string>{"completed", "failed voice conversion: unknown error", "ended"}));
}

TEST(ScanPipeline, BackupChainOrder) {
    std::vector<std::string> names;
    for (const auto& stage : ScanPipeline::backupStages()) names.push_back(stage->name());
    EXPECT_EQ(names, (std::vector<std::string>{"contacts, thumbnails and SMS", "QQ", "photos"}));
    StageLog log;
    names.clear();
    for (const auto& stage : ScanPipeline::backupStages(std::make_unique<RecordingStage>("WeChat", log)))
        names.push_back(stage->name());
    EXPECT_EQ(names, (std::vector<std::string>{"contacts, thumbnails and SMS", "WeChat", "QQ", "photos"}));
}

TEST(ScanPipeline, PausesEndAtAStopRequest) {
    ScanStop stop;
    EXPECT_TRUE(stop.pause(0ms));
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(20ms);
        stop.requestStop();
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(stop.pause(std::chrono::hours(1)));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
    stopper.join();
    EXPECT_FALSE(stop.pause(0ms));
    stop.reset();
    EXPECT_TRUE(stop.pause(1ms));
}

// ---- Whole scans ----

// Seconds since 2001 of 2016-01-01.
const long long D2016 = 473299200;

struct Scan {
    QJsonObject json;
    std::vector<std::string> trace;
    QStringList scratchFiles;  // what the private folder held at the end of the chain
};

Scan scanBackup(const std::string& folder, unsigned threads) {
    Scan out;
    ScanReport report;
    out.scratchFiles = BackupScanRun::run(folder, threads, report, [](ScanContext& context) {
        ScanPipeline(ScanPipeline::backupStages(std::make_unique<WchatStage>())).run(context);
    });
    out.json = report.toJson();
    out.trace = report.trace();
    // Only the QQ database the backup lists and lacks is reported (see buildBackup).
    for (const ScanFailure& failure : report.session.failures)
        EXPECT_EQ(failure.text(), "qq: Documents/contents/999/QQ.db: the stored file cannot be read: missing from the "
                                  "backup folder");
    // The console holds the SMS pass's time and what its carving refused, and the WeChat
    // recovery's step lines, no error.
    static const char* const expected[] = {"Total used: ", "carved messages refused: ", "Select friends ... ", "Seek friends[", "Merge friends ... ",
                                           "Save friends to targetDb ... ", "Select chat tables ... ",
                                           "Seek chat tables[", "Merge chat tables ... ", "Collect chat tables ... ",
                                           "Initialize wchatFriendTracer ... ", "Seek chats[", "Post process ... ",
                                           "Please check file: ", "\t"};
    for (const std::string& line : out.trace) {
        if (line.rfind("console ", 0) != 0 || line == "console ") continue;
        bool known = false;
        for (const char* start : expected) known = known || line.compare(8, std::string(start).size(), start) == 0;
        if (!known) ADD_FAILURE() << line;
    }
    return out;
}

// The trace without progress and console lines, a status repeated right after itself told
// once: how often a monitor reports (and so repeats its status text) depends on timing.
std::vector<std::string> withoutProgress(const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    for (const std::string& line : trace) {
        if (line.rfind("progress ", 0) == 0 || line.rfind("console ", 0) == 0) continue;
        if (!out.empty() && out.back() == line) continue;
        out.push_back(line);
    }
    return out;
}

QJsonObject object(const QJsonValue& value) { return value.toObject(); }

// The lists without the SMS result database's own row numbers: carving threads write the
// recovered messages in the order they finish, so these numbers differ from run to run.
QJsonObject withoutResultIds(QJsonObject json) {
    QJsonArray conversations = json["sms"].toArray();
    for (int i = 0; i < conversations.size(); ++i) {
        QJsonObject conversation = conversations[i].toObject();
        QJsonArray messages = conversation["messages"].toArray();
        for (int m = 0; m < messages.size(); ++m) {
            QJsonObject message = messages[m].toObject();
            message.remove("rc_sms_id");
            messages[m] = message;
        }
        conversation["messages"] = messages;
        conversations[i] = conversation;
    }
    json["sms"] = conversations;
    return json;
}

// Two JSON objects as indented text; on a difference, the first differing line of each.
void expectSameJson(const QJsonObject& actual, const QJsonObject& expected, const std::string& what) {
    const QList<QByteArray> a = QJsonDocument(actual).toJson().split('\n');
    const QList<QByteArray> b = QJsonDocument(expected).toJson().split('\n');
    for (int i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            ADD_FAILURE() << what << ": line " << i + 1 << "\n  " << a[i].toStdString() << "\n  " << b[i].toStdString();
            return;
        }
    }
    EXPECT_EQ(a.size(), b.size()) << what;
}

class BackupScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
        folder = new testkit::TempDir();
        buildBackup(folder->file("backup"), true);
        buildBackup(folder->file("no-contacts"), false);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    // A backup with every kind of file the chain reads, built so that the lists can be told in
    // advance: an SMS database whose first phone correspondent is in the address book, contacts
    // with digits in their names and a deleted one, a thumbnail cache, a QQ account with its
    // database in WAL mode, and pictures of each category.
    static void buildBackup(const std::string& path, bool withAddressBook) {
        testkit::TempDir staging;
        testkit::BackupFixture backup(path);
        backup.layout = testkit::BackupLayout::Mixed;

        testkit::SmsDbOptions sms;
        sms.messages = 120;
        sms.checkIntact = false;
        const testkit::SmsDbTruth truth = testkit::makeSmsDb(staging.file("sms.db"), sms);
        for (const auto& handle : truth.handles) {
            if (!handle.email && !handle.deleted) {
                knownAddress = handle.id;
                break;
            }
        }
        backup.addFile("HomeDomain", "Library/SMS/sms.db", testkit::readFile(staging.file("sms.db")));
        {
            testkit::AddressBookFixture book(staging.file("ab"));
            testkit::AbContact wei;
            wei.first = "Wei2";
            wei.last = "Zhang";
            // The phone field as iOS fills it: the number in several spellings.
            const std::string local = knownAddress.substr(3);
            wei.phone = local + " " + local + " " + knownAddress + " " + knownAddress.substr(1);
            book.add(wei);
            testkit::AbContact digits;
            digits.first = "007";
            digits.phone = "137-0000-0000 13700000000 +8613700000000 8613700000000";
            book.add(digits);  // no name left: dropped
            testkit::AbContact gone;
            gone.first = "Old";
            gone.last = "Friend";
            gone.phone = "+1 415 555 0100 14155550100";
            book.remove(book.add(gone));
            book.close();
        }
        if (withAddressBook)
            backup.addFile("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", testkit::readFile(staging.file("ab")));
        testkit::writeIthmbFile(staging.file("4031.ithmb"), testkit::ithmbLayout("4031"), 4, {1});
        backup.addFile("CameraRollDomain", "Media/PhotoData/Thumbnails/4031.ithmb",
                       testkit::readFile(staging.file("4031.ithmb")));

        {
            testkit::SqliteOptions wal;
            wal.journalMode = "WAL";
            testkit::QqDbFixture qq(staging.file("QQ.db"), wal);
            testkit::QqFriend f(20001);
            f.nick = "小明";
            f.remark = "同事";
            qq.addFriend(f);
            qq.addC2cMessage(20001, testkit::QqC2cMessage::text(20001, 1500000000.5, "你好", 1));
            qq.addTroop(testkit::QqTroop::make(1, 123456, "家人"));
            qq.addTroopMessage(123456, testkit::QqTroopMessage::text(20001, 1600000000, "hi", "n"));
            qq.close();
        }
        const std::string qqPath = "Documents/contents/10001234/QQ.db";
        backup.addFile("AppDomain-com.tencent.mqq", qqPath, testkit::readFile(staging.file("QQ.db")));
        backup.addFile("AppDomain-com.tencent.mqq", qqPath + "-wal", std::string());
        backup.addMissingFile("AppDomain-com.tencent.mqq", "Documents/contents/999/QQ.db");

        using testkit::ImageFormat;
        backup.addFile("AppDomain-com.tencent.mqq", "Documents/10001234/image_original/a.jpg",
                       testkit::makeImage(300, 300, ImageFormat::Jpeg, 1));
        backup.addFile("AppDomain-com.tencent.xin", "Documents/0123456789abcdef0123456789abcdef/Img/f/1.pic_thum",
                       testkit::makeImage(120, 90, ImageFormat::Jpeg, 2));
        backup.addFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", testkit::makeImage(160, 120, ImageFormat::Jpeg, 3));
        backup.addFile("CameraRollDomain", "Media/DCIM/101APPLE/IMG_0101.JPG", testkit::makeImage(90, 90, ImageFormat::Jpeg, 4));
        backup.addFile("CameraRollDomain", "Media/DCIM/101APPLE/IMG_0102.JPG", testkit::makeImage(89, 200, ImageFormat::Jpeg, 5));
        backup.write();
    }

    static std::string backupPath() { return folder->file("backup"); }
    // The same without an address book: carving an address book is slow under the sanitizers,
    // and the comparison across thread counts runs three scans.
    static std::string noContactsPath() { return folder->file("no-contacts"); }

    static testkit::TempDir* folder;
    static std::string knownAddress;
};

testkit::TempDir* BackupScan::folder = nullptr;
std::string BackupScan::knownAddress;

TEST_F(BackupScan, ScanOfABackup) {
    const auto before = testkit::treeDigest(backupPath());
    const Scan scan = scanBackup(backupPath(), 3);
    // The backup is evidence: every name, size, time and byte as it was, the WAL-mode SMS and
    // QQ databases included.
    EXPECT_EQ(testkit::treeDigest(backupPath()), before);

    // The stages' texts and announcements in order.
    EXPECT_EQ(withoutProgress(scan.trace),
              (std::vector<std::string>{
                  "status 正在扫描联系人，请稍后...", "contacts",
                  "status 正在查找图片，请稍后...", "thumbnails",
                  "status 正在扫描短信，请稍后...", "sms",
                  "wechat databases 0",
                  "status 正在扫描QQ聊天记录...",
                  "failed qq: Documents/contents/999/QQ.db: the stored file cannot be read: missing from the backup "
                  "folder",
                  "qq",
                  "status 正在扫描QQ图片...", "photos qq",
                  "status 正在扫描微信图片...", "photos wechat",
                  "status 正在扫描其他图片...", "photos other",
                  "completed", "ended"}));
    // The SMS pass ends with the time it took.
    bool totalUsed = false;
    for (const std::string& line : scan.trace) totalUsed = totalUsed || line.rfind("console Total used: ", 0) == 0;
    EXPECT_TRUE(totalUsed);
    // Thumbnails and QQ report their end; the monitors report up to 100.
    for (const char* end : {"progress 12 0 100  ", "progress 11 0 100  ", "progress 8 0 100  ", "progress 9 0 100  ",
                            "progress 10 0 100  "}) {
        EXPECT_NE(std::find(scan.trace.begin(), scan.trace.end(), end), scan.trace.end()) << end;
    }


    const QJsonObject counts = object(scan.json["counts"]);

    // Contacts: digits out of the names, the nameless one dropped, live before deleted.
    const QJsonArray contacts = scan.json["contacts"].toArray();
    ASSERT_GE(contacts.size(), 2);
    EXPECT_EQ(object(contacts[0])["first_name"].toString(), "Wei");
    EXPECT_EQ(object(contacts[0])["deleted_status"].toInt(), 1);
    EXPECT_EQ(object(contacts.last())["first_name"].toString(), "Old");
    EXPECT_EQ(object(contacts.last())["deleted_status"].toInt(), 9);
    int lastStatus = 0;
    for (const auto& c : contacts) {
        EXPECT_GE(object(c)["deleted_status"].toInt(), lastStatus);
        lastStatus = object(c)["deleted_status"].toInt();
        EXPECT_FALSE(object(c)["first_name"].toString().contains(QRegularExpression("[0-9]")));
    }
    EXPECT_EQ(counts["contacts"].toInt(), contacts.size());

    // SMS: conversations newest first, no date of 2001 or before, the known correspondent named,
    // recovered messages among them.
    const QJsonArray sms = scan.json["sms"].toArray();
    ASSERT_GT(sms.size(), 2);
    EXPECT_EQ(counts["sms"].toInt(), sms.size());
    QString previousNewest = "9999";
    bool named = false;
    int recovered = 0;
    for (const auto& value : sms) {
        const QJsonObject conversation = object(value);
        const QJsonArray messages = conversation["messages"].toArray();
        ASSERT_FALSE(messages.isEmpty());
        const QString newest = object(messages[0])["date"].toString();
        EXPECT_LE(newest, previousNewest);
        previousNewest = newest;
        QString previous = "9999";
        for (const auto& m : messages) {
            const QString date = object(m)["date"].toString();
            EXPECT_GT(date.left(4), QString("2001"));
            EXPECT_LE(date, previous);
            previous = date;
            if (object(m)["obtain_way"].toInt() == 2) ++recovered;
        }
        if (conversation["address"].toString() == QString::fromStdString(knownAddress)) {
            EXPECT_EQ(conversation["contact_name"].toString(), "ZhangWei2");  // the address book's own text
            named = true;
        }
    }
    EXPECT_TRUE(named);
    EXPECT_GT(recovered, 0);

    // QQ: the account whose file exists, with counts and UTC times.
    const QJsonArray qq = scan.json["qq"].toArray();
    ASSERT_EQ(qq.size(), 1);
    EXPECT_EQ(counts["qq"].toInt(), 1);
    const QJsonObject account = object(qq[0]);
    EXPECT_EQ(account["account"].toString(), "Documents/contents/10001234/QQ.db");
    const QJsonObject friendObject = object(account["friends"].toArray()[0]);
    EXPECT_EQ(friendObject["uin"].toInt(), 20001);
    EXPECT_EQ(friendObject["nick"].toString(), "小明");
    EXPECT_EQ(friendObject["remark"].toString(), "同事");
    EXPECT_EQ(friendObject["count"].toInt(), 1);
    EXPECT_EQ(friendObject["last_time"].toString(), "2017-07-14 02:40:00");
    const QJsonObject group = object(account["groups"].toArray()[0]);
    EXPECT_EQ(group["groupcode"].toInt(), 123456);
    EXPECT_EQ(group["name"].toString(), "家人");
    EXPECT_EQ(group["last_time"].toString(), "2020-09-13 12:26:40");

    // Pictures: three thumbnails (one of four frames is empty), the camera roll and the small
    // picture left out.
    const QJsonObject photos = object(scan.json["photos"]);
    EXPECT_EQ(photos["thumbnails"].toInt(), 3);
    EXPECT_EQ(counts["photos"].toInt(), 3);
    EXPECT_EQ(photos["qq"].toArray().size(), 1);
    EXPECT_EQ(photos["wechat"].toArray().size(), 1);
    ASSERT_EQ(photos["other"].toArray().size(), 1);
    EXPECT_TRUE(photos["other"].toArray()[0].toString().startsWith(QString::fromStdString(backupPath())));
    EXPECT_EQ(counts["other_photos"].toInt(), 1);
    EXPECT_EQ(counts["wechat"].toInt(), 0);
    EXPECT_TRUE(scan.json["wechat"].toArray().isEmpty());
    ASSERT_EQ(scan.json["failures"].toArray().size(), 1);
    const QJsonObject failure = scan.json["failures"].toArray()[0].toObject();
    EXPECT_EQ(failure["category"].toString(), "qq");
    EXPECT_EQ(failure["file"].toString(), "Documents/contents/999/QQ.db");

    // The SMS result database lay in the scan's private folder.
    EXPECT_TRUE(scan.scratchFiles.contains("sms-result-1.db")) << scan.scratchFiles.join(",").toStdString();
}

TEST_F(BackupScan, SameListsOnOneThreeAndSevenThreads) {
    const QJsonObject one = withoutResultIds(scanBackup(noContactsPath(), 1).json);
    EXPECT_GT(one["sms"].toArray().size(), 2);
    for (unsigned threads : {3u, 7u}) {
        expectSameJson(withoutResultIds(scanBackup(noContactsPath(), threads).json), one, std::to_string(threads) + " threads");
    }
}

TEST_F(BackupScan, EmptyBackupStillCompletes) {
    testkit::TempDir dir;
    testkit::BackupFixture backup(dir.file("empty"));
    backup.manifest = testkit::ManifestChoice::None;
    backup.write();
    const Scan scan = scanBackup(dir.file("empty"), 2);
    EXPECT_EQ(withoutProgress(scan.trace),
              (std::vector<std::string>{"wechat databases 0", "status 正在扫描QQ聊天记录...", "qq",
                                        "status 正在扫描QQ图片...", "photos qq",
                                        "status 正在扫描微信图片...", "photos wechat", "status 正在扫描其他图片...",
                                        "photos other", "completed", "ended"}));
}

// ---- The realistic sample backup (what mkbackup writes) ----

class SampleScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
        folder = new testkit::TempDir();
        testkit::SampleBackupOptions options;
        options.wchatAccounts = 1;
        options.smsMessages = 120;
        truth = new testkit::SampleBackupTruth(testkit::buildSampleBackup(folder->file("sample"), options));
    }
    static void TearDownTestSuite() {
        delete truth;
        delete folder;
    }
    static std::string samplePath() { return folder->file("sample"); }
    static testkit::TempDir* folder;
    static testkit::SampleBackupTruth* truth;
};

testkit::TempDir* SampleScan::folder = nullptr;
testkit::SampleBackupTruth* SampleScan::truth = nullptr;

TEST_F(SampleScan, ToolGivesTheListsOfTheScanHereAndBothLeaveTheBackupAsItWas) {
    ASSERT_FALSE(truth->walModeDatabases.empty());
    const auto before = testkit::treeDigest(samplePath());
    const QStringList cwdBefore = QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // The tool runs while the scan here runs.
    QProcess tool;
    tool.start(QStringLiteral(TESVOLO_SCAN_TOOL), {QString::fromStdString(samplePath()), "--threads", "3"});
    ASSERT_TRUE(tool.waitForStarted(60000));
    const QJsonObject here = scanBackup(samplePath(), 3).json;
    ASSERT_TRUE(tool.waitForFinished(180000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QJsonParseError error;
    QJsonObject printed = QJsonDocument::fromJson(tool.readAllStandardOutput(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(printed.take("backup").toString(), QString::fromStdString(samplePath()));
    EXPECT_EQ(object(printed.take("manifest"))["kind"].toString(), "Manifest.db");
    expectSameJson(withoutResultIds(printed), withoutResultIds(here), "tool");
    for (const char* count : {"contacts", "photos", "sms", "qq", "wechat", "qq_photos", "wechat_photos", "other_photos"})
        EXPECT_GT(object(here["counts"])[count].toInt(), 0) << count;
    // Wei Zhang: his number as ABMultiValue holds it, once however the search copy writes it; his
    // e-mail only the search copy holds.
    int weis = 0;
    for (const QJsonValue& contact : here["contacts"].toArray()) {
        if (object(contact)["first_name"].toString() != "Wei") continue;
        ++weis;
        EXPECT_EQ(object(contact)["phones"].toArray().size(), 1) << QJsonDocument(object(contact)).toJson().toStdString();
        EXPECT_EQ(object(contact)["email"].toString(), "wei.zhang@example.com");
    }
    EXPECT_EQ(weis, 1);

    EXPECT_EQ(testkit::treeDigest(samplePath()), before);
    // Nothing is left in the working directory either (no thumbnail files, no databases).
    EXPECT_EQ(QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), cwdBefore);
}

} // namespace
