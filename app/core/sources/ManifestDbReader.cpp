#include "sources/ManifestDbReader.h"

#include "sources/ManifestCarver.h"
#include "sources/ManifestIndexReader.h"
#include "sources/Sha1.h"
#include "sources/SqliteConnection.h"
#include "sources/StoredFile.h"

#include <valtrix/base/Incident.h>
#include <valtrix/carve/MendedSource.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/SqliteWorkBound.h>

#include <sqlite3.h>

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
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

// Why a statement failed: SQLite's text, and the bound's or the stop's when one ended it.
std::string failureOf(sqlite3* db) {
    const std::string ended = SqliteWorkBound::endedWhy(db);
    return std::string(sqlite3_errmsg(db)) + (ended.empty() ? "" : " (" + ended + ")");
}

// How the table's read went: what its witnesses are held against.
struct TableRead {
    static constexpr std::size_t NO_RECORD = std::numeric_limits<std::size_t>::max();
    // Each row SQL returned, in its order: its rowid (0 without rowids) and what became of it.
    struct Row {
        sqlite3_int64 rowid = 0;
        std::size_t record = NO_RECORD;  // its record's place, NO_RECORD when skipped
        bool sound = false;              // its fileID is the name of its domain and path
    };
    std::vector<Row> rows;
    bool isTable = false;     // Files is a plain table SQL could start to read
    bool withRowids = false;  // the rows came with their rowids
    bool whole = false;       // SQL read Files to its end
    bool disordered = false;  // a rowid came out not above the one before
    bool counted = false;     // count(*) answered
    std::size_t listed = 0;   // what it answered
    std::string countError;

    // Whether the table and its indexes disagree.
    bool damaged() const { return !whole || disordered || !counted || listed != rows.size(); }
};

// The number of rows of Files as count(*) finds it (SQLite counts on the smallest b-tree of the
// table, an index where it has one); false, with the reason, when it cannot be counted.
bool countRows(sqlite3* db, std::size_t& rows, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    bool counted = false;
    if (sqlite3_prepare_v2(db, "select count(*) from Files", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const sqlite3_int64 found = sqlite3_column_int64(statement, 0);
        rows = found > 0 ? static_cast<std::size_t>(found) : 0;
        counted = true;
    } else {
        error = failureOf(db);
    }
    sqlite3_finalize(statement);
    return counted;
}

void noteDamagedRow(ManifestReadReport& report, const ManifestRecord& record, bool named, const std::string& fileID) {
    ++report.damagedRows;
    ManifestReadReport::addExample(report.damagedRowExamples,
                                   ManifestReadReport::example(record.domain, record.relativePath) + " (fileID " +
                                       (named ? fileID : std::string("no stored name")) + ")");
}

// Reads the rows of Files into `records`; `table` says how it went.
void readFiles(sqlite3* db, std::vector<ManifestRecord>& records, ManifestReadReport& report, TableRead& table) {
    const std::string type = SqliteAssistant::schemaType(db, "Files");
    if (type != "table") {
        const std::string ended = SqliteWorkBound::endedWhy(db);
        report.error = !ended.empty()  ? "reading the schema: " + failureOf(db)
                       : type.empty() ? "no table Files"
                                      : "Files is a " + type + ", not a table";
        return;
    }
    const std::vector<std::string> generated = SqliteAssistant::generatedColumns(db, "Files");
    if (!generated.empty()) {
        std::string names;
        for (const std::string& name : generated) names += (names.empty() ? "" : ", ") + name;
        report.error = "Files has generated columns (" + names + "), not the plain table a manifest has";
        return;
    }
    // With the rowids (the indexes name rows by them) where the table has them, and a Files
    // without flags is read all the same (its rows then say nothing of their kind).
    const std::size_t select = std::strlen("select ");
    const std::string queries[] = {std::string("select rowid, ") + (ManifestDbReader::QUERY_WITH_FLAGS + select),
                                   std::string("select rowid, ") + (ManifestDbReader::QUERY + select),
                                   ManifestDbReader::QUERY_WITH_FLAGS, ManifestDbReader::QUERY};
    sqlite3_stmt* prepared = nullptr;
    bool withFlags = false;
    for (int i = 0; i < 4 && !prepared; ++i) {
        if (sqlite3_prepare_v2(db, queries[i].c_str(), -1, &prepared, nullptr) == SQLITE_OK) {
            table.withRowids = i < 2;
            withFlags = i % 2 == 0;
        } else {
            sqlite3_finalize(prepared);
            prepared = nullptr;
        }
    }
    if (!prepared) {
        report.error = std::string("Prepare statement[") + ManifestDbReader::QUERY + "]: " + failureOf(db);
        return;
    }
    table.isTable = true;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(prepared);
    table.counted = countRows(db, table.listed, table.countError);
    if (table.counted) {
        records.reserve(table.listed);
        table.rows.reserve(table.listed);
    }
    const int first = table.withRowids ? 1 : 0;
    Sha1 sha;
    for (;;) {
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE) {
            table.whole = true;
            return;
        }
        if (rc != SQLITE_ROW) {
            report.error = std::string("Reading Files stopped after ") + std::to_string(table.rows.size()) +
                           " rows: " + failureOf(db);
            return;
        }
        TableRead::Row& row = table.rows.emplace_back();
        if (table.withRowids) {
            row.rowid = sqlite3_column_int64(statement.get(), 0);
            if (table.rows.size() > 1 && row.rowid <= table.rows[table.rows.size() - 2].rowid) table.disordered = true;
        }
        // Filled in place: a row costs its three texts and its name's digest.
        ManifestRecord& record = records.emplace_back();
        textColumn(statement.get(), first, record.fileID);
        // A name in capitals is taken, but no backup writes one: the row is damaged all the same,
        // and named as it stands.
        const bool canonical = StoredFile::isStoredName(record.fileID);
        std::string written;
        if (!canonical) written = record.fileID;
        const bool named = StoredFile::normalizeStoredName(record.fileID);
        const bool located = sqlite3_column_type(statement.get(), first + 1) == SQLITE_TEXT &&
                             sqlite3_column_type(statement.get(), first + 2) == SQLITE_TEXT;
        if (!named && !located) {
            records.pop_back();
            ++report.skippedRows;
            continue;
        }
        textColumn(statement.get(), first + 1, record.domain);
        textColumn(statement.get(), first + 2, record.relativePath);
        char name[40];
        if (located) {
            sha.update(record.domain);
            sha.update("-", 1);
            sha.update(record.relativePath);
            sha.final(name);
        }
        row.record = records.size() - 1;
        row.sound = canonical && located && record.fileID.compare(0, std::string::npos, name, sizeof name) == 0;
        if (!row.sound) noteDamagedRow(report, record, named, canonical ? record.fileID : written);
        // A damaged fileID: the name the backup gives the file is the digest of where it lies.
        if (!named) record.fileID.assign(name, sizeof name);
        record.listedAsFile = withFlags && sqlite3_column_type(statement.get(), first + 3) == SQLITE_INTEGER &&
                              sqlite3_column_int64(statement.get(), first + 3) == FILE_FLAGS;
    }
}

