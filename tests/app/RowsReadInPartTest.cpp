// A backup whose databases were cut inside a row: the row is shown with what survives of it,
// the rest unknown (never a date of 2001 or 1970, never a NUL in a text), and the scan reports it
// as rows read in part: a failure of its database with the technical reason in the tool's JSON
// (exit 1) and one Chinese line in the window.

#include "pages/SmsPageWriter.h"
#include "pages/WchatPageWriter.h"
#include "scan/ScanFailure.h"
#include "scan/ScanJsonStream.h"
#include "scan/ScanPipeline.h"
#include "scan/ScanReport.h"

#include "BackupScanRun.h"

#include "BackupFixture.h"
#include "CutRowKit.h"
#include "FileBytes.h"
#include "SmsDbGenerator.h"
#include "TestKit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const SMS = "Library/SMS/sms.db";

// A backup whose sms.db is cut in the middle of one live message's text.
struct CutSmsBackup {
    testkit::TempDir dir;
    testkit::SmsDbTruth truth;
    testkit::SmsTextCut cut;

    CutSmsBackup() {
        testkit::TempDir staging;
        testkit::SmsDbOptions options;
        options.layout = testkit::SmsLayout::Ios11;
        options.nanosecondDates = true;
        options.messages = 120;
        options.checkIntact = false;
        truth = testkit::makeSmsDb(staging.file("sms.db"), options);
        cut = testkit::smsTextCut(staging.file("sms.db"), truth);
        testkit::BackupFixture backup(dir.file("backup"));
        backup.addFile("HomeDomain", SMS, testkit::readFile(staging.file("sms.db")).substr(0, cut.at));
        backup.write();
    }
};

const ScanFailure* failureOfKind(const std::vector<ScanFailure>& failures, ScanFailureKind kind) {
    for (const ScanFailure& failure : failures)
        if (failure.kind == kind) return &failure;
    return nullptr;
}

TEST(RowsReadInPart, ACutMessageShowsWhatSurvivesAndIsReported) {
    CutSmsBackup backup;
    ASSERT_NE(backup.cut.message, nullptr);
    ScanReport report;
    BackupScanRun::run(backup.dir.file("backup"), 3, report,
                       [](ScanContext& context) { ScanPipeline(ScanPipeline::backupStages()).run(context); });
    ASSERT_TRUE(report.completed);

    const ScanFailure* inPart = failureOfKind(report.session.failures, ScanFailureKind::RowsReadInPart);
    ASSERT_NE(inPart, nullptr);
    EXPECT_EQ(inPart->category, ScanCategory::Sms);
    EXPECT_EQ(inPart->file.toStdString(), SMS);
    EXPECT_EQ(inPart->count, 1u);
    EXPECT_TRUE(inPart->reason.startsWith(QStringLiteral("read in part: 1 message read in part: ")))
        << inPart->reason.toStdString();
    EXPECT_NE(failureOfKind(report.session.failures, ScanFailureKind::DatabaseCutShort), nullptr);
    const QStringList lines = ScanFailure::plainLines({*inPart}, {});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().contains(QStringLiteral("短信数据库中有1条记录只剩下一部分（文件被截断或已损坏），缺失的内容显示为未知")))
        << lines.front().toStdString();

    // The message is live with the text that survives; its date is unknown, and the page says so.
    const SmsMessageRow* shown = nullptr;
    for (const auto& conversation : report.session.smsConversations)
        for (const SmsMessageRow& row : conversation.second) {
            EXPECT_EQ(row.content.find('\0'), std::string::npos);
            if (row.obtainWay == 1) {
                EXPECT_NE(std::string(row.date.view()).rfind("2001-01-01", 0), 0u) << row.content;
                EXPECT_NE(std::string(row.date.view()).rfind("1970-01-01", 0), 0u) << row.content;
            }
            if (row.obtainWay == 1 && row.content == backup.cut.surviving) shown = &row;
        }
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->date.empty());
    const QByteArray page = SmsPageWriter::renderPage({*shown}, SmsPageTarget::InApp);
    EXPECT_TRUE(page.contains(QStringLiteral("时间未知").toUtf8()));
}

TEST(RowsReadInPart, TheToolListsTheRowsReadInPartAndExitsOne) {
    CutSmsBackup backup;
    ASSERT_NE(backup.cut.message, nullptr);
    QProcess tool;
    tool.start(QStringLiteral(TESVOLO_SCAN_TOOL),
               {QString::fromStdString(backup.dir.file("backup")), "--threads", "2"});
    ASSERT_TRUE(tool.waitForFinished(180000));
    EXPECT_EQ(tool.exitCode(), 1) << tool.readAllStandardError().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    bool listed = false;
    for (const QJsonValue& value : json["failures"].toArray()) {
        const QJsonObject entry = value.toObject();
        if (entry["kind"].toString() != QLatin1String("rows_read_in_part")) continue;
        listed = true;
        EXPECT_EQ(entry["category"].toString(), QStringLiteral("sms"));
        EXPECT_TRUE(entry["reason"].toString().contains(QStringLiteral("1 message read in part: ")));
    }
    EXPECT_TRUE(listed);
}

