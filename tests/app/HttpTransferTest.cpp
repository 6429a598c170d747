// Downloads with redirects, bounds and a target file, against a loopback server: what the
// update installer's and the driver packages' downloads rely on.
#include "services/HttpTransfer.h"

#include "FileBytes.h"
#include "LoopbackHttpServer.h"
#include "ServiceTestSupport.h"
#include "TestKit.h"

#include <QEventLoop>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using testkit::HttpReply;

// Bytes with every value, zero included, so nothing is read as text on the way.
std::string binaryBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return body;
}

HttpTransfer::Request download(const std::string& url, const std::string& saveTo) {
    HttpTransfer::Request request;
    request.url = QUrl(QString::fromStdString(url));
    request.maxRedirects = 10;
    request.timeoutMs = 5000;
    request.maxBytes = 8 << 20;
    request.saveTo = QString::fromStdString(saveTo);
    return request;
}

TEST(HttpTransfer, RedirectChainSavesTheFinalBodyExactlyOverAnOldFile) {
    for (int first : {301, 302, 303, 307, 308}) {
        testkit::TempDir dir;
        testkit::LoopbackHttpServer server;
        const std::string body = binaryBody(300000);
        server.on("GET", "/offer/install.exe", HttpReply::redirect(first, server.url("/mirror/a")));
        server.on("GET", "/mirror/a", HttpReply::redirect(302, "/mirror/b")); // relative Location
        server.on("GET", "/mirror/b", HttpReply::ok(body));
        const std::string target = dir.file("install.exe");
        testkit::writeFile(target, "old installer");

        HttpTransfer transfer(download(server.url("/offer/install.exe"), target));
        qint64 lastReceived = -1;
        QObject::connect(&transfer, &HttpTransfer::progress, [&](qint64 received, qint64) { lastReceived = received; });
        EXPECT_EQ(transfer.runBlocking(), HttpTransfer::Outcome::Succeeded) << first;
        EXPECT_EQ(transfer.httpStatus(), 200);
        EXPECT_EQ(transfer.redirectsFollowed(), 2);
        EXPECT_EQ(testkit::readFile(target), body);
        EXPECT_EQ(lastReceived, static_cast<qint64>(body.size()));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[1].path, "/mirror/a");
        EXPECT_EQ(requests[2].path, "/mirror/b");
    }
}

struct FailureCase {
    const char* name;
    std::function<void(testkit::LoopbackHttpServer&)> script;
    std::size_t requests;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class TransferFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TransferFailureTest, NothingIsSavedAndTheOldFileStays) {
    const FailureCase& c = GetParam();
    testkit::TempDir dir;
    testkit::LoopbackHttpServer server;
    c.script(server);
    const std::string target = dir.file("install.exe");
    testkit::writeFile(target, "old installer");
    HttpTransfer::Request request = download(server.url("/start"), target);
    request.timeoutMs = 300;
    request.maxBytes = 1000;
    HttpTransfer transfer(request);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transfer.runBlocking(), HttpTransfer::Outcome::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(transfer.errorText().isEmpty());
    EXPECT_EQ(testkit::readFile(target), "old installer");
    EXPECT_EQ(server.requestCount(), c.requests);
}

HttpReply silent() {
    HttpReply reply;
    reply.delayMs = 60000;
    return reply;
}

