#include "sms/SmsSourceDbDao.h"

#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/RowidPagedReader.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

#include "sms/SmsTranslator.h"
#include "sql/TableColumns.h"

#include <initializer_list>
#include <set>
#include <string>

namespace tarvo {
namespace sqlite {
namespace isms {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::RowidLookup;
using tarvo::sqlite::baseapi::RowidPagedReader;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::TableColumns;

namespace {

// Rows are read in pages in rowid order, so that the statement behind them stays short.
const unsigned ROWS_PER_PAGE = 20000;

// Whether `table` is no table but a view (or another object) of that name, which is refused:
// a view can recurse without end. A missing table is left to the read, which names it.
bool refuseNonTable(void* db, const char* table, const char* functionName, Incident& incident) {
    const std::string type = SqliteAssistant::schemaType(db, table);
    if (type.empty() || type == "table") return false;
    incident.set(-1, std::string("Table[") + table + "] is a " + type + ", not a table", __FILE__, functionName,
                 __LINE__);
    return true;
}

// Reads `table` page by page; `read(reader)` takes the next page and returns false when
// there is none. A damaged table ends the read with the rows before the damage, which is
// written to the logger and to `stopped` when given; the incident stays good.
template <typename ReadPage>
void readLiveRows(void* db, const char* table, const char* columns, ReadPage readPage, tarvo::common::Logger* logger,
                  const char* functionName, Incident& incident, std::string* stopped) {
    if (stopped) stopped->clear();
    incident.reset();
    if (refuseNonTable(db, table, functionName, incident)) return;
    const unsigned long long maxRows = RowidPagedReader::maxRowsOf(db, incident);
    if (!incident.succeeded()) return;
    RowidPagedReader reader(db, table, columns, table, "rowid", ROWS_PER_PAGE, maxRows);
    while (readPage(reader)) {
    }
    if (!incident.succeeded()) return;
    if (!reader.isDamaged()) return;
    if (stopped) *stopped = reader.getDamage();
    if (logger) logger->writeln(Incident(-1, reader.getDamage(), __FILE__, functionName, __LINE__));
}

// Where the caller reads the rest of a table by rowid, a row with a value of the wrong storage
// class ends the read as damage does: `refusedRow` says which (the translation's failure is
// taken out of the incident), `endAtRefusedRow` makes it the damage the read stopped at.
std::string refusedRow(long long rowid, Incident& incident) {
    const std::string refused = "row of rowid " + std::to_string(rowid) + ": " + incident.getMessage();
    incident.reset();
    return refused;
}

void endAtRefusedRow(const char* table, const std::string& refused, std::string* stopped,
                     tarvo::common::Logger* logger) {
    if (refused.empty()) return;
    *stopped = std::string("Table[") + table + "] damaged: " + refused + ", read stopped!";
    if (logger) logger->writeln(Incident(-1, *stopped, VALTRIX_PLACE));
}

// The select list of `columns`: each expression, named where it is not its own name.
std::string selectList(const std::vector<RowidLookup::Column>& columns) {
    std::string list;
    for (const RowidLookup::Column& column : columns) {
        list += (list.empty() ? "" : ", ") + column.expression;
        if (column.expression != column.name) list += " AS " + column.name;
    }
    return list;
}

// The rowid, then each of `wanted` (lower case) that `table`'s definition has (`names`), the
// others read as NULL and named in `lacking` ("<table>.<column>"). The rowid always reads,
// whatever the columns are called. A table SQLite lists no column of (no such table, a schema
// it cannot read) is read as it is: the read says what is wrong with it.
std::vector<RowidLookup::Column> columnsOrNull(const std::set<std::string>& names, const char* table,
                                               std::initializer_list<const char*> wanted, std::string* lacking) {
    std::vector<RowidLookup::Column> columns;
    columns.push_back({"rowId", "rowId", "rowId"});
    for (const char* name : wanted) {
        if (names.empty() || names.count(name) > 0) {
            columns.push_back({name, name, name});
            continue;
        }
        columns.push_back({"NULL", name, ""});
        if (lacking) *lacking += (lacking->empty() ? "" : ", ") + std::string(table) + "." + name;
    }
    return columns;
}

// Reads the message table, handing each row to `take(row)`, which returns false to stop.
template <typename Take>
void readMessages(void* db, Take take, tarvo::common::Logger* logger, const char* functionName, Incident& incident,
                  std::string* stopped) {
    auto readPage = [&](RowidPagedReader& reader) { return reader.next(take, incident); };
    readLiveRows(db, "Message", selectList(SmsSourceDbDao::messageColumnList(db)).c_str(), readPage, logger,
                 functionName, incident, stopped);
}

} // namespace

std::vector<RowidLookup::Column> SmsSourceDbDao::messageColumnList(void* db, std::string* lacking) {
    const std::set<std::string> names = TableColumns::lowerNames(db, "message");
    auto has = [&names](const std::string& lower) { return names.count(lower) > 0; };
    if (lacking) lacking->clear();
    std::vector<RowidLookup::Column> columns =
        columnsOrNull(names, "message",
                      {"handle_id", "text", "service", "date", "date_read", "is_delivered", "is_from_me", "is_read",
                       "is_sent"},
                      lacking);
    // Older layouts lack these two: their absence costs nothing the layout ever had.
    columns.push_back(has("guid") ? RowidLookup::Column{"guid", "guid", "guid"}
                                  : RowidLookup::Column{"NULL", "guid", ""});
    RowidLookup::Column body{"NULL", "attributedBody", ""};
    if (has("attributedbody"))
        body = has("text") ? RowidLookup::Column{"CASE WHEN text IS NULL THEN attributedBody END", "attributedBody",
                                                 "attributedBody"}
                           : RowidLookup::Column{"attributedBody", "attributedBody", "attributedBody"};
    columns.push_back(body);
    return columns;
}

std::vector<RowidLookup::Column> SmsSourceDbDao::handleColumnList(void* db, std::string* lacking) {
    const std::set<std::string> names = TableColumns::lowerNames(db, "handle");
    if (lacking) lacking->clear();
    std::vector<RowidLookup::Column> columns = columnsOrNull(names, "handle", {"id", "country", "service"}, lacking);
    // The result keeps nothing of this one: its absence costs nothing.
    columns.push_back(names.empty() || names.count("uncanonicalized_id") > 0
                          ? RowidLookup::Column{"uncanonicalized_id", "uncanonicalized_id", "uncanonicalized_id"}
                          : RowidLookup::Column{"NULL", "uncanonicalized_id", ""});
    return columns;
}

std::vector<std::shared_ptr<SmsHandle>> SmsSourceDbDao::selectSmsHandles(void* db, Incident& incident,
                                                                         tarvo::common::Logger* logger,
                                                                         std::string* stopped) {
    std::vector<std::shared_ptr<SmsHandle>> handles;
    std::string refused;  // the row whose value has the wrong kind, where the caller reads on
    // Few rows, read whole.
    auto readPage = [&](RowidPagedReader& reader) {
        ResultSet page;
        if (!reader.next(page, incident)) return false;
        std::vector<std::shared_ptr<SmsHandle>> translated = SmsTranslator::translateResultSetToSmsHandles(page, incident);
        handles.insert(handles.end(), translated.begin(), translated.end());
        if (!incident.succeeded() && stopped) {
            const auto rowid = page.getValue(static_cast<unsigned>(translated.size()), page.getColsNum() - 1);
            refused = refusedRow(rowid->isInteger() ? rowid->getIntegerValue() : 0, incident);
            return false;
        }
        return incident.succeeded();
    };
    readLiveRows(db, "Handle", selectList(handleColumnList(db)).c_str(), readPage, logger, VALTRIX_FUNCTION, incident,
                 stopped);
    endAtRefusedRow("Handle", refused, stopped, logger);
    return handles;
}

std::vector<std::shared_ptr<SmsMessage>> SmsSourceDbDao::selectSmsMessages(void* db, Incident& incident,
                                                                           tarvo::common::Logger* logger,
                                                                           std::string* stopped) {
    std::vector<std::shared_ptr<SmsMessage>> messages;
    // Every message is made straight from SQLite's row, with no copy of its values between.
    std::vector<int> columns;
    auto take = [&](const tarvo::sqlite::baseapi::StatementRow& row) {
        std::shared_ptr<SmsMessage> message = SmsTranslator::translateRowToSmsMessage(row, columns, incident);
        if (!message) return false;
        messages.push_back(std::move(message));
        return true;
    };
    readMessages(db, take, logger, VALTRIX_FUNCTION, incident, stopped);
    return messages;
}

std::deque<LiveSmsMessage> SmsSourceDbDao::selectLiveSmsMessages(void* db, Incident& incident,
                                                                   tarvo::common::Logger* logger,
                                                                   std::string* stopped) {
    std::deque<LiveSmsMessage> messages;
    std::vector<int> columns;
    std::string refused;  // the row whose value has the wrong kind, where the caller reads on
    auto take = [&](const tarvo::sqlite::baseapi::StatementRow& row) {
        messages.emplace_back();
        if (SmsTranslator::translateRowToLiveSmsMessage(row, columns, messages.back(), incident)) return true;
        messages.pop_back();
        if (stopped) refused = refusedRow(row.integer(row.columnCount() - 1), incident);
        return false;
    };
    readMessages(db, take, logger, VALTRIX_FUNCTION, incident, stopped);
    endAtRefusedRow("Message", refused, stopped, logger);
    return messages;
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
