#include <valtrix/sql/SqliteWorkBound.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace tarvo {
namespace sqlite {
namespace baseapi {

namespace {

thread_local const std::atomic<bool>* threadStop = nullptr;

enum class Ended { Not, Stopped, Bound, Time };

using Clock = std::chrono::steady_clock;

struct Bound {
    unsigned long long budget = 0;
    std::atomic<unsigned long long> spent{0};
    std::atomic<Ended> ended{Ended::Not};
    // The time bound; a connection steps on one thread at a time, under SQLite's own mutex.
    Clock::duration timeBudget{};
    Clock::duration timeSpent{};
    Clock::time_point resumed{};
    // A row was handed back: the caller, not SQLite, works until the next look of the handler.
    bool paused = false;
};

std::mutex boundsMutex;
std::map<sqlite3*, std::unique_ptr<Bound>> bounds;
std::atomic<unsigned long long> baseSteps{SqliteWorkBound::BASE_STEPS};
std::atomic<unsigned long long> stepsPerByte{SqliteWorkBound::STEPS_PER_BYTE};
std::atomic<unsigned long long> baseMilliseconds{SqliteWorkBound::BASE_MILLISECONDS};
std::atomic<unsigned long long> millisecondsPerMegabyte{SqliteWorkBound::MILLISECONDS_PER_MEGABYTE};
std::atomic<int> maxValueBytes{SqliteWorkBound::MAX_VALUE_BYTES};

int onProgress(void* data) {
    Bound* bound = static_cast<Bound*>(data);
    if (threadStop != nullptr && threadStop->load()) {
        bound->ended = Ended::Stopped;
        return 1;
    }
    if (bound->spent.fetch_add(SqliteWorkBound::STEPS_PER_CHECK) + SqliteWorkBound::STEPS_PER_CHECK > bound->budget) {
        bound->ended = Ended::Bound;
        return 1;
    }
    const Clock::time_point now = Clock::now();
    if (bound->paused) {
        bound->paused = false;
        bound->resumed = now;
    } else if (bound->timeSpent + (now - bound->resumed) > bound->timeBudget) {
        bound->ended = Ended::Time;
        return 1;
    }
    return 0;
}

// A statement starts (SQLITE_TRACE_STMT): its counts start from nothing. A row is handed back
// (SQLITE_TRACE_ROW): the time until then was SQLite's.
int onTrace(unsigned type, void* data, void*, void*) {
    Bound* bound = static_cast<Bound*>(data);
    const Clock::time_point now = Clock::now();
    if (type == SQLITE_TRACE_STMT) {
        bound->spent = 0;
        bound->ended = Ended::Not;
        bound->timeSpent = Clock::duration::zero();
        bound->resumed = now;
        bound->paused = false;
    } else if (type == SQLITE_TRACE_ROW && !bound->paused) {
        bound->timeSpent += now - bound->resumed;
        bound->paused = true;
    }
    return 0;
}

// SQLite's heap, for the whole process: lowered to HEAP_LIMIT_BYTES once, never raised.
void capHeap() {
    static std::once_flag once;
    std::call_once(once, [] {
        const sqlite3_int64 current = sqlite3_hard_heap_limit64(-1);
        if (current == 0 || current > SqliteWorkBound::HEAP_LIMIT_BYTES)
            sqlite3_hard_heap_limit64(SqliteWorkBound::HEAP_LIMIT_BYTES);
    });
}

unsigned long long saturatingAdd(unsigned long long a, unsigned long long b) {
    return a > std::numeric_limits<unsigned long long>::max() - b ? std::numeric_limits<unsigned long long>::max()
                                                                   : a + b;
}

} // namespace

unsigned long long SqliteWorkBound::budgetFor(unsigned long long bytes) {
    const unsigned long long perByte = stepsPerByte.load();
    const unsigned long long scaled = perByte != 0 && bytes > std::numeric_limits<unsigned long long>::max() / perByte
                                          ? std::numeric_limits<unsigned long long>::max()
                                          : bytes * perByte;
    return saturatingAdd(baseSteps.load(), scaled);
}

unsigned long long SqliteWorkBound::timeBudgetFor(unsigned long long bytes) {
    const unsigned long long megabytes = bytes / (1024 * 1024);
    const unsigned long long perMegabyte = millisecondsPerMegabyte.load();
    const unsigned long long scaled =
        perMegabyte != 0 && megabytes > std::numeric_limits<unsigned long long>::max() / perMegabyte
            ? std::numeric_limits<unsigned long long>::max()
            : megabytes * perMegabyte;
    // Kept within what a duration in nanoseconds holds (centuries).
    return std::min<unsigned long long>(saturatingAdd(baseMilliseconds.load(), scaled), 1ULL << 40);
}

void SqliteWorkBound::install(void* db, const std::string& path) {
    if (db == nullptr) return;
    capHeap();
    std::error_code ec;
    const std::uintmax_t size = path.empty() ? 0 : std::filesystem::file_size(std::filesystem::path(path), ec);
    const unsigned long long bytes = ec ? 0 : static_cast<unsigned long long>(size);
    auto bound = std::make_unique<Bound>();
    bound->budget = budgetFor(bytes);
    bound->timeBudget = std::chrono::milliseconds(timeBudgetFor(bytes));
    bound->resumed = Clock::now();
    sqlite3* connection = static_cast<sqlite3*>(db);
    sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, maxValueBytes.load());
    sqlite3_progress_handler(connection, STEPS_PER_CHECK, onProgress, bound.get());
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, onTrace, bound.get());
    std::lock_guard<std::mutex> lock(boundsMutex);
    bounds[connection] = std::move(bound);
}

