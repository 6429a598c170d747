// One recorded sequence of hand-overs, fed once to the headless report and once to the window
// through its own scan events: the two sessions write the same JSON, the category panel shows
// the counts the JSON gives (marked incomplete where a failure was the category's, the WeChat
// account chooser likewise for the account the failure was), and releasing the scan leaves the
// window's session as empty as a new one.

#include "GuiTestSupport.h"

#include "FakeViewHost.h"

#include "ClickableLabel.h"
#include "LabelText.h"
#include "DisplayWidget.h"
#include "MainWindow.h"
#include "WchatSelect.h"
#include "scan/ScanReport.h"

#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

const QString accountA = QStringLiteral("Documents/0123456789abcdef0123456789abcdef/mmsetting.archive");
const QString accountB = QStringLiteral("Documents/fedcba9876543210fedcba9876543210/mmsetting.archive");
const QString accountC = QStringLiteral("Documents/00000000000000000000000000000000/mmsetting.archive");

std::map<QString, WchatAccountInfo> scannedAccounts() {
    std::map<QString, WchatAccountInfo> accounts;
    for (const QString& key : {accountA, accountB, accountC}) {
        WchatAccountInfo info;
        info.userName = QStringLiteral("wxid_") + key.mid(10, 6);
        info.nickName = QStringLiteral("昵称") + key.mid(10, 2);
        accounts[key] = info;
    }
    return accounts;
}

QImage thumbnail(int shade) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(shade, 100, 200));
    return image;
}

SmsReadBack smsReadBack(std::vector<int> order, const std::vector<std::pair<int, int>>& rows) {
    SmsReadBack readBack;
    readBack.handleIds = std::move(order);
    int id = 0;
    for (const auto& row : rows) {
        // first: the handle, second: how the message was obtained (1 live, 2 recovered).
        ++id;
        readBack.conversations[row.first].push_back(smsRow(row.first, "+86138" + std::to_string(row.first), "",
                                                           "2016-01-05 10:20:30", "消息 " + std::to_string(id),
                                                           row.second, id % 2 == 0));
    }
    return readBack;
}

WchatScanResult wchatResult(const QString& account, int friends) {
    WchatScanResult result;
    result.account = account;
    // A seeker that never ran: it keeps no result database, so no friend has chats to read.
    result.seeker = std::make_unique<tarvo::sqlite::wchat::WchatChatToDbSeeker>("", "", nullptr);
    for (int i = 1; i <= friends; ++i) {
        WchatFriendRow row;
        row.rcFriendId = i;
        row.usrName = "wxid_" + std::to_string(i);
        row.nickName = "好友" + std::to_string(i);
        row.chatNum = friends - i;
        result.friends.friends.push_back(row);
        result.friends.byId[i] = row;
    }
    WchatLostChatRow lost;
    lost.pageNumber = 7;
    lost.obtainWay = 2;
    lost.createTime = 1452000000;
    lost.created = "2016-01-05 21:20:00";
    lost.message = "<b>无主</b>";
    result.lostChats.chats = {lost, lost};
    result.lostChats.groups[7] = {lost, lost};
    return result;
}

PhotoList photos(const QString& folder, int count) {
    PhotoList list;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/%1.jpg").arg(i);
        list.paths.push_back(path);
        list.extensions[path] = QStringLiteral(".jpg");
    }
    return list;
}

