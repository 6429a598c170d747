#include "SqliteFixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace testkit {

namespace {

// Finalizes a statement on every way out of a scope, exceptions included. A statement left open
// would make sqlite3_close() refuse to close the connection.
struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Call it straight after the failing SQLite call, since a later call on the same connection can
// replace the message. The text is built before unwinding finalizes any statement.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error("SqliteFixture: " + what + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

// A quote inside the name is doubled, so a"b becomes "a""b" and the name cannot end early.
std::string quoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

Statement prepare(sqlite3* db, const std::string& sql) {
    if (!db) throw std::runtime_error("SqliteFixture: connection already closed");
    sqlite3_stmt* raw = nullptr;
    // No tail pointer is passed, so just the first statement in `sql` is compiled and text after
    // it is ignored.
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        fail(db, "prepare [" + sql + "]");
    return Statement(raw);
}

void bindAll(sqlite3* db, sqlite3_stmt* statement, const Row& params, int first = 1) {
    for (size_t i = 0; i < params.size(); ++i) {
        const Value& v = params[i];
        // SQLite counts parameters from 1, so params[0] goes to index 1 by default. A value too
        // many is a range error and throws; a placeholder without a value stays NULL.
        int index = first + static_cast<int>(i);
        int rc = SQLITE_OK;
        switch (v.kind) {
        case Value::Null: rc = sqlite3_bind_null(statement, index); break;
        case Value::Integer: rc = sqlite3_bind_int64(statement, index, v.integer); break;
        case Value::Real: rc = sqlite3_bind_double(statement, index, v.real); break;
        case Value::Text:
            // The size is passed, so zero bytes inside the text are kept. SQLITE_TRANSIENT makes
            // SQLite take its own copy, so the statement does not depend on `params` staying
            // alive.
            rc = sqlite3_bind_text(statement, index, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        case Value::Blob:
            rc = sqlite3_bind_blob(statement, index, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK) fail(db, "bind parameter " + std::to_string(index));
    }
}

Value columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(statement, column);
        // Asked for after sqlite3_column_text(), so it counts the UTF-8 bytes even when the
        // database is stored as UTF-16.
        int n = sqlite3_column_bytes(statement, column);
        return Value(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n)));
    }
    case SQLITE_BLOB: {
        const void* blob = sqlite3_column_blob(statement, column);
        int n = sqlite3_column_bytes(statement, column);
        // SQLite returns a null pointer for a blob of no length, so the pointer is used only when
        // there are bytes.
        return Value::blob(n > 0 ? std::string(static_cast<const char*>(blob), static_cast<size_t>(n))
                                 : std::string());
    }
    default: return Value();
    }
}

// Every row of `sql` with `params` bound, values typed as SQLite returns them.
std::vector<Row> allRows(sqlite3* db, const std::string& sql, const Row& params) {
    Statement statement = prepare(db, sql);
    bindAll(db, statement.get(), params);
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        Row row;
        int n = sqlite3_column_count(statement.get());
        for (int i = 0; i < n; ++i) row.push_back(columnValue(statement.get(), i));
        rows.push_back(std::move(row));
    }
    // The loop also ends on an error. Throwing then discards the rows gathered so far, so a caller
    // never takes a partial result for a whole one.
    if (rc != SQLITE_DONE) fail(db, "step [" + sql.substr(0, 200) + "]");
    return rows;
}

void removeIfPresent(const std::string& path) {
    std::error_code ignored;
    // The error code overload does not throw on a failed removal; a file that is not there is the
    // usual case.
    std::filesystem::remove(path, ignored);
}

} // namespace

// ---- Value ----

Value Value::blob(const std::string& content) {
    Value v;
    // The kind is set by hand because a string converts to TEXT by itself.
    v.kind = Blob;
    v.bytes = content;
    return v;
}

Value Value::blob(const std::vector<unsigned char>& content) {
    return blob(std::string(content.begin(), content.end()));
}

