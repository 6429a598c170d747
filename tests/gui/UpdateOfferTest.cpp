// The update offer as the user meets it: the start report and the question go to a loopback
// server, an offered installer is fetched through redirects into "update", the offer dialog
// asks, and only an installer whose signature verifies is ever started.
#include "GuiTestSupport.h"

#include "FileBytes.h"
#include "LoopbackHttpServer.h"
#include "MainWindow.h"
#include "SigningFixture.h"
#include "TestKit.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

using testkit::HttpReply;

// The offer's buttons are told apart by their pictures.
QPushButton* buttonShowing(QWidget* dialog, const char* picture) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isVisible() && button->styleSheet().contains(QLatin1String(picture))) return button;
    return nullptr;
}

QString installerPath() {
    return QDir::currentPath() + QStringLiteral("/update/install.exe");
}

} // namespace

class UpdateOfferTest : public QObject {
    Q_OBJECT

    testkit::TempDir dir;

    ServiceSettings settingsFor(const testkit::LoopbackHttpServer& server) const {
        ServiceSettings settings;
        settings.serviceBase = QString::fromStdString(server.url());
        return settings;
    }

    // Shows the window and presses OK once the offer asks; true when it did.
    static bool acceptTheOffer(MainWindow& window) {
        window.deviceServiceTimer->stop();
        window.show();
        QSignalSpy offered(&window, &MainWindow::showConfirmUpdate);
        bool accepted = false;
        GuiTest::whenModal([&](QWidget* dialog) {
            if (QPushButton* ok = buttonShowing(dialog, "res/4.png")) {
                QTest::mouseClick(ok, Qt::LeftButton);
                accepted = true;
            }
        }, 20000);
        return QTest::qWaitFor([&] { return offered.count() == 1; }, 20000) && QTest::qWaitFor([&] { return accepted; }, 5000);
    }

private slots:
    void init() {
        QDir(QStringLiteral("update")).removeRecursively();
        QFile::remove(QStringLiteral("Set.ini"));
    }

