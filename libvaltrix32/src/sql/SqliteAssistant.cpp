#include <valtrix/sql/SqliteAssistant.h>

#include <valtrix/sql/SqliteWorkBound.h>

#include "format/LogReplay.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace tarvo {
namespace sqlite {
namespace baseapi {

namespace {

namespace fs = std::filesystem;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
typedef std::unique_ptr<sqlite3_stmt, StatementFinalizer> Statement;

// The connection is used from several threads, which needs SQLite's serialized build.
// Before the first connection, SQLite is told not to keep its memory statistics: it counts
// every allocation of the process under one global mutex, on which the threads reading and
// writing their own connections would wait for each other. Nothing here reads the counts.
// Once SQLite is initialized (another part of the process opened a connection first) the
// setting is refused, and nothing else changes.
bool sqliteIsThreadSafe() {
    static const bool threadSafe = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_threadsafe() != 0;
    }();
    return threadSafe;
}

// A file: URI naming exactly `path` (made absolute), so that no character of the path is read
// as URI syntax. `query` is appended after "?" when not empty.
std::string fileUri(const std::string& path, const std::string& query) {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(path), ec);
    std::string full = ec ? path : absolute.string();
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : full) {
        unsigned char byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                     (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                     byte == '~' || byte == '/';
        if (plain) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(digits[byte >> 4]);
            uri.push_back(digits[byte & 0x0F]);
        }
    }
    if (!query.empty()) uri += "?" + query;
    return uri;
}

// The name of a source's private copy in its folder.
const char* const COPY_NAME = "source.db";

// Private copies of sources opened through a copy, by connection; removed when it is closed.
std::mutex privateCopiesMutex;
std::map<sqlite3*, std::string> privateCopies;

void removeFolder(const std::string& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Applies the write-ahead log beside `path` to a copy of the database in a fresh private
// folder. Returns the copy's path, or an empty text with `error` set.
std::string copyWithLog(const std::string& path, std::string& folder, std::string& error) {
    folder = SqliteAssistant::makePrivateFolder(error);
    if (folder.empty()) return std::string();
    const std::string copy = SqliteAssistant::privateCopyPath(folder);
    LogReplay::Result result;
    tarvo::common::Incident incident;
    if (!LogReplay::make(path, path + "-wal", copy, false, false, result, incident)) {
        error = incident.getMessage();
        removeFolder(folder);
        folder.clear();
        return std::string();
    }
    return copy;
}

// Opens with `flags`; on failure closes the connection and sets the incident.
sqlite3* openWith(const std::string& name, int flags, const std::string& shownPath,
                  const char* file, const char* functionName, unsigned line, tarvo::common::Incident& incident) {
    std::string prefix = "Open database[" + shownPath + "]: ";
    if (!sqliteIsThreadSafe()) {
        incident.set(-1, prefix + "SQLite library is built without thread safety!", file,
                     functionName, line);
        return nullptr;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc == SQLITE_OK) return db;
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    incident.set(-1, prefix + message, file, functionName, line);
    return nullptr;
}

std::string stepFailure(int rc) { return "Step return code[" + std::to_string(rc) + "]!"; }

// Prepares the first statement of `sql`; on failure sets the incident and returns null.
Statement prepare(sqlite3* db, const std::string& sql, bool& ok, const char* file, const char* functionName,
                  unsigned line, tarvo::common::Incident& incident) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &statement,
                                nullptr);
    ok = rc == SQLITE_OK;
    if (!ok) {
        sqlite3_finalize(statement);
        incident.set(-1, "Prepare statement[" + sql + "]: " + sqlite3_errmsg(db), file,
                     functionName, line);
        return Statement();
    }
    return Statement(statement);
}

} // namespace

void* SqliteAssistant::openDatabase(const std::string& path, tarvo::common::Incident& incident,
                                    bool oneThreadAtATime) {
    // An empty name makes SQLite create a private temporary database.
    std::string name = path.empty() ? std::string() : fileUri(path, std::string());
    return openWith(name,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                        (oneThreadAtATime ? SQLITE_OPEN_NOMUTEX : 0),
                    path.empty() ? std::string("in Memory") : path, VALTRIX_PLACE,
                    incident);
}

