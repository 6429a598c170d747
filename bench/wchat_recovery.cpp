// The whole WeChat recovery of a generated account database: total and per-stage time and
// peak memory with 1 and 7 carving threads, then the live dump's time against table size.
//
//   wchat_recovery [MEGABYTES] [BIG_TABLE_ROWS] [--db PATH] [--threads N] [--header-damaged]
//                  [--log-damaged] [--cut-beside-log]
//
// Defaults: 10 MB and 20000 rows (try 200 100000). The account holds three large
// conversations of BIG_TABLE_ROWS messages, conversations of 1 000 and 10 000 messages, and
// thousands of small ones until the file reaches MEGABYTES; a tenth of the small
// conversations have no contact row and a third lose three messages each afterwards.
//
// --db PATH keeps the generated account at PATH, or reuses it when it already exists.
// --threads N runs the recovery only with N threads (default: 1, then 7).
// --header-damaged also recovers a copy of the account whose 100-byte header is zeroed (read
// through a copy mended from its pages), each run after the intact file's with the same threads.
// --log-damaged also recovers the account kept with a log, as a phone leaves a database long
// after its last checkpoint (every message of the three large conversations written again in
// it, one in a hundred told again), once with the log as written and once with the log's header
// written over (read through a header mended from its frames), each run after the intact
// file's with the same threads; with --db PATH the two are kept beside PATH ("-logged.sqlite",
// "-log-damaged.sqlite", each with its "-wal").
// --cut-beside-log also recovers that account kept with its log cut short at half its pages, the
// log whole beside it (read through a copy mended from the pages the two hold, its schema
// rebuilt from them), each run after the intact file's with the same threads: its total against
// the intact file's is the cost of the mend. With --db PATH it is kept beside PATH
// ("-cut-beside-log.sqlite", with its "-wal"). Try 200 330000 for a million messages.
// --one-heap keeps one malloc heap for the whole process (M_ARENA_MAX 1); by default there are
// at most eight, as in the program and the scan tool.
//
// Generation and every recovery run in a child process of their own, so that each peak
// memory figure (the child's maximum resident set) belongs to that run alone.

#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>

#include "base/CommonFacility.h"
#include "MemoryWatch.h"
#include "SqliteFixture.h"
#include "TestKit.h"
#include <valtrix/base/Timer.h>
#include "WchatAccountFixture.h"
#include <valtrix/wechat/WchatChatToDbSeeker.h>

using tarvo::common::Incident;
using tarvo::common::Timer;
using tarvo::sqlite::wchat::WchatChatToDbSeeker;
using testkit::WchatAccountFixture;
using testkit::WchatContact;

