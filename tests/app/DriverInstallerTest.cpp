// The driver installation end to end against a loopback server: packages made and signed here,
// zipped by 7z, unpacked by the real 7z, handed to a fake package installer, and the service
// watched through a fake systemctl that the installer brings to life.
#include "device/DriverInstaller.h"

#include "FileBytes.h"
#include "LoopbackHttpServer.h"
#include "ServiceTestSupport.h"
#include "SigningFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

using testkit::HttpReply;

TEST(DriverInstaller, PackageAddresses) {
    const auto urls = DriverInstaller::packageUrls("http://dl.example", "6.1", true);
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], "http://dl.example/software/Tesvolo/itunes/6.1/64/AppleApplicationSupport.zip");
    EXPECT_EQ(urls[1], "http://dl.example/software/Tesvolo/itunes/6.1/64/AppleMobileDeviceSupport.zip");
    EXPECT_EQ(DriverInstaller::packageUrls("http://dl.example/", "5.10", false)[1],
              "http://dl.example/software/Tesvolo/itunes/5.10/32/AppleMobileDeviceSupport.zip");
    EXPECT_TRUE(DriverInstaller::packageUrls("", "6.1", true).empty());
}

TEST(DriverInstaller, FileNames) {
    EXPECT_EQ(DriverInstaller::packageFileName("http://h/a/b/AppleApplicationSupport.zip"), "AppleApplicationSupport.zip");
    const std::pair<const char*, const char*> packages[] = {
        {"AppleApplicationSupport.zip", "AppleApplicationSupport.msi"},
        {"zipped.zip", "zipped.msi"}, // only the extension changes
        {"Support.ZIP", "Support.msi"},
        {"archive.7z", "archive.7z"},
    };
    for (const auto& p : packages) EXPECT_EQ(DriverInstaller::installerPackageName(p.first), p.second) << p.first;
}

// What the installation told its owner, in order.
struct Recorder {
    DriverInstaller::Events events() {
        DriverInstaller::Events e;
        e.progress = [this](qint64 received, qint64 total) {
            std::lock_guard<std::mutex> guard(lock);
            ++progressCalls;
            lastProgress = {received, total};
        };
        e.installStarted = [this] { add("started"); };
        e.installFinished = [this] { add("finished"); };
        e.installError = [this] { add("error"); };
        return e;
    }
    void add(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        said.push_back(what);
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> guard(lock);
        return said;
    }
    std::mutex lock;
    std::vector<std::string> said;
    int progressCalls = 0;
    std::pair<qint64, qint64> lastProgress;
};

