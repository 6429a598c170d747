#include "ManifestDbReader.h"

#include "StoredFile.h"

#include "Incident.h"
#include "SqliteAssistant.h"

#include <sqlite3.h>

#include <QDebug>

#include <filesystem>
#include <memory>
#include <system_error>

using tarvo::sqlite::baseapi::SqliteAssistant;

const char* const ManifestDbReader::QUERY = "select fileID, domain, relativePath from Files";

namespace {

struct Connection {
    void* db = nullptr;
    ~Connection() { SqliteAssistant::closeDatabase(db); }
};

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Sets `value` to the column's text, or "" when it holds no TEXT value.
void textColumn(sqlite3_stmt* statement, int column, std::string& value) {
    const unsigned char* text =
        sqlite3_column_type(statement, column) == SQLITE_TEXT ? sqlite3_column_text(statement, column) : nullptr;
    if (!text) {
        value.clear();
        return;
    }
    value.assign(reinterpret_cast<const char*>(text),
                 static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The number of rows of Files, to size the list once (0 when it cannot be counted).
std::size_t countRows(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    std::size_t rows = 0;
    if (sqlite3_prepare_v2(db, "select count(*) from Files", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const sqlite3_int64 counted = sqlite3_column_int64(statement, 0);
        if (counted > 0) rows = static_cast<std::size_t>(counted);
    }
    sqlite3_finalize(statement);
    return rows;
}

} // namespace

std::vector<ManifestRecord> ManifestDbReader::read(const std::string& path, ManifestReadReport* report) {
    ManifestReadReport local;
    local.kind = ManifestKind::Db;
    std::vector<ManifestRecord> records;

    // SQLite gets an absolute path only.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), ec);
    const std::string absolute = ec ? path : full.lexically_normal().string();
    tarvo::common::Incident incident;
    Connection connection;
    connection.db = SqliteAssistant::openDatabaseReadOnly(absolute, incident);
    if (!incident.succeeded() || !connection.db) {
        local.error = incident.getMessage();
    } else {
        qDebug().noquote() << "Reading manifest database" << QString::fromStdString(absolute);
        sqlite3* db = static_cast<sqlite3*>(connection.db);
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(db, QUERY, -1, &prepared, nullptr) != SQLITE_OK) {
            local.error = std::string("Prepare statement[") + QUERY + "]: " + sqlite3_errmsg(db);
            sqlite3_finalize(prepared);
        } else {
            std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(prepared);
            records.reserve(countRows(db));
            for (;;) {
                const int rc = sqlite3_step(statement.get());
                if (rc == SQLITE_DONE) break;
                if (rc != SQLITE_ROW) {
                    local.error = std::string("Reading Files stopped after ") +
                                  std::to_string(records.size() + local.skippedRows) +
                                  " rows: " + sqlite3_errmsg(db);
                    break;
                }
                // Filled in place: a row costs its three texts and nothing more.
                ManifestRecord& record = records.emplace_back();
                textColumn(statement.get(), 0, record.fileID);
                if (!StoredFile::normalizeStoredName(record.fileID)) {
                    records.pop_back();
                    ++local.skippedRows;
                    continue;
                }
                textColumn(statement.get(), 1, record.domain);
                textColumn(statement.get(), 2, record.relativePath);
            }
        }
    }
    if (local.skippedRows > 0) {
        qDebug().noquote() << "Manifest database rows skipped for a bad fileID:" << local.skippedRows;
    }
    qDebug().noquote() << "Manifest database records:" << records.size();
    local.records = records.size();
    if (report) *report = local;
    return records;
}