namespace {

std::string text(unsigned i) {
    return "消息 " + std::to_string(i) + " 今天天气不错，我们去哪里吃饭？ message body " + std::to_string(i * 7919u);
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Messages go straight through one prepared INSERT per table: the fixture's bookkeeping of
// every message is what a test needs, not a benchmark of a million rows.
void fill(sqlite3* db, const std::string& user, unsigned rows, long long& svr) {
    const std::string table = WchatAccountFixture::chatTableName(user);
    check(sqlite3_exec(db, WchatAccountFixture::chatTableDefinition(table).c_str(), nullptr, nullptr, nullptr), db,
          "create");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             ("INSERT INTO " + table +
                              " (TableVer, MesSvrID, CreateTime, Message, Status, ImgStatus, Type, Des)"
                              " VALUES (1, ?, ?, ?, ?, 1, 1, ?)")
                                 .c_str(),
                             -1, &insert, nullptr),
          db, "prepare");
    for (unsigned i = 0; i < rows; ++i) {
        const std::string message = text(i);
        const int des = static_cast<int>(i % 2);
        sqlite3_bind_int64(insert, 1, svr++);
        sqlite3_bind_int64(insert, 2, 1600000000 + static_cast<long long>(i));
        sqlite3_bind_text(insert, 3, message.data(), static_cast<int>(message.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 4, des == 1 ? 4 : 2);
        sqlite3_bind_int(insert, 5, des);
        const int rc = sqlite3_step(insert);
        sqlite3_reset(insert);
        check(rc, db, "insert");
    }
    sqlite3_finalize(insert);
}

void generate(const std::string& path, unsigned megabytes, unsigned bigRows) {
    Timer timer;
    long long svr = 6000000000LL;
    unsigned smallTables = 0;
    WchatAccountFixture mm(path);
    sqlite3* db = mm.db().handle();
    // Every CREATE TABLE rereads the schema table; with tens of thousands of tables it must
    // stay in the page cache, or generation grows with the square of the table count.
    mm.db().exec("PRAGMA cache_size = -1048576");
    mm.db().exec("BEGIN");
    const std::vector<std::pair<std::string, unsigned>> sized = {
        {"wxid_big", bigRows}, {"wxid_big2", bigRows}, {"wxid_big3", bigRows}, {"wxid_10k", 10000}, {"wxid_1k", 1000}};
    for (const auto& entry : sized) {
        mm.addContact(WchatContact(entry.first));
        fill(db, entry.first, entry.second, svr);
    }
    mm.db().exec("COMMIT");
    const unsigned long long wanted = static_cast<unsigned long long>(megabytes) << 20;
    while (static_cast<unsigned long long>(mm.db().pageCount()) * 4096 < wanted) {
        mm.db().exec("BEGIN");
        for (unsigned k = 0; k < 500; ++k, ++smallTables) {
            const std::string user = "wxid_s" + std::to_string(smallTables);
            if (smallTables % 10 != 0) mm.addContact(WchatContact(user));  // some contacts are gone
            fill(db, user, 20 + smallTables % 40, svr);
        }
        mm.db().exec("COMMIT");
    }
    mm.db().exec("PRAGMA secure_delete=OFF");
    mm.db().exec("BEGIN");
    for (unsigned t = 0; t < smallTables; t += 3) {
        const std::string table = WchatAccountFixture::chatTableName("wxid_s" + std::to_string(t));
        mm.db().exec("DELETE FROM " + table + " WHERE MesLocalID IN (2, 5, 9)");
    }
    mm.db().exec("COMMIT");
    std::printf("generated %u pages (%llu MB), %u conversations, in %llu ms\n", mm.db().pageCount(),
                static_cast<unsigned long long>(mm.db().pageCount()) * 4096 >> 20,
                smallTables + static_cast<unsigned>(sized.size()), timer.elapsed());
    mm.close();
}

// The account at `path` copied to `logged` with every message of the large conversations
// written again in its log ("<logged>-wal"), and to `damaged` with that log's header written over.
void makeLogged(const std::string& path, const std::string& logged, const std::string& damaged) {
    Timer timer;
    namespace fs = std::filesystem;
    fs::copy_file(path, logged, fs::copy_options::overwrite_existing);
    std::vector<std::string> statements;
    // And a message in a hundred told again, only the log holding it.
    for (const char* user : {"wxid_big", "wxid_big2", "wxid_big3"}) {
        const std::string table = WchatAccountFixture::chatTableName(user);
        statements.push_back("UPDATE " + table + " SET Status = 6 - Status");
        statements.push_back("INSERT INTO " + table +
                             " (TableVer, MesSvrID, CreateTime, Message, Status, ImgStatus, Type, Des) SELECT TableVer, "
                             "MesSvrID + 1000000000, CreateTime, Message || ' (again)', Status, ImgStatus, Type, Des "
                             "FROM " + table + " WHERE MesLocalID % 100 = 0");
    }
    testkit::writeToLog(logged, statements);
    fs::copy_file(logged, damaged, fs::copy_options::overwrite_existing);
    fs::copy_file(logged + "-wal", damaged + "-wal", fs::copy_options::overwrite_existing);
    FILE* file = std::fopen((damaged + "-wal").c_str(), "r+b");
    const char header[32] = {'w', 'r', 'i', 't', 't', 'e', 'n', ' ', 'o', 'v', 'e', 'r'};
    const bool written = file != nullptr && std::fwrite(header, 1, sizeof header, file) == sizeof header;
    if (file != nullptr) std::fclose(file);
    if (!written) throw std::runtime_error("cannot damage the log's header");
    std::printf("log of %llu MB written in %llu ms\n\n",
                static_cast<unsigned long long>(fs::file_size(logged + "-wal") >> 20), timer.elapsed());
}

// The logged account `logged` copied to `cut` cut short at half its pages, its log whole beside it.
void makeCut(const std::string& logged, const std::string& cut) {
    namespace fs = std::filesystem;
    const std::uintmax_t pages = fs::file_size(logged) / 4096;
    fs::copy_file(logged, cut, fs::copy_options::overwrite_existing);
    fs::resize_file(cut, pages / 2 * 4096);
    fs::copy_file(logged + "-wal", cut + "-wal", fs::copy_options::overwrite_existing);
    std::printf("cut short at %llu of %llu pages beside its log\n\n", static_cast<unsigned long long>(pages / 2),
                static_cast<unsigned long long>(pages));
}

// The machine is shared: the 1, 5 and 15 minute load averages go with every figure.
std::string loadAverage() {
    double one = 0, five = 0, fifteen = 0;
    FILE* file = std::fopen("/proc/loadavg", "r");
    const bool read = file != nullptr && std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) == 3;
    if (file != nullptr) std::fclose(file);
    if (!read) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// The child's watch, for the stages' own peaks.
testkit::AnonymousMemoryWatch* watch = nullptr;

long stagePeakKib() { return watch != nullptr ? watch->takePeak() : -1; }

// What the allocator hands out now (live objects, whatever the heap keeps beside them), in MB.
long heapInUseMb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks / (1024 * 1024));
}