class DriverFlow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testkit::signingToolsPresent()) GTEST_SKIP() << "openssl or osslsigncode missing (scripts/setup installs them)";
        if (testkit::runTool({"7z", "i"}) != 0) GTEST_SKIP() << "7z missing (scripts/setup installs p7zip-full)";
        working = dir.file("gzip-work"); // a folder whose path holds "zip"
        ::mkdir(working.c_str(), 0700);
        ::mkdir(dir.file("bin").c_str(), 0700);
        ::mkdir(dir.file("packages").c_str(), 0700);
        authority = std::make_unique<testkit::SigningAuthority>(dir.path(), "Apple");
        ASSERT_TRUE(authority->ready());
        services::writeFakeSystemctl(dir.file("bin"), services::Manager::UnitByMarker, marker(), dir.file("systemctl.log"));
        installer = fakes::writeScript(dir.file("bin"), "package-installer",
                                       fakes::logArguments(installerLog()) + ": > '" + marker() + "'\n");
    }

    std::string marker() const { return dir.file("usbmuxd-installed"); }
    std::string installerLog() const { return dir.file("installer.log"); }

    // The zip of one package holding its installer package, signed or not.
    std::string packageZip(const std::string& name, bool sign) {
        const std::string base = dir.file("packages/" + name);
        const std::string plain = base + ".plain";
        testkit::writeFile(plain, testkit::minimalPeImage(name));
        const std::string msi = base + ".msi";
        if (sign)
            EXPECT_TRUE(authority->sign(plain, msi));
        else
            testkit::writeFile(msi, testkit::readFile(plain));
        const std::string zip = base + ".zip";
        EXPECT_EQ(testkit::runTool({"7z", "a", "-tzip", zip, msi}), 0);
        return testkit::readFile(zip);
    }

    void serve(bool signSecond = true) {
        const std::string root = "/software/Tesvolo/itunes/6.1/64/";
        server.on("GET", root + "AppleApplicationSupport.zip", HttpReply::redirect(302, server.url("/cdn/first")));
        server.on("GET", "/cdn/first", HttpReply::ok(packageZip("AppleApplicationSupport", true)));
        server.on("GET", root + "AppleMobileDeviceSupport.zip",
                  HttpReply::ok(packageZip("AppleMobileDeviceSupport", signSecond)));
    }

    DriverInstaller::Settings settings() const {
        DriverInstaller::Settings s;
        s.workingDir = QString::fromStdString(working);
        s.archiver = QString::fromStdString(sevenZip());
        s.installer = QString::fromStdString(installer);
        s.downloadTimeoutMs = 5000;
        s.pollIntervalMs = 20;
        return s;
    }

    static std::string sevenZip() {
        std::string where;
        testkit::runTool({"sh", "-c", "command -v 7z"}, &where);
        return where.substr(0, where.find('\n'));
    }

    CodeSignature trusting() const {
        CodeSignature::Settings s;
        s.trustedPem = QByteArray::fromStdString(authority->rootPem());
        return CodeSignature(s);
    }

    std::vector<QString> urls() const { return DriverInstaller::packageUrls(QString::fromStdString(server.url()), "6.1", true); }

    // Runs the installation on a worker as the window does; returns how long it took.
    std::chrono::milliseconds run(const DriverInstaller::Settings& s, const CodeSignature& signature,
                                  const std::vector<QString>& addresses, std::atomic<bool>& stop) {
        const auto start = std::chrono::steady_clock::now();
        const AppleServiceControl service(QString::fromStdString(dir.file("bin/systemctl")));
        std::thread worker([&] { DriverInstaller(s, signature, service).run(addresses, recorder.events(), stop); });
        worker.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    // Runs act on a thread of its own once the packages were asked for and the run had time to
    // settle into its wait for the service.
    std::thread afterDownloads(std::function<void()> act) {
        return std::thread([this, act] {
            server.waitForRequests(3, 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            act();
        });
    }

    std::string driverFile(const std::string& name) const { return working + "/driver/" + name; }

    testkit::TempDir dir;
    std::string working;
    std::string installer;
    std::unique_ptr<testkit::SigningAuthority> authority;
    testkit::LoopbackHttpServer server;
    Recorder recorder;
};

TEST_F(DriverFlow, DownloadsUnpacksInstallsAndSeesTheServiceAppear) {
    serve();
    std::atomic<bool> stop{false};
    run(settings(), trusting(), urls(), stop);

    EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"started", "finished"}));
    EXPECT_GT(recorder.progressCalls, 0);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/software/Tesvolo/itunes/6.1/64/AppleApplicationSupport.zip");
    EXPECT_EQ(requests[1].path, "/cdn/first");
    EXPECT_EQ(requests[2].path, "/software/Tesvolo/itunes/6.1/64/AppleMobileDeviceSupport.zip");
    // Saved under the first address's name, not the redirect's.
    EXPECT_EQ(testkit::readFile(driverFile("AppleApplicationSupport.zip")),
              testkit::readFile(dir.file("packages/AppleApplicationSupport.zip")));
    EXPECT_FALSE(testkit::pathPresent(driverFile("first")));
    EXPECT_EQ(testkit::readFile(driverFile("AppleMobileDeviceSupport.msi")),
              testkit::readFile(dir.file("packages/AppleMobileDeviceSupport.msi")));
    const auto installs = fakes::loggedRuns(installerLog());
    ASSERT_EQ(installs.size(), 2u);
    EXPECT_EQ(installs[0], (std::vector<std::string>{"/i", driverFile("AppleApplicationSupport.msi"), "/passive"}));
    EXPECT_EQ(installs[1], (std::vector<std::string>{"/i", driverFile("AppleMobileDeviceSupport.msi"), "/passive"}));
}

TEST_F(DriverFlow, PackageThatDoesNotVerifyIsNotInstalled) {
    serve(false);
    std::atomic<bool> stop{false};
    run(settings(), trusting(), urls(), stop);
    const auto installs = fakes::loggedRuns(installerLog());
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0][1], driverFile("AppleApplicationSupport.msi"));
    EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"started", "finished"}));
}

TEST_F(DriverFlow, NothingVerifiesWithoutTrustedSigners) {
    serve();
    std::atomic<bool> stop{false};
    std::thread unitAppears = afterDownloads([this] { testkit::writeFile(marker(), ""); });
    run(settings(), CodeSignature(CodeSignature::Settings()), urls(), stop);
    unitAppears.join();
    EXPECT_TRUE(fakes::loggedRuns(installerLog()).empty());
    EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"started", "finished"}));
}

