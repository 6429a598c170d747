#include "sources/ManifestDbReader.h"

#include "sources/ManifestCarver.h"
#include "sources/SqliteConnection.h"
#include "sources/StoredFile.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/SqliteWorkBound.h>

#include <sqlite3.h>

#include <QDebug>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <system_error>

using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::SqliteWorkBound;

const char* const ManifestDbReader::QUERY = "select fileID, domain, relativePath from Files";
const char* const ManifestDbReader::QUERY_WITH_FLAGS = "select fileID, domain, relativePath, flags from Files";

namespace {

// The flags of a row that lists a regular file.
const sqlite3_int64 FILE_FLAGS = 1;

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

// Why a statement failed: SQLite's text, and the bound's or the stop's when one ended it.
std::string failureOf(sqlite3* db) {
    const std::string ended = SqliteWorkBound::endedWhy(db);
    return std::string(sqlite3_errmsg(db)) + (ended.empty() ? "" : " (" + ended + ")");
}

// Reads the rows of Files into `records`; true when SQL read it to its end.
bool readFiles(sqlite3* db, std::vector<ManifestRecord>& records, ManifestReadReport& report) {
    const std::string type = SqliteAssistant::schemaType(db, "Files");
    if (type != "table") {
        const std::string ended = SqliteWorkBound::endedWhy(db);
        report.error = !ended.empty()  ? "reading the schema: " + failureOf(db)
                       : type.empty() ? "no table Files"
                                      : "Files is a " + type + ", not a table";
        return false;
    }
    const std::vector<std::string> generated = SqliteAssistant::generatedColumns(db, "Files");
    if (!generated.empty()) {
        std::string names;
        for (const std::string& name : generated) names += (names.empty() ? "" : ", ") + name;
        report.error = "Files has generated columns (" + names + "), not the plain table a manifest has";
        return false;
    }
    sqlite3_stmt* prepared = nullptr;
    // A Files without flags is read all the same (its rows then say nothing of their kind).
    bool withFlags = sqlite3_prepare_v2(db, ManifestDbReader::QUERY_WITH_FLAGS, -1, &prepared, nullptr) == SQLITE_OK;
    if (!withFlags) {
        sqlite3_finalize(prepared);
        prepared = nullptr;
    }
    if (!withFlags && sqlite3_prepare_v2(db, ManifestDbReader::QUERY, -1, &prepared, nullptr) != SQLITE_OK) {
        report.error = std::string("Prepare statement[") + ManifestDbReader::QUERY + "]: " + failureOf(db);
        sqlite3_finalize(prepared);
        return false;
    }
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(prepared);
    records.reserve(countRows(db));
    for (;;) {
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW) {
            report.error = std::string("Reading Files stopped after ") +
                           std::to_string(records.size() + report.skippedRows) + " rows: " + failureOf(db);
            return false;
        }
        // Filled in place: a row costs its three texts and nothing more.
        ManifestRecord& record = records.emplace_back();
        textColumn(statement.get(), 0, record.fileID);
        const bool named = StoredFile::normalizeStoredName(record.fileID);
        const bool located = sqlite3_column_type(statement.get(), 1) == SQLITE_TEXT &&
                             sqlite3_column_type(statement.get(), 2) == SQLITE_TEXT;
        if (!named && !located) {
            records.pop_back();
            ++report.skippedRows;
            continue;
        }
        textColumn(statement.get(), 1, record.domain);
        textColumn(statement.get(), 2, record.relativePath);
        // A damaged fileID: the name the backup gives the file is the digest of where it lies.
        if (!named) record.fileID = StoredFile::storedNameOf(record.domain, record.relativePath);
        record.listedAsFile = withFlags && sqlite3_column_type(statement.get(), 3) == SQLITE_INTEGER &&
                              sqlite3_column_int64(statement.get(), 3) == FILE_FLAGS;
    }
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
    // Whether SQL read Files to its end.
    bool whole = false;
    {
        tarvo::common::Incident incident;
        SqliteConnection connection(SqliteAssistant::openDatabaseReadOnly(absolute, incident));
        if (!incident.succeeded() || !connection) {
            local.error = incident.getMessage();
        } else {
            qDebug().noquote() << "Reading manifest database" << QString::fromStdString(absolute);
            whole = readFiles(static_cast<sqlite3*>(connection.get()), records, local);
        }
    }
    // A read that stopped early (and not for the scan's stop): the rest comes from Files' pages.
    if (!whole && !SqliteWorkBound::stopRequested()) {
        local.damaged = true;
        // A damaged b-tree may have led SQL over some rows twice: each fileID is kept once.
        std::set<std::string> known;
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&known](const ManifestRecord& record) { return !known.insert(record.fileID).second; }),
                      records.end());
        std::string carveError;
        std::vector<ManifestRecord> carved = ManifestCarver::carve(absolute, known, carveError);
        local.carved = carved.size();
        records.insert(records.end(), std::make_move_iterator(carved.begin()), std::make_move_iterator(carved.end()));
        local.error = "Manifest.db damaged (" + local.error + "); " + std::to_string(local.carved) +
                      " records carved from its pages" + (carveError.empty() ? "" : " (" + carveError + ")");
        qDebug().noquote() << QString::fromStdString(local.error);
    }
    if (local.skippedRows > 0) {
        qDebug().noquote() << "Manifest database rows skipped for a bad fileID:" << local.skippedRows;
    }
    qDebug().noquote() << "Manifest database records:" << records.size();
    local.records = records.size();
    if (report) *report = local;
    return records;
}
