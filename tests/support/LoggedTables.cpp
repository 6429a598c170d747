/*
 * Prepares databases whose schema or table pages lie in a chosen place. spreadSchema enlarges the
 * schema with bulky triggers, while rewriteTablesInLog lists the ordinary tables and passes
 * writeToLog updates that touch every row. To have the schema in the file and the rows in the log,
 * spread the schema first.
 */
#include "LoggedTables.h"

#include "SqliteFixture.h"

#include <sqlite3.h>

#include <stdexcept>

namespace testkit {

namespace {

// Doubles inner quotes, so a"b becomes "a""b" and stays one SQL identifier.
std::string quoted(const std::string& name) {
    std::string text = "\"";
    for (char c : name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

} // namespace

void spreadSchema(const std::string& path, const std::string& table, unsigned triggers) {
    std::string sql;
    // WHEN 0 keeps each trigger from firing; its 150-letter literal is there only to take up
    // schema space.
    for (unsigned t = 0; t < triggers; ++t)
        sql += "CREATE TRIGGER spread_schema_" + std::to_string(t) + " AFTER UPDATE ON " + quoted(table) +
               " WHEN 0 BEGIN SELECT '" + std::string(150, static_cast<char>('a' + t % 26)) + "'; END;";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("spreadSchema: " + path + ": " + error);
    }
    sqlite3_close(db);
}

void rewriteTablesInLog(const std::string& path, const std::vector<std::string>& statements) {
    std::vector<std::string> tables;
    sqlite3* db = nullptr;
    sqlite3_stmt* list = nullptr;
    // The underscore is escaped because LIKE would otherwise let it match any character. A failed
    // open or prepare leaves the list empty and ends in the throw below.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                           "AND sql NOT LIKE 'CREATE VIRTUAL%' AND sql NOT LIKE '%WITHOUT ROWID%'",
                           -1, &list, nullptr) == SQLITE_OK) {
        while (sqlite3_step(list) == SQLITE_ROW)
            tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    }
    sqlite3_finalize(list);
    sqlite3_close(db);
    if (tables.empty()) throw std::runtime_error("rewriteTablesInLog: no table in " + path);
    // Each row moved to another rowid and back: every page of the table written again.
    std::vector<std::string> all;
    // Rowid 7 becomes -7 in the first pass and 7 again in the second, before the caller's
    // statements run.
    for (const std::string& table : tables)
        for (int pass = 0; pass < 2; ++pass) all.push_back("UPDATE " + quoted(table) + " SET rowid = -rowid");
    all.insert(all.end(), statements.begin(), statements.end());
    writeToLog(path, all);
}

} // namespace testkit