bool Value::operator==(const Value& other) const {
    // Kinds are compared first, so the integer 1 differs from the real 1.0, and the text 'a' from
    // the blob x'61'.
    if (kind != other.kind) return false;
    switch (kind) {
    case Null: return true;
    case Integer: return integer == other.integer;
    case Real: return real == other.real;
    default: return bytes == other.bytes;
    }
}

std::string Value::toString() const {
    switch (kind) {
    case Null: return "NULL";
    case Integer: return std::to_string(integer);
    case Real: {
        std::ostringstream out;
        // 17 significant digits tell any two different doubles apart: 0.1 prints as
        // 0.10000000000000001, while 2.5 stays 2.5. A whole number such as 2.0 prints as 2, like
        // an integer.
        out.precision(17);
        out << real;
        return out.str();
    }
    case Text: return "'" + bytes + "'";
    case Blob: {
        static const char digits[] = "0123456789ABCDEF";
        std::string text = "x'";
        // Unsigned, so that the shift gives an index from 0 to 15: the byte 0x1F adds "1F".
        for (unsigned char c : bytes) {
            text += digits[c >> 4];
            text += digits[c & 15];
        }
        return text + "'";
    }
    }
    return "?";
}

// ---- SqliteFixture ----

SqliteFixture::SqliteFixture(const std::string& path, const SqliteOptions& opts) : file(path), options(opts) {
    // The side files must go as well: SQLite could otherwise apply an old log or journal to the
    // new database.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) removeIfPresent(file + suffix);

    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle. Its message is copied before the handle is
        // closed.
        std::string message = "open " + file + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        db = nullptr;
        throw std::runtime_error("SqliteFixture: " + message);
    }
    try {
        // Everything that shapes the file header must happen before the first page is written.
        exec("PRAGMA page_size=" + std::to_string(options.pageSize));
        exec("PRAGMA encoding='" + options.encoding + "'");
        exec("PRAGMA auto_vacuum=" + std::to_string(options.autoVacuum));
        // These bytes come off the end of each page: a page of 1024 with 8 reserved leaves 1016
        // usable. The setting has to be in place before page 1 exists.
        if (options.reservedBytes) {
            int reserve = static_cast<int>(options.reservedBytes);
            if (sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve) != SQLITE_OK)
                fail(db, "reserve bytes");
        }
        exec(std::string("PRAGMA secure_delete=") + (options.secureDelete ? "ON" : "OFF"));
        // A fixture needs no durability: without a sync per statement the files are the same
        // bytes, made many times faster.
        exec("PRAGMA synchronous=OFF");
        // Comes after the page size, which SQLite does not change once the database is in WAL
        // mode.
        exec("PRAGMA journal_mode=" + options.journalMode);
        if (options.keepWal) {
            // Two things would empty the log: the automatic checkpoint after a commit, stopped
            // here, and the one made when the last connection closes, stopped by the next call.
            exec("PRAGMA wal_autocheckpoint=0");
            if (sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
                fail(db, "no checkpoint on close");
        }
        // SQLite ignores a page size it does not accept, such as 1000, without an error, so the
        // value is read back.
        if (query("PRAGMA page_size").at(0).at(0).integer != static_cast<long long>(options.pageSize))
            throw std::runtime_error("SqliteFixture: page size not applied");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection is
        // closed here.
        close();
        throw;
    }
}

SqliteFixture::~SqliteFixture() {
    try {
        close();
    } catch (...) {
    }
}

void SqliteFixture::close() {
    if (!db) return;
    sqlite3* closing = db;
    // Cleared before closing, so even when the close fails a second call does nothing and later
    // statements throw.
    db = nullptr;
    if (sqlite3_close(closing) != SQLITE_OK) {
        // The plain close refuses while statements are open and leaves the connection valid, so
        // its message can be read. sqlite3_close_v2() then lets SQLite free the connection once
        // the last statement is finalized.
        std::string message = sqlite3_errmsg(closing);
        sqlite3_close_v2(closing);
        throw std::runtime_error("SqliteFixture: close: " + message);
    }
}

