// Carving throughput on generated SQLite files of growing size.
//
//   carve_bench [--sizes 16,64,256] [--threads 1,2,4,7] [--dir DIR] [--keep] [--only selective|worst]
//               [--repeat N]
//   carve_bench --file PATH --ddl 'CREATE TABLE name (...)' [--threads 1,7] [--repeat N]
//
// For each size two files are generated (reused when present): a message-like table with an
// early NOT NULL text column and some rows deleted ("selective"), and a table whose columns 2
// to N are all nullable above zero-filled free pages ("worst case", where every offset is a
// candidate). For each file it prints the carve throughput per thread count, beside the time
// of a plain pass over every byte of the image and of SQLite's own SELECT * scan of the table
// as ratios (each the run of median time of N, 5 by default), with the speed-up that the same
// plain pass gets from as many threads (the memory's limit for a pass that reads every byte),
// and at the end the peak anonymous memory (heap and stacks, not the mapped file)
// and the peak resident memory.

#include "CarveCollector.h"
#include "MemoryWatch.h"

#include <valtrix/base/Incident.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/Table.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const SELECTIVE_DDL =
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL, text TEXT, "
    "handle_id INTEGER DEFAULT 0, service TEXT, date INTEGER, date_read INTEGER, is_from_me INTEGER DEFAULT 0, "
    "account TEXT, cache_roomnames TEXT)";
const char* const WORST_DDL =
    "CREATE TABLE worst (id INTEGER PRIMARY KEY, a TEXT, b INTEGER, c BLOB, d REAL, e TEXT, f INTEGER)";

double cpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::vector<unsigned> parseList(const char* text) {
    std::vector<unsigned> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) values.push_back(static_cast<unsigned>(std::strtoul(item.c_str(), nullptr, 10)));
    return values;
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const std::string& sql) {
    check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

std::string randomText(std::mt19937& random, size_t length) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!?";
    std::string text(length, ' ');
    for (char& c : text) c = letters[random() % (sizeof letters - 1)];
    return text;
}

void generateSelective(const std::string& path, unsigned long long bytes) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA secure_delete=OFF");
    exec(db, SELECTIVE_DDL);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO message (guid, text, handle_id, service, date, date_read, is_from_me, "
                             "account, cache_roomnames) VALUES (?,?,?,?,?,?,?,?,?)",
                             -1, &insert, nullptr),
          db, "prepare");
    std::mt19937 random(1);
    exec(db, "BEGIN");
    long long row = 0;
    const unsigned long long rowsPerCheck = 4096;
    for (;;) {
        for (unsigned long long k = 0; k < rowsPerCheck; ++k, ++row) {
            const std::string guid = "8C1F" + std::to_string(row) + "-" + randomText(random, 24);
            const std::string text = randomText(random, 20 + random() % 180);
            sqlite3_bind_text(insert, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 3, static_cast<long long>(random() % 500));
            sqlite3_bind_text(insert, 4, row % 3 ? "iMessage" : "SMS", -1, SQLITE_STATIC);
            sqlite3_bind_int64(insert, 5, 600000000000000000LL + row * 7919);
            sqlite3_bind_int64(insert, 6, row % 2 ? 600000000000000000LL + row * 7919 + 55 : 0);
            sqlite3_bind_int64(insert, 7, row % 2);
            sqlite3_bind_text(insert, 8, "e:someone@example.com", -1, SQLITE_STATIC);
            if (row % 9 == 0)
                sqlite3_bind_text(insert, 9, "chat123456789", -1, SQLITE_STATIC);
            else
                sqlite3_bind_null(insert, 9);
            check(sqlite3_step(insert), db, "insert");
            sqlite3_reset(insert);
        }
        sqlite3_int64 pages = 0;
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &count, nullptr);
        if (sqlite3_step(count) == SQLITE_ROW) pages = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        if (static_cast<unsigned long long>(pages) * 4096 >= bytes) break;
    }
    exec(db, "COMMIT");
    sqlite3_finalize(insert);
    exec(db, "DELETE FROM message WHERE ROWID % 10 = 3");
    sqlite3_close(db);
}

void generateWorst(const std::string& path, unsigned long long bytes) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA secure_delete=OFF");
    exec(db, WORST_DDL);
    exec(db, "CREATE TABLE filler (b BLOB)");
    exec(db, "BEGIN");
    for (int i = 0; i < 2000; ++i)
        exec(db, "INSERT INTO worst (a, b, c, d, e, f) VALUES ('row " + std::to_string(i) + "', " +
                     std::to_string(i) + ", NULL, 1.5, NULL, " + std::to_string(i * 3) + ")");
    const unsigned long long chunk = 1 << 20;
    for (unsigned long long done = 0; done < bytes; done += chunk)
        exec(db, "INSERT INTO filler (b) VALUES (zeroblob(" + std::to_string(chunk) + "))");
    exec(db, "COMMIT");
    // The zero-filled pages become free space.
    exec(db, "DELETE FROM filler");
    sqlite3_close(db);
}

