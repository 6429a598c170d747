// The window's side of WeChat: a backup scan whose avatars never answer still completes, its
// accounts reach the window one by one with their states, one account opens at once and two
// wait for the chooser, friend avatars land in the open account's own folder, a friend's chats
// come from the open account's result database, a chosen database file is scanned (its failure
// reported), and the window closes at once with downloads hanging.

#include "GuiTestSupport.h"

#include "../app/AvatarServer.h"

#include "services/AvatarPaths.h"
#include "BackupFixture.h"
#include "CompleteTipWidget.h"
#include "CoveryWidget.h"
#include "FakeViewHost.h"
#include "FileBytes.h"
#include "MainWindow.h"
#include "MmSettingArchive.h"
#include "TcmsgWidget.h"
#include "TestKit.h"
#include "TipsWidget.h"
#include "WchatAccountFixture.h"
#include "WchatSelect.h"

#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

namespace {

const char* const WECHAT = "AppDomain-com.tencent.xin";

std::string folderKey(char digit) { return "Documents/" + std::string(32, digit); }
std::string archiveKey(char digit) { return folderKey(digit) + "/mmsetting.archive"; }

// An account whose friends' avatars lie at `avatarBase` + "<n>/132".
void makeAccount(const std::string& path, const std::string& prefix, const QString& avatarBase) {
    testkit::WchatAccountFixture mm(path);
    int n = 0;
    for (const std::string name : {"wxid_ann", "wxid_bob", "wxid_cat"}) {
        testkit::WchatContact contact(name);
        contact.nickName = prefix + " " + name;
        const std::string url = (avatarBase + QString::number(++n) + "/132").toStdString();
        contact.conStrRes2 = testkit::WchatContact::packExtras(url, "", "CN", "", "", "");
        mm.addContact(contact);
    }
    mm.db().exec("BEGIN");
    for (int i = 0; i < 12; ++i)
        mm.addMessage("wxid_ann", testkit::WchatMessage::text(1600000000 + i, prefix + " " + std::to_string(i), 900 + i));
    mm.addMessage("wxid_bob", testkit::WchatMessage::text(1600000100, prefix + " to bob"));
    mm.db().exec("COMMIT");
    mm.deleteMessages("wxid_ann", {3});
    mm.close();
}

std::string archive(const std::string& userName, const QString& headUrl) {
    testkit::MmSettingAccount account;
    account.userName = userName;
    account.headImageUrl = headUrl.toStdString();
    return testkit::makeMmSettingArchive(account);
}

// A backup with an unreadable archive first and then `accounts` accounts.
void buildBackup(const std::string& folder, int accounts, const QString& avatarBase) {
    testkit::TempDir staging;
    testkit::BackupFixture backup(folder);
    backup.addFile(WECHAT, archiveKey('0'), "not an archive");
    for (int i = 0; i < accounts; ++i) {
        const char digit = static_cast<char>('a' + i);
        backup.addFile(WECHAT, archiveKey(digit), archive("wxid_owner_" + std::string(1, digit), avatarBase + "0/132"));
        const std::string mm = staging.file(std::string(1, digit) + ".sqlite");
        makeAccount(mm, std::string("account ") + digit, avatarBase);
        backup.addDatabaseFrom(WECHAT, folderKey(digit) + "/DB/MM.sqlite", mm);
    }
    backup.write();
}

} // namespace

class MainWindowWchatTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testkit::TempDir> dir;
    std::unique_ptr<avatartest::AvatarServer> server;
    std::unique_ptr<RecordingPrompts> prompts;
    std::unique_ptr<MainWindow> window;

    QString head() const { return AvatarPaths::headFolder(QDir::currentPath()); }

    // Scans the backup in `folder` and waits for the chain to end.
    void scanAndWait(const std::string& folder) {
        QSignalSpy completed(window.get(), &MainWindow::completeAllCovery);
        QVERIFY(window->backupIndex->readBackupInfo(QString::fromStdString(folder)));
        QVERIFY(window->startBackupScan(static_cast<int>(window->backupIndex->backups.size()) - 1));
        QVERIFY(completed.wait(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!window->scanRunning, 10000);
    }

private slots:
    void initTestCase() {
        dir = std::make_unique<testkit::TempDir>();
        server = std::make_unique<avatartest::AvatarServer>();
        buildBackup(dir->file("hanging"), 2, server->url("hang/"));
        buildBackup(dir->file("one"), 1, server->url("ok/"));
    }
    void init() {
        window = std::make_unique<MainWindow>();
        // The end-of-scan notice of the fixtures' unreadable archive is recorded, not shown.
        prompts = std::make_unique<RecordingPrompts>();
        window->viewPrompts = prompts.get();
        window->scanTiming = ScanTiming::immediate();
        window->scanThreads = 2;
    }
    void cleanup() {
        window.reset();
        prompts.reset();
    }
    void cleanupTestCase() {
        server.reset();
        dir.reset();
    }

    // Every avatar address hangs: the scan completes all the same, the accounts reach the
    // window with their states, the chooser stays up for two accounts, and the window closes
    // at once while the downloads still wait (with the program's own ten-second time-out).
    void aScanWithHangingAvatarsCompletesAndTheWindowClosesAtOnce() {
        QSignalSpy shown(window.get(), &MainWindow::showWchat);
        QSignalSpy states(window.get(), &MainWindow::updateWchatSeekState);
        QSignalSpy failed(window.get(), &MainWindow::scanFailed);
        scanAndWait(dir->file("hanging"));
        // The unreadable archive is the scan's one failure, logged with its path and told in one
        // notice at its end in a person's words (its account is in no list: it has no messages).
        QCOMPARE(failed.count(), 1);
        QVERIFY2(failed[0][0].toString().contains(QStringLiteral("mmsetting.archive")),
                 qPrintable(failed[0][0].toString()));
        QTRY_COMPARE(prompts->notices.size(), std::size_t(1));
        QCOMPARE(prompts->notices[0].tipType, 7);
        QCOMPARE(prompts->notices[0].message,
                 QStringLiteral("微信：一个微信帐号的设置文件无法读取，该帐号的昵称和头像无法显示，聊天记录照常恢复。"));

        QCOMPARE(window->backupIndex->wchatAccounts.size(), 2u);  // the unreadable archive left out
        QCOMPARE(shown.count(), 2);
        QCOMPARE(window->session.wchatSeekers.size(), 2u);
        QCOMPARE(window->wchatFileCounter.load(), 2);
        QCOMPARE(window->wchatAccountIndex.load(), 2);
        const QString a = QString::fromStdString(archiveKey('a'));
        QList<int> seenA;
        for (const QList<QVariant>& call : states) {
            if (call[0].toString() == a) seenA << call[1].toInt();
        }
        QCOMPARE(seenA, (QList<int>{0, 0, 1, 2, 3, 4, 5}));
        QVERIFY(!window->session.wchatFriendsByAccount[a].empty());
        QVERIFY(window->wchatSelectPending);  // two accounts: the chooser decides
        QVERIFY(window->wchatFriends.empty());
        QCOMPARE(window->wchatSelect->titleLabel->text(), QStringLiteral("已检测到手机登录过的微信号，请选择需要恢复的微信号："));

        // The chooser's bar has the return button alone; the viewed account's bar has the WeChat
        // export buttons (first open and after a switch alike), no other category's.
        for (int round = 0; round < 2; ++round) {
            window->showWchatSelect();
            QVERIFY(window->coveryWidget->exportAllWchatButton->isHidden());
            QVERIFY(window->coveryWidget->exportSelectedWchatButton->isHidden());
            // Opening an account starts its friends' downloads, which hang too.
            window->showWchatRecord(a);
            QVERIFY(!window->coveryWidget->exportAllWchatButton->isHidden());
            QVERIFY(!window->coveryWidget->exportSelectedWchatButton->isHidden());
            QVERIFY(window->coveryWidget->exportAllWchatButton->isEnabled());
            for (QPushButton* other : {window->coveryWidget->exportAllPhotoButton, window->coveryWidget->exportAllContactButton,
                                       window->coveryWidget->exportSelectedTextmsgButton})
                QVERIFY(other->isHidden());
        }
        QCOMPARE(window->currentWchatAccountId, QString(32, 'a'));
        QVERIFY(!window->wchatFriends.empty());
        // The first account's avatar and the first friend's wait for an answer.
        QTRY_VERIFY_WITH_TIMEOUT(server->requests("hang") >= 2, 10000);
        QElapsedTimer timer;
        timer.start();
        window.reset();
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!QFileInfo::exists(AvatarPaths::accountAvatar(head(), "wxid_owner_a")));
    }

    // One account opens at once; its friends' avatars land in its own folder; a friend's chats
    // open in the view at their newest page from its result database, deleted-only on request.
    void oneAccountOpensAtOnceWithItsAvatars() {
        QSignalSpy images(window.get(), &MainWindow::imageItem);
        QSignalSpy accountImages(window.get(), &MainWindow::imageFinished);
        scanAndWait(dir->file("one"));
        QVERIFY(!window->wchatSelectPending);
        QCOMPARE(window->currentWchatAccount.userName, QStringLiteral("wxid_owner_a"));
        QCOMPARE(window->currentWchatAccountId, QString(32, 'a'));
        QVERIFY(window->wchatSeeker);
        QCOMPARE(window->wchatSeeker, window->session.wchatSeekers.begin()->second.get());
        QCOMPARE(window->wchatFriends.size(), 3u);
        QCOMPARE(window->wchatFriends.front().usrName, std::string("wxid_ann"));  // most chats first

        QTRY_COMPARE_WITH_TIMEOUT(accountImages.count(), 1, 10000);
        QVERIFY(!QImage(window->accountAvatarPath()).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!images.isEmpty(), 10000);
        std::vector<int32_t> ids = qvariant_cast<std::vector<int32_t>>(images.last()[0]);
        QCOMPARE(ids.size(), 3u);
        for (int32_t id : ids) {
            const QString file = window->friendAvatarPath(id);
            QVERIFY2(file.startsWith(head() + "/" + QString(32, 'a') + "/"), qPrintable(file));
            QVERIFY2(!QImage(file).isNull(), qPrintable(file));
        }

        const int ann = window->wchatFriends.front().rcFriendId;
        window->loadFriendChats(ann);
        QCOMPARE(window->tcmsgWidget->chatRows.size(), 12u);  // one of them recovered
        QCOMPARE(window->tcmsgWidget->chatRows.front().createTime, 1600000000);
        window->loadFriendDeletedChats(ann);
        QCOMPARE(window->tcmsgWidget->chatRows.size(), 1u);
        QCOMPARE(window->tcmsgWidget->chatRows.front().obtainWay, uint8_t(2));
        window->loadFriendChats(424242);  // not listed: an empty row, no chats
        QVERIFY(window->tcmsgWidget->chatRows.empty());
        QCOMPARE(window->wchatFriendsById.count(424242), 1u);

        // Returning releases every WeChat result.
        QVERIFY(window->releaseScanResults());
        QVERIFY(window->session.wchatSeekers.empty());
        QVERIFY(!window->wchatSeeker);
        QVERIFY(window->wchatFriends.empty());
        QVERIFY(window->queryFriendChats(ann).empty());
    }

    // A chosen database file: its lists in the view's containers and its deleted chats counted;
    // the loose avatars of earlier scans go first. A file that is no database is reported.
    void aChosenDatabaseFile() {
        QDir().mkpath(head());
        testkit::writeFile(QDir(head()).filePath("7.png").toStdString(), "old");
        makeAccount(dir->file("MM.sqlite"), "file", server->url("ok/"));
        QSignalSpy done(window.get(), &MainWindow::completeDBCovery);
        QString told;
        GuiTest::whenModal([&told](QWidget* dialog) {
            auto* tip = qobject_cast<CompleteTipWidget*>(dialog);
            QVERIFY(tip);
            told = tip->messageLabel->text();
            tip->okButton->click();
        }, 60000);
        window->EnterDBScheduleImpl(QString::fromStdString(dir->file("MM.sqlite")));
        QCOMPARE(window->scanSource, ScanSource::DatabaseFile);
        QVERIFY(done.wait(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!window->scanRunning, 10000);
        QVERIFY(!QFileInfo::exists(QDir(head()).filePath("7.png")));
        QCOMPARE(window->deletedChatCount, 1);
        QCOMPARE(window->wchatFriends.size(), 3u);
        QCOMPARE(window->headImageFriends.size(), 3u);
        QVERIFY(window->wchatSeeker);
        QCOMPARE(window->wchatSeeker, window->session.wchatSeekers.at(window->chosenDatabasePath).get());
        QCOMPARE(window->currentWchatAccountId, QStringLiteral("file"));
        window->loadFriendChats(window->wchatFriends.front().rcFriendId);
        QCOMPARE(window->tcmsgWidget->chatRows.size(), 12u);
        QCOMPARE(told, QStringLiteral("共成功恢复 1 条已删除聊天记录。"));

        testkit::writeFile(dir->file("broken.sqlite"), "SQLite format 3" + std::string(300, '\0'));
        QSignalSpy failed(window.get(), &MainWindow::scanFailed);
        QString notice;
        GuiTest::whenModal([&notice](QWidget* dialog) {
            auto* tip = qobject_cast<TipsWidget*>(dialog);
            QVERIFY(tip);
            notice = tip->messageLabel->text();
            tip->okButton->click();
        }, 30000);
        window->EnterDBScheduleImpl(QString::fromStdString(dir->file("broken.sqlite")));
        QVERIFY(failed.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(!window->scanRunning, 10000);
        QCOMPARE(done.count(), 1);
        QVERIFY(failed.last()[0].toString().startsWith(QStringLiteral("wechat: ") + QString::fromStdString(dir->file("broken.sqlite"))));
        QTRY_COMPARE(notice, QStringLiteral("扫描失败，请重新选择备份文件后再扫描。"));
    }
};

TESVOLO_GUI_TEST_MAIN(MainWindowWchatTest)
#include "MainWindowWchatTest.moc"