void SqliteFixture::exec(const std::string& sql) {
    if (!db) throw std::runtime_error("SqliteFixture: connection already closed");
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied and then freed before the throw.
        // Statements that ran before the failing one are not undone here.
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("SqliteFixture: exec [" + sql.substr(0, 200) + "]: " + message);
    }
}

void SqliteFixture::run(const std::string& sql, const Row& params) {
    Statement statement = prepare(db, sql);
    bindAll(db, statement.get(), params);
    int rc;
    // Rows are stepped over and dropped, so a statement that returns some still runs to its end.
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(db, "step [" + sql.substr(0, 200) + "]");
}

long long SqliteFixture::insert(const std::string& table, const std::vector<std::string>& columns,
                                const Row& values) {
    // Checked here because too few values would otherwise be bound as NULL without an error.
    if (columns.size() != values.size()) throw std::runtime_error("SqliteFixture: insert: columns and values differ");
    std::string names, marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        // Columns text and date give the names "text", "date" and the marks ?, ?. The values are
        // bound rather than written into the SQL.
        names += (i ? ", " : "") + quoteIdentifier(columns[i]);
        marks += i ? ", ?" : "?";
    }
    run("INSERT INTO " + quoteIdentifier(table) + " (" + names + ") VALUES (" + marks + ")", values);
    return sqlite3_last_insert_rowid(db);
}

std::vector<Row> SqliteFixture::query(const std::string& sql, const Row& params) { return allRows(db, sql, params); }

std::vector<std::string> SqliteFixture::columnsOf(const std::string& table) {
    std::vector<std::string> columns;
    for (const Row& row : query("SELECT name FROM pragma_table_info(?)", {table})) columns.push_back(row.at(0).bytes);
    // SQLite returns no rows for an unknown table instead of an error, so the empty list is turned
    // into one.
    if (columns.empty()) throw std::runtime_error("SqliteFixture: no table " + table);
    return columns;
}

std::vector<TouchedRow> SqliteFixture::snapshot(const std::string& table, const std::string& where,
                                                const Row& params) {
    std::vector<std::string> columns = columnsOf(table);
    // The rowid leads the list, which puts the table's own columns one place further on. A WITHOUT
    // ROWID table has no such column, so the query throws.
    std::string list = "rowid";
    for (const std::string& column : columns) list += ", " + quoteIdentifier(column);
    std::vector<TouchedRow> rows;
    for (Row& row : query("SELECT " + list + " FROM " + quoteIdentifier(table) + " WHERE " + where + " ORDER BY rowid",
                          params)) {
        TouchedRow touched;
        touched.table = table;
        touched.rowid = row.at(0).integer;
        touched.columns = columns;
        // Skips the rowid at index 0, so values[i] belongs to columns[i].
        touched.values.assign(row.begin() + 1, row.end());
        rows.push_back(std::move(touched));
    }
    return rows;
}

std::vector<TouchedRow> SqliteFixture::deleteRows(const std::string& table, const std::string& where,
                                                  const Row& params) {
    exec(std::string("PRAGMA secure_delete=") + (options.secureDelete ? "ON" : "OFF"));
    // Read before the DELETE, with the same condition and parameters. Only rows this condition
    // matches are recorded, not those a trigger or a cascade removes.
    std::vector<TouchedRow> rows = snapshot(table, where, params);
    run("DELETE FROM " + quoteIdentifier(table) + " WHERE " + where, params);
    // Reached only when the DELETE succeeded, so the list holds no rows of a failed one.
    deletedRows.insert(deletedRows.end(), rows.begin(), rows.end());
    return rows;
}

