// The result views in the real main window: the window is their host, the scan's signals fill
// them (SMS and contacts only when the scan found some, QQ through the chooser when there are
// several accounts), and their notices are the real notice dialog.
#include "GuiTestSupport.h"

#include "AddressBookFixture.h"
#include "BackupFixture.h"
#include "FileBytes.h"
#include "QqDbFixture.h"
#include "SmsDbGenerator.h"
#include "TestKit.h"

#include "ContactWidget.h"
#include "CoveryWidget.h"
#include "InterludeWidget.h"
#include "MainWindow.h"
#include "MqqSelect.h"
#include "MqqWidget.h"
#include "TcmsgWidget.h"
#include "TextmsgWidget.h"
#include "TipsWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QString qqKey(const char* number) {
    return QStringLiteral("Documents/contents/") + QString::fromLatin1(number) + QStringLiteral("/QQ.db");
}

// Closes the next notice dialog with its OK button and keeps its text; gives up after `ms`.
std::shared_ptr<QStringList> answerNotices(int ms = 5000) {
    auto texts = std::make_shared<QStringList>();
    GuiTest::whenModal(
        [texts](QWidget* modal) {
            if (auto* tip = qobject_cast<TipsWidget*>(modal)) {
                *texts << tip->messageLabel->text();
                tip->okButton->click();
            }
        },
        ms);
    return texts;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A backup with an SMS database, an address book with a deleted contact, and one QQ account
// whose friend 20001 has a chat.
void buildBackup(const std::string& folder) {
    testkit::TempDir staging;
    testkit::BackupFixture backup(folder);
    testkit::SmsDbOptions sms;
    sms.messages = 40;
    sms.checkIntact = false;
    testkit::makeSmsDb(staging.file("sms.db"), sms);
    backup.addFile("HomeDomain", "Library/SMS/sms.db", testkit::readFile(staging.file("sms.db")));
    {
        testkit::AddressBookFixture book(staging.file("ab"));
        testkit::AbContact kept;
        kept.first = "伟";
        kept.last = "张";
        kept.phone = "138-0013-8000 13800138000";
        book.add(kept);
        testkit::AbContact gone;
        gone.first = "Old";
        gone.last = "Friend";
        gone.phone = "+1 415 555 0100 14155550100";
        book.remove(book.add(gone));
        book.close();
    }
    backup.addFile("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", testkit::readFile(staging.file("ab")));
    {
        testkit::QqDbFixture qq(staging.file("QQ.db"));
        testkit::QqFriend f(20001);
        f.nick = "小明";
        f.remark = "<b>明哥</b>";
        qq.addFriend(f);
        qq.addC2cMessage(20001, testkit::QqC2cMessage::text(20001, 1500000000.5, "你好 <i>", 1));
        qq.close();
    }
    backup.addFile("AppDomain-com.tencent.mqq", "Documents/contents/10001234/QQ.db",
                   testkit::readFile(staging.file("QQ.db")));
    backup.write();
}

} // namespace

class ResultViewsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

