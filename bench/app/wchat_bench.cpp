// WeChat read-back and avatar downloads.
//
//   wchat_bench [--heavy N,N,...] [--avatars N] [--hang-timeout MS] [--dir PATH]
//
// Read-back: result databases with 10 000 friends, 10 000 chats of no known friend, and N
// friends (default 10, 100, 1000) of 2000 chats each; a friend's chats for the view (it runs on
// the GUI thread at every click), without the cap for an export, deleted ones only, the friend
// list and the lost chats; beside the sqlite3 shell running the same statement.
// Avatars: N friends (default 2000) from a loopback server, all answering, half of them never
// answering (interleaved, and in one block), with a short time-out standing for the program's
// ten seconds.

#include "BenchChild.h"

#include "../../tests/app/AvatarServer.h"

#include "services/AvatarDownloader.h"
#include "window/WchatChatPages.h"
#include "scan/WchatReadBack.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const int FRIENDS = 10000;
const int LOST_CHATS = 10000;
const int CHATS_PER_HEAVY_FRIEND = 2000;

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "?");
        sqlite3_free(error);
        std::exit(1);
    }
}

// A result database made with the library's own tables and views.
void buildResult(const std::string& path, int heavyFriends) {
    tarvo::common::Incident incident;
    void* handle = tarvo::sqlite::baseapi::SqliteAssistant::openDatabase(path, incident);
    tarvo::sqlite::wchat::WchatTargetDbDao::initialize(handle, incident);
    if (!incident.succeeded()) {
        std::fprintf(stderr, "%s\n", incident.getMessage().c_str());
        std::exit(1);
    }
    sqlite3* db = static_cast<sqlite3*>(handle);
    exec(db, "BEGIN");
    exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(FRIENDS) +
                 ") INSERT INTO WC_Friend (rcFriendId, validFlag, obtainWay, usrName, nickName, chatNum, lastChatTime, "
                 "headImgUrl) SELECT i, 0, 1, 'wxid_' || i, 'nick ' || i, CASE WHEN i <= " +
                 std::to_string(heavyFriends) + " THEN " + std::to_string(CHATS_PER_HEAVY_FRIEND) +
                 " ELSE 0 END, 1600000000 + i, 'http://wx.qlogo.cn/mmhead/' || i || '/132' FROM n");
    const long long chats = static_cast<long long>(heavyFriends) * CHATS_PER_HEAVY_FRIEND;
    // The chats of all heavy friends interleaved in time, as a real account's are.
    exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(chats) +
                 ") INSERT INTO WC_Chat (rcChatId, validFlag, obtainWay, createTime, message, type, des, mesLocalId) "
                 "SELECT i, 1, CASE WHEN i % 7 = 0 THEN 2 ELSE 1 END, 1500000000 + i, "
                 "'a message of some length, as people write them: ' || i, 1, i % 2, i FROM n");
    exec(db, "INSERT INTO WC_Chatroom (rcFriendId, rcChatId, deduceType, ratio) SELECT (rcChatId - 1) % " +
                 std::to_string(std::max(heavyFriends, 1)) + " + 1, rcChatId, 1, 1.0 FROM WC_Chat");
    exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(LOST_CHATS) +
                 ") INSERT INTO WC_Chat (validFlag, obtainWay, pageNumber, createTime, message, type, des) "
                 "SELECT 1, 2, 100 + i % 500, 1400000000 + i, 'lost ' || i, 1, 1 FROM n");
    exec(db, "COMMIT");
    exec(db, "create index Friend_UsrName_Index on WC_Friend (usrName ASC)");
    exec(db, "CREATE INDEX Chat_CreateTime_Index ON WC_Chat (createTime ASC)");
    tarvo::sqlite::wchat::WchatTargetDbDao::indexConversations(handle, incident);
    tarvo::sqlite::wchat::WchatTargetDbDao::releaseStatements(handle);
    tarvo::sqlite::baseapi::SqliteAssistant::closeDatabase(handle);
}