// Runs `work` in a child process; returns false when it failed. Prints the child's peak
// anonymous memory and peak resident set (mapped files included) when `label` is given.
bool inChild(const char* label, const std::function<int()>& work) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int rc = 1;
        testkit::AnonymousMemoryWatch childWatch;
        watch = &childWatch;
        try {
            rc = work();
        } catch (const std::exception& e) {
            std::printf("failed: %s\n", e.what());
        }
        const long anonymous = childWatch.stop();
        watch = nullptr;
        if (label != nullptr) std::printf("  %s peak anonymous memory %ld MB\n", label, anonymous / 1024);
        std::fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    if (label != nullptr) std::printf("  %s peak memory %ld MB\n\n", label, usage.ru_maxrss / 1024);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int recover(const std::string& path, unsigned threads) {
    WchatChatToDbSeeker seeker(path, "", nullptr);
    const char* names[] = {"OpenSourceDb", "CreateTargetDb", "OpenDatabase", "ReadDatabaseData",
                           "SelectWchatFriends", "SeekWchatFriends", "MergeWchatFriends",
                           "SaveWchatFriendsToTargerDb", "SelectWchatTableBtrees", "SeekWchatTableBtrees",
                           "MergeWchatTableBtrees", "CollectTableBtrees", "InitWchatFriendTracer",
                           "DumpWchatChats", "SeekWchatChats", "PostProcess"};
    // Each step's time, the anonymous memory held when it ends and the most it held on the way.
    auto done = [&names](int i) {
        return [&names, i](unsigned long long ms) {
            std::printf("  %-28s %8llu ms           anonymous %5ld MB, peak %5ld MB, heap in use %4ld MB\n",
                        names[i], ms, testkit::AnonymousMemoryWatch::currentKib() / 1024, stagePeakKib() / 1024,
                        heapInUseMb());
        };
    };
    auto counted = [&names](int i) {
        return [&names, i](unsigned long long ms, unsigned n) {
            std::printf("  %-28s %8llu ms  %8u anonymous %5ld MB, peak %5ld MB, heap in use %4ld MB\n", names[i],
                        ms, n, testkit::AnonymousMemoryWatch::currentKib() / 1024, stagePeakKib() / 1024,
                        heapInUseMb());
        };
    };
    seeker.registerCallbacksToOpenSourceDb(nullptr, done(0));
    seeker.registerCallbacksToCreateTargetDb(nullptr, done(1));
    seeker.registerCallbacksToOpenDatabase(nullptr, [](unsigned long long ms, unsigned, unsigned) {
        std::printf("  %-28s %8llu ms\n", "OpenDatabase", ms);
    });
    seeker.registerCallbacksToReadDatabaseData(nullptr, [](unsigned long long ms, unsigned long long) {
        std::printf("  %-28s %8llu ms\n", "ReadDatabaseData", ms);
    });
    seeker.registerCallbacksToSelectWchatFriends(nullptr, counted(4));
    seeker.registerCallbacksToSeekWchatFriends(nullptr, counted(5));
    seeker.registerCallbacksToMergeWchatFriends(nullptr, counted(6));
    seeker.registerCallbacksToSaveWchatFriendsToTargerDb(nullptr, done(7));
    seeker.registerCallbacksToSelectWchatTableBtrees(nullptr, counted(8));
    seeker.registerCallbacksToSeekWchatTableBtrees(nullptr, counted(9));
    seeker.registerCallbacksToMergeWchatTableBtrees(nullptr, counted(10));
    seeker.registerCallbacksToCollectTableBtrees(nullptr, counted(11));
    seeker.registerCallbacksToInitWchatFriendTracer(nullptr, done(12));
    seeker.registerCallbacksToDumpWchatChats(nullptr, counted(13));
    seeker.registerCallbacksToSeekWchatChats(nullptr, counted(14));
    seeker.registerCallbacksToPostProcess(nullptr, done(15));
    std::printf("%u thread(s), load average %s\n", threads, loadAverage().c_str());
    Incident incident;
    Timer timer;
    seeker.seek(threads, 3, incident);
    std::printf("  total %llu ms, %s\n", timer.elapsed(),
                incident.succeeded() ? "succeeded" : incident.getMessage().c_str());
    if (watch != nullptr)
        std::printf("  recovery alone: peak anonymous memory %.1f MiB (a quarter of the file: %.1f MiB)\n",
                    watch->peakSoFar() / 1024.0,
                    static_cast<double>(std::filesystem::file_size(path)) / (4 * 1024 * 1024));
    if (!incident.succeeded()) return 1;
    {
        // What was shown: the live messages (those under a friend among them) and the deleted.
        auto count = [&seeker](const char* sql) {
            sqlite3_stmt* statement = nullptr;
            long long n = -1;
            if (sqlite3_prepare_v2(static_cast<sqlite3*>(seeker.getTargetDb()), sql, -1, &statement, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                n = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
            return n;
        };
        std::printf("  live messages %lld (under a friend %lld), deleted %lld\n",
                    count("SELECT count(*) FROM WC_Chat WHERE obtainWay = 1"),
                    count("SELECT count(*) FROM WC_Chat C JOIN WC_Chatroom R ON R.rcChatId = C.rcChatId "
                          "WHERE C.obtainWay = 1 AND R.rcFriendId IS NOT NULL"),
                    count("SELECT count(*) FROM WC_Chat WHERE obtainWay <> 1"));
    }

    if (threads == 1) {
        // The live dump of one table against its size (the table is stored a second time).
        for (const char* user : {"wxid_1k", "wxid_10k", "wxid_big"}) {
            timer.start();
            const unsigned rows = seeker.dumpWchatChats(WchatAccountFixture::chatTableName(user), incident);
            std::printf("  live dump of %7u rows: %8llu ms\n", rows, timer.elapsed());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> numbers;
    std::string keep;
    std::vector<unsigned> threadCounts = {1u, 7u};
    bool oneHeap = false;
    bool headerDamaged = false;
    bool logDamaged = false;
    bool cutBesideLog = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--db" && i + 1 < argc) {
            keep = argv[++i];
        } else if (arg == "--one-heap") {
            oneHeap = true;
        } else if (arg == "--header-damaged") {
            headerDamaged = true;
        } else if (arg == "--log-damaged") {
            logDamaged = true;
        } else if (arg == "--cut-beside-log") {
            cutBesideLog = true;
        } else if (arg == "--threads" && i + 1 < argc) {
            threadCounts = {static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10))};
        } else {
            numbers.push_back(arg);
        }
    }
    const unsigned megabytes = numbers.size() > 0 ? static_cast<unsigned>(std::strtoul(numbers[0].c_str(), nullptr, 10)) : 10;
    const unsigned bigRows = numbers.size() > 1 ? static_cast<unsigned>(std::strtoul(numbers[1].c_str(), nullptr, 10)) : 20000;

    mallopt(M_ARENA_MAX, oneHeap ? 1 : 8);
    std::printf("malloc heaps: %s\n", oneHeap ? "one" : "at most eight (as the program)");

    testkit::TempDir dir;
    const std::string path = keep.empty() ? dir.file("MM.sqlite") : keep;
    if (keep.empty() || !tarvo::common::CommonFacility::existFile(path)) {
        if (!inChild("generation", [&] {
                generate(path, megabytes, bigRows);
                return 0;
            }))
            return 1;
    } else {
        std::printf("reusing %s\n\n", path.c_str());
    }
    const std::string damaged = dir.file("MM-header-zeroed.sqlite");
    if (headerDamaged) {
        std::filesystem::copy_file(path, damaged, std::filesystem::copy_options::overwrite_existing);
        FILE* file = std::fopen(damaged.c_str(), "r+b");
        const char zeros[100] = {};
        const bool written = file != nullptr && std::fwrite(zeros, 1, sizeof zeros, file) == sizeof zeros;
        if (file != nullptr) std::fclose(file);
        if (!written) {
            std::printf("cannot damage the copy's header\n");
            return 1;
        }
    }
    const std::string logged = keep.empty() ? dir.file("MM-logged.sqlite") : keep + "-logged.sqlite";
    const std::string logWrittenOver = keep.empty() ? dir.file("MM-log-damaged.sqlite") : keep + "-log-damaged.sqlite";
    const std::string cut = keep.empty() ? dir.file("MM-cut-beside-log.sqlite") : keep + "-cut-beside-log.sqlite";
    if ((logDamaged || cutBesideLog) && !inChild(nullptr, [&] {
            makeLogged(path, logged, logWrittenOver);
            if (cutBesideLog) makeCut(logged, cut);
            return 0;
        }))
        return 1;
    for (unsigned threads : threadCounts) {
        if (!inChild("recovery", [&] { return recover(path, threads); })) return 1;
        if (logDamaged) {
            std::printf("with its log:\n");
            if (!inChild("recovery with the log", [&] { return recover(logged, threads); })) return 1;
            std::printf("with its log, the log's header written over:\n");
            const auto again = [&] { return recover(logWrittenOver, threads); };
            if (!inChild("recovery with the log's header written over", again)) return 1;
        }
        if (cutBesideLog) {
            std::printf("cut short beside its whole log:\n");
            if (!inChild("recovery of the cut copy", [&] { return recover(cut, threads); })) return 1;
        }
        if (headerDamaged) {
            std::printf("header zeroed:\n");
            if (!inChild("recovery of the header-damaged copy", [&] { return recover(damaged, threads); })) return 1;
        }
    }
    return 0;
}
