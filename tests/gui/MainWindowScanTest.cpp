// The window's side of a scan: a backup row starts the entry and the chain, each stage's lists
// reach the window's members on the GUI thread before the stage's signal (thumbnails as
// pixmaps made there), the chain ends, the result database lies in the scan's private folder
// and goes with the lists; a closing window stops a running scan at once.

#include "GuiTestSupport.h"

#include "BackupFixture.h"
#include "FileBytes.h"
#include "IthmbFixture.h"
#include "MainWindow.h"
#include "UpperWidget.h"
#include "MediaFixture.h"
#include "QqDbFixture.h"
#include "SmsDbGenerator.h"
#include "TestKit.h"

#include <valtrix/sms/SmsSeeker.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGraphicsEffect>
#include <QPushButton>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

namespace {

// A small backup: an SMS database, a thumbnail cache, a QQ account and pictures.
void buildBackup(const std::string& folder) {
    testkit::TempDir staging;
    testkit::BackupFixture backup(folder);
    backup.info.deviceName = std::string("测试 iPhone");
    testkit::SmsDbOptions sms;
    sms.messages = 60;
    sms.checkIntact = false;
    testkit::makeSmsDb(staging.file("sms.db"), sms);
    backup.addFile("HomeDomain", "Library/SMS/sms.db", testkit::readFile(staging.file("sms.db")));
    testkit::writeIthmbFile(staging.file("4031.ithmb"), testkit::ithmbLayout("4031"), 3, {1});
    backup.addFile("CameraRollDomain", "Media/PhotoData/Thumbnails/4031.ithmb",
                   testkit::readFile(staging.file("4031.ithmb")));
    {
        testkit::QqDbFixture qq(staging.file("QQ.db"));
        testkit::QqFriend f(20001);
        f.nick = "小明";
        qq.addFriend(f);
        qq.addC2cMessage(20001, testkit::QqC2cMessage::text(20001, 1500000000.5, "你好", 1));
        qq.close();
    }
    backup.addFile("AppDomain-com.tencent.mqq", "Documents/contents/10001234/QQ.db",
                   testkit::readFile(staging.file("QQ.db")));
    backup.addFile("AppDomain-com.tencent.mqq", "Documents/10001234/image_original/a.jpg",
                   testkit::makeImage(300, 300, testkit::ImageFormat::Jpeg, 1));
    backup.addFile("CameraRollDomain", "Media/DCIM/101APPLE/IMG_0101.JPG",
                   testkit::makeImage(90, 90, testkit::ImageFormat::Jpeg, 2));
    backup.write();
}

QStringList workingDirectory() {
    return QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class MainWindowScanTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testkit::TempDir> dir;
    std::unique_ptr<MainWindow> window;

    std::string backupFolder() const { return dir->file("backup"); }

    // Starts a scan of the backup with the program's own pauses, so that it still runs for a
    // while (a stop ends the pauses); true once its chain runs.
    bool startSlowScan() {
        window->scanTiming = ScanTiming();
        if (!window->backupIndex->readBackupInfo(QString::fromStdString(backupFolder()))) return false;
        QSignalSpy got(window.get(), &MainWindow::filesGetFinished);
        return window->startBackupScan(0) && got.wait(30000) && window->scanRunning;
    }

private slots:
    void initTestCase() {
        dir = std::make_unique<testkit::TempDir>();
        buildBackup(backupFolder());
    }
    void init() {
        window = std::make_unique<MainWindow>();
        window->scanTiming = ScanTiming::immediate();
        window->scanThreads = 2;
    }
    void cleanup() { window.reset(); }
    void cleanupTestCase() { dir.reset(); }

    void rowsThatNameNoBackupStartNothing() {
        QSignalSpy finished(window.get(), &MainWindow::filesFinished);
        QVERIFY(!window->startBackupScan(-1));
        QVERIFY(!window->startBackupScan(0));  // the list is empty
        // Without a current row the start button brings up the select-file notice.
        bool noticed = false;
        GuiTest::whenModal([&noticed](QWidget* dialog) {
            noticed = dialog->inherits("SelectfileWarn");
            dialog->close();
        });
        window->EnterSchedule();
        QVERIFY(noticed);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(window->selectedBackupRow, -1);
        QVERIFY(!window->scanRunning);
    }

    void scanOfAListedBackupFillsTheWindowsLists() {
        const QStringList before = workingDirectory();
        QVERIFY(window->backupIndex->readBackupInfo(QString::fromStdString(backupFolder())));
        QSignalSpy finished(window.get(), &MainWindow::filesFinished);
        QSignalSpy got(window.get(), &MainWindow::filesGetFinished);
        QSignalSpy photos(window.get(), &MainWindow::showPhotos);
        QSignalSpy address(window.get(), &MainWindow::showAddress);
        QSignalSpy sms(window.get(), &MainWindow::showSms);
        QSignalSpy qq(window.get(), &MainWindow::showMqq);
        QSignalSpy qqPhotos(window.get(), &MainWindow::showMqqPhoto);
        QSignalSpy wchatPhotos(window.get(), &MainWindow::showWchatPhoto);
        QSignalSpy otherPhotos(window.get(), &MainWindow::showOtherPhoto);
        QSignalSpy completed(window.get(), &MainWindow::completeAllCovery);
        QSignalSpy failed(window.get(), &MainWindow::scanFailed);

        // Each signal finds its list filled.
        connect(window.get(), &MainWindow::showSms, this, [this] { QVERIFY(!window->session.smsHandleIds.empty()); });
        connect(window.get(), &MainWindow::showPhotos, this, [this] { QCOMPARE(window->session.ithmbPixmaps.size(), 2u); });
        connect(window.get(), &MainWindow::showMqq, this, [this] { QCOMPARE(window->session.mqqAccounts.size(), 1u); });

        QVERIFY(window->startBackupScan(0));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(window->scanDeviceName, std::string("测试 iPhone"));
        QVERIFY(completed.wait(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!window->scanRunning, 10000);

        QCOMPARE(got.count(), 1);
        QCOMPARE(window->scanSource, ScanSource::ListedBackup);
        QCOMPARE(window->backupIndex->currentBackupDir, QString::fromStdString(backupFolder()));
        QCOMPARE(photos.count(), 1);
        QCOMPARE(address.count(), 0);  // the backup has no address book
        QCOMPARE(sms.count(), 1);
        QCOMPARE(qq.count(), 1);
        QCOMPARE(qqPhotos.count(), 1);
        QCOMPARE(wchatPhotos.count(), 1);
        QCOMPARE(otherPhotos.count(), 1);
        QCOMPARE(failed.count(), 0);

        for (const QImage& thumbnail : window->session.ithmbPixmaps) QVERIFY(!thumbnail.isNull());
        QVERIFY(window->session.smsSeeker);
        QVERIFY(window->session.smsSeeker->getTargetDb());
        QCOMPARE(window->session.smsConversations.size(), window->session.smsHandleCounts.size());
        QCOMPARE(window->session.mqqFriends.begin()->second.at(20001).nick, std::string("小明"));
        QCOMPARE(window->session.mqqPhotoPaths.size(), 1u);
        QCOMPARE(window->session.otherPhotoPaths.size(), 1u);
        QCOMPARE(window->session.otherPhotoExtensions.at(window->session.otherPhotoPaths[0]), QStringLiteral(".JPG"));

        // The result database lies in the scan's private folder; besides it the scan made only
        // the Audio folder of the converted voices, which outlives the lists.
        QVERIFY(window->session.scanScratch);
        QVERIFY(QFileInfo(window->session.scanScratch->filePath("sms-result-1.db")).isFile());
        QStringList after = before;
        if (!after.contains(QStringLiteral("Audio"))) after.append(QStringLiteral("Audio"));
        after.sort(Qt::CaseInsensitive);
        const QStringList during = workingDirectory();
        QCOMPARE(during.size(), after.size() + 1);

        // Releasing the lists takes the folder with them.
        QVERIFY(window->releaseScanResults());
        QVERIFY(!window->session.smsSeeker);
        QVERIFY(window->session.mqqAccounts.empty());
        QVERIFY(window->session.ithmbPixmaps.empty());
        QVERIFY(window->session.smsConversations.empty());
        QCOMPARE(workingDirectory(), after);
    }

    void deviceBackupStartsAtOnce() {
        QSignalSpy got(window.get(), &MainWindow::filesGetFinished);
        QSignalSpy finished(window.get(), &MainWindow::filesFinished);
        QSignalSpy completed(window.get(), &MainWindow::completeAllCovery);
        std::string folder = backupFolder();
        QString name = QStringLiteral("新 iPhone");
        window->backupStart(folder, name);
        QCOMPARE(got.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(window->scanSource, ScanSource::DeviceBackup);
        QCOMPARE(window->scanDeviceName, std::string("新 iPhone"));
        QVERIFY(window->scanRunning);
        QVERIFY(!window->releaseScanResults());  // not while the chain runs
        QVERIFY(completed.wait(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!window->scanRunning, 10000);
        QVERIFY(!window->session.smsConversations.empty());
    }

    void closingTheWindowStopsARunningScan() {
        QVERIFY(startSlowScan());
        QElapsedTimer timer;
        timer.start();
        window.reset();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    void aCloseDuringAScanAsksFirst() {
        QVERIFY(startSlowScan());
        // The title bar's close button is disabled and drawn faded.
        QPushButton* closeButton = window->upperWidget->closeButton;
        QVERIFY(!closeButton->isEnabled());
        QVERIFY(closeButton->graphicsEffect() && closeButton->graphicsEffect()->isEnabled());

        // The window manager's close asks the return question: "no" keeps the scan going.
        const auto answer = [](bool yes, QString* asked) {
            GuiTest::whenModal([yes, asked](QWidget* dialog) {
                *asked = QString::fromLatin1(dialog->metaObject()->className());
                qobject_cast<QDialog*>(dialog)->done(yes ? QDialog::Accepted : QDialog::Rejected);
            });
        };
        QString asked;
        answer(false, &asked);
        QVERIFY(!window->close());
        QCOMPARE(asked, QStringLiteral("CompleteWarn"));
        QVERIFY(window->scanRunning);

        // "Yes" stops and joins the scan before the window closes.
        asked.clear();
        answer(true, &asked);
        QVERIFY(window->close());
        QCOMPARE(asked, QStringLiteral("CompleteWarn"));
        QVERIFY(!window->scanRunning);
        QVERIFY(!window->scanWorker.running());
    }

    void aCloseWithoutAScanAsksNothing() {
        bool asked = false;
        GuiTest::whenModal([&asked](QWidget* dialog) {
            asked = true;
            dialog->close();
        }, 500);
        QVERIFY(window->close());
        QVERIFY(!asked);
        QVERIFY(window->upperWidget->closeButton->isEnabled());
        QVERIFY(!window->upperWidget->closeButton->graphicsEffect()->isEnabled());
    }
};

TESVOLO_GUI_TEST_MAIN(MainWindowScanTest)
#include "MainWindowScanTest.moc"
