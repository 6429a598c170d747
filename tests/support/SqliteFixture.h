#pragma once

// Builds real SQLite files for tests through the SQLite C API, deletes or updates rows so
// their bytes stay behind in the file, and remembers what was deleted (the ground truth a
// carving test compares against). Afterwards the file can be damaged byte by byte.
//
// Typical use:
//
//     testkit::TempDir dir;
//     testkit::SqliteOptions options;
//     options.pageSize = 1024;
//     options.reservedBytes = 8;              // header byte 20
//     testkit::SqliteFixture db(dir.file("sms.db"), options);
//     db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, date INTEGER)");
//     db.insert("message", {"text", "date"}, {"hello", 1234567LL});
//     db.run("INSERT INTO message (text, date) VALUES (?, ?)", {testkit::Value::blob("\x01\x02"), nullptr});
//     auto gone = db.deleteRows("message", "date = ?", {1234567LL});   // secure_delete is OFF
//     db.close();
//     testkit::putBigEndian(db.path(), 20, 1, 33);                     // damage a header byte
//
// Every failure of SQLite or of file access throws std::runtime_error with SQLite's text, so
// a test that misuses the kit fails loudly instead of testing an empty file.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct sqlite3;

namespace testkit {

// One SQL value: NULL, INTEGER, REAL, TEXT or BLOB. Implicit from nullptr, integers,
// double and strings (strings are TEXT); use Value::blob(...) for a BLOB.
struct Value {
    enum Kind { Null, Integer, Real, Text, Blob };

    Kind kind = Null;
    long long integer = 0;
    double real = 0;
    std::string bytes;  // TEXT (UTF-8) or BLOB content

    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : kind(Integer), integer(v) {}
    Value(long v) : kind(Integer), integer(v) {}
    Value(long long v) : kind(Integer), integer(v) {}
    Value(unsigned v) : kind(Integer), integer(v) {}
    Value(double v) : kind(Real), real(v) {}
    Value(const char* text) : kind(Text), bytes(text) {}
    Value(const std::string& text) : kind(Text), bytes(text) {}

    static Value blob(const std::string& content);
    static Value blob(const std::vector<unsigned char>& content);

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }
    // For test diagnostics: NULL, 42, 2.5, 'text', x'0102'.
    std::string toString() const;
};

using Row = std::vector<Value>;

// A row as it was just before the kit deleted or updated it.
struct TouchedRow {
    std::string table;
    long long rowid = 0;
    std::vector<std::string> columns;  // the table's columns, declaration order
    Row values;                        // one per column; a rowid alias column holds the rowid
                                       // (SQLite itself stores NULL for it in the record)
    Row after;                         // updateRows only: the row after the update
};

struct SqliteOptions {
    unsigned pageSize = 4096;            // 512 .. 65536, power of two
    unsigned reservedBytes = 0;          // bytes reserved at the end of every page (0 .. 255)
    std::string journalMode = "DELETE";  // DELETE, TRUNCATE, PERSIST, MEMORY, WAL, OFF
    std::string encoding = "UTF-8";      // or UTF-16le / UTF-16be
    int autoVacuum = 0;                  // 0 none, 1 full, 2 incremental
    bool secureDelete = false;           // false: deleted bytes stay in the file
    bool keepWal = false;                // WAL only: close without checkpointing, so the
                                         // changes stay in the -wal file beside the database
};

class SqliteFixture {
public:
    // Creates a new database at `path` (an existing file and its -wal/-journal are removed)
    // with the options applied before anything is written.
    explicit SqliteFixture(const std::string& path, const SqliteOptions& options = SqliteOptions());
    ~SqliteFixture();
    SqliteFixture(const SqliteFixture&) = delete;
    SqliteFixture& operator=(const SqliteFixture&) = delete;

