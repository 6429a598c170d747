#include "ScratchCopy.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace testkit {

namespace {

int pastDeadline(void* deadline) {
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

} // namespace

ScratchCopy::ScratchCopy(const std::string& database, const std::string& log, const std::string& scratch,
                         unsigned seconds)
    : folder(scratch) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    const std::string copy = folder + "/copy.db";
    fs::copy_file(database, copy, ec);
    if (ec) return;
    if (!log.empty() && fs::is_regular_file(log)) fs::copy_file(log, copy + "-wal", ec);
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        return;
    }
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    sqlite3_progress_handler(db, 1000, pastDeadline, &deadline);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 64 * 1024 * 1024);
}

ScratchCopy::~ScratchCopy() {
    sqlite3_close(db);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

ScratchStatement ScratchCopy::prepare(const std::string& sql) const {
    sqlite3_stmt* statement = nullptr;
    if (db == nullptr || sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return ScratchStatement();
    }
    return ScratchStatement(statement);
}

std::string ScratchCopy::error() const { return db ? sqlite3_errmsg(db) : "cannot open the copy"; }

} // namespace testkit
