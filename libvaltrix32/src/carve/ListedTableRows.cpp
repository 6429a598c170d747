#include "carve/ListedTableRows.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>

#include <valtrix/format/RecordSkippedHead.h>
#include <valtrix/format/Table.h>
#include <valtrix/sql/RowidPagedReader.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "carve/RecordInspector.h"

#include <sqlite3.h>

namespace tarvo {
namespace sqlite {

using baseapi::RowidLookup;

namespace {

// Appends `text` to `into`, "; " between.
void addProblem(std::string& into, const std::string& text) {
    if (!text.empty()) into += (into.empty() ? "" : "; ") + text;
}

// The own reader of the table: null when the definition or the root page cannot be used.
struct OwnReader {
    std::unique_ptr<schema::Table> table;  // the inspector refers to it
    std::shared_ptr<RecordInspector> inspector;
    // Bound to the page of the cell read last: the cells are read a page's cells in turn.
    std::unique_ptr<PageScan> scan;
    std::vector<TableBtreeRows::ListedCell> cells;
    std::vector<long long> stray;  // the rowids stray cell pointers read as (see listedCells)

    // Our rebuild of the cell at `offset` of leaf `page` (0: no cell); null when there is none.
    std::shared_ptr<Record> rebuild(Database* image, unsigned int page, unsigned int offset) {
        if (!image || page == 0 || !inspector) return nullptr;
        if (!scan) scan.reset(new PageScan(*inspector));
        return TableBtreeRows::readCell(*image, *inspector, page, offset, *scan);
    }
};

// The root pages of every table and index but the one at `rootPage`, as the schema gives them.
std::vector<unsigned int> otherRoots(void* db, long long rootPage) {
    std::vector<unsigned int> roots;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), "SELECT rootpage FROM sqlite_master WHERE rootpage > 0", -1, &raw,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return roots;
    }
    while (sqlite3_step(raw) == SQLITE_ROW) {
        const long long root = sqlite3_column_int64(raw, 0);
        if (root != rootPage && root > 1 && root <= 0xFFFFFFFFLL) roots.push_back(static_cast<unsigned int>(root));
    }
    sqlite3_finalize(raw);
    return roots;
}

void makeOwnReader(void* db, const std::string& tableName, Database& image, OwnReader& own, std::string& problem) {
    std::string ddl;
    long long rootPage = 0;
    if (!RowidLookup::storedDefinition(db, tableName, ddl, rootPage)) {
        addProblem(problem, "its definition cannot be read");
        return;
    }
    if (rootPage <= 0 || rootPage > static_cast<long long>(image.getPages())) {
        addProblem(problem, "its root page cannot be used");
        return;
    }
    std::unique_ptr<schema::Table> table;
    std::string unusable;
    try {
        table.reset(new schema::Table(schema::Table::parse(ddl)));
        if (!table->check()) table.reset();
    } catch (const std::exception& e) {
        unusable = std::string(": ") + e.what();
        table.reset();
    }
    // The leaves below a lost interior page are looked for among those no other tree holds, by
    // the table's shape.
    TableBtreeRows::Orphans orphans;
    if (table) {
        orphans.otherRoots = otherRoots(db, rootPage);
        orphans.columns = table->getFieldNum();
    }
    std::string walked;
    own.cells = TableBtreeRows::listedCells(image, static_cast<unsigned int>(rootPage), walked, &own.stray, false,
                                            table ? &orphans : nullptr);
    if (!walked.empty()) addProblem(problem, "its b-tree: " + walked);
    if (!table) {
        addProblem(problem, "its definition cannot be used" + unusable);
        return;
    }
    try {
        own.inspector = RecordInspector::deduce(image, *table, true);
        own.table = std::move(table);
    } catch (const std::exception& e) {
        addProblem(problem, std::string("its definition cannot be used: ") + e.what());
    }
}

// A row SQLite read nothing of, or a cell that claims the rowid of another.
struct Waiting {
    long long rowid;      // the rowid it is listed under
    unsigned int page;    // its cell's leaf (0: our walk lists none)
    unsigned int offset;  // and its place there