INSTANTIATE_TEST_SUITE_P(
    HttpTransfer, TransferFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", [](auto& s) { s.on("GET", "/start", HttpReply::withStatus(404, "gone")); }, 1},
        FailureCase{"ServerError", [](auto& s) { s.on("GET", "/start", HttpReply::withStatus(500, "x")); }, 1},
        FailureCase{"NotFoundAfterRedirect",
                    [](auto& s) {
                        s.on("GET", "/start", HttpReply::redirect(302, "/next"));
                        s.on("GET", "/next", HttpReply::withStatus(404));
                    },
                    2},
        FailureCase{"RedirectLoopStopsAtTheBound",
                    [](auto& s) { s.on("GET", "/start", HttpReply::redirect(302, "/start")); }, 11},
        FailureCase{"RedirectToALocalFile",
                    [](auto& s) { s.on("GET", "/start", HttpReply::redirect(302, "file:///etc/passwd")); }, 1},
        FailureCase{"RedirectWithoutLocation", [](auto& s) { s.on("GET", "/start", HttpReply::withStatus(302)); }, 1},
        FailureCase{"BodyPastTheBound", [](auto& s) { s.on("GET", "/start", HttpReply::ok(std::string(5000, 'x'))); }, 1},
        // Qt sends a request once more when the connection closes before any answer.
        FailureCase{"ClosedWithoutAnswer",
                    [](auto& s) {
                        HttpReply r;
                        r.closeWithoutAnswer = true;
                        s.on("GET", "/start", r);
                    },
                    2},
        FailureCase{"Silent", [](auto& s) { s.on("GET", "/start", silent()); }, 1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(HttpTransfer, OnlyWebAddressesAreAsked) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("secret"), "local");
    for (const std::string& url : {"file://" + dir.file("secret"), std::string("ftp://127.0.0.1/x"), std::string("")}) {
        HttpTransfer transfer(download(url, dir.file("out")));
        EXPECT_EQ(transfer.runBlocking(), HttpTransfer::Outcome::Failed) << url;
        EXPECT_FALSE(testkit::pathPresent(dir.file("out"))) << url;
    }
}

TEST(HttpTransfer, UnwritableTargetIsReportedAsSuch) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("update"), "a file where the folder should be");
    testkit::LoopbackHttpServer server;
    server.on("GET", "/i.exe", HttpReply::ok("program"));
    HttpTransfer transfer(download(server.url("/i.exe"), dir.file("update") + "/install.exe"));
    EXPECT_EQ(transfer.runBlocking(), HttpTransfer::Outcome::Failed);
    EXPECT_TRUE(transfer.writeFailed());
}

TEST(HttpTransfer, EmptyBodyMakesAnEmptyFile) {
    testkit::TempDir dir;
    testkit::LoopbackHttpServer server;
    server.on("GET", "/i.exe", HttpReply::ok(""));
    HttpTransfer transfer(download(server.url("/i.exe"), dir.file("out")));
    EXPECT_EQ(transfer.runBlocking(), HttpTransfer::Outcome::Succeeded);
    EXPECT_TRUE(testkit::pathPresent(dir.file("out")));
    EXPECT_EQ(testkit::readFile(dir.file("out")), "");
}

TEST(HttpTransfer, StopEndsAStalledDownloadWithoutAFile) {
    testkit::TempDir dir;
    testkit::LoopbackHttpServer server;
    server.on("GET", "/i.exe", silent());
    HttpTransfer transfer(download(server.url("/i.exe"), dir.file("out")));
    std::atomic<bool> stop{false};
    QObject::connect(&transfer, &HttpTransfer::progress, [](qint64, qint64) {});
    std::thread stopper([&] {
        server.waitForRequests(1, 5000);
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transfer.runBlocking(&stop), HttpTransfer::Outcome::Failed);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(testkit::pathPresent(dir.file("out")));
}

TEST(HttpTransfer, WithoutRedirectsTheRedirectIsTheAnswer) {
    testkit::LoopbackHttpServer server;
    server.on("GET", "/q", HttpReply::redirect(302, "/elsewhere"));
    HttpTransfer::Request request;
    request.url = QUrl(QString::fromStdString(server.url("/q")));
    HttpTransfer transfer(request);
    EXPECT_EQ(transfer.runBlocking(), HttpTransfer::Outcome::Succeeded);
    EXPECT_EQ(transfer.httpStatus(), 302);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(HttpTransfer, StartedAndWaitedForOnTheOwnersLoop) {
    testkit::LoopbackHttpServer server;
    server.on("GET", "/a", HttpReply::redirect(302, "/b"));
    server.on("GET", "/b", HttpReply::ok("answer"));
    HttpTransfer::Request request;
    request.url = QUrl(QString::fromStdString(server.url("/a")));
    request.maxRedirects = 1;
    HttpTransfer transfer(request);
    QEventLoop loop;
    int finishedCount = 0;
    int lastStatus = 0;
    QObject::connect(&transfer, &HttpTransfer::finished, [&](QNetworkReply* last) {
        ++finishedCount;
        lastStatus = last ? last->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : -1;
        loop.quit();
    });
    transfer.start();
    loop.exec();
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(lastStatus, 200);
    EXPECT_EQ(transfer.body(), "answer");
}

} // namespace
