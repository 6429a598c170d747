// The scan's JSON written as it is made must be, byte for byte, the text of the whole document
// Qt writes: the scan tool prints the one and the tests and the window compare the other.

#include "scan/ScanJsonStream.h"
#include "scan/ScanReport.h"
#include "scan/ScanStop.h"
#include "scan/WchatStage.h"

#include "TestKit.h"
#include "WchatAccountFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cstdio>
#include <string>

namespace {

std::string streamed(const ScanReport& report, const QJsonObject& extra) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return std::string();
    EXPECT_TRUE(report.writeJson(extra, file));
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

std::string whole(const ScanReport& report, const QJsonObject& extra) {
    QJsonObject json = report.toJson();
    for (auto member = extra.begin(); member != extra.end(); ++member) json[member.key()] = member.value();
    return ScanReport::jsonText(json).toStdString();
}

// Texts Qt must escape or mend: quotes, backslashes, every kind of control character, DEL,
// characters outside the BMP, bytes that are no UTF-8, and nothing at all.
const char* const AWKWARD[] = {"plain",           "say \"hi\"",       "back\\slash",   "tab\there\nnew line\r",
                               "\b\f\x01\x1f\x7f", "表情 😀 emoji",    "bad \xff\xfe byte", "cut \xe4\xbd",
                               "",                "\xe2\x80\xa8 line separator"};

SmsMessageRow smsRow(int handle, int id, const std::string& content) {
    SmsMessageRow row;
    row.handleId = handle;
    row.id = "+86 138 " + content;
    row.contactName = content;
    row.rcSmsId = id;
    row.obtainWay = static_cast<uint8_t>(1 + id % 2);
    row.content = content;
    row.date = "2016-01-0" + std::to_string(1 + id % 9) + " 10:00:00";
    row.isFromMe = id % 3 == 0;
    return row;
}

} // namespace

// Sessions without WeChat result databases: empty, then SMS conversations, chats of no known
// friend, accounts without a result, contacts and failures holding every awkward text, and the
// tool's own members beside them.
TEST(ScanJsonStream, WritesTheTextQtWritesOfTheWholeDocument) {
    {
        ScanReport empty;
        EXPECT_EQ(streamed(empty, QJsonObject()), whole(empty, QJsonObject()));
    }
    ScanReport report;
    int id = 0;
    for (int handle : {3, 1, 800001}) {
        std::vector<SmsMessageRow>& rows = report.session.smsConversations[handle];
        for (const char* content : AWKWARD) rows.push_back(smsRow(handle, ++id, content));
    }
    report.session.smsConversations[7];  // a conversation without messages is left out
    report.session.smsHandleIds = {1, 7};
    std::vector<WchatLostChatRow>& lost = report.session.wchatChatsByFriend[QStringLiteral("Documents/abc")];
    for (const char* message : AWKWARD) {
        WchatLostChatRow row;
        row.obtainWay = 2;
        row.createTime = 1600000000LL + static_cast<long long>(lost.size()) * 4000000000LL;
        row.message = message;
        lost.push_back(row);
    }
    report.session.lostChatGroupsByAccount[QStringLiteral("Documents/abc")][-1] = lost;
    WchatAccountInfo account;
    account.userName = QStringLiteral("wxid_\"self\"");
    account.nickName = QString::fromUtf8("自己");
    report.wchatAccounts[QStringLiteral("Documents/abc")] = account;
    report.wchatAccounts[QStringLiteral("Documents/zzz")] = WchatAccountInfo();
    // Contacts with every awkward text in every field, numbers or none, each deleted status.
    int16_t status = -1;
    for (const char* awkward : AWKWARD) {
        ContactRecord contact;
        contact.firstName = awkward;
        contact.lastName = std::string(awkward) + "'s";
        contact.displayName = std::string("shown ") + awkward;
        contact.email = std::string("mail ") + awkward;
        if (status % 2 == 0) contact.phones = {"+1 \"555\"", awkward, "\x01"};
        // What a live person's earlier versions add, or nothing.
        if (status == 1) {
            contact.earlierNames = {awkward, "x"};
            contact.earlierPhones = {awkward};
            contact.earlierEmail = std::string("old ") + awkward;
        }
        contact.deletedStatus = status;
        status = static_cast<int16_t>(status == 3 ? 9 : status + 1);
        report.session.contacts.push_back(contact);
    }
    // Without the tool's members, the contacts open the document.
    EXPECT_EQ(streamed(report, QJsonObject()), whole(report, QJsonObject()));
    report.failed({ScanCategory::Sms, QStringLiteral("Library/SMS/sms.db"), QString::fromUtf8("坏了 \"x\"\n")});

    QJsonObject extra;
    extra["backup"] = QStringLiteral("/tmp/back\\up");
    extra["database"] = QJsonValue();
    QJsonObject manifest;
    manifest["records"] = 12;
    extra["manifest"] = manifest;
    extra["audio"] = QJsonArray{QJsonObject{{"file_id", "a"}, {"mp3", QJsonValue()}}};
    EXPECT_EQ(streamed(report, extra), whole(report, extra));
}

// Members the stream cannot place among its lists are refused.
TEST(ScanJsonStream, RefusesMembersThatSortAfterItsLists) {
    for (const char* key : {"zeta", "sms", "contacts"}) {
        SCOPED_TRACE(key);
        ScanReport report;
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        QJsonObject extra;
        extra[QString::fromLatin1(key)] = 1;
        EXPECT_FALSE(report.writeJson(extra, file));
        std::fclose(file);
    }
}

// A recovered WeChat account: every chat read back from its result database, live and carved,
// with the friends, groups and the count of deleted chats.
TEST(ScanJsonStream, WritesARecoveredAccountsChatsAsTheDocumentHoldsThem) {
    testkit::TempDir dir;
    testkit::WchatSampleOptions options;
    options.extraMessages = 300;
    testkit::buildSampleWchatAccount(dir.file("MM.sqlite"), options).reset();

    ScanReport report;
    ScanStop stop;
    BackupFileSets none;
    ScanContext context(none, report, stop);
    context.timing = ScanTiming::immediate();
    context.threads = 3;
    context.scratchDir = QString::fromStdString(dir.path());
    WchatStage::scanDatabaseFile(context, QString::fromStdString(dir.file("MM.sqlite")), 0);
    ASSERT_EQ(report.session.wchatSeekers.size(), 1u);
    const QJsonArray chats = report.toJson()["wechat"].toArray()[0].toObject()["chats"].toArray();
    EXPECT_GT(chats.size(), 300);

    QJsonObject extra;
    extra["database"] = QString::fromStdString(dir.file("MM.sqlite"));
    EXPECT_EQ(streamed(report, extra), whole(report, extra));
}
