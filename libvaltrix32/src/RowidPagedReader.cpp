#include "RowidPagedReader.h"

#include "SqliteAssistant.h"

namespace tarvo {
namespace sqlite {
namespace baseapi {

namespace {

const char* const SOURCE_FILE = "src/RowidPagedReader";

// Smallest room a row takes on a table leaf: a cell of at least four bytes and its two-byte
// pointer. A leaf page's header takes eight bytes.
const unsigned MIN_CELL_ROOM = 6;
const unsigned LEAF_HEADER_SIZE = 8;

long long pragmaValue(void* db, const std::string& pragma, tarvo::common::Incident& incident) {
    ResultSet result;
    SqliteAssistant::query(db, 1, "PRAGMA " + pragma + ";", result, incident);
    if (!incident.succeeded()) return 0;
    if (result.getRowsNum() == 0 || result.getColsNum() == 0 || !result.getValue(0, 0u)->isInteger()) {
        incident.set(-1, "PRAGMA " + pragma + " gives no number!", SOURCE_FILE, "maxRowsOf", __LINE__);
        return 0;
    }
    return result.getValue(0, 0u)->getIntegerValue();
}

} // namespace

RowidPagedReader::RowidPagedReader(void* db, const std::string& tableName, const std::string& columns,
                                   const std::string& from, const std::string& rowid, unsigned rowsPerPage,
                                   unsigned long long maxRows)
    : db(db), tableName(tableName), columns(columns), from(from), rowid(rowid),
      rowsPerPage(rowsPerPage == 0 ? 1 : rowsPerPage), maxRows(maxRows) {}

bool RowidPagedReader::next(ResultSet& page, tarvo::common::Incident& incident) {
    incident.reset();
    page.clear();
    if (finished) return false;

    std::string sql = "SELECT " + columns + ", " + rowid + " FROM " + from;
    if (started) sql += " WHERE " + rowid + " > " + std::to_string(lastRowid);
    sql += " ORDER BY " + rowid + " LIMIT " + std::to_string(rowsPerPage) + ";";

    bool notInteger = false;
    std::string refusal;
    long long previous = lastRowid;
    bool havePrevious = started;
    unsigned long long accepted = 0;
    auto accept = [&](const ResultSet::Row& row) {
        const std::shared_ptr<ColValue>& value = row.back();
        if (!value->isInteger()) {
            notInteger = true;
            return false;
        }
        const long long id = value->getIntegerValue();
        if (havePrevious && id <= previous) {
            refusal = "rowid[" + std::to_string(id) + "] follows rowid[" + std::to_string(previous) + "]";
            return false;
        }
        if (rowsRead + accepted >= maxRows) {
            refusal = "more rows than the file's pages can hold[" + std::to_string(maxRows) + "]";
            return false;
        }
        previous = id;
        havePrevious = true;
        ++accepted;
        return true;
    };
    // The row limit is passed on too: the rows kept never pass a page, whatever SQLite answers.
    const bool prepared = SqliteAssistant::queryWhile(db, rowsPerPage, sql, page, accept, incident);
    if (!prepared) {
        finished = true;
        return false;
    }
    if (notInteger) {
        finished = true;
        page.clear();
        incident.set(-1, "rowid of table[" + tableName + "] not INTEGER!", SOURCE_FILE, "next", __LINE__);
        return false;
    }
    if (!incident.succeeded()) {
        // A page SQLite cannot read: the rows before it are good, the table ends here.
        refusal = incident.getMessage();
        incident.reset();
    }

    rowsRead += accepted;
    if (accepted > 0) {
        lastRowid = previous;
        started = true;
    }
    if (!refusal.empty()) {
        damage = "Table[" + tableName + "] damaged: " + refusal + ", read stopped!";
        finished = true;
    } else if (page.getRowsNum() < rowsPerPage) {
        finished = true;
    }
    return page.getRowsNum() > 0;
}

unsigned long long RowidPagedReader::maxRowsOf(void* db, tarvo::common::Incident& incident) {
    const long long pages = pragmaValue(db, "page_count", incident);
    if (!incident.succeeded()) return 0;
    const long long pageSize = pragmaValue(db, "page_size", incident);
    if (!incident.succeeded()) return 0;
    if (pages <= 0 || pageSize <= LEAF_HEADER_SIZE) return 0;
    return static_cast<unsigned long long>(pages) *
           ((static_cast<unsigned long long>(pageSize) - LEAF_HEADER_SIZE) / MIN_CELL_ROOM);
}

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