void SqliteWorkBound::remove(void* db) {
    if (db == nullptr) return;
    sqlite3* connection = static_cast<sqlite3*>(db);
    std::unique_ptr<Bound> bound;
    {
        std::lock_guard<std::mutex> lock(boundsMutex);
        auto it = bounds.find(connection);
        if (it == bounds.end()) return;
        bound = std::move(it->second);
        bounds.erase(it);
    }
    sqlite3_progress_handler(connection, 0, nullptr, nullptr);
    sqlite3_trace_v2(connection, 0, nullptr, nullptr);
}

std::string SqliteWorkBound::endedWhy(void* db) {
    std::lock_guard<std::mutex> lock(boundsMutex);
    auto it = bounds.find(static_cast<sqlite3*>(db));
    if (it == bounds.end()) return std::string();
    switch (it->second->ended.load()) {
    case Ended::Stopped: return "the scan was stopped";
    case Ended::Bound:
        return "the statement ran past " + std::to_string(it->second->budget) +
               " steps, more than the database's size can justify";
    case Ended::Time:
        return "the statement ran past " +
               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(it->second->timeBudget).count()) +
               " ms, more than the database's size can justify";
    case Ended::Not: break;
    }
    return std::string();
}

bool SqliteWorkBound::stopRequested() { return threadStop != nullptr && threadStop->load(); }

const std::atomic<bool>* SqliteWorkBound::currentStop() { return threadStop; }

void SqliteWorkBound::setBudget(unsigned long long base, unsigned long long perByte) {
    baseSteps = base == 0 && perByte == 0 ? BASE_STEPS : base;
    stepsPerByte = base == 0 && perByte == 0 ? STEPS_PER_BYTE : perByte;
}

void SqliteWorkBound::setTimeBudget(unsigned long long base, unsigned long long perMegabyte) {
    baseMilliseconds = base == 0 && perMegabyte == 0 ? BASE_MILLISECONDS : base;
    millisecondsPerMegabyte = base == 0 && perMegabyte == 0 ? MILLISECONDS_PER_MEGABYTE : perMegabyte;
}

void SqliteWorkBound::setMaxValueBytes(int bytes) { maxValueBytes = bytes <= 0 ? MAX_VALUE_BYTES : bytes; }

SqliteWorkBound::StopScope::StopScope(const std::atomic<bool>* flag) : previous(threadStop) { threadStop = flag; }

SqliteWorkBound::StopScope::~StopScope() { threadStop = previous; }

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
