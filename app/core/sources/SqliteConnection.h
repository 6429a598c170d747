#pragma once
// Owner of one SQLite connection handle as the library hands it out (`void*`): closed with
// SqliteAssistant::closeDatabase when the owner goes away, unless released to another owner.

#include <valtrix/sql/SqliteAssistant.h>

#include <utility>

class SqliteConnection {
public:
    SqliteConnection() = default;
    explicit SqliteConnection(void* handle) : db(handle) {}
    ~SqliteConnection() { close(); }
    SqliteConnection(SqliteConnection&& other) noexcept : db(other.release()) {}
    SqliteConnection& operator=(SqliteConnection&& other) noexcept {
        if (this != &other) {
            close();
            db = other.release();
        }
        return *this;
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void* get() const { return db; }
    explicit operator bool() const { return db != nullptr; }
    // Gives the handle up without closing it.
    void* release() { return std::exchange(db, nullptr); }
    void close() {
        if (db) tarvo::sqlite::baseapi::SqliteAssistant::closeDatabase(std::exchange(db, nullptr));
    }

private:
    void* db = nullptr;
};