    Waiting(long long rowid, const TableBtreeRows::ListedCell* cell)
        : rowid(rowid), page(cell ? cell->page : 0), offset(cell ? cell->offset : 0) {}
};

// The rowid `record`, rebuilt for the cell listed as `rowid`, reads back: its own where its head
// gives one (a damaged head lists the cell under another), else the listed one.
long long rowidOf(const Record& record, long long rowid) {
    const std::shared_ptr<RecordSkippedHead> head = record.getRecordSkippedHead();
    return head && head->isValid(RecordSkippedHead::ROW_ID) ? head->getRowId() : rowid;
}

// Takes our rebuild of each waiting row's cell under the rowid it reads back, once; one that
// reads back a row read otherwise (`known`, `read`) is that row's: a damaged pointer or head
// leads into it. The rows SQLite read nothing of come first, the cells that share their rowid
// with another from `sharedFrom` on.
void takeRebuilt(const std::vector<Waiting>& waiting, std::size_t sharedFrom, Database* image, OwnReader& own,
                 const std::vector<long long>& known, const std::vector<long long>& read,
                 const ListedTableRows::Take& take, ListedTableRows::Counts& counts, const bool* ended) {
    // The rowids taken: those that rise one after the other (nearly all, the rows waiting in
    // rowid order) in `rising`, the others in `others`.
    std::vector<long long> rising;
    std::set<long long> others;
    auto takenBefore = [&](long long rowid) {
        if (rising.empty() || rowid > rising.back()) {
            rising.push_back(rowid);
            return false;
        }
        return std::binary_search(rising.begin(), rising.end(), rowid) || !others.insert(rowid).second;
    };
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (ended && *ended) return;
        const Waiting& row = waiting[i];
        const std::shared_ptr<Record> rebuilt = own.rebuild(image, row.page, row.offset);
        const long long rowid = rebuilt ? rowidOf(*rebuilt, row.rowid) : row.rowid;
        const bool elsewhere = std::binary_search(known.begin(), known.end(), rowid) ||
                               std::binary_search(read.begin(), read.end(), rowid);
        if (!rebuilt || elsewhere || takenBefore(rowid)) {
            if (i < sharedFrom) ++counts.unread;
            continue;
        }
        ++counts.own;
        if (!take(nullptr, rebuilt.get())) ++counts.leftOut;
    }
}

} // namespace

