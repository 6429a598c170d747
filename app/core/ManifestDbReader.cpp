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

// The column's text, or "" when it holds no TEXT value.
std::string textColumn(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return std::string();
    const unsigned char* text = sqlite3_column_text(statement, column);
    const int bytes = sqlite3_column_bytes(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes))
                : std::string();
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
            for (;;) {
                const int rc = sqlite3_step(statement.get());
                if (rc == SQLITE_DONE) break;
                if (rc != SQLITE_ROW) {
                    local.error = std::string("Reading Files stopped after ") +
                                  std::to_string(records.size() + local.skippedRows) +
                                  " rows: " + sqlite3_errmsg(db);
                    break;
                }
                ManifestRecord record;
                record.fileID = textColumn(statement.get(), 0);
                if (!StoredFile::normalizeStoredName(record.fileID)) {
                    ++local.skippedRows;
                    continue;
                }
                record.domain = textColumn(statement.get(), 1);
                record.relativePath = textColumn(statement.get(), 2);
                records.push_back(std::move(record));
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
