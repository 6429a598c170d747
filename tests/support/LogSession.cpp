/*
 * Opens an existing database for writing and turns off both automatic checkpoints and the one at
 * close, so that committed changes remain in the log.
 */
#include "LogSession.h"

#include <sqlite3.h>

#include <stdexcept>

namespace testkit {

LogSession::LogSession(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails; it carries the reason
        // and must still be closed, after the message is copied.
        const std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("LogSession: open " + path + ": " + reason);
    }
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("LogSession: no checkpoint on close refused");
    }
    exec("PRAGMA wal_autocheckpoint=0");
}

LogSession::~LogSession() { sqlite3_close(db); }

void LogSession::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("LogSession: " + sql + ": " + text);
    }
}

} // namespace testkit
