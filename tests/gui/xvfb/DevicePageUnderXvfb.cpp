// The real program's device page on a private X server, with the loopback device emulator as
// the machine's usbmuxd: the page asks for a phone, finds the one plugged in through the device
// events, and shows it connected.
#include "XvfbSession.h"

#include "DeviceEmulator.h"
#include "FileBytes.h"
#include "TestKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr int startMs = 30000; // generous: sanitizer builds start slowly on a busy machine

// The device page's place in the window and its size at 96 dpi.
const QPoint pageOrigin(4, 149);
const QSize pageSize(1060, 575);

// The picture of the run folder as the page draws it: over the page's white.
QImage pictureOnPage(const char* name) {
    const QImage picture(QStringLiteral(TESVOLO_RUN_FOLDER "/res/") + QLatin1String(name));
    QImage shown(picture.size(), QImage::Format_RGB32);
    shown.fill(Qt::white);
    QPainter(&shown).drawImage(0, 0, picture);
    return shown;
}

class DevicePageUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.available()) GTEST_SKIP() << "Xvfb is not installed or did not start: the program's X tests are skipped";
        root = QString::fromStdString(dir.path());
        runtime = xtest::makeRuntimeFolder(root);
    }

    // Waits until the window shows the picture with its top-left corner at `at` on the page.
    bool waitForPicture(const xtest::TopLevel& window, const char* picture, QPoint at) {
        const QImage expected = pictureOnPage(picture);
        if (expected.isNull()) return false;
        const QRect place(QPoint(window.x, window.y) + pageOrigin + at, expected.size());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < startMs) {
            if (xvfb.grab().copy(place).convertToFormat(QImage::Format_RGB32) == expected) return true;
            QThread::msleep(100);
        }
        return false;
    }

    void keepScreenshot(const char* name) {
        const QByteArray out = qgetenv("TESVOLO_TEST_OUTPUT");
        if (out.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(out));
        xvfb.grab().save(QString::fromLocal8Bit(out) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }

    xtest::XvfbSession xvfb;
    testkit::TempDir dir;
    QString root;
    QString runtime;
};

TEST_F(DevicePageUnderXvfb, APhonePluggedInIsFoundAndShownConnected) {
    const std::string sockets = dir.file("mux");
    ::mkdir(sockets.c_str(), 0700);
    emulator::DeviceEmulator emu(sockets);
    // A service manager that has usbmuxd running.
    const std::string bin = dir.file("bin");
    ::mkdir(bin.c_str(), 0700);
    testkit::writeFile(bin + "/systemctl", "#!/bin/sh\nprintf 'LoadState=loaded\\nActiveState=active\\n'\n");
    ::chmod((bin + "/systemctl").c_str(), 0755);
    const char* path = std::getenv("PATH");
    const std::map<std::string, std::string> env = {{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")},
                                                    {"USBMUXD_SOCKET_ADDRESS", emu.socketAddress()}};
    const QString run = xtest::makeRunFolder(root, true);
    xtest::ProgramRun program(run, runtime, xvfb.display(), env);
    xtest::TopLevel window;
    ASSERT_TRUE(xvfb.waitForWindow(QString(), 600, 400, startMs, &window)) << program.output();

    // No phone: the page asks for one.
    EXPECT_TRUE(waitForPicture(window, "backupphone.png", {222, (pageSize.height() - 400) / 2})) << program.output();
    keepScreenshot("device-page-no-device");
    // Plugged in: the device event starts a detection that finds it.
    for (int i = 0; i < 100 && emu.listenerCount() == 0; ++i) QThread::msleep(50);
    emu.addDevice(emulator::EmulatedDevice::iphone("00008030-00000000000000C3", "小明的 iPhone"));
    EXPECT_TRUE(waitForPicture(window, "bg_backuping_00.png",
                               {(pageSize.width() - 300) / 2, (pageSize.height() - 300) / 2 - 30}))
        << program.output();
    keepScreenshot("device-page-connected");
    EXPECT_EQ(program.waitExit(0), -1) << "the program ended: " << program.output();
}

} // namespace