    void offeredInstallerIsSavedThroughRedirectsAndOffered() {
        testkit::LoopbackHttpServer server;
        const std::string body = std::string("MZ\0\x01installer", 13) + std::string(70000, '\xff');
        server.on("POST", "/tj/ver1/", HttpReply::ok(""));
        server.on("GET", "/offer", HttpReply::redirect(302, server.url("/mirror/1")));
        server.on("GET", "/mirror/1", HttpReply::redirect(301, "/mirror/2"));
        server.on("GET", "/mirror/2", HttpReply::ok(body));
        server.otherwise(HttpReply::ok(R"({"newVersion":"9.9","url":")" + server.url("/offer") + R"("})"));

        MainWindow window(nullptr, settingsFor(server));
        window.deviceServiceTimer->stop();
        window.show();
        QSignalSpy offered(&window, &MainWindow::showConfirmUpdate);
        QString message;
        bool declined = false;
        GuiTest::whenModal([&](QWidget* dialog) {
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (label->text().contains(QStringLiteral("新版本"))) message = label->text();
            dialog->grab().save(GuiTest::outputPath(QStringLiteral("update-offer.png")));
            if (QPushButton* cancel = buttonShowing(dialog, "res/5.png")) {
                QTest::mouseClick(cancel, Qt::LeftButton);
                declined = true;
            }
        }, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(offered.count(), 1, 20000);
        QCOMPARE(offered.at(0).at(0).toString(), installerPath());
        QTRY_VERIFY_WITH_TIMEOUT(declined, 5000);
        QCOMPARE(message, QStringLiteral("发现新版本，\n是否更新到最新版本?"));
        QCOMPARE(QByteArray::fromStdString(testkit::readFile(installerPath().toStdString())), QByteArray::fromStdString(body));
        QVERIFY(window.isVisible()); // declined: the program goes on, the file stays
        const auto requests = server.requests();
        QCOMPARE(int(requests.size()), 5);
        QCOMPARE(requests[2].path, std::string("/offer"));
        QCOMPARE(requests[4].path, std::string("/mirror/2"));
    }

    void acceptedInstallerThatDoesNotVerifyIsNeverStarted() {
        if (!testkit::signingToolsPresent()) QSKIP("openssl or osslsigncode missing (scripts/setup installs them)");
        testkit::LoopbackHttpServer server;
        const std::string ran = dir.file("installer-ran");
        server.on("POST", "/tj/ver1/", HttpReply::ok(""));
        server.on("GET", "/offer", HttpReply::ok("#!/bin/sh\n: > '" + ran + "'\n"));
        server.otherwise(HttpReply::ok(R"({"url":")" + server.url("/offer") + R"("})"));
        testkit::SigningAuthority maker(dir.path(), "Maker");
        QVERIFY(maker.ready());
        ServiceSettings settings = settingsFor(server);
        settings.signature.trustedPem = QByteArray::fromStdString(maker.rootPem());

        MainWindow window(nullptr, settings);
        QVERIFY(acceptTheOffer(window));
        QTest::qWait(100);
        QVERIFY(window.isVisible());
        QVERIFY(!QFile::exists(QString::fromStdString(ran)));
        QVERIFY(QFile::exists(installerPath()));
    }

    void verifiedInstallerThatCannotStartKeepsTheWindow() {
        if (!testkit::signingToolsPresent()) QSKIP("openssl or osslsigncode missing (scripts/setup installs them)");
        testkit::SigningAuthority maker(dir.path(), "Signer");
        QVERIFY(maker.ready());
        testkit::writeFile(dir.file("plain.exe"), testkit::minimalPeImage("9.9"));
        QVERIFY(maker.sign(dir.file("plain.exe"), dir.file("signed.exe")));
        testkit::LoopbackHttpServer server;
        server.on("POST", "/tj/ver1/", HttpReply::ok(""));
        server.on("GET", "/offer", HttpReply::ok(testkit::readFile(dir.file("signed.exe"))));
        server.otherwise(HttpReply::ok(R"({"url":")" + server.url("/offer") + R"("})"));
        ServiceSettings settings = settingsFor(server);
        settings.signature.trustedPem = QByteArray::fromStdString(maker.rootPem());

        MainWindow window(nullptr, settings);
        QVERIFY(acceptTheOffer(window));
        // A Windows program verifies but does not run here: the window stays.
        QVERIFY(window.isVisible());
    }

    void answersWithoutAnInstallerDownloadNothing() {
        const std::pair<HttpReply, bool> answers[] = {
            {HttpReply::ok("[]"), true},
            {HttpReply::ok(R"({"newVersion":"9.9"})"), true},
            {HttpReply::ok("not json"), false},
            {HttpReply::withStatus(500), false},
        };
        for (auto answer : answers) {
            testkit::LoopbackHttpServer server;
            server.on("POST", "/tj/ver1/", HttpReply::ok(""));
            answer.first.held = true; // answered once the counters below are in place
            server.otherwise(answer.first);
            MainWindow window(nullptr, settingsFor(server));
            window.deviceServiceTimer->stop();
            const std::shared_ptr<int> announced = GuiTest::countQueued(window, &MainWindow::downloadStart);
            QSignalSpy offered(&window, &MainWindow::showConfirmUpdate);
            server.release();
            QTRY_COMPARE_WITH_TIMEOUT(int(server.requestCount()), 2, 20000);
            if (answer.second) QTRY_COMPARE_WITH_TIMEOUT(*announced, 1, 5000);
            QTest::qWait(answer.second ? 50 : 450);
            QCOMPARE(*announced, answer.second ? 1 : 0);
            QCOMPARE(offered.count(), 0);
            QCOMPARE(int(server.requestCount()), 2);
            QVERIFY(!QFile::exists(installerPath()));
        }
    }

    void missingInstallerIsNotOffered() {
        testkit::LoopbackHttpServer server;
        server.on("POST", "/tj/ver1/", HttpReply::ok(""));
        server.on("GET", "/offer", HttpReply::withStatus(404, "gone"));
        server.otherwise(HttpReply::ok(R"({"url":")" + server.url("/offer") + R"("})"));
        MainWindow window(nullptr, settingsFor(server));
        window.deviceServiceTimer->stop();
        QSignalSpy offered(&window, &MainWindow::showConfirmUpdate);
        QTRY_COMPARE_WITH_TIMEOUT(int(server.requestCount()), 3, 20000);
        QTest::qWait(200);
        QCOMPARE(offered.count(), 0);
        QVERIFY(!QFile::exists(installerPath()));
    }
};

TESVOLO_GUI_TEST_MAIN(UpdateOfferTest)
#include "UpdateOfferTest.moc"
