// The main window as it starts: size and title, where every page stands and which are shown,
// the connections that carry worker results to the GUI thread, the timers, activation by a later
// start and the device events forwarded to the device page.
// gui-test-dpi: 120 144
#include "GuiTestSupport.h"

#include "ActivationListener.h"
#include "BackupWidget.h"
#include "CompleteWidget.h"
#include "services/ConfigPlist.h"
#include "ContactWidget.h"
#include "CoveryWidget.h"
#include "device/DeviceEventRelay.h"
#include "DisplayWidget.h"
#include "FilesWidget.h"
#include "InterludeWidget.h"
#include "MainWindow.h"
#include "MqqSelect.h"
#include "MqqWidget.h"
#include "MyXcbEventFilter.h"
#include "PhotoMqqWidget.h"
#include "PhotoOtherWidget.h"
#include "PhotoWchatWidget.h"
#include "PhotoWidget.h"
#include "scan/ProgressCoalescer.h"
#include "ScheduleWidget.h"
#include "SectionWidget.h"
#include "SingleInstance.h"
#include "TcmsgWidget.h"
#include "TextmsgWidget.h"
#include "UpperWidget.h"
#include "WchatSelect.h"

#include <valtrix/device/ImsDevice.h>

#include <libimobiledevice/libimobiledevice.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

// Receives the window's queued signals by signature, as the pages do.
class Receiver : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> texts;
    std::vector<int32_t> values;
    QThread* thread = nullptr;

public slots:
    void indicator(int type, int index, int persent, std::string lefttime, std::string lasttime) {
        texts = {std::to_string(type) + "/" + std::to_string(index) + "/" + std::to_string(persent), lefttime, lasttime};
        thread = QThread::currentThread();
    }
    void image(std::vector<int32_t> ve) {
        values = ve;
        thread = QThread::currentThread();
    }
};

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    double sx() const { return window->logicalDpiX() / 96.0; }
    double sy() const { return window->logicalDpiY() / 96.0; }
    int x(double n, double a = 0) const { return static_cast<int>(sx() * n + a); }
    int y(double n, double a = 0) const { return static_cast<int>(sy() * n + a); }

    std::unique_ptr<MainWindow> window;

