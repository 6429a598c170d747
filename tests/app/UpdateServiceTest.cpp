// The start report and the update question against a loopback server: the exact form and
// address for every kind of "Set.ini", and what each kind of answer leads to.
#include "services/UpdateService.h"

#include "FileBytes.h"
#include "LoopbackHttpServer.h"
#include "CodeSignature.h"
#include "ServiceTestSupport.h"
#include "SigningFixture.h"
#include "TestKit.h"

#include <QTextCodec>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using testkit::HttpReply;

const char* const machine = "0123456789ABCDEF0123456789ABCDEF01234567";

UpdateService::Settings settingsFor(const testkit::LoopbackHttpServer& server, const testkit::TempDir& dir,
                                    const QString& version = QString()) {
    UpdateService::Settings settings;
    settings.serviceBase = QString::fromStdString(server.url());
    settings.workingDir = QString::fromStdString(dir.path());
    settings.configuredVersion = version;
    settings.machineId = machine;
    settings.timeoutMs = 5000;
    return settings;
}

// Runs the report and the question on a worker, as the window does.
UpdateService::Answer runOnWorker(const UpdateService::Settings& settings, const std::atomic<bool>& stop) {
    UpdateService::Answer answer;
    std::thread worker([&] { answer = UpdateService(settings).reportAndCheck(stop); });
    worker.join();
    return answer;
}

std::string gbk(const QString& text) {
    const QByteArray bytes = QTextCodec::codecForName("GBK")->fromUnicode(text);
    return bytes.toStdString();
}

struct SetIniCase {
    const char* name;
    bool present;
    std::string content; // bytes of Set.ini
    const char* version; // configured version text
    const char* body;    // expected form
    const char* path;    // expected update path
};

void PrintTo(const SetIniCase& c, std::ostream* out) {
    *out << c.name;
}

class SetIniTest : public ::testing::TestWithParam<SetIniCase> {};

TEST_P(SetIniTest, ReportAndQueryCarryTheSetupNameAndVersion) {
    const SetIniCase& c = GetParam();
    testkit::TempDir dir;
    if (c.present) testkit::writeFile(dir.file("Set.ini"), c.content);
    testkit::LoopbackHttpServer server;
    server.on("POST", "/tj/ver1/", HttpReply::ok("ok"));
    server.otherwise(HttpReply::ok("{}"));
    std::atomic<bool> stop{false};
    runOnWorker(settingsFor(server, dir, QString::fromUtf8(c.version)), stop);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/tj/ver1/");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, c.path);
    EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");
}

INSTANTIATE_TEST_SUITE_P(
    UpdateService, SetIniTest,
    ::testing::Values(
        SetIniCase{"NoSetIni", false, "", "",
                   "Softname=Tesvolo&Version=2.0.2.1&SetupName=Tesvolo.exe&MachineID=0123456789ABCDEF0123456789ABCDEF01234567&Action=start",
                   "/update/ver2/Tesvolo/2.0.2.1/0123456789ABCDEF0123456789ABCDEF01234567/Tesvolo.exe"},
        SetIniCase{"BlankInName", true, gbk("[Setup]\r\nSetupName=a b.exe\r\n"), "3.1.4.1",
                   "Softname=Tesvolo&Version=3.1.4.1&SetupName=a%20b.exe&MachineID=0123456789ABCDEF0123456789ABCDEF01234567&Action=start",
                   "/update/ver2/Tesvolo/3.1.4.1/0123456789ABCDEF0123456789ABCDEF01234567/a%20b.exe"},
        SetIniCase{"ChineseNameInGbk", true, gbk("[Setup]\nSetupName=安装.exe\n"), "",
                   "Softname=Tesvolo&Version=2.0.2.1&SetupName=%E5%AE%89%E8%A3%85.exe&MachineID=0123456789ABCDEF0123456789ABCDEF01234567&Action=start",
                   "/update/ver2/Tesvolo/2.0.2.1/0123456789ABCDEF0123456789ABCDEF01234567/%E5%AE%89%E8%A3%85.exe"},
        SetIniCase{"OneLine", true, "SetupName=only.exe\n", "",
                   "Softname=Tesvolo&Version=2.0.2.1&SetupName=&MachineID=0123456789ABCDEF0123456789ABCDEF01234567&Action=start",
                   "/update/ver2/Tesvolo/2.0.2.1/0123456789ABCDEF0123456789ABCDEF01234567/"},
        SetIniCase{"ShortSecondLineSentWhole", true, "x\nab c\n", "",
                   "Softname=Tesvolo&Version=2.0.2.1&SetupName=ab%20c&MachineID=0123456789ABCDEF0123456789ABCDEF01234567&Action=start",
                   "/update/ver2/Tesvolo/2.0.2.1/0123456789ABCDEF0123456789ABCDEF01234567/ab%20c"},
        SetIniCase{"ReservedCharactersEncoded", true, "x\nSetupName=a&b=c/d?.exe\n", "",
                   "Softname=Tesvolo&Version=2.0.2.1&SetupName=a%26b%3Dc%2Fd%3F.exe&MachineID=0123456789ABCDEF0123456789ABCDEF01234567&Action=start",
                   "/update/ver2/Tesvolo/2.0.2.1/0123456789ABCDEF0123456789ABCDEF01234567/a%26b%3Dc%2Fd%3F.exe"}),
    [](const ::testing::TestParamInfo<SetIniCase>& info) { return std::string(info.param.name); });