std::vector<TouchedRow> SqliteFixture::updateRows(const std::string& table, const std::string& set,
                                                  const std::string& where, const Row& params) {
    exec(std::string("PRAGMA secure_delete=") + (options.secureDelete ? "ON" : "OFF"));
    // The ? of `set` come first in `params`; count them to split off those of `where`.
    int setParams = sqlite3_bind_parameter_count(prepare(db, "UPDATE " + quoteIdentifier(table) + " SET " + set).get());
    // With `set` as "text = ?, date = ?" the count is 2, so params {"a", 7, 5} leave {5} for
    // `where`. The minimum keeps the start within `params` when too few were given.
    Row whereParams(params.begin() + std::min<size_t>(params.size(), static_cast<size_t>(setParams)), params.end());
    std::vector<TouchedRow> rows = snapshot(table, where, whereParams);
    run("UPDATE " + quoteIdentifier(table) + " SET " + set + " WHERE " + where, params);
    for (TouchedRow& row : rows) {
        // Found again by rowid, since the update may have changed the very columns `where` tests.
        // If it changed the rowid itself and no other row took the old number, `after` stays
        // empty.
        std::vector<TouchedRow> now = snapshot(table, "rowid = ?", {row.rowid});
        if (!now.empty()) row.after = now.front().values;
    }
    updatedRows.insert(updatedRows.end(), rows.begin(), rows.end());
    return rows;
}

std::vector<unsigned> SqliteFixture::pagesOf(const std::string& name, bool leavesOnly) {
    // dbstat exists only where SQLite was built with it; elsewhere this query throws. An unknown
    // name gives an empty list, not an error.
    std::string sql = "SELECT pageno FROM dbstat WHERE name = ?";
    // Drops interior pages and overflow pages alike.
    if (leavesOnly) sql += " AND pagetype = 'leaf'";
    sql += " ORDER BY path";
    std::vector<unsigned> pages;
    for (const Row& row : query(sql, {name})) pages.push_back(static_cast<unsigned>(row.at(0).integer));
    return pages;
}

std::string SqliteFixture::definitionOf(const std::string& name) {
    std::vector<Row> rows = query("SELECT sql FROM sqlite_master WHERE name = ?", {name});
    if (rows.empty()) throw std::runtime_error("SqliteFixture: no definition of " + name);
    // An index SQLite makes by itself has NULL here, which comes back as an empty string.
    return rows.front().at(0).bytes;
}

unsigned SqliteFixture::pageCount() {
    return static_cast<unsigned>(query("PRAGMA page_count").at(0).at(0).integer);
}

void SqliteFixture::copyTo(const std::string& destination) const {
    // The -shm file is left out because SQLite can rebuild that index from the log.
    for (const char* suffix : {"", "-wal", "-journal"}) {
        std::string from = file + suffix;
        // Removed even when there is nothing to copy, so a log from an earlier copy does not end
        // up beside the new database.
        removeIfPresent(destination + suffix);
        if (!std::filesystem::exists(from)) continue;
        writeBytes(destination + suffix, readBytes(from));
    }
}

