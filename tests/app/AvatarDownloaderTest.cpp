// Avatar downloads against a loopback server, on a worker thread as the window runs them: what
// each kind of answer leaves on disk, addresses never requested, batches of ten, giving up when
// nothing answers, the stop flag; and where avatars lie (one folder of friends per account,
// names from recovered data refused unless plain).

#include "services/AvatarDownloader.h"
#include "services/AvatarPaths.h"

#include "AvatarServer.h"

#include "FileBytes.h"
#include "TestKit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "AvatarDownloaderTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

struct Outcome {
    AvatarRunSummary summary;
    std::vector<std::vector<int32_t>> batches;
    qint64 ms = 0;
};

// Runs the downloader on a thread of its own, as the window does.
Outcome download(const std::vector<AvatarJob>& jobs, const AvatarOptions& options,
                 std::atomic<bool>* stop = nullptr) {
    app();
    Outcome out;
    std::atomic<bool> none{false};
    QElapsedTimer clock;
    clock.start();
    std::thread worker([&] {
        out.summary = AvatarDownloader::run(jobs, options, stop ? *stop : none,
                                            [&out](std::vector<int32_t> ids) { out.batches.push_back(ids); });
    });
    worker.join();
    out.ms = clock.elapsed();
    return out;
}

// Short enough that the cases without an answer end soon, long enough that a loaded machine's
// loopback server answers the others within it.
AvatarOptions quick() {
    AvatarOptions options;
    options.timeout = 1000ms;
    return options;
}

AvatarJob job(const QString& url, const QString& file, int id = 0, bool account = false) {
    AvatarJob j;
    j.url = url;
    j.file = file;
    j.id = id;
    j.removeWhenNotAPicture = account;
    return j;
}