private slots:
    void init() {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { window.reset(); }

    void sizeFollowsTheResolution() {
        QCOMPARE(window->size(), QSize(x(1060, 8), y(720, 8)));
        const int dpi = window->logicalDpiX();
        const std::map<int, QSize> table = {{96, {1068, 728}}, {120, {1333, 908}}, {144, {1598, 1088}}};
        if (table.count(dpi)) QCOMPARE(window->size(), table.at(dpi));
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        // Opaque, its shadow over its own background: no compositing manager runs in the tests
        // (SeeThroughWindowsTest has the rule).
        QVERIFY(!window->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(window->grab().save(GuiTest::outputPath(QStringLiteral("mainwindow.png"))));
    }

    void titleFollowsTheConfiguration() {
        // The staged run folder ships a configplist with a title and a version.
        QVERIFY(config.strings.count(QStringLiteral("STRING_MAINWINDOW_TITLE")));
        QCOMPARE(window->windowTitle(), config.windowTitle());
        QCOMPARE(window->upperWidget->titleLabel->text(), config.titleLabelText());
        QVERIFY(window->upperWidget->titleLabel->text().endsWith(QStringLiteral("v0.1")));
        const QImage bar = GuiTest::logicalShot(window->upperWidget);
        const QColor expected = config.colorOr(QStringLiteral("UPPERWIDGET_BG_COLOR"), QColor(25, 130, 208));
        QCOMPARE(bar.pixelColor(x(500), 2), expected);
    }

    void pagesStartWhereTheyBelong() {
        struct Page {
            const char* name;
            QWidget* page;
            QPoint position;
            QSize size; // empty: the page's own size, not checked here
            bool visible;
        };
        const QPoint view(x(160, 4), y(120, 4));
        const QSize viewSize(x(900), y(530));
        MainWindow& w = *window;
        const Page pages[] = {
            {"title bar", w.upperWidget, {4, 4}, {x(1060), y(50)}, true},
            {"mode bar", w.sectionWidget, {4, y(50, 4)}, {x(1060), y(95)}, true},
            {"backup list", w.filesWidget, {4, y(145, 4)}, {x(1060), y(575)}, false},
            {"device page", w.backupWidget, {4, y(145, 4)}, {x(1060), y(575)}, true},
            {"progress page", w.scheduleWidget, {4, y(50, 4)}, {x(1060), y(70)}, false},
            {"result header", w.completeWidget, {4, y(50, 4)}, {x(1060), y(70)}, false},
            {"export bar", w.coveryWidget, {4, y(650, 4)}, {x(1060), y(70)}, false},
            {"WeChat view", w.tcmsgWidget, view, viewSize, false},
            {"QQ view", w.mqqWidget, view, {}, false},
            {"WeChat chooser", w.wchatSelect, view, {}, false},
            {"QQ chooser", w.mqqSelect, view, {}, false},
            {"contacts", w.contactWidget, view, viewSize, false},
            {"camera roll", w.photoWidget, view, viewSize, false},
            {"QQ photos", w.photoMqqWidget, view, {}, false},
            {"WeChat photos", w.photoWchatWidget, view, {}, false},
            {"other photos", w.photoOtherWidget, view, {}, false},
            {"SMS", w.textmsgWidget, view, viewSize, false},
            {"category panel", w.displayWidget, {4, y(120, 4)}, {x(160), y(530)}, false},
            {"interlude", w.interludeWidget, view, {}, false},
        };
        for (const Page& p : pages) {
            QVERIFY2(p.page, p.name);
            QCOMPARE(p.page->parentWidget(), window.get());
            QVERIFY2(p.page->pos() == p.position, p.name);
            if (!p.size.isEmpty()) QVERIFY2(p.page->size() == p.size, p.name);
            QVERIFY2(p.page->isVisible() == p.visible, p.name);
        }
        // The mode bar starts in device mode, matching the device page.
        QVERIFY(w.sectionWidget->phoneButton->selected);
        QVERIFY(!w.sectionWidget->backupButton->selected);
        QVERIFY(w.upperWidget->maxButton->isHidden());
    }

    void timersAtStart() {
        for (QTimer* timer : {window->interludeTimer, window->friendsTimer, window->scheduleTimer, window->displayTimer}) {
            QVERIFY(timer);
            QCOMPARE(timer->parent(), window.get());
            QVERIFY(!timer->isActive());
        }
        QTimer* check = window->deviceServiceTimer;
        QVERIFY(check->isSingleShot());
        QCOMPARE(check->interval(), 2000);
        QVERIFY(check->isActive());
    }

    void workerSignalsArriveQueuedAndIntact() {
        QVERIFY(QMetaType::type("std::string") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("int32_t") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("std::vector<int32_t>") != QMetaType::UnknownType);
        // The progress page's coalescer is wired by signature.
        // (disconnect reports whether the connection was there)
        QVERIFY(QObject::disconnect(window.get(), SIGNAL(updateIndicator(int, int, int, std::string, std::string)),
                                    window->scheduleWidget->coalescer,
                                    SLOT(updateIndicator(int, int, int, std::string, std::string))));
        QVERIFY(QObject::disconnect(window.get(), SIGNAL(updateIndicatorState(QString)), window->scheduleWidget->coalescer,
                                    SLOT(updateIndicatorState(QString))));

        Receiver receiver;
        QVERIFY(QObject::connect(window.get(), SIGNAL(updateIndicator(int, int, int, std::string, std::string)), &receiver,
                                 SLOT(indicator(int, int, int, std::string, std::string))));
        QVERIFY(QObject::connect(window.get(), SIGNAL(imageItem(std::vector<int32_t>)), &receiver,
                                 SLOT(image(std::vector<int32_t>))));
        const std::string left(300, 'l'); // longer than any short-string buffer
        std::thread worker([&] {
            emit window->updateIndicator(3, 1, 57, left, "00:01:02");
            emit window->imageItem({7, -1, 2147483647});
        });
        worker.join();
        QVERIFY(receiver.texts.empty()); // nothing ran on the worker
        QTRY_COMPARE(receiver.values.size(), size_t(3));
        QCOMPARE(receiver.thread, QThread::currentThread());
        QCOMPARE(receiver.texts, (std::vector<std::string>{"3/1/57", left, "00:01:02"}));
        QCOMPARE(receiver.values, (std::vector<int32_t>{7, -1, 2147483647}));
    }

    void activationRestoresAMinimisedWindow() {
        window->showMinimized();
        QTRY_VERIFY(window->windowState() & Qt::WindowMinimized);
        QApplication::postEvent(window.get(), new QEvent(static_cast<QEvent::Type>(MainWindow::activationEventType())));
        QTRY_VERIFY(!(window->windowState() & Qt::WindowMinimized));
        QVERIFY(window->isVisible());
    }

    void laterStartReachesTheWindowThroughTheFilter() {
        // A socket's path holds at most 107 bytes: the build folder may be deep, the temporary
        // folder is short.
        QTemporaryDir instanceDir(QDir::tempPath() + QStringLiteral("/tvi-XXXXXX"));
        QVERIFY(instanceDir.isValid());
        const QString folder = instanceDir.path();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SingleInstance first(folder.toStdString());
        QCOMPARE(first.claim(), SingleInstance::Claim::First);
        MyXcbEventFilter filter(window.get());
        QVERIFY(!filter.nativeEventFilter("xcb_generic_event_t", nullptr, nullptr));
        ActivationListener listener([&filter] { filter.activate(); });
        QVERIFY(listener.listen(QString::fromStdString(first.socketPath())));
        window->showMinimized();
        QTRY_VERIFY(window->windowState() & Qt::WindowMinimized);
        SingleInstance second(folder.toStdString());
        QCOMPARE(second.claim(), SingleInstance::Claim::Running);
        QVERIFY(second.activateRunning(200));
        QTRY_VERIFY(!(window->windowState() & Qt::WindowMinimized));
    }

    void deviceEventsReachTheDevicePage() {
        BackupWidget* page = window->backupWidget;
        QSignalSpy spy(page, SIGNAL(addorremoveEvent(int, std::string)));
        DeviceEventRelay relay;
        relay.attach([page](int event, const std::string& udid) { page->onDeviceEvent(event, udid); });
        tarvo::ims::ImsDevice::registerDeviceEventCallback(&DeviceEventRelay::onDeviceEvent, &relay);
        std::thread events([] {
            for (auto type : {IDEVICE_DEVICE_ADD, IDEVICE_DEVICE_PAIRED, IDEVICE_DEVICE_REMOVE}) {
                tarvo::ims::ImsDevice::dispatchDeviceEvent(type, "00008030-001A", CONNECTION_USBMUXD);
            }
        });
        events.join();
        relay.detach();
        tarvo::ims::ImsDevice::clearDeviceEventCallbacks();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QCOMPARE(spy.at(1).at(0).toInt(), 2);
        QCOMPARE(spy.at(1).at(1).value<std::string>(), std::string("00008030-001A"));
    }

    void closingTheWindowLeavesNoWorker() {
        // Windows built and dropped at once: the workers they started are joined with them
        // (the sanitizers would report a worker touching a freed window).
        for (int i = 0; i < 3; ++i) MainWindow();
    }
};

TESVOLO_GUI_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