// Median and worst of `rounds` runs of `work`, in milliseconds.
template <typename Work>
std::pair<double, double> timeRounds(int rounds, Work work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double start = bench::nowMs();
        work(i);
        times.push_back(bench::nowMs() - start);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

void readBack(const std::string& dir, int heavy) {
    const std::string path = dir + "/result-" + std::to_string(heavy) + ".db";
    const double built = bench::nowMs();
    buildResult(path, heavy);
    std::printf("%d friends of %d chats (%lld chats), %d friends, %d lost chats: built in %.0f ms\n", heavy,
                CHATS_PER_HEAVY_FRIEND, static_cast<long long>(heavy) * CHATS_PER_HEAVY_FRIEND, FRIENDS, LOST_CHATS,
                bench::nowMs() - built);
    tarvo::common::Incident incident;
    void* db = tarvo::sqlite::baseapi::SqliteAssistant::openDatabase(path, incident);
    size_t rows = 0;
    // The rows are those of the last round, read after it ran.
    const auto report = [&rows](const char* what, std::pair<double, double> t) {
        std::printf("  %-40s median %7.2f ms  worst %7.2f ms  (%zu rows)\n", what, t.first, t.second, rows);
    };
    report("friend's chats, the view's newest page", timeRounds(50, [&](int i) {
               rows = WchatReadBack::friendChatPage(db, 1 + (i * 7919) % heavy, false, WchatPageStep::Newest, {},
                                                    WchatChatPages::kPageChats).chats.size();
           }));
    report("friend's chats, export (no cap)", timeRounds(20, [&](int i) {
               rows = WchatReadBack::friendChats(db, 1 + (i * 7919) % heavy, WchatReadBack::NO_CAP).size();
           }));
    report("friend's deleted chats, newest page", timeRounds(20, [&](int i) {
               rows = WchatReadBack::friendChatPage(db, 1 + (i * 7919) % heavy, true, WchatPageStep::Newest, {},
                                                    WchatChatPages::kPageChats).chats.size();
           }));
    report("friend without chats", timeRounds(20, [&](int i) {
               rows = WchatReadBack::friendChats(db, heavy + 1 + i).size();
           }));
    report("friend list", timeRounds(5, [&](int) { rows = WchatReadBack::friends(db).friends.size(); }));
    report("chats of no known friend", timeRounds(5, [&](int) { rows = WchatReadBack::lostChats(db).chats.size(); }));
    tarvo::sqlite::baseapi::SqliteAssistant::closeDatabase(db);
    bench::measureCommand("sqlite3 shell, the same view statement",
                          {"sqlite3", path,
                           "SELECT WC_ChatRoom.rcFriendId, WC_ChatRoom.deduceType, WC_ChatRoom.rcChatId, "
                           "WC_Chat.validFlag, WC_Chat.obtainWay, WC_Chat.createTime, WC_Chat.message, WC_Chat.status, "
                           "WC_Chat.imgStatus, WC_Chat.type, WC_Chat.taggedUserName, WC_Chat.des, WC_Chat.mesLocalId "
                           "FROM WC_Chat INNER JOIN WC_ChatRoom ON WC_Chat.rcChatId = WC_ChatRoom.rcChatId WHERE "
                           "WC_ChatRoom.rcFriendId = 1 ORDER BY WC_Chat.createTime ASC LIMIT 2000"},
                          5);
    QFile::remove(QString::fromStdString(path));
}

void avatars(const std::string& dir, int count, int hangTimeoutMs) {
    avatartest::AvatarServer server;
    struct Mix {
        const char* name;
        std::function<bool(int)> hangs;
        int timeoutMs;
    };
    const std::vector<Mix> mixes = {
        {"all answer", [](int) { return false; }, 10000},
        {"half never answer, interleaved", [](int i) { return i % 2 == 1; }, hangTimeoutMs},
        {"half never answer, in one block", [count](int i) { return i >= count / 2; }, hangTimeoutMs},
    };
    for (const Mix& mix : mixes) {
        QTemporaryDir head(QString::fromStdString(dir + "/head-XXXXXX"));
        std::vector<AvatarJob> jobs;
        for (int i = 0; i < count; ++i) {
            AvatarJob job;
            job.url = mix.hangs(i) ? server.url("hang/" + QString::number(i) + "/132")
                                   : server.url("ok/" + QString::number(i) + "/132");
            job.file = head.path() + "/" + QString::number(i) + ".png";
            job.id = i;
            jobs.push_back(job);
        }
        AvatarOptions options;
        options.timeout = std::chrono::milliseconds(mix.timeoutMs);
        std::atomic<bool> stop{false};
        AvatarRunSummary summary;
        size_t batches = 0;
        const double start = bench::nowMs();
        std::thread worker([&] {
            summary = AvatarDownloader::run(jobs, options, stop, [&batches](std::vector<int32_t>) { ++batches; });
        });
        worker.join();
        const double elapsed = bench::nowMs() - start;
        std::printf("  %d avatars, %-32s (time-out %5d ms): %9.0f ms, %d saved, %d failed%s, %zu batches\n", count,
                    mix.name, mix.timeoutMs, elapsed, summary.saved, summary.failed,
                    summary.gaveUp ? ", gave up" : "", batches);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::vector<unsigned long long> heavy = {10, 100, 1000};
    int avatarCount = 2000;
    int hangTimeout = 100;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--heavy" && i + 1 < argc) {
            heavy = bench::parseList(argv[++i]);
        } else if (arg == "--avatars" && i + 1 < argc) {
            avatarCount = std::atoi(argv[++i]);
        } else if (arg == "--hang-timeout" && i + 1 < argc) {
            hangTimeout = std::atoi(argv[++i]);
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: wchat_bench [--heavy N,N,...] [--avatars N] [--hang-timeout MS] [--dir PATH]\n");
            return 2;
        }
    }
    if (heavy.empty() || avatarCount < 0 || hangTimeout <= 0) {
        std::fprintf(stderr, "usage: wchat_bench [--heavy N,N,...] [--avatars N] [--hang-timeout MS] [--dir PATH]\n");
        return 2;
    }
    QTemporaryDir scratch(QString::fromStdString((dir.empty() ? QDir::tempPath().toStdString() : dir) + "/wchat-bench-XXXXXX"));
    if (!scratch.isValid()) return 1;
    std::printf("WeChat read-back\n");
    for (unsigned long long n : heavy) readBack(scratch.path().toStdString(), static_cast<int>(n));
    if (avatarCount > 0) {
        std::printf("Avatar downloads (loopback)\n");
        avatars(scratch.path().toStdString(), avatarCount, hangTimeout);
    }
    return 0;
}
