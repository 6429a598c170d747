// The entry of Tesvolo: one instance per user, the scan folders an earlier run left removed, the
// fault guard of the GUI thread, the end signals, the window, and the device events forwarded to
// the device page.
#include "ActivationListener.h"
#include "BackupWidget.h"
#include "CompositingManager.h"
#include "CrashGuard.h"
#include "device/DeviceEventRelay.h"
#include "EndSignals.h"
#include "FontSubstitution.h"
#include "window/InterfaceScale.h"
#include "MainWindow.h"
#include "MyXcbEventFilter.h"
#include "OsInfo.h"
#include "QtTranslation.h"
#include "scan/ScanScratch.h"
#include "scan/ScanStage.h"
#include "SingleInstance.h"
#include "window/SeeThroughRule.h"
#include "TipsWidget.h"
#include "window/WindowGeometry.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QScreen>
#include <QSocketNotifier>

#include <valtrix/device/ImsDevice.h>

#include <iostream>
#include <memory>

namespace {

// How long a later start waits for the running instance to take its activation request.
constexpr int activationTimeoutMs = 250;
// The exit code after a fault on the GUI thread.
constexpr int faultExitCode = 1;

// The scan and export-staging folders an earlier run left in the working directory (it was
// killed, or the power went) hold copies of a person's data: they go before anything else happens.
void removeLeftScanFolders() {
    const ScanScratch::Removal removal = ScanScratch::removeLeftOvers(QDir::currentPath());
    for (const QString& name : removal.removed) qDebug().noquote() << "Scan folder of an earlier run removed:" << name;
    for (const QString& name : removal.failed)
        qWarning().noquote() << "Scan folder of an earlier run could not be removed whole:" << name;
}

void showApology() {
    TipsWidget::showTip(nullptr, 5,
                        QStringLiteral("非常抱歉，软件在扫描过程中开小差，需要您重启再次扫描，给您带来的不便深表歉意。"));
}

} // namespace

int main(int argc, char** argv) {
    ScanContext::boundHeaps();
    // Everything the guard's body builds lives here, outside the frames a fault abandons.
    SingleInstance instance(SingleInstance::runtimeFolder());
    std::unique_ptr<QApplication> app;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ActivationListener> listener;
    MyXcbEventFilter* filter = nullptr;
    DeviceEventRelay deviceEvents;
    bool handedOver = false;
    int result = 0;

    const int fault = CrashGuard::run([&] {
        const SingleInstance::Claim claim = instance.claim();
        if (claim == SingleInstance::Claim::Running) {
            // Another instance runs: ask it to come to the front, and end. No application
            // object is made, so this works without a display.
            instance.activateRunning(activationTimeoutMs);
            handedOver = true;
            return;
        }
        // Only the holder of the lock knows that no other instance uses its scan folders.
        if (claim == SingleInstance::Claim::First) removeLeftScanFolders();
        qDebug().noquote() << OsInfo::versionText();
        // The interface scales as one with the screen, and never opens larger than the screen.
        InterfaceScale::enable();
        InterfaceScale::fitWindow(argc, argv, normalWindowGeometry(DpiScale(), true).window.size());
        app = std::make_unique<QApplication>(argc, argv);
        InterfaceScale::applied();
        // A fault signal sent from outside is taken from the event loop, not wherever it lands.
        const int sentSignals = CrashGuard::deferSentSignals();
        if (sentSignals >= 0) {
            auto* notifier = new QSocketNotifier(sentSignals, QSocketNotifier::Read, app.get());
            QObject::connect(notifier, &QSocketNotifier::activated, [] { CrashGuard::raisePending(); });
        }
        // SIGTERM, SIGINT and SIGHUP close the window as its close button does and end the
        // program as a normal end: a running scan is stopped and joined, and its folder goes.
        const int endRequests = EndSignals::install();
        if (endRequests >= 0) {
            auto* notifier = new QSocketNotifier(endRequests, QSocketNotifier::Read, app.get());
            QObject::connect(notifier, &QSocketNotifier::activated, [&window] {
                const int signal = EndSignals::take();
                if (signal == 0) return;
                qDebug().noquote() << "Ending on signal" << signal;
                // Inside a dialog's own event loop the window is left as it stands, for the
                // dialog's caller goes on when that loop returns; the window's destructor then
                // stops and joins the workers and removes the scan's folder all the same.
                if (window && !QApplication::activeModalWidget()) window->closeUnasked();
                // Every event loop ends, a dialog's included; exec() returns 0.
                QCoreApplication::exit(0);
            });
        }
        FontSubstitution::install();
        if (!QtTranslation::install(*app)) qWarning() << "Qt's Chinese translation is not installed";
        // Windows are see-through for their shadow only where a compositing manager draws them.
        SeeThroughRule::shared().setCompositing(CompositingManager::running());
        window = std::make_unique<MainWindow>(nullptr);
        filter = new MyXcbEventFilter(window.get());
        app->installNativeEventFilter(filter);
        listener = std::make_unique<ActivationListener>([filter] { filter->activate(); });
        listener->listen(QString::fromStdString(instance.socketPath()));
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window->move(centredWindowPosition(window->size(), screen->availableGeometry()));
        window->show();
        tarvo::ims::ImsDevice::staticInitializer();
        BackupWidget* devicePage = window->backupWidget;
        deviceEvents.attach([devicePage](int event, const std::string& udid) { devicePage->onDeviceEvent(event, udid); });
        tarvo::ims::ImsDevice::registerDeviceEventCallback(&DeviceEventRelay::onDeviceEvent, &deviceEvents);
        result = app->exec();
        // The device library keeps calling its listeners: detach the page before it goes.
        deviceEvents.detach();
        listener.reset();
        window.reset();
        app.reset();
    });
    if (handedOver) return 0;
    if (fault == 0) return result;

    deviceEvents.detach();
    if (CrashGuard::isAccessViolation(fault)) std::cout << CrashGuard::accessViolationLine << std::endl;
    if (app) showApology();
    // The fault may have left the window and the application half-way: they are not destroyed.
    (void)window.release();
    (void)app.release();
    (void)listener.release();
    return faultExitCode;
}
