#pragma once
// A connection to an existing database in WAL mode whose changes stay in its log: no
// checkpoint, not even when it closes, as on a phone whose database file was last written long
// before the backup. For fixtures of databases stored with their "-wal".
//
//     testkit::LogSession log(path);
//     log.exec("PRAGMA secure_delete=ON; DELETE FROM message WHERE ROWID = 7");

#include <string>

struct sqlite3;

namespace testkit {

class LogSession {
public:
    // Throws std::runtime_error when the database cannot be opened.
    explicit LogSession(const std::string& path);
    ~LogSession();
    LogSession(const LogSession&) = delete;
    LogSession& operator=(const LogSession&) = delete;

    // Runs one or more statements; throws std::runtime_error with SQLite's reason.
    void exec(const std::string& sql);

private:
    sqlite3* db = nullptr;
};

} // namespace testkit