void* SqliteAssistant::openDatabaseReadOnly(const std::string& path,
                                            tarvo::common::Incident& incident,
                                            bool oneThreadAtATime) {
    const int locking = oneThreadAtATime ? SQLITE_OPEN_NOMUTEX : 0;
    std::error_code ec;
    bool logBeside = !path.empty() && fs::exists(fs::path(path + "-wal"), ec);
    if (!logBeside) {
        // immutable: SQLite takes no locks and makes no journal, log or index file beside it.
        sqlite3* db = openWith(fileUri(path, "mode=ro&immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | locking,
                               path, VALTRIX_PLACE, incident);
        SqliteWorkBound::install(db, path);
        return db;
    }
    // Reading the log would make SQLite write its index file beside the source: read a copy
    // with the log applied, which nothing changes (immutable: SQLite writes nothing beside it).
    std::string folder, error;
    std::string copy = copyWithLog(path, folder, error);
    if (copy.empty()) {
        incident.set(-1, "Open database[" + path + "]: " + error, VALTRIX_PLACE);
        return nullptr;
    }
    sqlite3* db = openWith(fileUri(copy, "mode=ro&immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | locking,
                           path, VALTRIX_PLACE, incident);
    if (!db) {
        removeFolder(folder);
        return nullptr;
    }
    SqliteWorkBound::install(db, copy);
    std::lock_guard<std::mutex> lock(privateCopiesMutex);
    privateCopies[db] = folder;
    return db;
}

void* SqliteAssistant::openFileAloneReadOnly(const std::string& path, tarvo::common::Incident& incident,
                                             bool oneThreadAtATime) {
    sqlite3* db = openWith(fileUri(path, "mode=ro&immutable=1"),
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | (oneThreadAtATime ? SQLITE_OPEN_NOMUTEX : 0), path,
                           VALTRIX_PLACE, incident);
    SqliteWorkBound::install(db, path);
    return db;
}

void SqliteAssistant::reopenDatabaseReadOnly(void*& db, const std::string& path,
                                             tarvo::common::Incident& incident,
                                             bool oneThreadAtATime) {
    sqlite3* connection = static_cast<sqlite3*>(db);
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(privateCopiesMutex);
        auto it = privateCopies.find(connection);
        if (it != privateCopies.end()) {
            folder = it->second;
            privateCopies.erase(it);
        }
    }
    SqliteWorkBound::remove(connection);
    sqlite3_close_v2(connection);
    db = nullptr;
    if (folder.empty()) {
        db = openDatabaseReadOnly(path, incident, oneThreadAtATime);
        return;
    }
    const std::string copy = (fs::path(folder) / COPY_NAME).string();
    sqlite3* reopened = openWith(fileUri(copy, "mode=ro&immutable=1"),
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | (oneThreadAtATime ? SQLITE_OPEN_NOMUTEX : 0),
                                 path, VALTRIX_PLACE, incident);
    if (!reopened) {
        removeFolder(folder);
        return;
    }
    SqliteWorkBound::install(reopened, copy);
    std::lock_guard<std::mutex> lock(privateCopiesMutex);
    privateCopies[reopened] = folder;
    db = reopened;
}

bool SqliteAssistant::lastFailureIsDamage(void* db) {
    if (!db) return false;
    const int rc = sqlite3_errcode(static_cast<sqlite3*>(db)) & 0xFF;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

bool SqliteAssistant::hasLogFrames(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(fs::path(path + "-wal"), ec);
    return !ec && size > 32;
}

std::string SqliteAssistant::makePrivateFolder(std::string& error) { return makePrivateFolderIn(std::string(), error); }

std::string SqliteAssistant::makePrivateFolderIn(const std::string& parent, std::string& error) {
    std::error_code ec;
    fs::path base = parent.empty() ? fs::temp_directory_path(ec) : fs::path(parent);
    if (ec) base = "/tmp";
    std::string pattern = (base / "valtrix-source-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        error = "cannot make a private folder under " + base.string();
        return std::string();
    }
    return buffer.data();
}

std::string SqliteAssistant::privateCopyPath(const std::string& folder) {
    return (fs::path(folder) / COPY_NAME).string();
}

void SqliteAssistant::removePrivateFolder(const std::string& folder) {
    if (!folder.empty()) removeFolder(folder);
}

std::string SqliteAssistant::schemaType(void* db, const std::string& name) {
    // The type column is only a note beside the definition SQLite runs: where a damaged byte
    // made it no type at all, what SQLite made of the definition tells (a virtual table is a
    // table there too).
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db),
                           "SELECT CASE WHEN type IN ('table', 'view', 'index', 'trigger') THEN type ELSE (SELECT "
                           "CASE L.type WHEN 'view' THEN 'view' ELSE 'table' END FROM pragma_table_list AS L WHERE "
                           "L.schema = 'main' AND L.name = sqlite_master.name) END FROM sqlite_master WHERE "
                           "lower(name) = lower(?1)",
                           -1, &prepared, nullptr) != SQLITE_OK) {
        sqlite3_finalize(prepared);
        return std::string();
    }
    Statement statement(prepared);
    sqlite3_bind_text(prepared, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(prepared) != SQLITE_ROW || sqlite3_column_type(prepared, 0) != SQLITE_TEXT) return std::string();
    const unsigned char* type = sqlite3_column_text(prepared, 0);
    return type ? std::string(reinterpret_cast<const char*>(type),
                              static_cast<std::size_t>(sqlite3_column_bytes(prepared, 0)))
                : std::string();
}

