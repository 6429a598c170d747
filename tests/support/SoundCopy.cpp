#include "SoundCopy.h"

#include <valtrix/sql/SqliteAssistant.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

using tarvo::sqlite::baseapi::SqliteAssistant;

namespace testkit {

namespace {

int pastDeadline(void* deadline) {
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// FNV-1a over `length` bytes, on from `hash`.
std::uint64_t mix(std::uint64_t hash, const void* bytes, std::size_t length) {
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < length; ++i) hash = (hash ^ at[i]) * 1099511628211ULL;
    return hash;
}

// A copy of a database (and its log) opened read-write, so that SQLite reads the log; every
// statement ends a minute after the opening. The folder goes with the object.
class Copy {
public:
    Copy(const std::string& database, const std::string& log, const std::string& scratch) : folder(scratch) {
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
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        sqlite3_progress_handler(db, 1000, pastDeadline, &deadline);
    }
    ~Copy() {
        sqlite3_close(db);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    Statement prepare(const std::string& sql) const {
        sqlite3_stmt* statement = nullptr;
        if (db == nullptr || sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return Statement();
        }
        return Statement(statement);
    }
    std::string error() const { return db ? sqlite3_errmsg(db) : "cannot open the copy"; }

    // "PRAGMA integrity_check"'s lines joined, "" when it cannot run.
    std::string integrity() const {
        std::string said;
        if (Statement check = prepare("PRAGMA integrity_check")) {
            while (sqlite3_step(check.get()) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(check.get(), 0);
                said += (said.empty() ? "" : "; ") + std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
        }
        return said;
    }

    TableContents contents() const {
        TableContents tables;
        std::vector<std::string> names;
        if (Statement list = prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND rootpage > 0")) {
            while (sqlite3_step(list.get()) == SQLITE_ROW)
                if (const unsigned char* name = sqlite3_column_text(list.get(), 0))
                    names.emplace_back(reinterpret_cast<const char*>(name));
        }
        for (const std::string& name : names) {
            TableRead& read = tables[name];
            read.hash = 14695981039346656037ULL;
            Statement rows = prepare("SELECT * FROM " + SqliteAssistant::quoteIdentifier(name));
            if (!rows) {
                read.failed = error();
                continue;
            }
            // A column read under another name is no longer the intact file's.
            for (int i = 0; i < sqlite3_column_count(rows.get()); ++i) {
                const char* column = sqlite3_column_name(rows.get(), i);
                if (column) read.hash = mix(read.hash, column, std::strlen(column) + 1);
            }
            int rc = SQLITE_ROW;
            while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
                ++read.rows;
                for (int i = 0; i < sqlite3_column_count(rows.get()); ++i) {
                    const int type = sqlite3_column_type(rows.get(), i);
                    read.hash = mix(read.hash, &type, sizeof type);
                    const void* bytes = type == SQLITE_BLOB ? sqlite3_column_blob(rows.get(), i)
                                                            : static_cast<const void*>(sqlite3_column_text(rows.get(), i));
                    const int length = sqlite3_column_bytes(rows.get(), i);
                    if (bytes && length > 0) read.hash = mix(read.hash, bytes, static_cast<std::size_t>(length));
                    read.hash = mix(read.hash, &length, sizeof length);
                }
            }
            if (rc != SQLITE_DONE) read.failed = error();
        }
        return tables;
    }

private:
    std::string folder;
    sqlite3* db = nullptr;
    std::chrono::steady_clock::time_point deadline;
};

} // namespace

TableContents tableContents(const std::string& database, const std::string& log, const std::string& scratch) {
    return Copy(database, log, scratch).contents();
}

bool soundCopy(const std::string& database, const std::string& log, const TableContents& intact,
               const std::string& scratch, std::string* why) {
    std::string reason;
    {
        const Copy copy(database, log, scratch);
        const std::string integrity = copy.integrity();
        if (integrity != "ok") {
            reason = integrity.empty() ? "SQLite cannot open it or check it: " + copy.error()
                                       : "integrity check: " + integrity.substr(0, 200);
        } else {
            const TableContents read = copy.contents();
            for (const auto& [table, rows] : intact) {
                const auto found = read.find(table);
                if (found == read.end()) {
                    reason = "no table " + table;
                } else if (found->second != rows) {
                    reason = "table " + table + ": " + std::to_string(found->second.rows) + " rows read, the intact file's " +
                             std::to_string(rows.rows) + (found->second.failed.empty() ? "" : ", " + found->second.failed) +
                             (found->second.rows == rows.rows ? " (other values)" : "");
                }
                if (!reason.empty()) break;
            }
            if (reason.empty() && read.size() != intact.size()) reason = "other tables than the intact file's";
        }
    }
    if (why) *why = reason;
    return reason.empty();
}

std::vector<ListedFailure> listedFailures(const std::string& json) {
    std::vector<ListedFailure> failures;
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    for (const QJsonValue& value : root.value("failures").toArray()) {
        const QJsonObject entry = value.toObject();
        failures.push_back({entry.value("file").toString().toStdString(), entry.value("kind").toString().toStdString(),
                            entry.value("reason").toString().toStdString()});
    }
    return failures;
}

bool calledDamaged(int exitCode, const std::vector<ListedFailure>& failures, const IntactScan& intact) {
    if (exitCode == 1 && intact.exitCode == 0) return true;
    return std::any_of(failures.begin(), failures.end(), [&intact](const ListedFailure& failure) {
        return std::none_of(intact.failures.begin(), intact.failures.end(), [&failure](const ListedFailure& known) {
            return known.file == failure.file && known.kind == failure.kind;
        });
    });
}

} // namespace testkit
