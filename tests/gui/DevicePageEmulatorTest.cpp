// The device page against the loopback device emulator, through the real device library: no
// device, one, two with the chooser, a locked phone and one waiting for trust, a phone plugged in
// while the page asks for one, a full backup into the working directory that the scan can read,
// and an unplug in the middle of a backup. Pictures of the connected and backing-up states go to
// the test's output folder.

#include "sources/BackupFileIndex.h"
#include "BackupSelect.h"
#include "BackupWidget.h"
#include "device/DeviceEventRelay.h"
#include "GuiTestSupport.h"

#include "DeviceEmulator.h"
#include "EmulatorKit.h"
#include "TestKit.h"
#include <valtrix/device/ImsDevice.h>
#include <valtrix/device/ImsDeviceBackuper.h>

#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace emulator;

namespace {

const std::string udidA = "00008030-00000000000000A1";
const std::string udidB = "00008030-00000000000000B2";

// The machine's device functions, with Apple's device service taken as installed (the test
// machine's service manager has no say over the emulator).
class EmulatorAccess : public DeviceAccess {
public:
    Service appleService(const std::atomic<bool>*) override { return Service::Installed; }
    std::set<std::string> listDevices(tarvo::common::Incident& incident) override {
        return machine->listDevices(incident);
    }
    std::map<std::string, std::string> listDeviceInfo(const std::string& udid,
                                                      tarvo::common::Incident& incident) override {
        return machine->listDeviceInfo(udid, incident);
    }

private:
    std::shared_ptr<DeviceAccess> machine = DeviceAccess::system();
};

// Starts the scan as the main window does: reads the new backup's manifest.
class ScanHost : public DevicePageHost {
public:
    qulonglong freeSpaceTip() override { return 100; }
    void backupStart(const std::string& folder, const QString& name) override {
        folders.push_back(folder);
        names.push_back(name);
        snapshots.push_back(BackupFileIndex::readBackup(folder));
        if (page) page->hide();
    }
    void installDriver() override {}
    bool backupListModeSelected() const override { return false; }
    void showBackupList() override {}

    std::vector<std::string> folders;
    std::vector<QString> names;
    std::vector<BackupSnapshot> snapshots;
    BackupWidget* page = nullptr;
};

DeviceEventRelay& relay() {
    static DeviceEventRelay* events = [] {
        auto* made = new DeviceEventRelay;
        tarvo::ims::ImsDevice::staticInitializer();
        tarvo::ims::ImsDevice::registerDeviceEventCallback(&DeviceEventRelay::onDeviceEvent, made);
        return made;
    }();
    return *events;
}

struct Page {
    Page() {
        host.page = &page;
        page.setHost(&host);
        page.setDeviceAccess(std::make_shared<EmulatorAccess>());
        page.retryPauseMs = 0;
        // The library's pauses between lock attempts and the like are kept short.
        page.backupRun.prepare = [](tarvo::ims::ImsDeviceBackuper& backuper) {
            backuper.setSleeper([](unsigned int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20u))); });
        };
        page.initUi();
        page.relayout();
        page.initConnections();
        page.show();
        relay().attach([this](int event, const std::string& udid) { page.onDeviceEvent(event, udid); });
    }
    ~Page() {
        relay().detach();
        page.stopWork();
    }

    void detect(bool retry = false) {
        if (retry)
            page.retryImpl();
        else
            page.getphoneList();
        QTRY_VERIFY_WITH_TIMEOUT(!page.detecting(), 30000);
        QCoreApplication::processEvents();
    }

    void save(const char* name) {
        const QString path = GuiTest::outputPath(QString::fromLatin1(name));
        if (!path.isEmpty()) page.grab().save(path);
    }

    BackupWidget page{nullptr};
    ScanHost host;
};