TEST_F(DriverFlow, WithoutInstallerProgramTheRunOnlyWaits) {
    serve();
    DriverInstaller::Settings s = settings();
    s.installer.clear();
    std::atomic<bool> stop{false};
    std::thread unitAppears = afterDownloads([this] { testkit::writeFile(marker(), ""); });
    run(s, trusting(), urls(), stop);
    unitAppears.join();
    EXPECT_TRUE(fakes::loggedRuns(installerLog()).empty());
    EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"started", "finished"}));
    EXPECT_TRUE(testkit::pathPresent(driverFile("AppleApplicationSupport.msi")));
}

struct DownloadFailure {
    const char* name;
    std::function<void(testkit::LoopbackHttpServer&)> script;
};

void PrintTo(const DownloadFailure& c, std::ostream* out) {
    *out << c.name;
}

class DriverDownloadFailure : public DriverFlow, public ::testing::WithParamInterface<DownloadFailure> {};

TEST_P(DriverDownloadFailure, ReportsTheErrorAndStops) {
    GetParam().script(server);
    std::atomic<bool> stop{false};
    run(settings(), trusting(), urls(), stop);
    EXPECT_EQ(recorder.seen(), std::vector<std::string>{"error"});
    EXPECT_TRUE(fakes::loggedRuns(installerLog()).empty());
    EXPECT_FALSE(testkit::pathPresent(driverFile("AppleApplicationSupport.msi")));
    EXPECT_TRUE(fakes::loggedRuns(dir.file("systemctl.log")).empty()); // no wait for the service
}

INSTANTIATE_TEST_SUITE_P(
    DriverInstaller, DriverDownloadFailure,
    ::testing::Values(
        DownloadFailure{"NotFound", [](auto&) {}},
        DownloadFailure{"SecondNotFound",
                        [](auto& s) {
                            s.on("GET", "/software/Tesvolo/itunes/6.1/64/AppleApplicationSupport.zip", HttpReply::ok("zip"));
                        }},
        DownloadFailure{"EndlessRedirects",
                        [](auto& s) {
                            s.on("GET", "/software/Tesvolo/itunes/6.1/64/AppleApplicationSupport.zip",
                                 HttpReply::redirect(302, "/software/Tesvolo/itunes/6.1/64/AppleApplicationSupport.zip"));
                        }},
        DownloadFailure{"HangUp", [](auto& s) {
                            HttpReply r;
                            r.closeWithoutAnswer = true;
                            s.otherwise(r);
                        }}),
    [](const ::testing::TestParamInfo<DownloadFailure>& info) { return std::string(info.param.name); });

TEST_F(DriverFlow, NoDownloadAddressIsAFailureWithoutRequests) {
    std::atomic<bool> stop{false};
    run(settings(), trusting(), {}, stop);
    EXPECT_EQ(recorder.seen(), std::vector<std::string>{"error"});
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(DriverFlow, UnwritablePackageIsLeftOutSilently) {
    serve();
    testkit::writeFile(working + "/driver", "a file where the folder should be");
    std::atomic<bool> stop{false};
    testkit::writeFile(marker(), "");
    run(settings(), trusting(), urls(), stop);
    EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"started", "finished"}));
    EXPECT_TRUE(fakes::loggedRuns(installerLog()).empty());
}

TEST_F(DriverFlow, NoServiceManagerEndsTheWaitWithoutAWord) {
    serve();
    services::writeFakeSystemctl(dir.file("bin"), services::Manager::Absent, marker(), dir.file("systemctl.log"));
    std::atomic<bool> stop{false};
    run(settings(), trusting(), urls(), stop);
    EXPECT_EQ(recorder.seen(), std::vector<std::string>{"started"});
    EXPECT_EQ(fakes::loggedRuns(installerLog()).size(), 2u);
}

TEST_F(DriverFlow, StopEndsTheEndlessWait) {
    serve();
    DriverInstaller::Settings s = settings();
    s.installer.clear();
    std::atomic<bool> stop{false};
    // Stopped once the wait has asked the service manager twice (not at a guessed moment, which on
    // a loaded machine fell into the unpacking).
    const std::string asked = dir.file("systemctl.log");
    std::thread stopper([&stop, asked] {
        for (int i = 0; i < 1000 && fakes::loggedRuns(asked).size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop = true;
    });
    const auto took = run(s, trusting(), urls(), stop);
    stopper.join();
    EXPECT_EQ(recorder.seen(), std::vector<std::string>{"started"});
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_GE(fakes::loggedRuns(dir.file("systemctl.log")).size(), 2u); // it did ask again and again
}

} // namespace
