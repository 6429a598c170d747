#include "sql/RowidLookup.h"

#include <valtrix/format/FieldValue.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/SqliteWorkBound.h>

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace tarvo {
namespace sqlite {
namespace baseapi {

namespace {

// Binds the own rebuild's value of a column SQLite could not read; NULL where there is none.
void bindOwnValue(sqlite3_stmt* statement, int parameter, const FieldValue* value) {
    if (value == nullptr || value->isNull()) {
        sqlite3_bind_null(statement, parameter);
    } else if (value->isInteger()) {
        sqlite3_bind_int64(statement, parameter, value->getIntegerValue());
    } else if (value->isReal()) {
        sqlite3_bind_double(statement, parameter, value->getRealValue());
    } else if (value->isText()) {
        const std::string text = value->getTextValue();
        sqlite3_bind_text64(statement, parameter, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (value->isBlob()) {
        const std::pair<std::shared_ptr<char>, unsigned int> blob = value->getBlobValue();
        sqlite3_bind_blob64(statement, parameter, blob.first.get(), blob.second, SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(statement, parameter);
    }
}

} // namespace

void RowidLookup::StatementFinalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

RowidLookup::RowidLookup(void* db, const std::string& tableName, const std::string& from, std::vector<Column> columns)
    : db(db), tableName(tableName), from(from), columns(std::move(columns)), single(this->columns.size()),
      where("rowid FROM " + from + " WHERE rowid = ?1;") {}

RowidLookup::~RowidLookup() = default;

std::vector<RowidLookup::Column> RowidLookup::everyColumnOf(void* db, const std::string& from,
                                                           tarvo::common::Incident& incident) {
    std::vector<Column> found;
    sqlite3_stmt* raw = nullptr;
    const std::string sql = "SELECT * FROM " + from;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK || raw == nullptr) {
        incident.set(-1, "Prepare statement[" + sql + "]: " + sqlite3_errmsg(static_cast<sqlite3*>(db)), VALTRIX_PLACE);
        sqlite3_finalize(raw);
        return found;
    }
    const Statement statement(raw);
    for (int i = 0; i < sqlite3_column_count(raw); ++i) {
        const char* name = sqlite3_column_name(raw, i);
        const std::string plain = name ? name : "";
        found.push_back({SqliteAssistant::quoteIdentifier(plain), plain, plain});
    }
    return found;
}

bool RowidLookup::storedDefinition(void* db, const std::string& tableName, std::string& ddl, long long& rootPage) {
    sqlite3_stmt* raw = nullptr;
    // The name matched as SQLite matches names: ASCII letters in either case.
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db),
                           "SELECT sql, rootpage FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", -1,
                           &raw, nullptr) != SQLITE_OK ||
        raw == nullptr) {
        sqlite3_finalize(raw);
        return false;
    }
    const Statement statement(raw);
    sqlite3_bind_text(raw, 1, tableName.data(), static_cast<int>(tableName.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_ROW || sqlite3_column_type(raw, 0) != SQLITE_TEXT ||
        sqlite3_column_type(raw, 1) != SQLITE_INTEGER)
        return false;
    const unsigned char* text = sqlite3_column_text(raw, 0);
    ddl.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(raw, 0)));
    rootPage = sqlite3_column_int64(raw, 1);
    return true;
}

sqlite3_stmt* RowidLookup::prepared(Statement& slot, const std::string& sql, tarvo::common::Incident& incident) {
    if (slot) return slot.get();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK || raw == nullptr) {
        incident.set(-1, "Prepare statement[" + sql + "]: " + sqlite3_errmsg(static_cast<sqlite3*>(db)), VALTRIX_PLACE);
        sqlite3_finalize(raw);
        return nullptr;
    }
    slot.reset(raw);
    return raw;
}

std::string RowidLookup::rowStatement(const std::vector<bool>& unread) const {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql += i < unread.size() && unread[i] ? "?" + std::to_string(i + 2) : columns[i].expression;
        sql += " AS " + SqliteAssistant::quoteIdentifier(columns[i].name) + ", ";
    }
    return sql + where;
}

int RowidLookup::stepRow(sqlite3_stmt* statement, long long rowid) {
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, rowid);
    return sqlite3_step(statement);
}