// The hand-overs of one scan, in the order its stages made them (each call makes them anew:
// they own their seekers and connections).
void replayScan(ScanEvents& events) {
    events.failed({ScanCategory::Contacts, QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"),
                   QStringLiteral("read only in part")});
    events.contactsFound({contactRow("张", "三", "张三", {"13800000001"}, "", 1),
                          contactRow("李", "四", "李四", {"13800000002"}, "a@example.com", 9)});
    events.contactsFound({contactRow("张", "三", "张三", {"13800000001"}, "", 1),
                          contactRow("李", "四", "李四", {"13800000002"}, "a@example.com", 9),
                          contactRow("王", "五", "王五", {}, "", 3)});
    events.thumbnailsFound({thumbnail(10), thumbnail(20)});
    events.thumbnailsFound({thumbnail(30), QImage()});
    events.progress(IndicatorKind::Thumbnails, 0, 100, "", "");

    SmsScanResult first;
    first.seekSucceeded = true;
    first.readBack = smsReadBack({2, 1}, {{2, 1}, {1, 2}, {1, 1}});
    events.smsFound(std::move(first));
    SmsScanResult failedSeek;  // a later pass whose seek failed: its seeker alone is kept
    events.smsFound(std::move(failedSeek));
    SmsScanResult second;
    second.seekSucceeded = true;
    second.readBack = smsReadBack({3, 2}, {{3, 2}, {2, 2}});
    events.smsFound(std::move(second));

    events.wchatDatabasesCounted(2);
    events.wchatDatabaseStarted(1);
    events.wchatSeekState(accountA, WchatSeekState::Done);
    events.wchatFound(wchatResult(accountA, 3));
    events.wchatDatabaseStarted(2);
    events.failed({ScanCategory::Wchat, accountB.left(42) + QStringLiteral("/DB/MM.sqlite"),
                   QStringLiteral("chat table read in part: Chat_0a1b"), ScanFailureKind::TableReadInPart, 1, accountB});
    events.wchatFound(wchatResult(accountB, 1));
    events.wchatFound(wchatResult(accountA, 9));  // a second result of an account is dropped

    QqScanResult qq;
    for (const char* number : {"10001", "10002"})
        qq.accounts.emplace(QStringLiteral("Documents/contents/%1/QQ.db").arg(QLatin1String(number)), SqliteConnection());
    qq.friends[QStringLiteral("Documents/contents/10001/QQ.db")][20001].nick = "小明";
    qq.troops[QStringLiteral("Documents/contents/10002/QQ.db")][30001].GroupName = "群";
    events.qqFound(std::move(qq));
    events.failed({ScanCategory::MqqPhotos, QStringLiteral("Documents/contents/10001/image_original/x.jpg"),
                   QStringLiteral("cannot be read")});
    events.photosFound(PhotoCategory::Qq, photos(QStringLiteral("/backup/qq"), 2));
    events.photosFound(PhotoCategory::Wchat, photos(QStringLiteral("/backup/wechat"), 0));
    events.photosFound(PhotoCategory::Other, photos(QStringLiteral("/backup/other"), 3));
    events.photosFound(PhotoCategory::Other, photos(QStringLiteral("/backup/more"), 1));
    events.scanCompleted();
    events.chainEnded();
}

// The counts of the JSON by category, in the category panel's terms.
struct CountCase {
    ScanCategory category;
    const char* key;
};
const CountCase countCases[] = {
    {ScanCategory::Contacts, "contacts"},       {ScanCategory::Sms, "sms"},
    {ScanCategory::Wchat, "wechat"},            {ScanCategory::Mqq, "qq"},
    {ScanCategory::Photos, "photos"},           {ScanCategory::MqqPhotos, "qq_photos"},
    {ScanCategory::WchatPhotos, "wechat_photos"}, {ScanCategory::OtherPhotos, "other_photos"},
};

} // namespace