void waitForListener(DeviceEmulator& emu) {
    for (int i = 0; i < 100 && emu.listenerCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace

class DevicePageEmulatorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DeviceEmulator> emu;

private slots:
    void init() {
        emu = std::make_unique<DeviceEmulator>(processSocketFolder());
        relay();
        waitForListener(*emu);
    }
    void cleanup() { emu.reset(); }

    void noDeviceThenAPhoneArrives() {
        Page p;
        p.detect();
        QCOMPARE(p.page.pageState, int(BackupWidget::NoDevice));
        // Plugged in while the page asks for a phone: it is found at once.
        emu->addDevice(EmulatedDevice::iphone(udidA, "小明的 iPhone"));
        QTRY_COMPARE_WITH_TIMEOUT(p.page.pageState, int(BackupWidget::Connected), 30000);
        QCOMPARE(p.page.udid, udidA);
        QCOMPARE(p.page.deviceName, QStringLiteral("小明的 iPhone"));
        p.save("connected.png");
        // Unplugged: disconnected, then (no phone left) the page asks for one again.
        GuiTest::whenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
        emu->unplug(udidA);
        QTRY_COMPARE_WITH_TIMEOUT(p.page.pageState, int(BackupWidget::NoDevice), 30000);
    }

    void twoPhonesAndTheChooser() {
        emu->addDevice(EmulatedDevice::iphone(udidB, "Phone B"));
        emu->addDevice(EmulatedDevice::iphone(udidA, "Phone A with a name far longer than the row can show"));
        Page p;
        QStringList rows;
        GuiTest::whenModal([&](QWidget* modal) {
            auto* chooser = qobject_cast<BackupSelect*>(modal);
            if (!chooser) return;
            for (int row = 0; row < chooser->deviceTable->rowCount(); ++row)
                rows << static_cast<BackupItem*>(chooser->deviceTable->cellWidget(row, 0))->name;
            const QString picture = GuiTest::outputPath(QStringLiteral("chooser.png"));
            if (!picture.isEmpty()) chooser->grab().save(picture);
            QTableWidget* table = chooser->deviceTable;
            const QPoint at = table->visualRect(table->model()->index(1, 0)).center();
            QTest::mousePress(table->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseClick(chooser->okButton, Qt::LeftButton);
        });
        p.detect();
        QTRY_COMPARE(p.page.pageState, int(BackupWidget::Connected));
        QCOMPARE(rows, (QStringList{QStringLiteral("Phone A with a name far longer than the row can show"),
                                    QStringLiteral("Phone B")}));
        QCOMPARE(p.page.udid, udidB);
        QCOMPARE(p.page.deviceName, QStringLiteral("Phone B"));
    }

    void lockedAndUntrustedPhones_data() {
        QTest::addColumn<int>("access");
        QTest::newRow("locked") << int(Access::Locked);
        QTest::newRow("waiting for trust") << int(Access::Untrusted);
    }

    void lockedAndUntrustedPhones() {
        QFETCH(int, access);
        EmulatedDevice phone = EmulatedDevice::iphone(udidA);
        phone.access = Access(access);
        emu->addDevice(std::move(phone));
        Page p;
        p.detect();
        QCOMPARE(p.page.pageState, int(BackupWidget::DeviceError));
        QVERIFY(!p.page.retryButton->isHidden());
        // The user's retry reads the refusal: the error again, not the version hint.
        p.detect(true);
        QCOMPARE(p.page.pageState, int(BackupWidget::DeviceError));
        QVERIFY(p.page.isVisible());
    }

    void aFullBackupLeadsIntoTheScan() {
        testkit::TempDir work;
        BackupContent content(work.path(), udidA);
        EmulatedDevice phone = EmulatedDevice::iphone(udidA, "Backup Phone");
        phone.backup = content.script();
        emu->addDevice(std::move(phone));
        Page p;
        p.detect();
        QCOMPARE(p.page.pageState, int(BackupWidget::Connected));
        QTest::mouseClick(p.page.startButton, Qt::LeftButton);
        QCOMPARE(p.page.pageState, int(BackupWidget::BackingUp));
        QVERIFY(!p.page.progressBar->isHidden());
        QVERIFY(p.page.animationTimer->isActive());
        p.save("backing-up.png");
        QTRY_COMPARE_WITH_TIMEOUT(p.host.folders.size(), std::size_t(1), 60000);

        const std::string folder = QDir::currentPath().toStdString() + "/" + udidA;
        QCOMPARE(p.host.folders[0], folder);
        QCOMPARE(p.host.names[0], QStringLiteral("Backup Phone"));
        std::map<std::string, std::string> tree = readTree(folder);
        QCOMPARE(tree.count("Info.plist"), std::size_t(1));
        tree.erase("Info.plist");
        QVERIFY(tree == content.expectedTree());
        QVERIFY(QFileInfo::exists(QString::fromStdString(folder + ".log")));
        // The scan reads the new backup's manifest.
        QVERIFY(p.host.snapshots[0].manifestFound());
        QCOMPARE(p.host.snapshots[0].records.size(), std::size_t(3));
        // The page is back at rest.
        QCOMPARE(p.page.pageState, int(BackupWidget::Connected));
        QCOMPARE(p.page.progressBar->value(), 0);
        QVERIFY(!p.page.animationTimer->isActive());
        QVERIFY(!p.page.backupUnderWay());
    }

    void anUnplugMidBackupScansWhatArrived() {
        testkit::TempDir work;
        BackupContent content(work.path(), udidB);
        EmulatedDevice phone = EmulatedDevice::iphone(udidB, "Unplugged");
        std::vector<BackupStep> script = content.script();
        for (auto& step : script)
            if (step.kind == BackupStep::UploadFiles && step.files.size() > 2) {
                step.fault = UploadFault::UnplugMidFile;
                step.faultFile = 1;
            }
        phone.backup = script;
        emu->addDevice(std::move(phone));
        Page p;
        p.detect();
        QCOMPARE(p.page.pageState, int(BackupWidget::Connected));
        QTest::mouseClick(p.page.startButton, Qt::LeftButton);
        // The library cancels the run when the device goes: the partial backup is scanned.
        QTRY_COMPARE_WITH_TIMEOUT(p.host.folders.size(), std::size_t(1), 60000);
        QCOMPARE(p.host.folders[0], QDir::currentPath().toStdString() + "/" + udidB);
        QVERIFY(!p.page.backupUnderWay());
        // The scan has the window; the removal, when it reaches the page after the run's end,
        // only marks the phone disconnected.
        QVERIFY(p.page.isHidden());
        QCoreApplication::processEvents();
        QVERIFY(p.page.pageState == BackupWidget::Connected || p.page.pageState == BackupWidget::Disconnected);
    }
};

TESVOLO_GUI_TEST_MAIN(DevicePageEmulatorTest)
#include "DevicePageEmulatorTest.moc"