private slots:
    void init() {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The scan's signals are taken while a scan is on screen.
        window->screen = MainWindow::Screen::Scanning;
    }
    void cleanup() { window.reset(); }

    void theWindowIsTheViewsHost() {
        for (QWidget* page : std::initializer_list<QWidget*>{window->textmsgWidget, window->contactWidget,
                                                             window->mqqSelect, window->mqqWidget})
            QCOMPARE(&ViewHost::of(page), static_cast<ViewHost*>(window.get()));
    }

    void smsIsListedOnlyWhenTheScanFoundConversations() {
        window->coveryWidget->exportAllTextmsgButton->setEnabled(false);
        window->showSmsImpl();
        QVERIFY(window->coveryWidget->exportAllTextmsgButton->isEnabled());
        QCOMPARE(window->textmsgWidget->table->rowCount(), 0);

        SmsMessageRow row;
        row.handleId = 4;
        row.id = "10086";
        row.date = "2023-01-01 08:00:00";
        row.content = "话费提醒";
        row.obtainWay = 2;
        window->session.smsHandleIds = {4};
        window->session.smsConversations[4] = {row};
        window->session.smsHandleCounts[4] = 1;
        window->showSmsImpl();
        QCOMPARE(window->textmsgWidget->table->rowCount(), 1);
        QCOMPARE(window->textmsgWidget->itemsByHandle.at(4)->countLabel->text(), QStringLiteral("1(1)"));
    }

    void theSmsExportTipIsTheNoticeDialog() {
        const auto texts = answerNotices();
        window->textmsgWidget->covery_file();
        QCOMPARE(*texts, QStringList{QStringLiteral("请勾选您需要导出的短信！\r\n\r\n")});
    }

    void contactsShowTheColourTipOnce() {
        ContactRecord deleted;
        deleted.lastName = "赵";
        deleted.deletedStatus = 9;
        window->session.contacts = {deleted};
        const auto texts = answerNotices();
        window->showAddressImpl();
        QCOMPARE(texts->size(), 1);
        QVERIFY(texts->first().startsWith(QStringLiteral("扫描完成后，红色字体表示软件恢复出的记录")));
        QCOMPARE(window->contactWidget->table->rowCount(), 1);
        QVERIFY(window->coveryWidget->exportSelectedContactButton->isEnabled());

        // A second fill of the same scan asks nothing (a notice would block here).
        const auto none = answerNotices(300);
        window->showAddressImpl();
        QTest::qWait(350);
        QVERIFY(none->isEmpty());
        QCOMPARE(window->contactWidget->table->rowCount(), 1);
    }

    void noContactsLeaveTheViewAlone() {
        window->showAddressImpl();
        QCOMPARE(window->contactWidget->table->rowCount(), 0);
        QVERIFY(!window->contactWidget->tipShown);
    }

    void oneQqAccountOpensTheViewDirectly() {
        window->mqqSelectPending = true;
        window->session.mqqAccounts[qqKey("111")] = SqliteConnection();
        window->showMqqImpl();
        QVERIFY(!window->mqqSelectPending);
        QVERIFY(!window->mqqWidget->switchAccountButton->isVisibleTo(window->mqqWidget));
        QCOMPARE(window->mqqWidget->dbKey, qqKey("111"));
        QVERIFY(window->mqqWidget->insertTimer->isActive());
        QCOMPARE(window->mqqSelect->accountTable->rowCount(), 0);
    }

    void severalQqAccountsGoThroughTheChooser() {
        window->session.mqqAccounts[qqKey("222")] = SqliteConnection();
        window->session.mqqAccounts[qqKey("111")] = SqliteConnection();
        window->session.mqqFriends[qqKey("222")][5] = MqqfriendDetail{};
        window->showMqqImpl();
        QVERIFY(window->mqqSelectPending);
        QCOMPARE(window->mqqSelect->promptLabel->text(), QStringLiteral("已检测到手机登录过的QQ号，请选择需要查看的QQ号："));
        QVERIFY(window->mqqWidget->switchAccountButton->isVisibleTo(window->mqqWidget));
        QCOMPARE(window->mqqSelect->accountTable->rowCount(), 3);
        QVERIFY(!window->mqqWidget->insertTimer->isActive());

        window->mqqSelect->show();
        window->mqqSelect->accountTable->setCurrentCell(2, 0);
        window->mqqSelect->viewButton->click();
        QVERIFY(!window->mqqSelect->isVisible());
        QVERIFY(window->mqqWidget->isVisible());
        QVERIFY(!window->mqqSelectPending);
        QCOMPARE(window->mqqWidget->dbKey, qqKey("222"));
        QVERIFY(window->mqqWidget->insertTimer->isActive());

        window->mqqWidget->switchAccountButton->click();
        QVERIFY(window->mqqSelect->isVisible());
        QVERIFY(!window->mqqWidget->isVisible());
        QVERIFY(window->mqqSelectPending);
        QVERIFY(!window->mqqWidget->insertTimer->isActive());
    }

    void noQqAccountOpensNothing() {
        window->mqqSelectPending = true;
        window->showMqqImpl();
        QVERIFY(window->mqqSelectPending);
        QVERIFY(window->mqqWidget->dbKey.isEmpty());
        QCOMPARE(window->mqqSelect->accountTable->rowCount(), 0);
    }

    void aScannedBackupReachesTheViews() {
        testkit::TempDir dir;
        buildBackup(dir.file("backup"));
        window->scanTiming = ScanTiming::immediate();
        window->scanThreads = 2;
        QVERIFY(window->backupIndex->readBackupInfo(QString::fromStdString(dir.file("backup"))));
        const auto tips = answerNotices(60000);
        QSignalSpy completed(window.get(), &MainWindow::completeAllCovery);
        QVERIFY(window->startBackupScan(0));
        QVERIFY(completed.wait(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!window->scanRunning, 10000);

        // Contacts: listed with the colour tip shown once.
        QVERIFY(!window->session.contacts.empty());
        QCOMPARE(window->contactWidget->table->rowCount(), static_cast<int>(window->session.contacts.size()));
        QCOMPARE(tips->size(), 1);

        // SMS: one row per conversation, the newest conversation's page on show.
        QVERIFY(!window->session.smsHandleIds.empty());
        QCOMPARE(window->textmsgWidget->table->rowCount(), static_cast<int>(window->session.smsHandleIds.size()));
        const int newest = window->session.smsHandleIds.front();
        QCOMPARE(window->textmsgWidget->itemsByHandle.begin()->second->owner, window->textmsgWidget);
        const QString smsPage = QDir::currentPath() + QStringLiteral("/temp/sms.html");
        QVERIFY(fileBytes(smsPage).contains(QByteArray::fromStdString(window->session.smsConversations.at(newest).front().date)));

        // QQ: the one account opened directly; its friend's chat read from the scan's connection.
        const QString key = QStringLiteral("Documents/contents/10001234/QQ.db");
        QCOMPARE(window->mqqWidget->dbKey, key);
        window->mqqWidget->insertFriendOrGroupImpl();
        QCOMPARE(window->mqqWidget->friendTable->rowCount(), 1);
        QCOMPARE(window->mqqWidget->nameLabel->text(), QStringLiteral("昵称：小明（<b>明哥</b>）"));
        QCOMPARE(window->mqqWidget->c2cMessages.size(), size_t(1));
        const QByteArray qqPage = fileBytes(QDir::currentPath() + QStringLiteral("/temp/mqq.html"));
        QVERIFY(qqPage.contains("你好 &lt;i&gt;"));
        QVERIFY(qqPage.contains("&lt;b&gt;明哥&lt;/b&gt;(小明)"));

        // The window lets go of the lists and connections while the QQ fill still runs: the
        // next tick finds nothing and ends the fill.
        window->mqqWidget->insertTimer->start(1000);
        QVERIFY(window->releaseScanResults());
        window->mqqWidget->insertFriendOrGroupImpl();
        QVERIFY(!window->mqqWidget->insertTimer->isActive());
        QCOMPARE(window->mqqWidget->friendTable->rowCount(), 1);
    }

    void theContactsViewEndsTheInterlude() {
        window->interludeWidget->show();
        window->tcmsgWidget->show();
        window->contactWidget->updateContact();
        QVERIFY(!window->interludeWidget->isVisible());
        QVERIFY(!window->tcmsgWidget->isVisible());
        window->interludeWidget->show();
        window->endInterlude(window->tcmsgWidget);
        QVERIFY(!window->interludeWidget->isVisible());
        QVERIFY(window->tcmsgWidget->isVisible());
    }
};

TESVOLO_GUI_TEST_MAIN(ResultViewsWindowTest)
#include "ResultViewsWindowTest.moc"
