// The device page as a state machine, with a scripted machine behind it: what each detection
// shows, the buttons between the states, device arrival and removal, the chooser (its OK, Esc and
// a press that leaves no row current), the watchdog with a short interval, and the page's size
// and places.
// gui-test-dpi: 144

#include "BackupSelect.h"
#include "BackupWidget.h"
#include "services/ConfigPlist.h"
#include "DesktopLinks.h"
#include "GuiTestSupport.h"
#include "ScriptedDeviceAccess.h"
#include "TipsWidget.h"

#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

using Device = ScriptedDeviceAccess::Device;

const std::string udidA = "00008030-000A";
const std::string udidB = "00008030-000B";

class RecordingHost : public DevicePageHost {
public:
    qulonglong freeSpaceTip() override { return freeSpace; }
    void backupStart(const std::string& folder, const QString& name) override { starts.push_back({folder, name}); }
    void installDriver() override { ++installs; }
    bool backupListModeSelected() const override { return listMode; }
    void showBackupList() override { ++backupListShown; }

    qulonglong freeSpace = 100;
    bool listMode = false;
    int installs = 0;
    int backupListShown = 0;
    std::vector<std::pair<std::string, QString>> starts;
};

// The page with its host and machine, shown, as the main window builds it.
struct Page {
    Page() : access(std::make_shared<ScriptedDeviceAccess>()) {
        page.setHost(&host);
        page.setDeviceAccess(access);
        page.retryPauseMs = 0;
        page.initUi();
        page.relayout();
        page.initConnections();
        page.show();
    }
    ~Page() { page.stopWork(); }

    // Runs a detection (a user's retry when retry) and waits for its result on the page.
    void detect(bool retry = false) {
        if (retry)
            page.retryImpl();
        else
            page.getphoneList();
        QTRY_VERIFY_WITH_TIMEOUT(!page.detecting(), 5000);
        QCoreApplication::processEvents();
    }

    // The controls the page shows now, by name.
    QStringList shown() const {
        const std::pair<const char*, QWidget*> all[] = {
            {"start", page.startButton},   {"check", page.checkButton},     {"reconnect", page.reconnectButton},
            {"help", page.helpButton},     {"progress", page.progressBar},  {"itunes", page.itunesButton},
            {"retry", page.retryButton},   {"download", page.downloadButton}, {"back", page.backButton}};
        QStringList names;
        for (const auto& control : all)
            if (!control.second->isHidden()) names << control.first;
        return names;
    }

    BackupWidget page{nullptr};
    RecordingHost host;
    std::shared_ptr<ScriptedDeviceAccess> access;
};

// Closes the next notice with OK and records its type.
void answerNotice(int* type) {
    GuiTest::whenModal([type](QWidget* modal) {
        if (auto* tip = qobject_cast<TipsWidget*>(modal)) *type = tip->tipType;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();
    });
}

