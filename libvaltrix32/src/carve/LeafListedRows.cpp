#include <valtrix/carve/LeafListedRows.h>

#include <memory>

#include <valtrix/format/Database.h>
#include <valtrix/format/Record.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <sqlite3.h>

#include "carve/ListedTableRows.h"
#include "sql/RowidLookup.h"

namespace tarvo {
namespace sqlite {

using baseapi::RowidLookup;
using baseapi::SqliteAssistant;

namespace {

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Opens the file `db` reads as `image`; false when there is none (a database in memory) or it
// cannot be read.
bool openImage(void* db, Database& image) {
    const char* file = sqlite3_db_filename(static_cast<sqlite3*>(db), "main");
    if (file == nullptr || *file == '\0') return false;
    tarvo::common::Incident opened;
    image.open(file, opened);
    return opened.succeeded();
}

} // namespace

std::string LeafListedRows::Outcome::describe(const std::string& rows) const {
    ListedTableRows::Counts counts;
    counts.whole = static_cast<unsigned>(throughSqlite);
    counts.own = static_cast<unsigned>(fromPages);
    counts.unread = static_cast<unsigned>(unread);
    counts.stray = static_cast<unsigned>(stray);
    counts.problem = problem;
    return ListedTableRows::describe(counts, rows);
}

LeafListedRows::Outcome LeafListedRows::read(void* db, const std::string& table, const std::vector<std::string>& columns,
                                             const std::vector<long long>& known,
                                             const std::function<void(const baseapi::StatementRow& row)>& take,
                                             tarvo::common::Incident& incident) {
    incident.reset();
    Outcome outcome;
    // The pages of the file SQLite reads.
    Database image;
    const bool imaged = openImage(db, image);
    std::vector<RowidLookup::Column> lookup;
    std::vector<Record::FieldName> names;
    // A rebuilt row is handed out as SQLite hands out its rows: its values bound to a statement
    // that selects them under the columns' names, the rowid last.
    std::string rebuiltSql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string quoted = SqliteAssistant::quoteIdentifier(columns[i]);
        lookup.push_back({quoted, columns[i], columns[i]});
        names.emplace_back(columns[i]);
        rebuiltSql += "?" + std::to_string(i + 1) + " AS " + quoted + ", ";
    }
    rebuiltSql += "?" + std::to_string(columns.size() + 1) + " AS rowid";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), rebuiltSql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        incident.set(-1, "Prepare statement[" + rebuiltSql + "]: " + sqlite3_errmsg(static_cast<sqlite3*>(db)),
                     VALTRIX_PLACE);
        sqlite3_finalize(raw);
        return outcome;
    }
    const std::unique_ptr<sqlite3_stmt, Finalize> rebuilt(raw);

    const ListedTableRows::Counts counts = ListedTableRows::read(
        db, table, lookup, imaged ? &image : nullptr, known,
        [&](const baseapi::StatementRow* row, const Record* own) {
            if (row) {
                take(*row);
                return true;
            }
            sqlite3_reset(raw);
            for (std::size_t i = 0; i < names.size(); ++i)
                RowidLookup::bindValue(raw, static_cast<int>(i + 1), own->findFieldValue(names[i]));
            const std::shared_ptr<RecordSkippedHead> head = own->getRecordSkippedHead();
            const int rowidAt = static_cast<int>(names.size() + 1);
            if (head && head->isValid(RecordSkippedHead::ROW_ID))
                sqlite3_bind_int64(raw, rowidAt, head->getRowId());
            else
                sqlite3_bind_null(raw, rowidAt);
            if (sqlite3_step(raw) == SQLITE_ROW) take(baseapi::StatementRow(raw));
            return true;
        },
        incident);
    outcome.throughSqlite = counts.whole + counts.byColumn;
    outcome.fromPages = counts.own;
    outcome.unread = counts.unread;
    outcome.stray = counts.stray;
    outcome.problem = counts.problem;
    return outcome;
}

} // namespace sqlite
} // namespace tarvo