ListedTableRows::Counts ListedTableRows::read(void* db, const std::string& tableName,
                                              const std::vector<RowidLookup::Column>& columns, Database* image,
                                              const std::vector<long long>& known, const Take& take,
                                              tarvo::common::Incident& incident, bool sharedAgain, const bool* ended) {
    Counts counts;
    OwnReader own;
    if (image) makeOwnReader(db, tableName, *image, own, counts.problem);
    else addProblem(counts.problem, "no image of the file to read its pages");

    const unsigned long long maxRows = baseapi::RowidPagedReader::maxRowsOf(db, incident);
    if (!incident.succeeded()) return counts;
    RowidLookup lookup(db, tableName, baseapi::SqliteAssistant::quoteIdentifier(tableName), columns);
    std::vector<long long> sqliteRowids;
    {
        std::vector<long long> ownRowids;
        ownRowids.reserve(own.cells.size());
        for (const TableBtreeRows::ListedCell& cell : own.cells)
            if (ownRowids.empty() || ownRowids.back() != cell.rowid) ownRowids.push_back(cell.rowid);
        std::string passedOver;
        sqliteRowids = lookup.listRowids(ownRowids, maxRows, passedOver, incident);
        if (!incident.succeeded()) return counts;
        addProblem(counts.problem, passedOver);
    }
    // The rowids several cells claim (the cells are in rowid order).
    std::vector<long long> shared;
    for (std::size_t i = 1; i < own.cells.size(); ++i)
        if (own.cells[i - 1].rowid == own.cells[i].rowid && (shared.empty() || shared.back() != own.cells[i].rowid))
            shared.push_back(own.cells[i].rowid);
    // Through SQLite first; the rows it reads nothing of wait until every row it reads is known.
    std::vector<long long> readRowids;
    std::vector<Waiting> waiting;
    // Every rowid either walk lists, ascending, once: SQLite's and our cells' merged as they go.
    std::size_t nextOfSqlite = 0, nextCell = 0;
    const std::vector<TableBtreeRows::ListedCell>& cells = own.cells;
    while (nextOfSqlite < sqliteRowids.size() || nextCell < cells.size()) {
        if (ended && *ended) return counts;
        long long rowid = 0;
        // The first cell of the rowid where our walk lists it (the one lookups by rowid find).
        const TableBtreeRows::ListedCell* cell = nullptr;
        if (nextCell < cells.size() &&
            (nextOfSqlite == sqliteRowids.size() || cells[nextCell].rowid <= sqliteRowids[nextOfSqlite])) {
            rowid = cells[nextCell].rowid;
            cell = &cells[nextCell];
            while (nextCell < cells.size() && cells[nextCell].rowid == rowid) ++nextCell;
            if (nextOfSqlite < sqliteRowids.size() && sqliteRowids[nextOfSqlite] == rowid) ++nextOfSqlite;
        } else {
            rowid = sqliteRowids[nextOfSqlite++];
        }
        const bool isKnown = std::binary_search(known.begin(), known.end(), rowid);
        const bool again = isKnown && sharedAgain && std::binary_search(shared.begin(), shared.end(), rowid);
        if (isKnown && !again) continue;
        // SQLite's walk from the root cannot reach a cell below a lost page: it is rebuilt.
        if (cell && cell->belowLost && !isKnown) {
            waiting.emplace_back(rowid, cell);
            continue;
        }
        // A rowid only a stray cell pointer gives (SQLite's walk lists it too, from the same
        // pointer) is a row only where SQLite reads it whole.
        const bool stray = !cell && std::binary_search(own.stray.begin(), own.stray.end(), rowid);
        // Asked only where SQLite reads the row in part, for the columns it cannot read.
        auto ownRecord = [&]() -> std::shared_ptr<Record> {
            return cell ? own.rebuild(image, cell->page, cell->offset) : nullptr;
        };
        bool taken = true;
        const RowidLookup::Found found = lookup.read(
            rowid, ownRecord, [&](const baseapi::StatementRow& row) { taken = take(&row, nullptr); }, incident, stray);
        if (!incident.succeeded()) return counts;
        if (stray && found != RowidLookup::Found::Whole) {
            ++counts.stray;
        } else if (again) {
            // Counted as a row of its own only when the taker had another under its rowid.
            if (found == RowidLookup::Found::Whole || found == RowidLookup::Found::InPart) readRowids.push_back(rowid);
            if (taken && (found == RowidLookup::Found::Whole || found == RowidLookup::Found::InPart))
                ++(found == RowidLookup::Found::Whole ? counts.whole : counts.byColumn);
        } else if (found == RowidLookup::Found::Whole || found == RowidLookup::Found::InPart) {
            ++(found == RowidLookup::Found::Whole ? counts.whole : counts.byColumn);
            readRowids.push_back(rowid);
            if (!taken) ++counts.leftOut;
        } else {
            waiting.emplace_back(rowid, cell);
        }
    }
    const std::size_t sharedFrom = waiting.size();
    // Of cells that claim one rowid, all but one are rows of their own whose heads read as that
    // rowid (a damaged payload size): each waits too.
    for (std::size_t i = 0; i < own.cells.size(); ++i) {
        const TableBtreeRows::ListedCell& cell = own.cells[i];
        const bool shared = (i > 0 && own.cells[i - 1].rowid == cell.rowid) ||
                            (i + 1 < own.cells.size() && own.cells[i + 1].rowid == cell.rowid);
        if (shared) waiting.emplace_back(cell.rowid, &cell);
    }
    // What is left to read needs neither walk's list: it goes before the rows are rebuilt.
    std::vector<TableBtreeRows::ListedCell>().swap(own.cells);
    std::vector<long long>().swap(sqliteRowids);
    std::sort(readRowids.begin(), readRowids.end());
    takeRebuilt(waiting, sharedFrom, image, own, known, readRowids, take, counts, ended);
    return counts;
}

std::string ListedTableRows::describe(const Counts& counts, const std::string& rows) {
    std::string text = std::to_string(counts.whole + counts.byColumn) + " more live " + rows +
                       " read by rowid through SQLite";
    if (counts.byColumn > 0) text += " (" + std::to_string(counts.byColumn) + " of them column by column)";
    text += ", " + std::to_string(counts.own) + " from the table's own pages";
    if (counts.leftOut > 0) text += ", " + std::to_string(counts.leftOut) + " left out for a value of the wrong kind";
    if (counts.unread > 0) text += ", " + std::to_string(counts.unread) + " listed and not read";
    if (counts.stray > 0)
        text += ", " + std::to_string(counts.stray) + (counts.stray == 1 ? " stray cell pointer" : " stray cell pointers") +
                " passed over";
    if (!counts.problem.empty()) text += " (" + counts.problem + ")";
    return text;
}

} // namespace sqlite
} // namespace tarvo