std::vector<std::string> SqliteAssistant::generatedColumns(void* db, const std::string& table) {
    std::vector<std::string> names;
    sqlite3_stmt* prepared = nullptr;
    // hidden: 2 for a virtual generated column, 3 for a stored one.
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), "SELECT name FROM pragma_table_xinfo(?1) WHERE hidden IN (2, 3)",
                           -1, &prepared, nullptr) != SQLITE_OK) {
        sqlite3_finalize(prepared);
        return names;
    }
    Statement statement(prepared);
    sqlite3_bind_text(prepared, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(prepared) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(prepared, 0);
        names.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
    }
    return names;
}

std::string SqliteAssistant::quoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void SqliteAssistant::closeDatabase(void* db) {
    if (!db) return;
    sqlite3* connection = static_cast<sqlite3*>(db);
    SqliteWorkBound::remove(connection);
    sqlite3_close_v2(connection);
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(privateCopiesMutex);
        auto it = privateCopies.find(connection);
        if (it == privateCopies.end()) return;
        folder = it->second;
        privateCopies.erase(it);
    }
    removeFolder(folder);
}

void SqliteAssistant::executeSql(void* db, const std::string& sql,
                                 tarvo::common::Incident& incident) {
    incident.reset();
    char* error = nullptr;
    sqlite3* connection = static_cast<sqlite3*>(db);
    int rc = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &error);
    if (rc == SQLITE_OK) return;
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    incident.set(-1, message, VALTRIX_PLACE);
}

namespace {

// Steps `statement` and hands each row to `visit` until it is done, `maxRows` rows (0: no
// limit) were visited, or `visit` returns false. A failed step sets the incident with
// `stepMessage` of the result code; the rows before it stay visited.
void stepRows(sqlite3_stmt* statement, unsigned maxRows,
              const std::function<bool(const StatementRow&)>& visit,
              const std::function<std::string(int)>& stepMessage, const char* functionName,
              tarvo::common::Incident& incident) {
    const StatementRow row(statement);
    for (unsigned visited = 0; maxRows == 0 || visited < maxRows; ++visited) {
        int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) return;
        if (rc != SQLITE_ROW) {
            const std::string ended = rc == SQLITE_INTERRUPT ? SqliteWorkBound::endedWhy(sqlite3_db_handle(statement))
                                                             : std::string();
            incident.set(-1, ended.empty() ? stepMessage(rc) : stepMessage(rc) + " (" + ended + ")", __FILE__,
                         functionName, __LINE__);
            return;
        }
        if (!visit(row)) return;
    }
}

