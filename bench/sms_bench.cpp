// The whole SMS recovery of a generated sms.db of about 100 MB (a tenth of its messages
// deleted) with 1 and 7 carving threads: total time, time per stage and peak resident
// memory, beside SQLite's plain read of every live message and the message carving pass
// alone. Each measurement runs in a child process of its own, so peak memory is its own.
// The recovery reads every page once for handles and messages, in its handle stage; its
// message stage rebuilds only the carved messages that are not copies of live ones.
//
//   sms_bench [--messages N] [--file PATH] [--keep] [--threads N] [--only plain|carving|recovery]
//
// PATH (default: sms_bench.db in the temporary folder) is made when it does not exist
// and removed at the end unless --keep is given. --threads runs the carving and the
// recovery with N threads only (default: 1, then 7); --only runs one measurement alone, in
// this process (for a profiler).

#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/format/Database.h>

#include "sms/NativeSmsMessageRecordFilter.h"
#include "SmsDbGenerator.h"
#include <valtrix/base/Timer.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/Table.h>
#include <valtrix/sms/SmsSeeker.h>

#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

double now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process (every thread), in ms: less bent by a loaded machine than the
// wall clock when one thread works.
double cpuNow() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// What a child measured, for the ratio the parent prints: wall and CPU ms.
struct Figures {
    double carvingMs = 0, carvingCpuMs = 0, recoveryMs = 0, recoveryCpuMs = 0;
};
Figures* shared = nullptr;

long peakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `work` in a child process; the child prints its own lines and its peak memory.
void measure(const std::string& name, const std::function<void()>& work) {
    std::cout.flush();
    pid_t pid = fork();
    if (pid == 0) {
        work();
        std::cout << "  " << name << ": peak resident memory " << peakKib() / 1024 << " MiB" << std::endl;
        std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

// Counts the records of a pass without keeping them: the carving alone.
class CountingHandler : public tarvo::sqlite::SeekEventHandler {
public:
    void beforeSeekPage(unsigned int) override {}
    void afterSeekPage(unsigned int) override {}
    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>&) override { return 1; }
};

std::string messageDefinition(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::string ddl;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE tbl_name = 'message' AND type = 'table'", -1,
                           &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        ddl = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ddl;
}

void plainRead(const std::string& path) {
    double start = now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rowId, handle_id, text, service, date, date_read, is_delivered, is_from_me, "
                       "is_read, is_sent FROM message",
                       -1, &stmt, nullptr);
    unsigned long long rows = 0, bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        bytes += static_cast<unsigned long long>(sqlite3_column_bytes(stmt, 2));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::cout << "  SQLite plain read of the live messages: " << rows << " rows, " << bytes << " text bytes, "
              << static_cast<long>(now() - start) << " ms" << std::endl;
}

void carvingAlone(const std::string& path, unsigned threads) {
    double start = now();
    double cpuStart = cpuNow();
    tarvo::common::Incident incident;
    tarvo::sqlite::Database database;
    database.open(path, incident);
    database.getData(incident);
    double read = now();
    tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(messageDefinition(path));
    NativeSmsMessageRecordFilter filter;
    std::vector<CountingHandler> handlers(threads);
    std::vector<tarvo::sqlite::SeekEventHandler*> pointers;
    for (CountingHandler& h : handlers) pointers.push_back(&h);
    tarvo::sqlite::SqliteDatabaseSeeker seeker(database, table, &filter, true);
    unsigned records = seeker.seek(threads, nullptr, pointers.data(), incident);
    const double ms = now() - read, cpuMs = cpuNow() - cpuStart;
    std::cout << "  message carving alone, " << threads << " threads: " << records << " records, "
              << static_cast<long>(ms) << " ms, cpu " << static_cast<long>(cpuMs) << " ms (+ "
              << static_cast<long>(read - start) << " ms reading the file)"
              << (incident.succeeded() ? "" : " FAILED: " + incident.getMessage()) << std::endl;
    if (shared) {
        shared->carvingMs = ms;
        shared->carvingCpuMs = cpuMs;
    }
}

