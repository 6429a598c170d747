// The window's side of a scan started from the backup list: the listing worker's signal fills
// the page, the start button runs the entry, whose queued signal starts the chain, whose stages'
// signals fill the category panel with the same counts as a headless scan of the same backup,
// and the result page follows; the backup stays as it was. A backup deleted after it was listed
// takes the window back to the start page with a notice; one whose SMS database, address book,
// WeChat databases and a WeChat settings archive the recovery refuses ends with the notice
// listing them in plain words (the data's kind, the account by its nickname or its place in the
// list, no path), their items marked incomplete, and the accounts marked in the chooser.

#include "GuiTestSupport.h"

#include "BackupFixture.h"
#include "FileBytes.h"
#include "SqliteFixture.h"
#include "ClickableLabel.h"
#include "DisplayWidget.h"
#include "FakeViewHost.h"
#include "FilesWidget.h"
#include "MainWindow.h"
#include "MmSettingArchive.h"
#include "SampleBackup.h"
#include "scan/ScanCategories.h"
#include "scan/ScanPipeline.h"
#include "scan/ScanReport.h"
#include "ScheduleWidget.h"
#include "SectionWidget.h"
#include "UpperWidget.h"
#include "TestKit.h"
#include "WchatSelect.h"
#include "sources/WchatAccountArchive.h"
#include "scan/WchatStage.h"

#include <QDir>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace {

// The category counts of a headless scan of the folder, as the headless tool reports them.
QJsonObject headlessCounts(const std::string& folder) {
    testkit::TempDir scratch;
    const BackupSnapshot snapshot = BackupFileIndex::readBackup(folder);
    ScanReport report;
    ScanStop stop;
    ScanContext context(snapshot.sets, report, stop);
    context.timing = ScanTiming::immediate();
    context.threads = 1;
    context.scratchDir = QString::fromStdString(scratch.path());
    context.wchatAccounts = report.wchatAccounts = WchatAccountArchive::loadAccounts(snapshot.sets);
    ScanPipeline(ScanPipeline::backupStages(std::make_unique<WchatStage>())).run(context);
    return report.toJson().value(QStringLiteral("counts")).toObject();
}

} // namespace

class BackupScanWiringTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> window;
    RecordingPrompts prompts;  // the views' notices (the contacts' colour tip) answered at once
    QString sample;

    void openWindow(int expectedRows) {
        window = std::make_unique<MainWindow>();
        window->scanTiming = ScanTiming::immediate();
        window->scanThreads = 1;
        window->viewPrompts = &prompts;
        window->show();
        QTest::mouseClick(window->sectionWidget->backupButton, Qt::LeftButton);
        QVERIFY(window->filesWidget->isVisible());
        QTRY_COMPARE(window->filesWidget->backupTable->rowCount(), expectedRows);
    }