// Takes from Files' indexes the rows the table did not give, and sets right the damaged ones
// whose index entries agree; returns why an index could not be read (empty: each was).
std::string takeFromIndexes(sqlite3* db, std::vector<ManifestRecord>& records, ManifestReadReport& report,
                            const TableRead& table) {
    std::vector<sqlite3_int64> sound;
    std::map<sqlite3_int64, const TableRead::Row*> unsound;
    for (const TableRead::Row& row : table.rows) {
        if (row.sound) sound.push_back(row.rowid);
        else unsound.emplace(row.rowid, &row);
    }
    std::sort(sound.begin(), sound.end());
    std::string error;
    const std::map<long long, IndexedRow> indexed = ManifestIndexReader::read(
        db, [&sound](long long rowid) { return !std::binary_search(sound.begin(), sound.end(), rowid); }, error);
    for (const auto& [rowid, values] : indexed) {
        // Without its domain and path a row names no file the scan could read: its stored file
        // is left to the folder's own witness (see StoredNamePlacement).
        if (!values.hasDomain || !values.hasRelativePath) continue;
        std::string indexedId = values.fileID;
        const bool indexNamed = values.hasFileID && StoredFile::normalizeStoredName(indexedId);
        const std::string name = StoredFile::storedNameOf(values.domain, values.relativePath);
        // The index entries of one row agree with one another (a fileID index that lacks the
        // row says nothing against them).
        const bool agree = !values.hasFileID || (indexNamed && indexedId == name);
        const auto given = unsound.find(rowid);
        if (given != unsound.end()) {
            const std::size_t at = given->second->record;
            const bool sameFile = at != TableRead::NO_RECORD && records[at].fileID == name;
            if (!agree && !sameFile) continue;
            if (at == TableRead::NO_RECORD) {
                records.emplace_back();
                --report.skippedRows;
            }
            ManifestRecord& record = at == TableRead::NO_RECORD ? records.back() : records[at];
            record.fileID = name;
            record.domain = values.domain;
            record.relativePath = values.relativePath;
            if (values.hasFlags) record.listedAsFile = values.flags == FILE_FLAGS;
            ++report.repairedRows;
            continue;
        }
        // A row the table's read did not give at all.
        ManifestRecord& record = records.emplace_back();
        record.fileID = indexNamed ? indexedId : name;
        record.domain = values.domain;
        record.relativePath = values.relativePath;
        record.listedAsFile = values.hasFlags && values.flags == FILE_FLAGS;
        ++report.indexRows;
        if (!agree) noteDamagedRow(report, record, true, record.fileID);
    }
    return error;
}