bool RowidLookup::endedByStop(int rc, tarvo::common::Incident& incident) {
    if ((rc & 0xFF) != SQLITE_INTERRUPT || !SqliteWorkBound::stopRequested()) return false;
    incident.set(-1, "Table[" + tableName + "] read by rowid: " + SqliteWorkBound::endedWhy(db), VALTRIX_PLACE);
    return true;
}

std::vector<long long> RowidLookup::listRowids(const std::vector<long long>& resumeAt, unsigned long long maxRows,
                                               std::string& passedOver, tarvo::common::Incident& incident) {
    passedOver.clear();
    std::vector<long long> rowids;
    Statement walk;
    sqlite3_stmt* statement =
        prepared(walk, "SELECT rowid FROM " + from + " WHERE rowid >= ?1 ORDER BY rowid;", incident);
    if (statement == nullptr) return rowids;
    unsigned failures = 0;
    std::string firstFailure;
    // Each try starts past the one before and past the last rowid read, at a rowid of
    // `resumeAt`; with none left the walk ends. So it ends after at most one try a rowid there.
    long long start = LLONG_MIN;
    for (;;) {
        int rc = stepRow(statement, start);
        std::string failure;
        for (; rc == SQLITE_ROW; rc = sqlite3_step(statement)) {
            const long long id = sqlite3_column_int64(statement, 0);
            if (!rowids.empty() && id <= rowids.back()) {
                failure = "rowid[" + std::to_string(id) + "] follows rowid[" + std::to_string(rowids.back()) + "]";
                break;
            }
            if (rowids.size() >= maxRows) {
                failure = "more rows than the file's pages can hold[" + std::to_string(maxRows) + "]";
                break;
            }
            rowids.push_back(id);
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) failure = sqlite3_errmsg(static_cast<sqlite3*>(db));
        sqlite3_reset(statement);
        if (failure.empty() || endedByStop(rc, incident)) break;
        if (++failures == 1) firstFailure = failure;
        if (rowids.size() >= maxRows) break;
        const long long passed = rowids.empty() ? start : std::max(start, rowids.back());
        const auto next = std::upper_bound(resumeAt.begin(), resumeAt.end(), passed);
        if (next == resumeAt.end()) break;
        start = *next;
    }
    if (failures > 0)
        passedOver = "its rowids read in part, " + std::to_string(failures) + (failures == 1 ? " place" : " places") +
                  " passed over: " + firstFailure;
    return rowids;
}

RowidLookup::Found RowidLookup::read(long long rowid, const std::function<std::shared_ptr<Record>()>& own,
                                     const std::function<void(const StatementRow&)>& visit,
                                     tarvo::common::Incident& incident) {
    sqlite3_stmt* statement = whole ? whole.get() : prepared(whole, rowStatement({}), incident);
    if (statement == nullptr) return Found::Unreadable;
    int rc = stepRow(statement, rowid);
    if (rc == SQLITE_ROW) visit(StatementRow(statement));
    sqlite3_reset(statement);
    if (rc == SQLITE_ROW) return Found::Whole;
    if (rc == SQLITE_DONE) return Found::Absent;
    if (endedByStop(rc, incident)) return Found::Unreadable;

    // Column by column: which of them SQLite reads.
    std::vector<bool> unread(columns.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sqlite3_stmt* alone = single[i] ? single[i].get()
                                        : prepared(single[i], "SELECT " + columns[i].expression + " FROM " + from +
                                                                  " WHERE rowid = ?1;", incident);
        if (alone == nullptr) return Found::Unreadable;
        rc = stepRow(alone, rowid);
        sqlite3_reset(alone);
        if (endedByStop(rc, incident)) return Found::Unreadable;
        unread[i] = rc != SQLITE_ROW;
        any = any || !unread[i];
    }
    if (!any) return Found::Unreadable;

    // The row once more, what SQLite cannot read bound in its place.
    const std::shared_ptr<Record> rebuilt = own ? own() : nullptr;
    Statement part;
    statement = prepared(part, rowStatement(unread), incident);
    if (statement == nullptr) return Found::Unreadable;
    sqlite3_bind_int64(statement, 1, rowid);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!unread[i]) continue;
        const FieldValue* value =
            rebuilt && !columns[i].field.empty() ? rebuilt->findFieldValue(Record::FieldName(columns[i].field)) : nullptr;
        bindOwnValue(statement, static_cast<int>(i + 2), value);
    }
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) visit(StatementRow(statement));
    if (rc == SQLITE_ROW) return Found::InPart;
    endedByStop(rc, incident);
    return Found::Unreadable;
}

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