private slots:
    void initTestCase() {
        GuiTest::enterPrivateRunFolder();
        qunsetenv("AppData");
        sample = QDir::current().filePath(QStringLiteral("sample"));
        testkit::SampleBackupOptions options;
        options.wchatAccounts = 1;
        options.qqAccounts = 1;
        options.smsMessages = 40;
        testkit::InfoPlistValues info;
        info.deviceName = std::string("样例 iPhone");
        testkit::buildSampleBackup(sample.toStdString(), options, testkit::BackupLayout::TwoHex,
                                   testkit::ManifestChoice::Db, info);
    }
    void cleanup() { window.reset(); }
    void cleanupTestCase() { QDir(sample).removeRecursively(); }

    void aListedBackupScansFromTheStartButtonToTheResultPage() {
        const auto before = testkit::treeDigest(sample.toStdString());
        const QJsonObject expected = headlessCounts(sample.toStdString());
        QVERIFY(expected.value(QStringLiteral("sms")).toInt() > 0);
        QVERIFY(expected.value(QStringLiteral("wechat")).toInt() > 0);

        openWindow(1);
        QCOMPARE(window->filesWidget->backupTable->item(0, 0)->text(), QStringLiteral("样例 iPhone"));
        const auto entered = GuiTest::countQueued(*window, &MainWindow::filesGetFinished);
        const auto completed = GuiTest::countQueued(*window, &MainWindow::completeAllCovery);
        QSignalSpy progressPage(window.get(), &MainWindow::filesFinished);

        QTest::mouseClick(window->filesWidget->startButton, Qt::LeftButton);
        // The progress page took over at once, with the start button enabled again behind it.
        QCOMPARE(progressPage.count(), 1);
        QCOMPARE(window->screen, MainWindow::Screen::Scanning);
        QVERIFY(window->scheduleWidget->isVisible());
        QVERIFY(window->filesWidget->isHidden());
        QVERIFY(window->filesWidget->startButton->isEnabled());
        QCOMPARE(window->selectedBackupRow, 0);
        QCOMPARE(window->displayWidget->label_name->text(), QStringLiteral("样例 iPhone"));

        QTRY_COMPARE_WITH_TIMEOUT(*entered, 1, 20000);
        QCOMPARE(window->scanSource, ScanSource::ListedBackup);
        QTRY_COMPARE_WITH_TIMEOUT(window->screen, MainWindow::Screen::Results, 60000);
        QCOMPARE(*completed, 1);

        const std::map<ScanCategory, const char*> keys = {
            {ScanCategory::Contacts, "contacts"}, {ScanCategory::Sms, "sms"},
            {ScanCategory::Wchat, "wechat"},      {ScanCategory::Mqq, "qq"},
            {ScanCategory::Photos, "photos"},     {ScanCategory::MqqPhotos, "qq_photos"},
            {ScanCategory::WchatPhotos, "wechat_photos"}, {ScanCategory::OtherPhotos, "other_photos"}};
        for (const auto& key : keys) {
            const int count = expected.value(QLatin1String(key.second)).toInt();
            ClickableLabel* item = window->displayWidget->labelOf(key.first);
            if (count == 0) {
                QVERIFY2(!item->isEnabled(), key.second);
                QCOMPARE(item->text(), categoryPlainText(key.first));
            } else {
                QVERIFY2(item->isEnabled(), key.second);
                QCOMPARE(item->text(), categoryCountText(key.first, static_cast<std::size_t>(count)));
            }
        }
        window->grab().save(GuiTest::outputPath(QStringLiteral("result-page.png")));
        QTRY_VERIFY_WITH_TIMEOUT(!window->scanRunning, 60000);
        window.reset();
        QVERIFY(testkit::treeDigest(sample.toStdString()) == before);
    }

    void aBackupDeletedAfterItWasListedReturnsToTheStartWithANotice() {
        const QString gone = QDir::current().filePath(QStringLiteral("gone"));
        {
            testkit::BackupFixture backup(gone.toStdString());
            backup.manifest = testkit::ManifestChoice::None;
            backup.info.deviceName = std::string("Gone");
            backup.write();
        }
        openWindow(2);
        QTableWidget* table = window->filesWidget->backupTable;
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Gone"));
        QVERIFY(QDir(gone).removeRecursively());
        table->setCurrentCell(0, 0);

        QString notice;
        GuiTest::whenModal(
            [&notice](QWidget* dialog) {
                notice = dialog->metaObject()->className();
                dialog->close();
            },
            20000);
        const auto entered = GuiTest::countQueued(*window, &MainWindow::filesGetFinished);
        QTest::mouseClick(window->filesWidget->startButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(notice, QStringLiteral("TipsWidget"), 20000);
        QCOMPARE(*entered, 0);
        QCOMPARE(window->screen, MainWindow::Screen::Start);
        QVERIFY(!window->scanRunning);
        QVERIFY(window->filesWidget->isVisible());
        QVERIFY(window->scheduleWidget->isHidden());
        QVERIFY(window->upperWidget->closeButton->isEnabled());
        // The list keeps the entry; the other backup still scans.
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->currentRow(), 0);
    }

    void aBackupReadInPartEndsWithANoticeListingWhatFailed() {
        const QString old = QDir::current().filePath(QStringLiteral("old"));
        {
            testkit::BackupFixture backup(old.toStdString());
            backup.info.deviceName = std::string("Old");
            testkit::TempDir staging;
            {
                // An sms.db as iOS 5 wrote it: no handle table.
                testkit::SqliteFixture db(staging.file("sms.db"));
                db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date INTEGER, "
                        "text TEXT, flags INTEGER);"
                        "INSERT INTO message (address, date, text, flags) VALUES ('+8613800000000', 1330000000, 'hi', 2);");
            }
            backup.addFile("HomeDomain", "Library/SMS/sms.db", testkit::readFile(staging.file("sms.db")));
            backup.addFile("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", std::string(4096, 'x'));
            // WeChat: an account whose archive is damaged (named by its place in the list) and
            // one named "小明", each with a message database the recovery refuses.
            const std::string wechat = "AppDomain-com.tencent.xin";
            const std::string unnamed = "Documents/" + std::string(32, '1');
            const std::string named = "Documents/" + std::string(32, '2');
            testkit::MmSettingAccount ming;
            ming.nickName = "小明";
            backup.addFile(wechat, unnamed + "/mmsetting.archive", "bplist00 damaged");
            backup.addFile(wechat, unnamed + "/DB/MM.sqlite", "not a database, " + std::string(5000, 'x'));
            backup.addFile(wechat, named + "/mmsetting.archive", testkit::makeMmSettingArchive(ming));
            backup.addFile(wechat, named + "/DB/MM.sqlite", "not a database either, " + std::string(5000, 'y'));
            backup.write();
        }
        openWindow(2);
        QTableWidget* table = window->filesWidget->backupTable;
        int row = 0;
        while (row < table->rowCount() && table->item(row, 0)->text() != QStringLiteral("Old")) ++row;
        QVERIFY(row < table->rowCount());
        table->setCurrentCell(row, 0);
        QTest::mouseClick(window->filesWidget->startButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window->screen, MainWindow::Screen::Results, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->scanRunning, 60000);

        std::vector<QString> lists;
        for (const RecordingPrompts::Notice& notice : prompts.notices)
            if (notice.tipType == 7) lists.push_back(notice.message);
        QCOMPARE(lists.size(), std::size_t(1));
        // In plain words: the data, whose it is, what it means; the paths and the SQL's reason
        // are the log's.
        const QStringList lines = lists.front().split(QLatin1Char('\n'));
        const QStringList expected = {
            QStringLiteral("微信：第1个微信帐号的设置文件无法读取，该帐号的昵称和头像无法显示，聊天记录照常恢复。"),
            QStringLiteral("联系人：通讯录已损坏或格式无法识别，其中的联系人没有恢复。"),
            QStringLiteral("短信：短信数据库已损坏或格式无法识别，其中的短信没有恢复。"),
            QStringLiteral("微信：第1个微信帐号的微信数据库已损坏或格式无法识别，其中的微信聊天记录没有恢复。"),
            QStringLiteral("微信：帐号“小明”的微信数据库已损坏或格式无法识别，其中的微信聊天记录没有恢复。"),
        };
        QCOMPARE(lines, expected);
        QVERIFY(std::any_of(window->session.failures.begin(), window->session.failures.end(), [](const ScanFailure& f) {
            return f.reason.contains(QStringLiteral("no such table: handle"), Qt::CaseInsensitive);
        }));
        for (ScanCategory category : {ScanCategory::Contacts, ScanCategory::Sms, ScanCategory::Wchat}) {
            ClickableLabel* item = window->displayWidget->labelOf(category);
            QCOMPARE(item->text(), categoryPlainText(category));
            QVERIFY(window->displayWidget->isIncomplete(category));
            QVERIFY(!item->toolTip().isEmpty());
            QVERIFY(!item->toolTip().contains(QStringLiteral("Documents/")));
        }
        // The chooser marks both accounts, each with its own lines as tooltip.
        const auto& rows = window->wchatSelect->rowsByAccount;
        QCOMPARE(rows.size(), std::size_t(2));
        for (const auto& account : rows) {
            QVERIFY(!account.second->partMark->isHidden());
            const bool isNamed = account.first.startsWith(QStringLiteral("Documents/2"));
            QVERIFY(account.second->toolTip().contains(isNamed ? QStringLiteral("帐号“小明”") : QStringLiteral("第1个微信帐号")));
            QVERIFY(!account.second->toolTip().contains(isNamed ? QStringLiteral("第1个") : QStringLiteral("小明")));
        }
        window->grab().save(GuiTest::outputPath(QStringLiteral("result-page-incomplete.png")));
        window.reset();
        QVERIFY(QDir(old).removeRecursively());
    }
};

TESVOLO_GUI_TEST_MAIN(BackupScanWiringTest)
#include "BackupScanWiringTest.moc"