TEST(AvatarDownloader, WhatEachAnswerLeaves) {
    avatartest::AvatarServer server;
    testkit::TempDir dir;
    const QString old = "old bytes";
    struct Case {
        const char* what;
        QString url;
        bool account;
        bool saved;     // a new picture in place
        bool kept;      // the earlier file as it was
        int requested;  // requests the server saw of this kind
        const char* kind;
    };
    const std::vector<Case> cases = {
        {"a picture", server.url("ok/3/132"), false, true, false, 1, "ok"},
        {"a picture for an account", server.url("ok/4/132"), true, true, false, 1, "ok"},
        {"not found", server.url("404/132"), true, false, true, 1, "404"},
        {"no picture, a friend's file stays", server.url("garbage/132"), false, false, true, 1, "garbage"},
        {"no picture, an account's file goes", server.url("garbage/132"), true, false, false, 1, "garbage"},
        {"no answer", server.url("hang/132"), true, false, true, 1, "hang"},
        {"a redirect is not followed", server.url("redirect/132"), true, false, true, 1, "redirect"},
        {"a body too large", server.url("big/132"), true, false, true, 1, "big"},
        {"a picture too large", server.url("huge/132"), false, false, true, 1, "huge"},
        {"a file address", "file://" + QString::fromStdString(dir.file("secret.png")), true, false, true, 0, ""},
        {"another scheme", "ftp://127.0.0.1/ok/1/132", true, false, true, 0, ""},
        {"a script", "javascript:alert(1)//132", true, false, true, 0, ""},
        {"no address", "", true, false, true, 0, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = server.allRequests();
        const int beforeKind = std::string(c.kind).empty() ? 0 : server.requests(c.kind);
        const QString file = QString::fromStdString(dir.file("head/" + std::to_string(index++) + ".png"));
        QDir().mkpath(QFileInfo(file).path());
        testkit::writeFile(file.toStdString(), old.toStdString());
        const Outcome out = download({job(c.url, file, 7, c.account)}, quick());
        EXPECT_EQ(out.summary.saved, c.saved ? 1 : 0);
        if (c.saved) {
            EXPECT_FALSE(QImage(file).isNull());
            EXPECT_EQ(out.batches, (std::vector<std::vector<int32_t>>{{7}}));
        } else {
            EXPECT_EQ(out.batches, (std::vector<std::vector<int32_t>>{{}}));
        }
        if (c.kept) {
            EXPECT_EQ(testkit::readFile(file.toStdString()), old.toStdString());
        }
        if (!c.saved && !c.kept) {
            EXPECT_FALSE(QFileInfo::exists(file));
        }
        EXPECT_EQ(server.allRequests() - before, c.requested);
        if (c.requested) {
            EXPECT_EQ(server.requests(c.kind) - beforeKind, 1);
        }
    }
    EXPECT_EQ(server.requests("ok"), 2);  // the redirect's target never
    // A job without a file to write is never requested.
    const int before = server.allRequests();
    const Outcome out = download({job(server.url("ok/1/132"), QString(), 1)}, quick());
    EXPECT_EQ(out.summary.skipped, 1);
    EXPECT_EQ(server.allRequests(), before);
}

TEST(AvatarDownloader, OnlyWebAddressesWithAHostAreRequested) {
    const std::vector<std::pair<QString, bool>> cases = {
        {"http://wx.qlogo.cn/mmhead/ver_1/x/132", true},
        {"https://wx.qlogo.cn/x/132", true},
        {"HTTP://wx.qlogo.cn/x/132", true},
        {" http://wx.qlogo.cn/x/132\n", true},
        {"file:///etc/passwd", false},
        {"file://localhost/etc/passwd", false},
        {"qrc:/res/unknown.png", false},
        {"data:image/png;base64,iVBORw0KGgo=", false},
        {"ftp://wx.qlogo.cn/x/132", false},
        {"javascript:alert(1)", false},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"//wx.qlogo.cn/x/132", false},
        {"wx.qlogo.cn/x/132", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AvatarDownloader::isFetchable(c.first), c.second) << c.first.toStdString();
}

TEST(AvatarDownloader, BatchesOfTen) {
    avatartest::AvatarServer server;
    testkit::TempDir dir;
    for (int friends : {25, 10, 0}) {
        SCOPED_TRACE(friends);
        std::vector<AvatarJob> jobs;
        for (int i = 1; i <= friends; ++i)
            jobs.push_back(job(server.url("ok/" + QString::number(i) + "/132"),
                               QString::fromStdString(dir.file("f/" + std::to_string(i) + ".png")), i));
        const Outcome out = download(jobs, quick());
        std::vector<size_t> sizes;
        for (const auto& batch : out.batches) sizes.push_back(batch.size());
        const std::vector<size_t> expected = friends == 25 ? std::vector<size_t>{10, 10, 5}
                                           : friends == 10 ? std::vector<size_t>{10, 0}
                                                           : std::vector<size_t>{0};
        EXPECT_EQ(sizes, expected);
        if (friends == 25) {
            EXPECT_EQ(out.batches[0].front(), 1);
            EXPECT_EQ(out.batches[2].back(), 25);
        }
    }
}

// Nothing answers: after five requests in a row without an answer the run gives up, whether
// the port is closed or the server never replies; an answer in between starts the count again.
TEST(AvatarDownloader, GivesUpWhenNothingAnswers) {
    avatartest::AvatarServer server;
    testkit::TempDir dir;
    quint16 closedPort = 0;
    {
        app();
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    AvatarOptions options = quick();
    options.timeout = 150ms;
    const auto jobs = [&dir](const std::function<QString(int)>& url) {
        std::vector<AvatarJob> list;
        for (int i = 0; i < 20; ++i)
            list.push_back(job(url(i), QString::fromStdString(dir.file("g/" + std::to_string(i) + ".png")), i));
        return list;
    };
    const Outcome refused = download(
        jobs([closedPort](int) { return QStringLiteral("http://127.0.0.1:%1/ok/1/132").arg(closedPort); }), options);
    EXPECT_TRUE(refused.summary.gaveUp);
    EXPECT_EQ(refused.summary.failed, 5);

    const Outcome hanging = download(jobs([&server](int) { return server.url("hang/132"); }), options);
    EXPECT_TRUE(hanging.summary.gaveUp);
    EXPECT_EQ(server.requests("hang"), 5);
    EXPECT_LT(hanging.ms, 5 * 3 * 150 + 2000);

    // Four without an answer, one that answers (even with a 404), four more: no giving up. The
    // answers must come within the timeout, also on a loaded machine.
    options.timeout = 600ms;
    const Outcome mixed = download(jobs([&server](int i) {
                                       return i == 4 ? server.url("404/132")
                                                     : i < 9 ? server.url("hang/132") : server.url("ok/2/132");
                                   }),
                                   options);
    EXPECT_FALSE(mixed.summary.gaveUp);
    EXPECT_EQ(mixed.summary.saved, 11);
}

TEST(AvatarDownloader, TheStopFlagEndsARequestUnderWay) {
    avatartest::AvatarServer server;
    testkit::TempDir dir;
    std::vector<AvatarJob> jobs;
    for (int i = 0; i < 10; ++i)
        jobs.push_back(job(server.url("hang/132"), QString::fromStdString(dir.file(std::to_string(i) + ".png")), i));
    AvatarOptions patient;  // the program's ten seconds
    std::atomic<bool> stop{false};
    // Stopped once the first request is under way (the server holds it without an answer).
    std::thread stopper([&stop, &server] {
        for (int i = 0; i < 500 && server.requests("hang") == 0; ++i) std::this_thread::sleep_for(10ms);
        stop.store(true);
    });
    const Outcome out = download(jobs, patient, &stop);
    stopper.join();
    EXPECT_TRUE(out.summary.stopped);
    EXPECT_LT(out.ms, 3000);
    EXPECT_EQ(server.requests("hang"), 1);
}

TEST(AvatarPaths, NamesFromRecoveredDataAreRefusedUnlessPlain) {
    const QString head = "/w/head";
    const std::vector<std::pair<QString, QString>> accounts = {
        {"wxid_abc123", "/w/head/wxid_abc123.png"},
        {"zhang.wei@qq.com", "/w/head/zhang.wei@qq.com.png"},
        {"a-b_c", "/w/head/a-b_c.png"},
        {"../x", ""},
        {"a/b", ""},
        {"a\\b", ""},
        {"..", ""},
        {".hidden", ""},
        {"", ""},
        {"名字", ""},
        {"a b", ""},
        {QString("a") + QChar(0) + "b", ""},
        {QString(129, 'x'), ""},
    };
    for (const auto& c : accounts) EXPECT_EQ(AvatarPaths::accountAvatar(head, c.first), c.second) << c.first.toStdString();

    // Friends of two accounts with the same ids lie apart.
    const QString a = AvatarPaths::friendAvatar(head, "0123456789abcdef0123456789abcdef", 1);
    const QString b = AvatarPaths::friendAvatar(head, "fedcba9876543210fedcba9876543210", 1);
    EXPECT_EQ(a, "/w/head/0123456789abcdef0123456789abcdef/1.png");
    EXPECT_NE(a, b);
    EXPECT_EQ(AvatarPaths::friendAvatar(head, "../../etc", 1), "");
    EXPECT_EQ(AvatarPaths::friendAvatar(head, "", 1), "");

    EXPECT_EQ(AvatarPaths::accountFolderOfKey("Documents/0123456789abcdef0123456789abcdef/mmsetting.archive"),
              "0123456789abcdef0123456789abcdef");
    const std::vector<std::pair<QString, QString>> files = {
        {"/home/u/Documents/0123456789abcdef0123456789abcdef/DB/MM.sqlite", "0123456789abcdef0123456789abcdef"},
        {"/x/Documents/notes/Documents/0123456789ABCDEF0123456789abcdef/DB/MM.sqlite",
         "0123456789ABCDEF0123456789abcdef"},
        {"/x/Documents/0123456789abcdef0123456789abcdef0/MM.sqlite", "file"},
        {"/x/Documents/0123456789abcdef0123456789abcdeg/MM.sqlite", "file"},
        {"/tmp/MM.sqlite", "file"},
    };
    for (const auto& c : files)
        EXPECT_EQ(AvatarPaths::accountFolderOfDatabase(c.first), c.second) << c.first.toStdString();
}

TEST(AvatarPaths, JobsNameTheirFiles) {
    std::map<QString, WchatAccountInfo> accounts;
    accounts["Documents/b/mmsetting.archive"].userName = "wxid_b";
    accounts["Documents/b/mmsetting.archive"].headImageUrl = "http://x/b/132";
    accounts["Documents/a/mmsetting.archive"].userName = "../a";
    const auto accountJobs = AvatarDownloader::accountJobs(accounts, "/w/head");
    ASSERT_EQ(accountJobs.size(), 2u);
    EXPECT_EQ(accountJobs[0].file, "");  // not a plain name: never written
    EXPECT_EQ(accountJobs[1].file, "/w/head/wxid_b.png");
    EXPECT_TRUE(accountJobs[1].removeWhenNotAPicture);

    std::vector<WchatFriendRow> friends(2);
    friends[0].rcFriendId = 3;
    friends[0].headImgUrl = "http://x/3/132";
    friends[1].rcFriendId = 9;
    const auto friendJobs = AvatarDownloader::friendJobs(friends, "/w/head", "0123456789abcdef0123456789abcdef");
    ASSERT_EQ(friendJobs.size(), 2u);
    EXPECT_EQ(friendJobs[0].file, "/w/head/0123456789abcdef0123456789abcdef/3.png");
    EXPECT_EQ(friendJobs[0].id, 3);
    EXPECT_EQ(friendJobs[0].url, "http://x/3/132");
    EXPECT_FALSE(friendJobs[0].removeWhenNotAPicture);
}

} // namespace