// The manifest's table as iTunes writes it: its rows are found by this shape when page 1 is lost.
const std::vector<tarvo::sqlite::KnownLayout>& manifestLayouts() {
    static const std::vector<tarvo::sqlite::KnownLayout> layouts{
        {"Files", "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB)",
         false}};
    return layouts;
}

// What the disagreement of the table and its indexes was, in words.
std::string damageOf(const TableRead& table, const std::string& sqlError) {
    std::string why;
    const auto add = [&why](const std::string& part) { why += (why.empty() ? "" : "; ") + part; };
    if (!table.whole) add(sqlError);
    if (table.disordered) add("Files' rows came out of rowid order");
    if (!table.counted && table.isTable) add("counting the rows of Files failed: " + table.countError);
    if (table.whole && table.counted && table.listed != table.rows.size())
        add("reading Files gave " + std::to_string(table.rows.size()) + " rows where count(*) finds " +
            std::to_string(table.listed));
    return why;
}

} // namespace

std::vector<ManifestRecord> ManifestDbReader::read(const std::string& path, ManifestReadReport* report) {
    ManifestReadReport local;
    local.kind = ManifestKind::Db;
    std::vector<ManifestRecord> records;

    // SQLite gets an absolute path only.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), ec);
    const std::string stored = ec ? path : full.lexically_normal().string();
    // A header SQLite refuses, a copy cut short or a page 1 lost: the manifest is read through a
    // private copy mended from its pages (in the temporary folder, never beside the backup's file).
    const tarvo::sqlite::MendedSource source(stored, manifestLayouts());
    const std::string& absolute = source.path();
    TableRead table;
    std::string indexError;
    bool indexesRead = false;
    {
        tarvo::common::Incident incident;
        SqliteConnection connection(SqliteAssistant::openDatabaseReadOnly(absolute, incident));
        if (!incident.succeeded() || !connection) {
            local.error = incident.getMessage();
        } else {
            qDebug().noquote() << "Reading manifest database" << QString::fromStdString(absolute);
            sqlite3* db = static_cast<sqlite3*>(connection.get());
            readFiles(db, records, local, table);
            // Any sign of damage: the indexes are the rows' second witness.
            const bool suspect = table.damaged() || local.damagedRows > 0 || local.skippedRows > 0;
            if (suspect && table.withRowids && !SqliteWorkBound::stopRequested()) {
                indexError = takeFromIndexes(db, records, local, table);
                indexesRead = true;
            }
        }
    }
    const bool stopped = SqliteWorkBound::stopRequested();
    // A damaged b-tree may have led SQL over some rows twice, or given a row under a rowid not
    // its own that the indexes then gave again: each fileID is kept once.
    std::set<std::string> known;
    if (table.damaged() || local.indexRows > 0) {
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&known](const ManifestRecord& record) { return !known.insert(record.fileID).second; }),
                      records.end());
    }
    if (table.damaged() && !(stopped && !table.whole)) {
        local.damaged = true;
        local.error = "Manifest.db damaged (" + damageOf(table, local.error) + ")";
        if (local.indexRows > 0) local.error += "; " + std::to_string(local.indexRows) + " rows taken from its indexes";
        // Still short of the rows counted, or not read to its end: the rest comes from Files' pages.
        const bool shortOfCount = table.counted && table.listed > table.rows.size() + local.indexRows;
        if ((!table.whole || shortOfCount) && !stopped) {
            std::string carveError;
            std::vector<ManifestRecord> carved = ManifestCarver::carve(absolute, known, carveError);
            local.carved = carved.size();
            records.insert(records.end(), std::make_move_iterator(carved.begin()), std::make_move_iterator(carved.end()));
            local.error += "; " + std::to_string(local.carved) + " records carved from its pages" +
                           (carveError.empty() ? "" : " (" + carveError + ")");
        }
    }
    if (source.mended()) {
        // Read as a whole or not, the file was damaged: a failure of the manifest.
        local.damaged = true;
        local.error = "Manifest.db " + source.damage() + (local.error.empty() ? "" : "; " + local.error);
    }
    if (local.repairedRows > 0) {
        local.error += std::string(local.error.empty() ? "" : "; ") + std::to_string(local.repairedRows) +
                       " damaged rows set right from the indexes";
    }
    if (indexesRead && !indexError.empty())
        local.error += std::string(local.error.empty() ? "" : "; ") + "the indexes of Files read in part: " + indexError;
    if (!local.error.empty()) qDebug().noquote() << QString::fromStdString(local.error);
    if (local.skippedRows > 0) {
        qDebug().noquote() << "Manifest database rows skipped for a bad fileID:" << local.skippedRows;
    }
    if (local.damagedRows > 0) {
        qDebug().noquote() << "Manifest database rows whose fileID is not the name of their domain and path:"
                           << local.damagedRows;
    }
    qDebug().noquote() << "Manifest database records:" << records.size();
    local.records = records.size();
    if (report) *report = local;
    return records;
}