std::vector<Row> queryFile(const std::string& path, const std::string& sql, const Row& params) {
    // A file: URI, the characters it reserves escaped.
    std::string uri = "file:";
    for (const char c : std::filesystem::absolute(path).string()) {
        // The percent sign is escaped too, or a name holding "%41" would be decoded to "A". A file
        // a#1.db becomes a%231.db.
        if (c == '%' || c == '?' || c == '#') {
            // Room for the percent sign, two hex digits and the terminating zero.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    // Read-only mode alone would still take in a log; immutable makes SQLite read just the
    // database file, without locks.
    uri += "?mode=ro&immutable=1";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        const std::string error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("queryFile: cannot open " + path + ": " + error);
    }
    // Closes the connection when allRows() throws as well. By then the statement inside it is
    // finalized, so the close is not refused.
    struct Closer {
        sqlite3* db;
        ~Closer() { sqlite3_close(db); }
    } closer{db};
    return allRows(db, sql, params);
}

// ---- byte access ----

void writeToLog(const std::string& path, const std::vector<std::string>& statements) {
    sqlite3* db = nullptr;
    // Without the create flag a wrong path is an error instead of a new empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("writeToLog: cannot open " + path + ": " + error);
    }
    struct Closer {
        sqlite3* db;
        ~Closer() { sqlite3_close(db); }
    } closer{db};
    const auto run = [db](const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "failed";
            sqlite3_free(error);
            throw std::runtime_error("writeToLog: " + sql + ": " + text);
        }
    };
    // The journal mode has to change before BEGIN, as SQLite does not switch to WAL inside a
    // transaction.
    run("PRAGMA journal_mode=WAL");
    run("PRAGMA wal_autocheckpoint=0");
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
        fail(db, "no checkpoint on close");
    run("PRAGMA secure_delete=OFF");
    run("BEGIN");
    // When one of them fails the exception skips COMMIT, and closing the connection rolls back
    // those before it.
    for (const std::string& statement : statements) run(statement);
    run("COMMIT");
}

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("testkit: cannot read " + path);
    // Stream buffer iterators take the bytes as they are, whitespace included.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    // Binary mode keeps a byte 0x0A from being turned into a line ending on Windows. An empty
    // vector leaves an empty file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("testkit: cannot write " + path);
}

void patchBytes(const std::string& path, std::uint64_t offset, const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> content = readBytes(path);
    // Writing 4 bytes at offset 98 of a 100-byte file grows it to 102; a gap before `offset` is
    // filled with zeros. The file must exist, as it is read first and then written back whole.
    if (content.size() < offset + bytes.size()) content.resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
    writeBytes(path, content);
}

void putBigEndian(const std::string& path, std::uint64_t offset, unsigned width, std::uint64_t value) {
    if (width < 1 || width > 8) throw std::runtime_error("testkit: width must be 1 to 8");
    std::vector<unsigned char> bytes(width);
    // Fills from the last byte backwards: 0x1234 in 2 bytes puts 0x34 at index 1 and 0x12 at index
    // 0. Higher bits that do not fit are dropped, so 0x12345 is stored as 0x2345.
    for (unsigned i = 0; i < width; ++i) bytes[width - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
    patchBytes(path, offset, bytes);
}

std::uint64_t getBigEndian(const std::string& path, std::uint64_t offset, unsigned width) {
    std::vector<unsigned char> content = readBytes(path);
    if (width < 1 || width > 8 || content.size() < offset + width)
        throw std::runtime_error("testkit: read past the end of " + path);
    std::uint64_t value = 0;
    // The first byte ends up highest: 0x12 then 0x34 gives 0x12 << 8 | 0x34, which is 0x1234.
    for (unsigned i = 0; i < width; ++i) value = (value << 8) | content[offset + i];
    return value;
}

std::vector<char> charBytes(std::initializer_list<int> values) {
    std::vector<char> bytes;
    // The cast allows values above 127, which a braced list of char would reject as narrowing
    // where char is signed.
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

void resizeFile(const std::string& path, std::uint64_t size) {
    // A missing file throws std::filesystem::filesystem_error, which is also a std::runtime_error.
    std::filesystem::resize_file(path, size);
}

std::vector<unsigned char> pageBytes(const std::string& path, unsigned pageSize, unsigned pageNumber) {
    std::vector<unsigned char> content = readBytes(path);
    // Page 3 of 1024-byte pages covers bytes 2048 to 3071. Page 0 wraps to a huge start, which the
    // next check turns away by its number; a last page cut short is refused as well.
    std::uint64_t start = static_cast<std::uint64_t>(pageNumber - 1) * pageSize;
    if (pageNumber == 0 || content.size() < start + pageSize)
        throw std::runtime_error("testkit: no page " + std::to_string(pageNumber) + " in " + path);
    return std::vector<unsigned char>(content.begin() + static_cast<std::ptrdiff_t>(start),
                                      content.begin() + static_cast<std::ptrdiff_t>(start + pageSize));
}

} // namespace testkit