    // Runs one or more statements without parameters.
    void exec(const std::string& sql);
    // Runs one statement with `params` bound to its ? placeholders in order.
    void run(const std::string& sql, const Row& params = Row());
    // INSERT INTO table (columns...) VALUES (values...); returns the new rowid.
    long long insert(const std::string& table, const std::vector<std::string>& columns, const Row& values);
    // Runs a query and returns every row, values typed as SQLite returns them.
    std::vector<Row> query(const std::string& sql, const Row& params = Row());

    // DELETE FROM table WHERE <where> (with secure_delete OFF); returns the deleted rows as
    // they were, which are also appended to deleted(). `where` may use ? for `params`.
    std::vector<TouchedRow> deleteRows(const std::string& table, const std::string& where,
                                       const Row& params = Row());
    // UPDATE table SET <set> WHERE <where>; `params` bind the ? of `set` then of `where`.
    // Returns the rows before (values) and after (after); also appended to updated().
    // Note: SQLite overwrites a cell in place when its size does not change.
    std::vector<TouchedRow> updateRows(const std::string& table, const std::string& set,
                                       const std::string& where, const Row& params = Row());

    const std::vector<TouchedRow>& deleted() const { return deletedRows; }
    const std::vector<TouchedRow>& updated() const { return updatedRows; }

    // Page numbers of a table or index b-tree (root first, then in b-tree order), from
    // SQLite's dbstat table; `leavesOnly` keeps only its leaf pages.
    std::vector<unsigned> pagesOf(const std::string& name, bool leavesOnly = false);
    // The CREATE statement of a table as sqlite_master stores it.
    std::string definitionOf(const std::string& name);
    unsigned pageCount();

    // Copies the database and its -wal / -journal files (those present) to `destination`
    // while the connection stays open: a snapshot with an uncheckpointed WAL.
    void copyTo(const std::string& destination) const;

    // Closes the connection (a second call does nothing). Done by the destructor too.
    void close();

    const std::string& path() const { return file; }
    unsigned pageSize() const { return options.pageSize; }
    unsigned usableSize() const { return options.pageSize - options.reservedBytes; }
    sqlite3* handle() const { return db; }

private:
    std::vector<TouchedRow> snapshot(const std::string& table, const std::string& where,
                                     const Row& params);
    std::vector<std::string> columnsOf(const std::string& table);

    std::string file;
    SqliteOptions options;
    sqlite3* db = nullptr;
    std::vector<TouchedRow> deletedRows;
    std::vector<TouchedRow> updatedRows;
};

// Opens the existing database at `path`, puts it in WAL mode and runs `statements` (one
// transaction) so that their changes stay in "<path>-wal": the database file itself is left as
// it was, as on a phone before SQLite copies its log back. Throws on any failure.
void writeToLog(const std::string& path, const std::vector<std::string>& statements);

// Runs a query on the database file at `path` alone (a log beside it is not read), read-only
// as it is stored: nothing is made or changed beside it. Throws std::runtime_error with
// SQLite's message when the statement cannot be run to its end.
std::vector<Row> queryFile(const std::string& path, const std::string& sql, const Row& params = Row());

// ---- Byte access to a closed database file (or any file) ----

std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
// Overwrites bytes at `offset` (the file grows when the range passes its end).
void patchBytes(const std::string& path, std::uint64_t offset, const std::vector<unsigned char>& bytes);
// Writes `value` big-endian in `width` bytes (1 to 8) at `offset`, e.g. a header field.
void putBigEndian(const std::string& path, std::uint64_t offset, unsigned width, std::uint64_t value);
// Reads a big-endian number of `width` bytes at `offset`.
std::uint64_t getBigEndian(const std::string& path, std::uint64_t offset, unsigned width);
// Bytes written as numbers, for hand-made page fragments: charBytes({0x81, 0x00}).
std::vector<char> charBytes(std::initializer_list<int> values);
// Cuts or extends (with zeros) the file to `size` bytes.
void resizeFile(const std::string& path, std::uint64_t size);
// The bytes of page `pageNumber` (1-based) of a file with the given page size.
std::vector<unsigned char> pageBytes(const std::string& path, unsigned pageSize, unsigned pageNumber);

} // namespace testkit
