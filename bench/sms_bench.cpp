// The whole SMS recovery of a generated sms.db of about 100 MB (a tenth of its messages
// deleted) with 1 and 7 carving threads: total time, time per stage and peak resident
// memory, beside SQLite's plain read of every live message and the message carving pass
// alone. Each measurement runs in a child process of its own, so peak memory is its own.
//
//   sms_bench [--messages N] [--file PATH] [--keep]
//
// PATH (default: sms_bench.db in the temporary folder) is made when it does not exist
// and removed at the end unless --keep is given.

#include "Database.h"
#include "NativeSmsMessageRecordFilter.h"
#include "SeekEventHandler.h"
#include "SmsDbGenerator.h"
#include "SmsSeeker.h"
#include "SqliteDatabaseSeeker.h"
#include "Table.h"
#include "Timer.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

double now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
    std::cout << "  message carving alone, " << threads << " threads: " << records << " records, "
              << static_cast<long>(now() - read) << " ms (+ " << static_cast<long>(read - start)
              << " ms reading the file)" << (incident.succeeded() ? "" : " FAILED: " + incident.getMessage())
              << std::endl;
}

void recovery(const std::string& path, unsigned threads) {
    using tarvo::sqlite::isms::SmsSeeker;
    SmsSeeker seeker(path, "", nullptr);
    std::vector<std::string> lines;
    auto done = [&lines](const char* name) {
        return [&lines, name](unsigned long long ms) { lines.push_back(std::string(name) + " " + std::to_string(ms) + " ms"); };
    };
    auto counted = [&lines](const char* name) {
        return [&lines, name](unsigned long long ms, unsigned count) {
            lines.push_back(std::string(name) + " " + std::to_string(ms) + " ms (" + std::to_string(count) + ")");
        };
    };
    seeker.registerCallbacksToOpenSourceDb(nullptr, done("OpenSourceDb"));
    seeker.registerCallbacksToCreateTargetDb(nullptr, done("CreateTargetDb"));
    seeker.registerCallbacksToOpenDatabase(nullptr, [&lines](unsigned long long ms, unsigned, unsigned) {
        lines.push_back("OpenDatabase " + std::to_string(ms) + " ms");
    });
    seeker.registerCallbacksToReadDatabaseData(nullptr, [&lines](unsigned long long ms, unsigned long long) {
        lines.push_back("ReadDatabaseData " + std::to_string(ms) + " ms");
    });
    seeker.registerCallbacksToSelectSmsHandles(nullptr, counted("SelectSmsHandles"));
    seeker.registerCallbacksToSeekSmsHandles(nullptr, counted("SeekSmsHandles"));
    seeker.registerCallbacksToSaveSmsHandlesToTargerDb(nullptr, done("SaveSmsHandlesToTargerDb"));
    seeker.registerCallbacksToSelectSmsMessages(nullptr, counted("SelectSmsMessages"));
    seeker.registerCallbacksToSaveSmsMessagesToTargerDb(nullptr, done("SaveSmsMessagesToTargerDb"));
    seeker.registerCallbacksToSeekSmsMessages(nullptr, counted("SeekSmsMessages"));
    seeker.registerCallbacksToPostProcess(nullptr, done("PostProcess"));
    double start = now();
    tarvo::common::Incident incident;
    seeker.seek(threads, incident);
    std::cout << "  whole recovery, " << threads << " threads: " << static_cast<long>(now() - start) << " ms"
              << (incident.succeeded() ? "" : " FAILED: " + incident.getMessage()) << std::endl;
    for (const std::string& l : lines) std::cout << "    " << l << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    unsigned messages = 150000;
    std::string path = (std::filesystem::temp_directory_path() / "sms_bench.db").string();
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--messages" && i + 1 < argc) messages = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--file" && i + 1 < argc) path = argv[++i];
        else if (arg == "--keep") keep = true;
        else {
            std::cerr << "usage: sms_bench [--messages N] [--file PATH] [--keep]\n";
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
    measure("plain read", [&] { plainRead(path); });
    for (unsigned threads : {1u, 7u}) {
        measure("carving alone", [&] { carvingAlone(path, threads); });
        measure("whole recovery", [&] { recovery(path, threads); });
    }
    if (!keep) std::filesystem::remove(path);
    return 0;
}