void recovery(const std::string& path, unsigned threads) {
    using tarvo::sqlite::isms::SmsSeeker;
    SmsSeeker seeker(path, "", nullptr);
    // The generated messages end before the generator's now: a backup dated after it (2100
    // here) takes every one of them.
    seeker.setBackupTime(4102444800LL);
    std::vector<std::string> lines;
    // Every stage's start marks the wall and CPU clocks; its done line gives both.
    double cpuMark = 0, wallMark = 0;
    auto mark = [&cpuMark, &wallMark] {
        cpuMark = cpuNow();
        wallMark = now();
    };
    auto start = [&mark] { return [&mark] { mark(); }; };
    auto line = [&](const char* name, const std::string& extra) {
        lines.push_back(std::string(name) + " " + std::to_string(static_cast<long>(now() - wallMark)) + " ms, cpu " +
                        std::to_string(static_cast<long>(cpuNow() - cpuMark)) + " ms" + extra);
    };
    auto done = [&line](const char* name) { return [&line, name](unsigned long long) { line(name, ""); }; };
    auto counted = [&line](const char* name) {
        return [&line, name](unsigned long long, unsigned count) { line(name, " (" + std::to_string(count) + ")"); };
    };
    seeker.registerCallbacksToOpenSourceDb(start(), done("OpenSourceDb"));
    seeker.registerCallbacksToCreateTargetDb(start(), done("CreateTargetDb"));
    seeker.registerCallbacksToOpenDatabase(start(), [&line](unsigned long long, unsigned, unsigned) {
        line("OpenDatabase", "");
    });
    seeker.registerCallbacksToReadDatabaseData(start(), [&line](unsigned long long, unsigned long long) {
        line("ReadDatabaseData", "");
    });
    seeker.registerCallbacksToSelectSmsHandles(start(), counted("SelectSmsHandles"));
    seeker.registerCallbacksToSeekSmsHandles([&mark](unsigned) { mark(); }, counted("SeekSmsHandles"));
    seeker.registerCallbacksToSaveSmsHandlesToTargerDb(start(), done("SaveSmsHandlesToTargerDb"));
    seeker.registerCallbacksToSelectSmsMessages(start(), counted("SelectSmsMessages"));
    seeker.registerCallbacksToSaveSmsMessagesToTargerDb(start(), done("SaveSmsMessagesToTargerDb"));
    seeker.registerCallbacksToSeekSmsMessages([&mark](unsigned) { mark(); }, counted("SeekSmsMessages"));
    seeker.registerCallbacksToPostProcess(start(), done("PostProcess"));
    const double begin = now(), cpuBegin = cpuNow();
    tarvo::common::Incident incident;
    seeker.seek(threads, incident);
    const double ms = now() - begin, cpuMs = cpuNow() - cpuBegin;
    std::cout << "  whole recovery, " << threads << " threads: " << static_cast<long>(ms) << " ms, cpu "
              << static_cast<long>(cpuMs) << " ms" << (incident.succeeded() ? "" : " FAILED: " + incident.getMessage())
              << std::endl;
    if (shared) {
        shared->recoveryMs = ms;
        shared->recoveryCpuMs = cpuMs;
    }
    for (const std::string& l : lines) std::cout << "    " << l << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    unsigned messages = 150000;
    std::string path = (std::filesystem::temp_directory_path() / "sms_bench.db").string();
    bool keep = false;
    std::vector<unsigned> threadCounts{1u, 7u};
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--messages" && i + 1 < argc) messages = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--file" && i + 1 < argc) path = argv[++i];
        else if (arg == "--keep") keep = true;
        else if (arg == "--threads" && i + 1 < argc)
            threadCounts = {static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10))};
        else if (arg == "--only" && i + 1 < argc) only = argv[++i];
        else {
            std::cerr << "usage: sms_bench [--messages N] [--file PATH] [--keep] [--threads N] "
                         "[--only plain|carving|recovery]\n";
            return 2;
        }
    }
    if (!std::filesystem::exists(path)) {
        testkit::SmsDbOptions options;
        options.messages = messages;
        options.phoneHandles = 90;
        options.emailHandles = 30;
        options.longMessageEvery = 499;
        options.oldestRangeFraction = 0.03;
        options.singleDeleteEvery = 25;
        options.checkIntact = false;
        double start = now();
        testkit::SmsDbTruth truth = testkit::makeSmsDb(path, options);
        std::cout << "generated " << path << ": " << truth.messages.size() << " messages, " << truth.deletedMessages()
                  << " deleted, " << static_cast<long>(now() - start) << " ms" << std::endl;
    }
    std::cout << path << ": " << std::filesystem::file_size(path) / (1024 * 1024) << " MiB" << std::endl;
    if (!only.empty()) {
        // One measurement in this process, for a profiler; the file stays.
        if (only == "plain") plainRead(path);
        else if (only == "carving") carvingAlone(path, threadCounts.front());
        else if (only == "recovery") recovery(path, threadCounts.front());
        else {
            std::cerr << "unknown measurement: " << only << "\n";
            return 2;
        }
        return 0;
    }
    measure("plain read", [&] { plainRead(path); });
    void* page = mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) shared = new (page) Figures();
    for (unsigned threads : threadCounts) {
        measure("carving alone", [&] { carvingAlone(path, threads); });
        measure("whole recovery", [&] { recovery(path, threads); });
        if (shared && shared->carvingMs > 0 && shared->carvingCpuMs > 0)
            std::printf("  %u threads: whole recovery / message carving alone = %.2f (wall), %.2f (cpu)\n", threads,
                        shared->recoveryMs / shared->carvingMs, shared->recoveryCpuMs / shared->carvingCpuMs);
        std::fflush(stdout);
    }
    if (!keep) std::filesystem::remove(path);
    return 0;
}
