#include "SqliteWorkBound.h"

#include <sqlite3.h>

#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace tarvo {
namespace sqlite {
namespace baseapi {

namespace {

thread_local const std::atomic<bool>* threadStop = nullptr;

enum class Ended { Not, Stopped, Bound };

struct Bound {
    unsigned long long budget = 0;
    std::atomic<unsigned long long> spent{0};
    std::atomic<Ended> ended{Ended::Not};
};

std::mutex boundsMutex;
std::map<sqlite3*, std::unique_ptr<Bound>> bounds;
std::atomic<unsigned long long> baseSteps{SqliteWorkBound::BASE_STEPS};
std::atomic<unsigned long long> stepsPerByte{SqliteWorkBound::STEPS_PER_BYTE};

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
    return 0;
}

// A statement starts (SQLITE_TRACE_STMT): its count starts from nothing.
int onStatement(unsigned, void* data, void*, void*) {
    Bound* bound = static_cast<Bound*>(data);
    bound->spent = 0;
    bound->ended = Ended::Not;
    return 0;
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

void SqliteWorkBound::install(void* db, const std::string& path) {
    if (db == nullptr) return;
    std::error_code ec;
    const std::uintmax_t size = path.empty() ? 0 : std::filesystem::file_size(std::filesystem::path(path), ec);
    auto bound = std::make_unique<Bound>();
    bound->budget = budgetFor(ec ? 0 : static_cast<unsigned long long>(size));
    sqlite3* connection = static_cast<sqlite3*>(db);
    sqlite3_progress_handler(connection, STEPS_PER_CHECK, onProgress, bound.get());
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, onStatement, bound.get());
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

SqliteWorkBound::StopScope::StopScope(const std::atomic<bool>* flag) : previous(threadStop) { threadStop = flag; }

SqliteWorkBound::StopScope::~StopScope() { threadStop = previous; }

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
