// The driver installation as the user sees it: the dialog's layout and drag strip, and the
// whole run from the start-up service check against a loopback server, with a fake systemctl
// and a fake package installer first on PATH, packages signed here and unpacked by 7z.
// gui-test-dpi: 144
#include "GuiTestSupport.h"

#include "BackupWidget.h"
#include "services/ConfigPlist.h"
#include "DriverDialog.h"
#include "FileBytes.h"
#include "LoopbackHttpServer.h"
#include "MainWindow.h"
#include "OsInfo.h"
#include "SigningFixture.h"
#include "TestKit.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {

const QString downloading = QStringLiteral("正在下载驱动，请稍后...");
const QString installing = QStringLiteral("正在安装驱动，请稍后...");
const QString failed = QStringLiteral("下载驱动失败，请手动安装usbmuxd软件包。");

void writeScript(const std::string& path, const std::string& body) {
    testkit::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
}

// Lines of a file, each one call's arguments joined by blanks.
QStringList calls(const std::string& log) {
    QStringList lines = QString::fromStdString(testkit::readFile(log)).split('\n');
    lines.removeAll(QString());
    return lines;
}

void press(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class DriverInstallTest : public QObject {
    Q_OBJECT

    // One scene: a server, fake programs on PATH and a window pointed at them.
    struct Scene {
        testkit::TempDir dir;
        testkit::LoopbackHttpServer server;
        std::unique_ptr<testkit::SigningAuthority> authority;
        QByteArray savedPath = qgetenv("PATH");

        std::string bin() const { return dir.file("bin"); }
        std::string marker() const { return dir.file("usbmuxd-installed"); }
        std::string installerLog() const { return dir.file("installer.log"); }

        explicit Scene(bool managerPresent) {
            ::mkdir(bin().c_str(), 0700);
            const std::string show = "if [ -e '" + marker() + "' ]; then printf 'LoadState=loaded\\nActiveState=inactive\\n'; "
                                     "else printf 'LoadState=not-found\\nActiveState=inactive\\n'; fi";
            writeScript(bin() + "/systemctl", managerPresent ? show : std::string("exit 1"));
            writeScript(bin() + "/package-installer", "echo \"$*\" >> '" + installerLog() + "'; : > '" + marker() + "'");
            qputenv("PATH", QByteArray::fromStdString(bin()) + ":" + savedPath);
            QDir(QStringLiteral("driver")).removeRecursively(); // left by an earlier scene
        }
        ~Scene() { qputenv("PATH", savedPath); }

        // Signed packages, the first behind a redirect.
        void servePackages() {
            authority = std::make_unique<testkit::SigningAuthority>(dir.path(), "Apple");
            QVERIFY(authority->ready());
            const std::string root = "/software/Tesvolo/itunes/" + OsInfoPart() + "/";
            server.on("GET", root + "AppleApplicationSupport.zip", testkit::HttpReply::redirect(302, "/cdn/a"));
            server.on("GET", "/cdn/a", testkit::HttpReply::ok(zipOf("AppleApplicationSupport")));
            server.on("GET", root + "AppleMobileDeviceSupport.zip", testkit::HttpReply::ok(zipOf("AppleMobileDeviceSupport")));
        }

        std::string zipOf(const std::string& name) {
            const std::string plain = dir.file(name + ".plain");
            testkit::writeFile(plain, testkit::minimalPeImage(name));
            const std::string msi = dir.file(name + ".msi");
            authority->sign(plain, msi);
            const std::string zip = dir.file(name + ".zip");
            testkit::runTool({"7z", "a", "-tzip", zip, msi});
            return testkit::readFile(zip);
        }

        static std::string OsInfoPart();

        ServiceSettings settings() const {
            ServiceSettings s;
            s.downloadBase = QString::fromStdString(server.url());
            s.driverInstaller = QString::fromStdString(bin() + "/package-installer");
            if (authority) s.signature.trustedPem = QByteArray::fromStdString(authority->rootPem());
            s.servicePollMs = 20;
            return s;
        }
    };

    static DriverDialog* openDialog() { return qobject_cast<DriverDialog*>(QApplication::activeModalWidget()); }

    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
    void initTestCase() {
        if (!testkit::signingToolsPresent()) QSKIP("openssl or osslsigncode missing (scripts/setup installs them)");
    }

    void dialogLayout() {
        DriverDialog dialog(nullptr);
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        const double s = dialog.logicalDpiX() / 96.0;
        const auto sc = [s](double n) { return static_cast<int>(s * n); };
        QCOMPARE(dialog.size(), QSize(548, 328));
        QCOMPARE(dialog.logoLabel->geometry(), QRect(21, 9, 40, 40));
        QCOMPARE(dialog.titleLabel->geometry(), QRect(sc(70), 17, sc(302), 24));
        QCOMPARE(dialog.progressBar->geometry(), QRect(54, 164 - sc(26), 438, sc(12)));
        QCOMPARE(dialog.statusLabel->geometry(), QRect(54, 164 - sc(74), 438, sc(24)));
        QCOMPARE(dialog.cancelButton->geometry(), QRect((548 - sc(100)) / 2, 328 - sc(65), sc(100), sc(36)));
        if (dialog.logicalDpiX() == 96) {
            QCOMPARE(dialog.progressBar->geometry(), QRect(54, 138, 438, 12));
            QCOMPARE(dialog.cancelButton->geometry(), QRect(224, 263, 100, 36));
        }
        QCOMPARE(dialog.statusLabel->text(), downloading);
        QVERIFY(dialog.statusLabel->wordWrap());
        QVERIFY(dialog.cancelButton->styleSheet().contains(QStringLiteral("res/5.png")));
        QVERIFY(!dialog.testAttribute(Qt::WA_TranslucentBackground));  // no compositing manager runs
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);

        // The one button accepts the dialog.
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.show();
        QTest::mouseClick(dialog.cancelButton, Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        const QImage picture = GuiTest::logicalShot(&dialog);
        QCOMPARE(picture.pixelColor(300, 10), config.colorOr(QStringLiteral("UPPERWIDGET_BG_COLOR"), QColor(25, 130, 208)));
        QCOMPARE(picture.pixelColor(300, 300), QColor(255, 255, 255));
        QVERIFY(picture.save(GuiTest::outputPath(QStringLiteral("driver-dialog-downloading.png"))));
    }

    void dragOnlyByTheStripLeftOfItsEnd() {
        DriverDialog dialog(nullptr);
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const struct {
            QPoint at;
            bool drags;
        } table[] = {{{5, 5}, true},     {{487, 50}, true},  {{488, 10}, false},
                     {{540, 10}, false}, {{100, 51}, false}, {{270, 200}, false}};
        for (const auto& row : table) {
            const QPoint before = dialog.pos();
            press(&dialog, QEvent::MouseButtonPress, row.at, Qt::LeftButton);
            press(&dialog, QEvent::MouseMove, row.at + QPoint(30, 40), Qt::LeftButton);
            press(&dialog, QEvent::MouseButtonRelease, row.at + QPoint(30, 40), Qt::NoButton);
            QVERIFY2((dialog.pos() == before + QPoint(30, 40)) == row.drags,
                     qPrintable(QStringLiteral("%1,%2").arg(row.at.x()).arg(row.at.y())));
        }
    }

    void flowClosesTheDialogWhenTheServiceAppears() {
        Scene scene(true);
        scene.servePackages();
        MainWindow window(nullptr, scene.settings());
        window.deviceServiceTimer->stop();
        window.show();
        const std::shared_ptr<int> finished = GuiTest::countQueued(window, &MainWindow::installFinished);
        QString afterStart;
        QString lastProgress;
        connect(&window, &MainWindow::installStarted, &window, [&] {
            if (DriverDialog* dialog = openDialog()) {
                afterStart = dialog->statusLabel->text();
                lastProgress = QStringLiteral("%1/%2").arg(dialog->progressBar->value()).arg(dialog->progressBar->maximum());
                dialog->grab().save(GuiTest::outputPath(QStringLiteral("driver-dialog-installing.png")));
            }
        });

        window.backupWidget->getphoneListVergin(); // returns when the dialog has closed
        // The installation made the service appear: the detection that follows (on the page's
        // worker) no longer finds it missing, and lists the devices.
        QTRY_VERIFY_WITH_TIMEOUT(!window.backupWidget->detecting(), 5000);
        QVERIFY(window.backupWidget->pageState != BackupWidget::ServiceMissing);
        QVERIFY(window.backupWidget->pageState != BackupWidget::Reconnecting);
        QTRY_COMPARE_WITH_TIMEOUT(*finished, 1, 5000);
        QCOMPARE(afterStart, installing);
        const int size = static_cast<int>(testkit::readFile(scene.dir.file("AppleMobileDeviceSupport.zip")).size());
        QCOMPARE(lastProgress, QStringLiteral("%1/%1").arg(size)); // the last download's count
        QVERIFY(!openDialog());
        flushDeletes();
        QVERIFY(window.findChildren<DriverDialog*>().isEmpty());

        const auto requests = scene.server.requests();
        QCOMPARE(int(requests.size()), 3);
        const std::string root = "/software/Tesvolo/itunes/" + Scene::OsInfoPart() + "/";
        QCOMPARE(requests[0].path, root + "AppleApplicationSupport.zip");
        QCOMPARE(requests[1].path, std::string("/cdn/a"));
        QCOMPARE(requests[2].path, root + "AppleMobileDeviceSupport.zip");
        const QString driver = QDir::currentPath() + QStringLiteral("/driver/");
        for (const char* name : {"AppleApplicationSupport.zip", "AppleApplicationSupport.msi",
                                 "AppleMobileDeviceSupport.zip", "AppleMobileDeviceSupport.msi"})
            QVERIFY2(QFile::exists(driver + name), name);
        QCOMPARE(calls(scene.installerLog()),
                 QStringList({"/i " + driver + "AppleApplicationSupport.msi /passive",
                              "/i " + driver + "AppleMobileDeviceSupport.msi /passive"}));
    }

    void failedDownloadShowsTheFailureUntilOk() {
        Scene scene(true); // nothing served: every address answers 404
        MainWindow window(nullptr, scene.settings());
        window.deviceServiceTimer->stop();
        window.show();
        bool sawFailure = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &window, [&] {
            DriverDialog* dialog = openDialog();
            if (!dialog || dialog->statusLabel->text() != failed) return;
            watch.stop();
            sawFailure = dialog->progressBar->isHidden() && dialog->cancelButton->styleSheet().contains("res/4.png") &&
                         dialog->cancelButton->styleSheet().contains("res/40.png");
            dialog->grab().save(GuiTest::outputPath(QStringLiteral("driver-dialog-failed.png")));
            QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
        });
        watch.start(10);
        QTimer::singleShot(10000, &window, [] {
            if (DriverDialog* dialog = openDialog()) dialog->ok(); // never block the run
        });
        window.backupWidget->getphoneListVergin();
        QVERIFY(sawFailure);
        QCOMPARE(int(scene.server.requestCount()), 1);
        QVERIFY(calls(scene.installerLog()).isEmpty());
    }

    void closedEarlyTheLaterSignalsOnlyLog() {
        Scene scene(true);
        scene.servePackages();
        ServiceSettings settings = scene.settings();
        settings.driverInstaller.clear(); // nothing installs: the run waits for the service
        MainWindow window(nullptr, settings);
        window.deviceServiceTimer->stop();
        window.show();
        const std::shared_ptr<int> started = GuiTest::countQueued(window, &MainWindow::installStarted);
        const std::shared_ptr<int> finished = GuiTest::countQueued(window, &MainWindow::installFinished);
        connect(&window, &MainWindow::installStarted, &window, [&] {
            if (DriverDialog* dialog = openDialog()) QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
        });
        window.backupWidget->getphoneListVergin();
        QTRY_COMPARE_WITH_TIMEOUT(*started, 1, 5000);
        QCOMPARE(*finished, 0);
        testkit::writeFile(scene.marker(), ""); // the user installs usbmuxd by hand
        QTRY_COMPARE_WITH_TIMEOUT(*finished, 1, 5000);
        QCoreApplication::processEvents();
        QVERIFY(!openDialog());
        // No dialog: the progress and state slots leave everything alone.
        window.updateDataReadProgress(5, 10);
        window.installStartedImpl();
        window.installErrorImpl();
        window.installFinishedImpl();
    }

    void noServiceManagerNoDialog() {
        Scene scene(false);
        MainWindow window(nullptr, scene.settings());
        window.deviceServiceTimer->stop();
        window.backupWidget->getphoneListVergin();
        QVERIFY(window.findChildren<DriverDialog*>().isEmpty());
        // Without a manager to ask the check is skipped: the page lists devices instead.
        QTRY_VERIFY_WITH_TIMEOUT(!window.backupWidget->detecting(), 5000);
        QVERIFY(window.backupWidget->pageState != BackupWidget::ServiceMissing);
        QCOMPARE(int(scene.server.requestCount()), 0);
    }

    void installedServiceNoDialog() {
        Scene scene(true);
        testkit::writeFile(scene.marker(), "");
        MainWindow window(nullptr, scene.settings());
        window.deviceServiceTimer->stop();
        window.backupWidget->getphoneListVergin();
        QVERIFY(window.findChildren<DriverDialog*>().isEmpty());
        QCOMPARE(int(scene.server.requestCount()), 0);
    }

    void freeSpaceOfTheWorkingDirectory() {
        MainWindow window(nullptr, ServiceSettings());
        const qulonglong gigabytes = window.freeSpaceTip();
        const qint64 available = QStorageInfo(QDir::currentPath()).bytesAvailable();
        QVERIFY(gigabytes + 1 >= qulonglong(available >> 30) && gigabytes <= qulonglong(available >> 30) + 1);
    }
};

std::string DriverInstallTest::Scene::OsInfoPart() {
    return (OsInfo::majorMinor() + (OsInfo::is64Bit() ? "/64" : "/32")).toStdString();
}

TESVOLO_GUI_TEST_MAIN(DriverInstallTest)
#include "DriverInstallTest.moc"