double plainPass(const char* image, unsigned long long length) {
    const auto start = Clock::now();
    const unsigned long long* words = reinterpret_cast<const unsigned long long*>(image);
    unsigned long long sum = 0;
    for (unsigned long long i = 0; i < length / 8; ++i) sum += words[i];
    static std::atomic<unsigned long long> sink;
    sink = sum;
    return seconds(start);
}

// The same pass split over `threads` threads: what the memory alone allows a pass that reads
// every byte, such as a carve of mostly zero-filled pages.
double plainPassThreads(const char* image, unsigned long long length, unsigned threads) {
    if (threads <= 1) return plainPass(image, length);
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    const unsigned long long words = length / 8;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([=] {
            const unsigned long long first = words * t / threads, end = words * (t + 1) / threads;
            plainPass(image + first * 8, (end - first) * 8);
        });
    for (std::thread& worker : workers) worker.join();
    return seconds(start);
}

double sqliteScan(const std::string& path, const char* table, unsigned long long& rows) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
    sqlite3_stmt* select = nullptr;
    check(sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + table).c_str(), -1, &select, nullptr), db,
          "prepare");
    const auto start = Clock::now();
    rows = 0;
    unsigned long long touched = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        ++rows;
        const int columns = sqlite3_column_count(select);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(select, c)) {
            case SQLITE_INTEGER: touched += static_cast<unsigned long long>(sqlite3_column_int64(select, c)); break;
            case SQLITE_FLOAT: touched += static_cast<unsigned long long>(sqlite3_column_double(select, c)); break;
            case SQLITE_TEXT: touched += sqlite3_column_bytes(select, c) + (sqlite3_column_text(select, c) != nullptr); break;
            case SQLITE_BLOB: touched += sqlite3_column_bytes(select, c); break;
            default: break;
            }
        }
    }
    const double elapsed = seconds(start);
    sqlite3_finalize(select);
    sqlite3_close(db);
    static std::atomic<unsigned long long> sink;
    sink = touched;
    return elapsed;
}

// Counts values, and the time its thread spent between its first and its last page, so that
// an uneven split of the work over the threads shows. (The monotonic clock is read without a
// system call; a thread's CPU clock is not, and would cost more than a zero page's carving.)
class CountingHandler : public tarvo::sqlite::SeekEventHandler {
public:
    unsigned long long values = 0;
    bool started = false;
    Clock::time_point first;
    Clock::time_point last;
    void beforeSeekPage(unsigned) override {
        if (!started) {
            first = Clock::now();
            started = true;
        }
    }
    void afterSeekPage(unsigned) override { last = Clock::now(); }
    double busy() const { return started ? std::chrono::duration<double>(last - first).count() : 0; }
    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) override {
        values += record->getFieldValueNum();
        return 1;
    }
};

