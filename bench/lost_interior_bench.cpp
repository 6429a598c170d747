// The WeChat recovery of a large chat whose interior pages are lost: an account of one chat of
// MESSAGES messages (default 1,000,000) on 4,096-byte pages, kept with a log that rewrote every
// message's status (every leaf of the chat in the log, none of its interior pages), read
// whole, then cut at half beside its whole log so that the interior pages past the cut are in
// neither the file nor the log. For each: wall time, the child's peak resident memory, and the
// messages shown live (under the chat's friend) and deleted. Each run is a child process of its
// own; ROUNDS (default 3) alternate the two.
//
//   lost_interior_bench [MESSAGES] [ROUNDS] [--threads N] [--only whole|cut] [--here] [--keep DIR]
//
// --only reads one of the two (to profile it alone); --here reads in this process, not in a
// child (for a heap profiler that does not follow children; the peak memory is then not told);
// --keep writes the files into DIR (new or empty) and leaves them there.

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/base/Timer.h>
#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include "LogSession.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"

namespace {

using tarvo::common::Incident;
using tarvo::common::Timer;
using testkit::WchatAccountFixture;
using testkit::WchatContact;

const char* const BIG = "wxid_big";

void generate(const std::string& path, unsigned messages) {
    WchatAccountFixture mm(path, 4096);
    mm.addContact(WchatContact(BIG));
    mm.addConversation(BIG);
    mm.db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(messages) + ") INSERT INTO " + WchatAccountFixture::chatTableName(BIG) +
                 " (MesSvrID, CreateTime, Message, Status, Type, Des) SELECT 6000000 + i, 1600000000 + i, "
                 "'big message number ' || i || ' of the long chat', 2, 1, i % 2 FROM n");
    mm.close();
    testkit::LogSession log(path);
    log.exec("PRAGMA journal_mode=WAL");
    log.exec("UPDATE " + WchatAccountFixture::chatTableName(BIG) + " SET Status = 3");
}

long long count(void* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    long long n = -1;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        n = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return n;
}

int recover(const std::string& path, unsigned threads) {
    tarvo::sqlite::wchat::WchatChatToDbSeeker seeker(path, "", nullptr);
    Incident incident;
    Timer timer;
    seeker.seek(threads, 3, incident);
    const unsigned long long ms = timer.elapsed();
    if (!incident.succeeded()) {
        std::printf("  failed: %s\n", incident.getMessage().c_str());
        return 1;
    }
    void* db = seeker.getTargetDb();
    const std::string underFriend = "SELECT count(*) FROM WC_Chat C JOIN WC_Chatroom R ON R.rcChatId = C.rcChatId "
                                    "JOIN WC_Friend F ON F.rcFriendId = R.rcFriendId WHERE F.usrName = '" +
                                    std::string(BIG) + "' AND C.obtainWay = 1";
    std::printf("  %llu ms, live %lld (under %s %lld), deleted %lld\n", ms,
                count(db, "SELECT count(*) FROM WC_Chat WHERE obtainWay = 1"), BIG, count(db, underFriend.c_str()),
                count(db, "SELECT count(*) FROM WC_Chat WHERE obtainWay <> 1"));
    for (const std::string& part : seeker.getPartChatTables()) std::printf("  read in part: %s\n", part.c_str());
    return 0;
}

// Runs `work` in a child process and prints its peak resident memory.
bool inChild(const std::function<int()>& work, bool here = false) {
    if (here) return work() == 0;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int rc = 1;
        try {
            rc = work();
        } catch (const std::exception& e) {
            std::printf("  failed: %s\n", e.what());
        }
        std::fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    std::printf("  peak memory %ld MB\n", usage.ru_maxrss / 1024);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> numbers;
    unsigned threads = 2;
    std::string only;
    bool here = false;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threads" && i + 1 < argc) threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--only" && i + 1 < argc) only = argv[++i];
        else if (arg == "--here") here = true;
        else if (arg == "--keep" && i + 1 < argc) keep = argv[++i];
        else numbers.push_back(arg);
    }
    const unsigned messages = numbers.size() > 0 ? static_cast<unsigned>(std::strtoul(numbers[0].c_str(), nullptr, 10))
                                                 : 1000000;
    const unsigned rounds = numbers.size() > 1 ? static_cast<unsigned>(std::strtoul(numbers[1].c_str(), nullptr, 10)) : 3;
    namespace fs = std::filesystem;
    testkit::TempDir temp;
    const std::string folder = keep.empty() ? temp.path() : keep;
    fs::create_directories(folder);
    const std::string whole = folder + "/MM.sqlite";
    const std::string cut = folder + "/cut/MM.sqlite";
    Timer timer;
    if (!inChild([&] {
            generate(whole, messages);
            return 0;
        }))
        return 1;
    fs::create_directories(folder + "/cut");
    fs::copy_file(whole, cut);
    fs::copy_file(whole + "-wal", cut + "-wal");
    const std::uintmax_t pages = fs::file_size(cut) / 4096;
    fs::resize_file(cut, pages / 2 * 4096);
    std::printf("%u messages, %ju pages, log of %ju MB, generated in %llu ms; cut at %ju pages\n\n", messages, pages,
                fs::file_size(whole + "-wal") >> 20, timer.elapsed(), pages / 2);
    for (unsigned round = 0; round < rounds; ++round) {
        std::printf("round %u, %u threads\n", round + 1, threads);
        if (only != "cut") {
            std::printf("whole beside its log:\n");
            if (!inChild([&] { return recover(whole, threads); }, here)) return 1;
        }
        if (only != "whole") {
            std::printf("cut at half beside its whole log:\n");
            if (!inChild([&] { return recover(cut, threads); }, here)) return 1;
        }
    }
    return 0;
}
