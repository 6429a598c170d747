// The entry of Tesvolo: one instance per user, the fault guard of the GUI thread, the window,
// and the device events forwarded to the device page.
#include "ActivationListener.h"
#include "BackupWidget.h"
#include "CrashGuard.h"
#include "device/DeviceEventRelay.h"
#include "FontSubstitution.h"
#include "window/InterfaceScale.h"
#include "MainWindow.h"
#include "MyXcbEventFilter.h"
#include "OsInfo.h"
#include "QtTranslation.h"
#include "scan/ScanStage.h"
#include "SingleInstance.h"
#include "TipsWidget.h"
#include "window/WindowGeometry.h"

#include <QApplication>
#include <QDebug>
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
        if (instance.claim() == SingleInstance::Claim::Running) {
            // Another instance runs: ask it to come to the front, and end. No application
            // object is made, so this works without a display.
            instance.activateRunning(activationTimeoutMs);
            handedOver = true;
            return;
        }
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
        FontSubstitution::install();
        if (!QtTranslation::install(*app)) qWarning() << "Qt's Chinese translation is not installed";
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
