#include <valtrix/sql/RowidPagedReader.h>

#include <valtrix/sql/SqliteAssistant.h>

namespace tarvo {
namespace sqlite {
namespace baseapi {

namespace {

// Smallest room a row takes on a table leaf: a cell of at least four bytes and its two-byte
// pointer. A leaf page's header takes eight bytes.
const unsigned MIN_CELL_ROOM = 6;
const unsigned LEAF_HEADER_SIZE = 8;

long long pragmaValue(void* db, const std::string& pragma, tarvo::common::Incident& incident) {
    ResultSet result;
    SqliteAssistant::query(db, 1, "PRAGMA " + pragma + ";", result, incident);
    if (!incident.succeeded()) return 0;
    if (result.getRowsNum() == 0 || result.getColsNum() == 0 || !result.getValue(0, 0u)->isInteger()) {
        incident.set(-1, "PRAGMA " + pragma + " gives no number!", VALTRIX_PLACE);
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

std::string RowidPagedReader::pageSql() const {
    std::string sql = "SELECT " + columns + ", " + rowid + " FROM " + from;
    if (started) sql += " WHERE " + rowid + " > " + std::to_string(lastRowid);
    sql += " ORDER BY " + rowid + " LIMIT " + std::to_string(rowsPerPage) + ";";
    return sql;
}

RowidPagedReader::PageState RowidPagedReader::startPage() const {
    PageState page;
    page.previous = lastRowid;
    page.havePrevious = started;
    return page;
}

bool RowidPagedReader::admit(PageState& page, bool integer, long long id) const {
    if (!integer) {
        page.notInteger = true;
        return false;
    }
    if (page.havePrevious && id <= page.previous) {
        page.refusal = "rowid[" + std::to_string(id) + "] follows rowid[" + std::to_string(page.previous) + "]";
        return false;
    }
    if (rowsRead + page.accepted >= maxRows) {
        page.refusal = "more rows than the file's pages can hold[" + std::to_string(maxRows) + "]";
        return false;
    }
    page.previous = id;
    page.havePrevious = true;
    ++page.accepted;
    return true;
}

bool RowidPagedReader::endPage(const PageState& page, bool prepared, unsigned rows, tarvo::common::Incident& incident) {
    if (!prepared) {
        finished = true;
        return false;
    }
    if (page.notInteger) {
        finished = true;
        incident.set(-1, "rowid of table[" + tableName + "] not INTEGER!", VALTRIX_PLACE);
        return false;
    }
    std::string refusal = page.refusal;
    if (!incident.succeeded()) {
        // A page SQLite cannot read: the rows before it are good, the table ends here.
        refusal = incident.getMessage();
        incident.reset();
    }

    rowsRead += page.accepted;
    if (page.accepted > 0) {
        lastRowid = page.previous;
        started = true;
    }
    if (!refusal.empty()) {
        damage = "Table[" + tableName + "] damaged: " + refusal + ", read stopped!";
        finished = true;
    } else if (rows < rowsPerPage) {
        finished = true;
    }
    return rows > 0;
}

bool RowidPagedReader::next(ResultSet& page, tarvo::common::Incident& incident) {
    incident.reset();
    page.clear();
    if (finished) return false;

    PageState state = startPage();
    auto accept = [&](const ResultSet::Row& row) {
        const std::shared_ptr<ColValue>& value = row.back();
        return admit(state, value->isInteger(), value->isInteger() ? value->getIntegerValue() : 0);
    };
    // The row limit is passed on too: the rows kept never pass a page, whatever SQLite answers.
    const bool prepared = SqliteAssistant::queryWhile(db, rowsPerPage, pageSql(), page, accept, incident);
    if (state.notInteger) page.clear();
    return endPage(state, prepared, page.getRowsNum(), incident);
}

bool RowidPagedReader::next(const std::function<bool(const StatementRow&)>& take, tarvo::common::Incident& incident) {
    incident.reset();
    if (finished) return false;

    PageState state = startPage();
    unsigned rows = 0;
    bool stopped = false;
    auto visit = [&](const StatementRow& row) {
        const int last = row.columnCount() - 1;
        const bool integer = row.storeClass(last) == ColValue::STORE_INTEGER;
        if (!admit(state, integer, integer ? row.integer(last) : 0)) return false;
        ++rows;
        if (take(row)) return true;
        stopped = true;
        return false;
    };
    const bool prepared = SqliteAssistant::queryEach(db, rowsPerPage, pageSql(), visit, incident);
    if (stopped) {
        // The taker's own reason ends the read; the rows before it were taken.
        finished = true;
        rowsRead += rows - 1;
        return false;
    }
    return endPage(state, prepared, rows, incident);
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