void benchFile(const std::string& label, const std::string& path, const char* ddl, const char* tableName,
               const std::vector<unsigned>& threadCounts, unsigned repeats) {
    tarvo::sqlite::Database database;
    tarvo::common::Incident incident;
    database.open(path, incident);
    if (!incident.succeeded()) throw std::runtime_error(incident.getMessage());
    const auto loadStart = Clock::now();
    std::shared_ptr<char> image = database.getData(incident);
    if (!image) throw std::runtime_error(incident.getMessage());
    const double load = seconds(loadStart);
    const unsigned long long length =
        static_cast<unsigned long long>(database.getPages()) * database.getPageSize();
    const double mb = length / 1048576.0;
    double plain = plainPass(image.get(), length);
    plain = std::min(plain, plainPass(image.get(), length));
    unsigned long long rows = 0;
    const double scan = sqliteScan(path, tableName, rows);
    std::printf("%-10s %8.1f MB  load %.2fs  plain pass %.3fs (%.0f MB/s)  sqlite SELECT * %.3fs (%llu rows)\n",
                label.c_str(), mb, load, plain, mb / plain, scan, rows);
    tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(ddl);
    testkit::KeepAllFilter filter;
    double single = 0, singlePass = 0;
    for (unsigned threads : threadCounts) {
        // Each run carves the same pages; the run of median wall time is shown, so that a short
        // pass is not judged by one run that the scheduler happened to delay.
        struct Run {
            double elapsed = 0, cpu = 0, busiest = 0, busy = 0;
            unsigned records = 0;
        };
        std::vector<Run> runs;
        for (unsigned repeat = 0; repeat < repeats; ++repeat) {
            std::vector<CountingHandler> handlers(threads);
            std::vector<tarvo::sqlite::SeekEventHandler*> pointers;
            for (auto& handler : handlers) pointers.push_back(&handler);
            tarvo::sqlite::SqliteDatabaseSeeker seeker(database, table, &filter, true);
            tarvo::sqlite::SeekProgressIndicator indicator;
            Run run;
            const double cpuStart = cpuSeconds();
            const auto start = Clock::now();
            run.records = seeker.seek(threads, &indicator, pointers.data(), incident);
            run.elapsed = seconds(start);
            run.cpu = cpuSeconds() - cpuStart;
            for (const CountingHandler& handler : handlers) {
                run.busiest = std::max(run.busiest, handler.busy());
                run.busy += handler.busy();
            }
            runs.push_back(run);
        }
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.elapsed < b.elapsed; });
        const Run& run = runs[runs.size() / 2];
        std::vector<double> passes;
        for (unsigned repeat = 0; repeat < repeats; ++repeat)
            passes.push_back(plainPassThreads(image.get(), length, threads));
        std::sort(passes.begin(), passes.end());
        const double pass = passes[passes.size() / 2];
        if (threads == threadCounts.front()) {
            single = run.elapsed;
            singlePass = pass;
        }
        std::printf("  %u thread%s  %8.4fs  %8.1f MB/s  (cpu %.4fs: %.1f MB/s per cpu)  records %9u  x plain %6.1f  "
                    "x sqlite %6.2f  speed-up %.2f  busiest thread %.4fs of %.4fs  (median of %u, fastest %.4fs)  "
                    "plain pass %.4fs, speed-up %.2f\n",
                    threads, threads == 1 ? " " : "s", run.elapsed, mb / run.elapsed, run.cpu, mb / run.cpu,
                    run.records, run.elapsed / plain, run.elapsed / scan, single / run.elapsed, run.busiest, run.busy,
                    repeats, runs.front().elapsed, pass, singlePass / pass);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> sizes = {16, 64, 256};
    std::vector<unsigned> threads = {1, 2, 4, 7};
    std::string dir = (std::filesystem::temp_directory_path() / "carve_bench").string();
    bool keep = false;
    unsigned repeats = 5;
    std::string only;
    std::string file, ddl;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) sizes = parseList(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = parseList(argv[++i]);
        else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
        else if (!std::strcmp(argv[i], "--keep")) keep = true;
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeats = std::max(1u, static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10)));
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
        else if (!std::strcmp(argv[i], "--file") && i + 1 < argc) file = argv[++i];
        else if (!std::strcmp(argv[i], "--ddl") && i + 1 < argc) ddl = argv[++i];
        else {
            std::fprintf(stderr, "usage: carve_bench [--sizes 16,64,256] [--threads 1,2,4,7] [--dir DIR] [--keep] [--only selective|worst]\n"
                                 "                   [--repeat N]\n"
                                 "       carve_bench --file PATH --ddl 'CREATE TABLE ...' [--threads 1,7]\n"
                                 "                   [--repeat N]\n");
            return 2;
        }
    }
    testkit::AnonymousMemoryWatch watch;
    try {
        if (!file.empty()) {
            // Any database and table: the table's name follows CREATE TABLE.
            const tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(ddl);
            benchFile("file", file, ddl.c_str(), table.getTableName().c_str(), threads, repeats);
            return 0;
        }
        std::filesystem::create_directories(dir);
        for (unsigned size : sizes) {
            const unsigned long long bytes = static_cast<unsigned long long>(size) << 20;
            const std::string selective = dir + "/selective_" + std::to_string(size) + ".db";
            const std::string worst = dir + "/worst_" + std::to_string(size) + ".db";
            const auto start = Clock::now();
            if (!std::filesystem::exists(selective)) generateSelective(selective, bytes);
            if (!std::filesystem::exists(worst)) generateWorst(worst, bytes);
            std::printf("== %u MB (files ready in %.1fs)\n", size, seconds(start));
            if (only.empty() || only == "selective")
                benchFile("selective", selective, SELECTIVE_DDL, "message", threads, repeats);
            if (only.empty() || only == "worst") benchFile("worst", worst, WORST_DDL, "worst", threads, repeats);
            if (!keep) {
                std::filesystem::remove(selective);
                std::filesystem::remove(worst);
            }
        }
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak anonymous memory %.1f MB, peak resident memory %.1f MB (mapped files included)\n",
                    watch.stop() / 1024.0, usage.ru_maxrss / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "carve_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