// The reason a recovery gives for rows a cut, or a chain that leads astray, left in part gives the kind
// and the rows it counts.
TEST(RowsReadInPart, KindAndCountOfTheReason) {
    const struct {
        const char* reason;
        ScanFailureKind kind;
        std::size_t count;
    } cases[] = {
        {"read in part: 3 messages read in part: their bytes past the end of the file are lost, the fields there "
         "unknown and their texts cut to what survives",
         ScanFailureKind::RowsReadInPart, 3},
        {"read in part: 2 messages read in part: their bytes past the end of the file are lost, the fields there "
         "unknown and their texts cut to what survives; 4 cells of the messages' table left out: nothing but a place "
         "in the table survives",
         ScanFailureKind::RowsReadInPart, 6},
        {"read in part: 1 cell of the handles' table left out: nothing but a place in the table survives",
         ScanFailureKind::RowsReadInPart, 1},
        {"read in part: 2 messages read in part: their bytes past the end of the file are lost, the fields there "
         "unknown and their texts cut to what survives; 1 message read in part: their overflow pages lead astray, "
         "the fields past the last page of their own unknown and their texts cut to what their own pages hold",
         ScanFailureKind::RowsReadInPart, 3},
        {"read in part: cut short: 6 of 13 pages", ScanFailureKind::DatabaseCutShort, 1},
        {"read in part: message table read in part: 3 more live messages", ScanFailureKind::DatabaseReadInPart, 1},
    };
    for (const auto& c : cases) {
        const ScanFailure failure = ScanFailure::ofPart(ScanCategory::Wchat, QStringLiteral("DB/MM.sqlite"),
                                                        QString::fromUtf8(c.reason), QStringLiteral("account"));
        EXPECT_EQ(failure.kind, c.kind) << c.reason;
        EXPECT_EQ(failure.count, c.count) << c.reason;
        EXPECT_EQ(failure.account, QStringLiteral("account"));
        EXPECT_EQ(failure.reason, QString::fromUtf8(c.reason));
    }
}

// A WeChat message whose time a cut took: its page says the time is unknown, never 1970, and the
// tool's JSON gives no time.
TEST(RowsReadInPart, AWechatTimeLostIsShownUnknown) {
    WchatChatRow row;
    row.obtainWay = 1;
    row.timeKnown = false;
    row.message = "hello";
    EXPECT_EQ(WchatPageWriter::friendChatDate(row).toStdString(), "时间未知");
    EXPECT_TRUE(WchatPageWriter::showsOnFriendPage(row));
    row.obtainWay = 2;
    EXPECT_FALSE(WchatPageWriter::showsOnFriendPage(row));

    ScanJsonStream::WchatChatItem item;
    item.timeKnown = false;
    item.message = &row.message;
    EXPECT_TRUE(ScanJsonStream::wchatChat(item)["create_time"].isNull());
    item.timeKnown = true;
    item.createTime = 1600000000;
    EXPECT_EQ(ScanJsonStream::wchatChat(item)["create_time"].toDouble(), 1600000000.0);
}

// The database-file scan of an MM.sqlite cut inside a long message's overflow pages: the
// message is listed live with the text that survives and no NUL, and the rows read in part are
// a failure of the database (exit 1).
TEST(RowsReadInPart, TheToolShowsAWechatMessageCutInItsOverflowPages) {
    testkit::TempDir dir;
    const testkit::WchatLongMessage made = testkit::makeWchatLongMessage(dir.file("intact.sqlite"));
    const std::string& longText = made.text;
    ASSERT_GT(made.cutAt, 0u);
    testkit::writeFile(dir.file("MM.sqlite"), testkit::readFile(dir.file("intact.sqlite")).substr(0, made.cutAt));

    QProcess tool;
    tool.start(QStringLiteral(TESVOLO_SCAN_TOOL),
               {"--db", QString::fromStdString(dir.file("MM.sqlite")), "--threads", "3"});
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 1) << tool.readAllStandardError().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    bool reported = false;
    for (const QJsonValue& value : json["failures"].toArray())
        reported = reported || value.toObject()["kind"].toString() == QLatin1String("rows_read_in_part");
    EXPECT_TRUE(reported);
    bool shown = false;
    for (const QJsonValue& value : json["wechat"].toArray()[0].toObject()["chats"].toArray()) {
        const QJsonObject chat = value.toObject();
        const std::string message = chat["message"].toString().toStdString();
        EXPECT_EQ(message.find('\0'), std::string::npos);
        if (chat["obtain_way"].toInt() != 1 || message.size() < 1000) continue;
        shown = true;
        EXPECT_LT(message.size(), longText.size());
        EXPECT_EQ(longText.compare(0, message.size(), message), 0);
    }
    EXPECT_TRUE(shown);
}

} // namespace