TEST(UpdateService, UnreadableSetIniCountsAsMissing) {
    testkit::TempDir dir;
    ::mkdir(dir.file("Set.ini").c_str(), 0700); // a folder cannot be read as a file
    EXPECT_EQ(UpdateService::readSetupLine(QString::fromStdString(dir.file("Set.ini"))), "SetupName=Tesvolo.exe");
    EXPECT_EQ(UpdateService::readSetupLine(QString::fromStdString(dir.file("none.ini"))), "SetupName=Tesvolo.exe");
}

struct AnswerCase {
    const char* name;
    HttpReply reply;
    bool announce;
    const char* url;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, AnswerDecidesWhetherAnInstallerIsAskedFor) {
    const AnswerCase& c = GetParam();
    testkit::TempDir dir;
    testkit::LoopbackHttpServer server;
    server.on("POST", "/tj/ver1/", HttpReply::ok(""));
    server.otherwise(c.reply);
    std::atomic<bool> stop{false};
    const UpdateService::Answer answer = runOnWorker(settingsFor(server, dir), stop);
    EXPECT_EQ(answer.announce, c.announce);
    EXPECT_EQ(answer.installerUrl, QString::fromUtf8(c.url));
    ASSERT_GE(server.requestCount(), 2u); // Qt asks once more after a hang-up
    EXPECT_EQ(server.requests().back().method, "GET");
}

