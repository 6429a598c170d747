#include "sources/ManifestIndexReader.h"

#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/SqliteWorkBound.h>

#include <sqlite3.h>

#include <memory>
#include <vector>

using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::SqliteWorkBound;

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

enum class Column { FileId, Domain, RelativePath, Flags };

// The column of Files a name stands for (SQLite compares names without regard to ASCII case).
bool columnOf(const std::string& name, Column& column) {
    static const std::pair<const char*, Column> known[] = {
        {"fileid", Column::FileId}, {"domain", Column::Domain}, {"relativepath", Column::RelativePath},
        {"flags", Column::Flags}};
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& entry : known) {
        if (lower == entry.first) {
            column = entry.second;
            return true;
        }
    }
    return false;
}

Statement prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return Statement();
    }
    return Statement(statement);
}

void addError(std::string& error, const std::string& text) { error += (error.empty() ? "" : "; ") + text; }

std::string failureOf(sqlite3* db) {
    const std::string ended = SqliteWorkBound::endedWhy(db);
    return std::string(sqlite3_errmsg(db)) + (ended.empty() ? "" : " (" + ended + ")");
}

struct Index {
    std::string name;
    std::vector<std::pair<std::string, Column>> columns;  // as the schema spells them
};

std::vector<Index> indexesOfFiles(sqlite3* db, std::string& error) {
    std::vector<Index> indexes;
    Statement names = prepare(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Files' "
                                  "COLLATE NOCASE AND name IS NOT NULL ORDER BY rowid");
    if (!names) {
        addError(error, "listing the indexes of Files: " + failureOf(db));
        return indexes;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(names.get())) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(names.get(), 0);
        if (text) indexes.push_back({reinterpret_cast<const char*>(text), {}});
    }
    if (rc != SQLITE_DONE) addError(error, "listing the indexes of Files: " + failureOf(db));
    for (Index& index : indexes) {
        Statement info = prepare(db, "PRAGMA index_info(" + SqliteAssistant::quoteIdentifier(index.name) + ")");
        if (!info) continue;
        while (sqlite3_step(info.get()) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(info.get(), 2);  // NULL: an expression
            Column column = Column::FileId;
            if (text && columnOf(reinterpret_cast<const char*>(text), column))
                index.columns.emplace_back(reinterpret_cast<const char*>(text), column);
        }
    }
    return indexes;
}

void take(sqlite3_stmt* statement, int at, Column column, IndexedRow& row) {
    const int type = sqlite3_column_type(statement, at);
    if (column == Column::Flags) {
        if (type != SQLITE_INTEGER || row.hasFlags) return;
        row.flags = sqlite3_column_int64(statement, at);
        row.hasFlags = true;
        return;
    }
    if (type != SQLITE_TEXT) return;
    std::string* value = nullptr;
    bool* has = nullptr;
    switch (column) {
    case Column::FileId: value = &row.fileID; has = &row.hasFileID; break;
    case Column::Domain: value = &row.domain; has = &row.hasDomain; break;
    case Column::RelativePath: value = &row.relativePath; has = &row.hasRelativePath; break;
    case Column::Flags: return;
    }
    if (*has) return;  // the first index to hold it has it
    value->assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, at)),
                  static_cast<std::size_t>(sqlite3_column_bytes(statement, at)));
    *has = true;
}

} // namespace

std::map<long long, IndexedRow> ManifestIndexReader::read(sqlite3* db, const std::function<bool(long long)>& wanted,
                                                          std::string& error) {
    std::map<long long, IndexedRow> rows;
    for (const Index& index : indexesOfFiles(db, error)) {
        if (index.columns.empty()) continue;
        std::string sql = "SELECT rowid";
        for (const auto& column : index.columns) sql += ", " + SqliteAssistant::quoteIdentifier(column.first);
        sql += " FROM Files INDEXED BY " + SqliteAssistant::quoteIdentifier(index.name);
        Statement statement = prepare(db, sql);
        if (!statement) {
            addError(error, "index " + index.name + ": " + failureOf(db));
            continue;
        }
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            if (sqlite3_column_type(statement.get(), 0) != SQLITE_INTEGER) continue;
            const long long rowid = sqlite3_column_int64(statement.get(), 0);
            if (!wanted(rowid)) continue;
            IndexedRow& row = rows[rowid];
            for (std::size_t i = 0; i < index.columns.size(); ++i)
                take(statement.get(), static_cast<int>(i + 1), index.columns[i].second, row);
        }
        if (rc != SQLITE_DONE) addError(error, "index " + index.name + ": " + failureOf(db));
        if (SqliteWorkBound::stopRequested()) break;
    }
    return rows;
}