// Copies the rows of `statement` as stepRows visits them and hands each to `add`; `accept`
// (when given) may refuse a row, which ends the copying before it.
void copyRows(sqlite3_stmt* statement, unsigned maxRows,
              const std::function<void(ResultSet::Row&&)>& add,
              const std::function<bool(const ResultSet::Row&)>& accept,
              const std::function<std::string(int)>& stepMessage, const char* functionName,
              tarvo::common::Incident& incident) {
    const int columns = sqlite3_column_count(statement);
    auto copy = [&](const StatementRow& view) {
        ResultSet::Row row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) row.push_back(view.copy(i));
        if (accept && !accept(row)) return false;
        add(std::move(row));
        return true;
    };
    stepRows(statement, maxRows, copy, stepMessage, functionName, incident);
}

// SQLite's own text says what went wrong (a damaged page reads "database disk image is
// malformed").
std::function<std::string(int)> stepMessageOf(sqlite3* connection) {
    return [connection](int rc) {
        return "Step return code[" + std::to_string(rc) + "]: " + sqlite3_errmsg(connection) + "!";
    };
}

} // namespace

void SqliteAssistant::query(void* db, unsigned maxRows, const std::string& sql, ResultSet& result,
                            tarvo::common::Incident& incident) {
    bool ok = false;
    Statement statement =
        prepare(static_cast<sqlite3*>(db), sql, ok, VALTRIX_PLACE, incident);
    if (!ok) return;
    result.clear();
    if (!statement) return; // nothing but white space or comments
    const int columns = sqlite3_column_count(statement.get());
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(statement.get(), i);
        result.addColumn(name ? name : "");
    }
    copyRows(statement.get(), maxRows, [&result](ResultSet::Row&& row) { result.addRow(std::move(row)); },
             nullptr, stepFailure, "query", incident);
}

bool SqliteAssistant::queryWhile(void* db, unsigned maxRows, const std::string& sql,
                                 ResultSet& result,
                                 const std::function<bool(const ResultSet::Row&)>& accept,
                                 tarvo::common::Incident& incident) {
    bool ok = false;
    sqlite3* connection = static_cast<sqlite3*>(db);
    Statement statement = prepare(connection, sql, ok, VALTRIX_PLACE, incident);
    if (!ok) return false;
    result.clear();
    if (!statement) return true;
    const int columns = sqlite3_column_count(statement.get());
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(statement.get(), i);
        result.addColumn(name ? name : "");
    }
    copyRows(statement.get(), maxRows, [&result](ResultSet::Row&& row) { result.addRow(std::move(row)); },
             accept, stepMessageOf(connection), VALTRIX_FUNCTION, incident);
    return true;
}

bool SqliteAssistant::queryEach(void* db, unsigned maxRows, const std::string& sql,
                                const std::function<bool(const StatementRow&)>& visit,
                                tarvo::common::Incident& incident) {
    bool ok = false;
    sqlite3* connection = static_cast<sqlite3*>(db);
    Statement statement = prepare(connection, sql, ok, VALTRIX_PLACE, incident);
    if (!ok) return false;
    if (!statement) return true;
    stepRows(statement.get(), maxRows, visit, stepMessageOf(connection), VALTRIX_FUNCTION, incident);
    return true;
}

std::vector<std::string> SqliteAssistant::queryTextValuesFromSingleField(
    void* db, unsigned maxRows, const std::string& sql, tarvo::common::Incident& incident) {
    std::vector<std::string> values;
    bool ok = false;
    Statement statement = prepare(static_cast<sqlite3*>(db), sql, ok,
                                  VALTRIX_PLACE, incident);
    if (!ok) return values;
    int columns = statement ? sqlite3_column_count(statement.get()) : 0;
    if (columns != 1) {
        incident.set(-1, "Query columns[" + std::to_string(columns) + "] more than 1!", VALTRIX_PLACE);
        return values;
    }
    while (maxRows == 0 || values.size() < maxRows) {
        int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            incident.set(-1, stepFailure(rc), VALTRIX_PLACE);
            break;
        }
        // A NULL value has no text: it is returned as an empty one.
        const unsigned char* text = sqlite3_column_text(statement.get(), 0);
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    return values;
}

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