INSTANTIATE_TEST_SUITE_P(
    UpdateService, AnswerTest,
    ::testing::Values(
        AnswerCase{"Offer", HttpReply::ok(R"({"newVersion":"3.0","url":"http://host/i.exe","infomation":"x"})"), true,
                   "http://host/i.exe"},
        AnswerCase{"NoUrl", HttpReply::ok(R"({"newVersion":"3.0"})"), true, ""},
        AnswerCase{"EmptyUrl", HttpReply::ok(R"({"url":""})"), true, ""},
        AnswerCase{"UrlNotText", HttpReply::ok(R"({"url":7})"), true, ""},
        AnswerCase{"EmptyArray", HttpReply::ok("[]"), true, ""},
        AnswerCase{"NotJson", HttpReply::ok("xyz"), false, ""},
        AnswerCase{"EmptyBody", HttpReply::ok(""), false, ""},
        AnswerCase{"ServerError", HttpReply::withStatus(500, R"({"url":"http://host/i.exe"})"), false, ""},
        AnswerCase{"NotFound", HttpReply::withStatus(404), false, ""},
        AnswerCase{"HangsUp", [] {
                       HttpReply r;
                       r.closeWithoutAnswer = true;
                       return r;
                   }(),
                   false, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(UpdateService, FailedReportStillAsks) {
    for (const HttpReply& report : {HttpReply::withStatus(500), [] {
                                        HttpReply r;
                                        r.closeWithoutAnswer = true;
                                        return r;
                                    }()}) {
        testkit::TempDir dir;
        testkit::LoopbackHttpServer server;
        server.on("POST", "/tj/ver1/", report);
        server.otherwise(HttpReply::ok(R"({"url":"http://host/i.exe"})"));
        std::atomic<bool> stop{false};
        const UpdateService::Answer answer = runOnWorker(settingsFor(server, dir), stop);
        EXPECT_TRUE(answer.announce);
        EXPECT_EQ(answer.installerUrl, "http://host/i.exe");
        ASSERT_GE(server.requestCount(), 2u); // Qt posts once more after a hang-up
        EXPECT_EQ(server.requests().back().method, "GET");
    }
}

TEST(UpdateService, OversizedAnswerIsNoAnswer) {
    testkit::TempDir dir;
    testkit::LoopbackHttpServer server;
    server.otherwise(HttpReply::ok("[" + std::string(2 << 20, ' ') + "]"));
    std::atomic<bool> stop{false};
    EXPECT_FALSE(runOnWorker(settingsFor(server, dir), stop).announce);
}

TEST(UpdateService, SilentServerTimesOut) {
    testkit::TempDir dir;
    testkit::LoopbackHttpServer server;
    HttpReply silent;
    silent.delayMs = 60000;
    server.otherwise(silent);
    UpdateService::Settings settings = settingsFor(server, dir);
    settings.timeoutMs = 200;
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runOnWorker(settings, stop).announce);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST(UpdateService, StopEndsTheWaitAtOnce) {
    testkit::TempDir dir;
    testkit::LoopbackHttpServer server;
    server.on("POST", "/tj/ver1/", HttpReply::ok(""));
    HttpReply silent;
    silent.delayMs = 60000;
    server.otherwise(silent);
    std::atomic<bool> stop{false};
    UpdateService::Answer answer;
    answer.announce = true;
    const UpdateService::Settings settings = settingsFor(server, dir);
    std::thread worker([&] { answer = UpdateService(settings).reportAndCheck(stop); });
    ASSERT_TRUE(server.waitForRequests(2, 5000));
    const auto start = std::chrono::steady_clock::now();
    stop = true;
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(answer.announce);
}

TEST(UpdateService, NoServiceAddressNoRequest) {
    testkit::TempDir dir;
    testkit::LoopbackHttpServer server;
    UpdateService::Settings settings = settingsFor(server, dir);
    settings.serviceBase.clear();
    std::atomic<bool> stop{false};
    EXPECT_FALSE(runOnWorker(settings, stop).announce);
    EXPECT_FALSE(server.waitForRequests(1, 200));
}

TEST(UpdateService, OnlyAVerifiedInstallerIsStarted) {
    if (!testkit::signingToolsPresent()) GTEST_SKIP() << "openssl or osslsigncode missing (scripts/setup installs them)";
    testkit::TempDir dir;
    testkit::SigningAuthority maker(dir.path(), "Maker");
    ASSERT_TRUE(maker.ready());
    ::mkdir(dir.file("update dir").c_str(), 0700);
    const std::string plain = dir.file("update dir/plain.exe");
    const std::string installer = dir.file("update dir/install.exe");
    testkit::writeFile(plain, testkit::minimalPeImage("new version"));
    ASSERT_TRUE(maker.sign(plain, installer));
    CodeSignature::Settings trust;
    trust.trustedPem = QByteArray::fromStdString(maker.rootPem());

    QStringList launched;
    const auto launch = [&](const QString& path) {
        launched << path;
        return true;
    };
    EXPECT_TRUE(UpdateService::startInstaller(QString::fromStdString(installer), CodeSignature(trust), launch));
    EXPECT_EQ(launched, QStringList{QString::fromStdString(installer)});
    EXPECT_FALSE(UpdateService::startInstaller(QString::fromStdString(plain), CodeSignature(trust), launch));
    EXPECT_FALSE(UpdateService::startInstaller(QString::fromStdString(installer), CodeSignature({}), launch));
    EXPECT_EQ(launched.size(), 1);

    // A program that would run here, but is not signed: it is never started.
    const std::string ran = dir.file("ran");
    const std::string script = fakes::writeScript(dir.path(), "install.sh", ": > '" + ran + "'");
    EXPECT_FALSE(UpdateService::startInstaller(QString::fromStdString(script), CodeSignature(trust)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(testkit::pathPresent(ran));
}

} // namespace