class ScanSessionTest : public QObject {
    Q_OBJECT

private slots:
    void windowAndReportTakeTheSameScan() {
        ScanReport report;
        report.wchatAccounts = scannedAccounts();
        replayScan(report);
        const QJsonObject json = report.toJson();

        MainWindow window;
        RecordingPrompts prompts;
        window.viewPrompts = &prompts;
        window.backupIndex->wchatAccounts = scannedAccounts();
        window.wchatSelect->insertAccounts();  // as the start of a backup scan fills it
        window.screen = MainWindow::Screen::Scanning;
        window.scanRunning = true;
        // From a worker, as the stages call it: everything reaches the window queued, in order.
        ScanEvents& events = window.windowEvents();
        std::thread stages([&events] { replayScan(events); });
        stages.join();
        QTRY_VERIFY(!window.scanRunning);  // the chain's end, after everything it handed over
        QVERIFY(window.screen == MainWindow::Screen::Results);

        // What the report recorded is what the sequence holds.
        const QJsonObject counts = json["counts"].toObject();
        QCOMPARE(counts["contacts"].toInt(), 3);
        QCOMPARE(counts["photos"].toInt(), 4);
        QCOMPARE(counts["sms"].toInt(), 3);
        QCOMPARE(counts["qq"].toInt(), 2);
        QCOMPARE(counts["wechat"].toInt(), 3);
        QCOMPARE(counts["qq_photos"].toInt(), 2);
        QCOMPARE(counts["wechat_photos"].toInt(), 0);
        QCOMPARE(counts["other_photos"].toInt(), 4);
        const QJsonArray failures = json["failures"].toArray();
        QCOMPARE(failures.size(), 3);
        // The WeChat failure names its account's key; the others name none.
        QCOMPARE(failures[1].toObject()["account"].toString(), accountB);
        QVERIFY(!failures[0].toObject().contains(QLatin1String("account")));

        // The window's session writes the same JSON.
        QCOMPARE(ScanReport::toJson(window.session, window.backupIndex->wchatAccounts), json);
        QVERIFY(!window.session.smsSeeker);
        QCOMPARE(window.session.wchatSeekers.size(), 2u);

        // The category panel shows the JSON's counts; a category with a failure is marked
        // incomplete and its tooltip says why, an empty one stays disabled with its plain text.
        for (const CountCase& c : countCases) {
            const ClickableLabel* item = window.displayWidget->labelOf(c.category);
            const std::size_t count = static_cast<std::size_t>(counts[QLatin1String(c.key)].toInt());
            bool failed = false;
            for (const QJsonValue& failure : failures)
                failed = failed || failure.toObject()["category"].toString() == QLatin1String(c.key);
            QCOMPARE(LabelText::wholeText(item), count == 0 ? categoryPlainText(c.category) : categoryCountText(c.category, count));
            QCOMPARE(item->text(), LabelText::wholeText(item));
            QCOMPARE(item->isEnabled(), count > 0);
            QCOMPARE(window.displayWidget->isIncomplete(c.category), failed);
            QCOMPARE(item->toolTip().isEmpty(), !failed);
        }
        QVERIFY(window.displayWidget->labelOf(ScanCategory::Wchat)->toolTip().contains(QStringLiteral("帐号“昵称fe”")));
        // The chooser marks the account read in part, with the same words as its tooltip.
        for (const auto& row : window.wchatSelect->rowsByAccount) {
            QCOMPARE(row.second->partMark->isVisibleTo(window.wchatSelect), row.first == accountB);
            QCOMPARE(row.second->toolTip(), row.second->partMark->toolTip());
        }
        QVERIFY(window.wchatSelect->rowsByAccount.at(accountB)->toolTip().contains(
            QStringLiteral("微信：帐号“昵称fe”的微信数据库中有1个表已损坏")));
        // The failures were told once, together, at the end of the scan (the contacts view's own
        // tip aside).
        int failureNotices = 0;
        for (const RecordingPrompts::Notice& notice : prompts.notices) {
            if (notice.tipType != 7) continue;
            ++failureNotices;
            QCOMPARE(notice.message.count(QLatin1Char('\n')), 2);
        }
        QCOMPARE(failureNotices, 1);
        for (const RecordingPrompts::Notice& notice : prompts.notices)
            QVERIFY2(!notice.message.contains(QStringLiteral("Documents/")), qPrintable(notice.message));

        // Releasing the scan replaces the session: nothing of it is left.
        QVERIFY(window.releaseScanResults());
        QCOMPARE(ScanReport::toJson(window.session, {}), ScanReport::toJson(ScanSession(), {}));
        QVERIFY(window.session.ithmbPixmaps.empty());
        QVERIFY(window.session.wchatSeekers.empty() && window.session.mqqAccounts.empty());
        QVERIFY(window.session.failures.empty());
    }
};

TESVOLO_GUI_TEST_MAIN(ScanSessionTest)
#include "ScanSessionTest.moc"