// Presses the chooser's row (on its table's viewport, as the mouse does).
void pressRow(BackupSelect* chooser, int row) {
    QTableWidget* table = chooser->deviceTable;
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace

class DevicePageTest : public QObject {
    Q_OBJECT

private slots:
    void constructionSizeAndPlaces() {
        Page p;
        const qreal s = p.page.logicalDpiX() / 96.0;
        QCOMPARE(p.page.size(), QSize(int(s * 1060), int(p.page.logicalDpiY() / 96.0 * 575)));
        QCOMPARE(p.page.pageState, int(BackupWidget::Blank));
        QVERIFY(p.shown().isEmpty());
        const int w = p.page.width();
        const int h = p.page.height();
        GuiTest::checkPlaces({
            {"progressBar", p.page.progressBar, QRect(int(0.1 * w), h - 100, int(0.8 * w), 30)},
            {"startButton", p.page.startButton, QRect((w - 262) / 2, h - 120, 262, 40)},
            {"retryButton", p.page.retryButton, QRect(w - 332, h - 70, 162, 52)},
            {"backButton", p.page.backButton, QRect(w - 356, 440, 140, 30)},
            {"itunesButton", p.page.itunesButton, QRect(410, 325, 158, 14)},
        });
    }

    void detectionOutcomes_data() {
        QTest::addColumn<int>("service");
        QTest::addColumn<bool>("listFails");
        QTest::addColumn<int>("devices"); // 0 none, 1 one named, 2 one failing with a message
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("controls");
        const int installed = int(DeviceAccess::Service::Installed);
        QTest::newRow("service missing") << int(DeviceAccess::Service::Missing) << false << 1
                                         << int(BackupWidget::ServiceMissing) << QStringList{"reconnect", "download"};
        QTest::newRow("no manager, one device") << int(DeviceAccess::Service::NoManager) << false << 1
                                                << int(BackupWidget::Connected) << QStringList{"start"};
        QTest::newRow("no device") << installed << false << 0 << int(BackupWidget::NoDevice)
                                   << QStringList{"check", "reconnect", "help"};
        QTest::newRow("listing fails") << installed << true << 1 << int(BackupWidget::NoDevice)
                                       << QStringList{"check", "reconnect", "help"};
        QTest::newRow("one device") << installed << false << 1 << int(BackupWidget::Connected) << QStringList{"start"};
        QTest::newRow("one device, properties fail") << installed << false << 2 << int(BackupWidget::DeviceError)
                                                     << QStringList{"retry"};
    }

    void detectionOutcomes() {
        QFETCH(int, service);
        QFETCH(bool, listFails);
        QFETCH(int, devices);
        QFETCH(int, state);
        QFETCH(QStringList, controls);
        Page p;
        p.access->service = DeviceAccess::Service(service);
        p.access->listFails = listFails;
        if (devices == 1) p.access->devices = {Device::ok(udidA, "小明的 iPhone")};
        if (devices == 2) p.access->devices = {Device::failing(udidA, "无法连接设备")};
        p.page.progressBar->setValue(40);
        p.detect();
        QCOMPARE(p.page.pageState, state);
        QCOMPARE(p.shown(), controls);
        QCOMPARE(p.page.progressBar->value(), 0);
        if (state == BackupWidget::Connected) {
            QCOMPARE(p.page.udid, udidA);
            QCOMPARE(p.page.deviceName, QStringLiteral("小明的 iPhone"));
            QCOMPARE(p.page.devices.size(), std::size_t(1));
        } else {
            QVERIFY(p.page.devices.empty());
        }
        if (state == BackupWidget::ServiceMissing) {
            // Nothing was listed; the two buttons sit side by side at the bottom.
            QCOMPARE(p.access->calls(), std::vector<std::string>{"service"});
            const int w = p.page.width();
            const int h = p.page.height();
            GuiTest::checkPlaces({{"reconnectButton", p.page.reconnectButton, QRect(w / 2 - 190, h - 100, 160, 40)},
                                  {"downloadButton", p.page.downloadButton, QRect(w / 2 + 30, h - 100, 160, 40)}});
        }
        if (state == BackupWidget::NoDevice)
            GuiTest::checkPlaces({{"checkButton", p.page.checkButton, QRect(514, 140, 177, 32)},
                                  {"reconnectButton", p.page.reconnectButton, QRect(514, 245, 160, 40)},
                                  {"helpButton", p.page.helpButton, QRect(549, 201, 57, 14)}});
    }

    void aDetectionShowsReconnectingWhileItWaits() {
        Page p;
        p.access->devices = {Device::ok(udidA, "A")};
        p.access->hold();
        p.page.getphoneList();
        QVERIFY(p.access->waitUntilHeld(5000));
        QCOMPARE(p.page.pageState, int(BackupWidget::Reconnecting));
        QVERIFY(p.shown().isEmpty());
        // A device event meanwhile waits for the result: the removal of the device it finds
        // then disconnects it.
        p.host.listMode = true;
        p.page.addorremoveEventImpl(2, udidA);
        QCOMPARE(p.page.pageState, int(BackupWidget::Reconnecting));
        p.access->release();
        QTRY_VERIFY_WITH_TIMEOUT(!p.page.detecting(), 5000);
        QCoreApplication::processEvents();
        QCOMPARE(p.page.pageState, int(BackupWidget::Disconnected));
    }

    void retryReadsTheRefusals_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("versionHint");
        QTest::newRow("locked") << QStringLiteral("密码保护") << false;
        QTest::newRow("trust pending") << QStringLiteral("配对对话应答挂起") << false;
        QTest::newRow("locked, with a trailing blank") << QStringLiteral("密码保护 ") << true;
        QTest::newRow("other") << QStringLiteral("无法连接设备") << true;
    }

    void retryReadsTheRefusals() {
        QFETCH(QString, message);
        QFETCH(bool, versionHint);
        Page p;
        p.access->devices = {Device::failing(udidA, message.toStdString())};
        // A plain detection shows the error picture whatever the message.
        p.detect();
        QCOMPARE(p.page.pageState, int(BackupWidget::DeviceError));
        int tip = 0;
        if (versionHint) answerNotice(&tip);
        QTest::mouseClick(p.page.retryButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!p.page.detecting(), 5000);
        QCoreApplication::processEvents();
        if (versionHint) {
            QTRY_COMPARE(tip, 3);
            // The backup list takes the window; the page keeps its reconnecting state.
            QCOMPARE(p.host.backupListShown, 1);
            QVERIFY(p.page.isHidden());
            QCOMPARE(p.page.pageState, int(BackupWidget::Reconnecting));
        } else {
            // As often as the user retries while the phone refuses.
            QCOMPARE(p.page.pageState, int(BackupWidget::DeviceError));
            QCOMPARE(p.shown(), QStringList{"retry"});
            p.detect(true);
            QCOMPARE(p.page.pageState, int(BackupWidget::DeviceError));
            QCOMPARE(p.host.backupListShown, 0);
        }
    }

    void buttonsBetweenTheStates() {
        Page p;
        p.detect();
        QCOMPARE(p.page.pageState, int(BackupWidget::NoDevice));
        QTest::mouseClick(p.page.helpButton, Qt::LeftButton);
        QCOMPARE(p.page.pageState, int(BackupWidget::NoPhoneHelp));
        QCOMPARE(p.shown(), (QStringList{"itunes", "back"}));
        // Back: a new detection, which now finds the phone.
        p.access->devices = {Device::ok(udidA, "A")};
        QTest::mouseClick(p.page.backButton, Qt::LeftButton);
        QCOMPARE(p.page.pageState, int(BackupWidget::Reconnecting));
        QTRY_VERIFY_WITH_TIMEOUT(!p.page.detecting(), 5000);
        QTRY_COMPARE(p.page.pageState, int(BackupWidget::Connected));
        // iTunes: the window shows the backup list; the page keeps its state.
        p.page.nophoneImpl();
        QTest::mouseClick(p.page.itunesButton, Qt::LeftButton);
        QCOMPARE(p.host.backupListShown, 1);
        QVERIFY(p.page.isHidden());
        QCOMPARE(p.page.pageState, int(BackupWidget::NoPhoneHelp));
        // The download button opens the iTunes page.
        GuiTest::UrlRecorder urls;
        p.page.download();
        const QString expected = DesktopLinks::address(config, QStringLiteral("URL_DOWNLOAD_ITUNES"), "/1/itunes/");
        QCOMPARE(urls.urls.size(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty()) QCOMPARE(urls.urls[0], QUrl(expected));
        // The start-up check: an installed service changes nothing, a missing one shows the
        // hint and starts the driver installation.
        p.access->service = DeviceAccess::Service::Installed;
        p.page.getphoneListVergin();
        QCOMPARE(p.host.installs, 0);
        QCOMPARE(p.page.pageState, int(BackupWidget::NoPhoneHelp));
        p.access->service = DeviceAccess::Service::Missing;
        p.page.getphoneListVergin();
        QCOMPARE(p.host.installs, 1);
        QCOMPARE(p.page.pageState, int(BackupWidget::ServiceMissing));
        QCOMPARE(p.shown(), (QStringList{"reconnect", "download"}));
    }

    void deviceEvents() {
        Page p;
        p.access->devices = {Device::ok(udidA, "A")};
        p.detect();
        QCOMPARE(p.page.pageState, int(BackupWidget::Connected));
        // Another phone's removal leaves the chosen one connected; arrivals change nothing here.
        p.page.addorremoveEventImpl(2, udidB);
        p.page.addorremoveEventImpl(1, udidB);
        p.page.addorremoveEventImpl(3, udidA);
        QCOMPARE(p.page.pageState, int(BackupWidget::Connected));
        QVERIFY(!p.page.detecting());
        // With the backup list on screen only the state changes.
        p.host.listMode = true;
        p.page.addorremoveEventImpl(2, udidA);
        QCOMPARE(p.page.pageState, int(BackupWidget::Disconnected));
        QVERIFY(p.shown().isEmpty());
        QVERIFY(!p.page.detecting());
        // In the device mode: notice 4, then a detection (the phone is gone now).
        p.detect();
        QCOMPARE(p.page.pageState, int(BackupWidget::Connected));
        p.host.listMode = false;
        p.access->devices.clear();
        int tip = 0;
        answerNotice(&tip);
        p.page.addorremoveEventImpl(2, udidA);
        QCOMPARE(tip, 4);
        QTRY_VERIFY_WITH_TIMEOUT(!p.page.detecting(), 5000);
        QTRY_COMPARE(p.page.pageState, int(BackupWidget::NoDevice));
        // An arrival in NoDevice detects at once; in the error, help and service states it waits
        // for the user.
        p.access->devices = {Device::failing(udidA, "无法连接设备")};
        p.page.addorremoveEventImpl(1, udidA);
        QVERIFY(p.page.detecting());
        QTRY_VERIFY_WITH_TIMEOUT(!p.page.detecting(), 5000);
        QTRY_COMPARE(p.page.pageState, int(BackupWidget::DeviceError));
        p.access->clearCalls();
        p.page.addorremoveEventImpl(1, udidB);
        p.page.nophoneImpl();
        p.page.addorremoveEventImpl(1, udidB);
        QVERIFY(!p.page.detecting());
        QVERIFY(p.access->calls().empty());
        // The library's event thread hands its event to the page through the queued signal.
        p.access->devices.clear();
        p.detect();
        QCOMPARE(p.page.pageState, int(BackupWidget::NoDevice));
        p.access->devices = {Device::ok(udidA, "A")};
        std::thread library([&p] { p.page.onDeviceEvent(1, udidA); });
        library.join();
        QTRY_COMPARE(p.page.pageState, int(BackupWidget::Connected));
    }

    void chooserOkPicksTheRowPressed() {
        Page p;
        p.access->devices = {Device::ok(udidB, "Phone B"), Device::unnamed(udidA)};
        bool okDisabledFirst = false;
        int rows = 0;
        int stateBehind = -1;
        GuiTest::whenModal([&](QWidget* modal) {
            auto* chooser = qobject_cast<BackupSelect*>(modal);
            if (!chooser) return;
            stateBehind = p.page.pageState;
            rows = chooser->deviceTable->rowCount();
            okDisabledFirst = !chooser->okButton->isEnabled();
            QCOMPARE(chooser->size(), QSize(648, 478));
            QCOMPARE(chooser->deviceTable->currentRow(), -1);
            pressRow(chooser, 1);
            QTest::mouseClick(chooser->okButton, Qt::LeftButton);
        });
        p.detect();
        QTRY_COMPARE(p.page.pageState, int(BackupWidget::Connected));
        QCOMPARE(stateBehind, int(BackupWidget::Blank));
        QCOMPARE(rows, 2);
        QVERIFY(okDisabledFirst);
        // Rows in ascending udid order: row 1 is B.
        QCOMPARE(p.page.udid, udidB);
        QCOMPARE(p.page.deviceName, QStringLiteral("Phone B"));
        QCOMPARE(p.shown(), QStringList{"start"});
        QCOMPARE(p.page.devices.size(), std::size_t(2));
        QCOMPARE(p.page.devices.at(udidA), std::string());
    }

    void chooserRejections_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true;
        QTest::newRow("OK with no row current") << false;
    }

    void chooserRejections() {
        QFETCH(bool, escape);
        Page p;
        p.access->devices = {Device::ok(udidA, "A"), Device::ok(udidB, "B")};
        GuiTest::whenModal([&](QWidget* modal) {
            auto* chooser = qobject_cast<BackupSelect*>(modal);
            if (!chooser) return;
            if (escape) {
                QTest::keyClick(chooser, Qt::Key_Escape);
                return;
            }
            pressRow(chooser, 0);
            // The table loses its current row before OK is pressed.
            chooser->deviceTable->setCurrentCell(-1, -1);
            QVERIFY(chooser->okButton->isEnabled());
            QTest::mouseClick(chooser->okButton, Qt::LeftButton);
        });
        p.detect();
        QTRY_COMPARE(p.page.pageState, int(BackupWidget::NoPhoneHelp));
        QVERIFY(p.shown().isEmpty());
        QVERIFY(p.page.udid.empty());
    }

    void severalDevicesWithAFailure() {
        Page p;
        // The first device fails with a message: the error, no chooser, nothing stored.
        p.access->devices = {Device::failing(udidA, "无法连接设备"), Device::ok(udidB, "B")};
        p.detect();
        QCOMPARE(p.page.pageState, int(BackupWidget::DeviceError));
        QVERIFY(p.page.devices.empty());
    }

    void watchdog() {
        Page p;
        p.page.watchdogIntervalMs = 60000;
        // A fractional percentage shows its whole part; a new value arms the watchdog.
        p.page.updateProgressImpl(37.9);
        QCOMPARE(p.page.progressBar->value(), 37);
        QVERIFY(p.page.watchdogTimer->isActive());
        QCOMPARE(p.page.watchdogTimer->interval(), 60000);
        // File data keeps an armed watchdog alive, but never arms one.
        p.page.watchdogTimer->stop();
        p.page.updateTimerImpl();
        QVERIFY(!p.page.watchdogTimer->isActive());
        p.page.updateProgressImpl(37.9);
        QVERIFY(p.page.watchdogTimer->isActive());
        // With a short interval it fires; with no backup running it only stops.
        p.page.watchdogIntervalMs = 30;
        p.page.updateProgressImpl(50);
        QTRY_VERIFY_WITH_TIMEOUT(!p.page.watchdogTimer->isActive(), 2000);
        QVERIFY(!p.page.backupRun.active());
        // The animation runs 1..10 and back to 1.
        p.page.animationFrame = 9;
        p.page.animate();
        QCOMPARE(p.page.animationFrame, 10);
        p.page.animate();
        QCOMPARE(p.page.animationFrame, 1);
    }

    void aUdidThatCannotNameAFolderIsRefused() {
        Page p;
        p.access->devices = {Device::ok("../evil", "Evil")};
        p.detect();
        QCOMPARE(p.page.pageState, int(BackupWidget::Connected));
        int tip = 0;
        answerNotice(&tip);
        QTest::mouseClick(p.page.startButton, Qt::LeftButton);
        QCOMPARE(tip, 6);
        QCOMPARE(p.page.pageState, int(BackupWidget::Connected));
        QVERIFY(!p.page.backupUnderWay());
        QVERIFY(!QFileInfo::exists(QStringLiteral("../evil.log")));
        QVERIFY(p.host.starts.empty());
    }
};

TESVOLO_GUI_TEST_MAIN(DevicePageTest)
#include "DevicePageTest.moc"
