#include "scan/MqqChatReader.h"

#include "scan/QqStage.h"
#include "scan/ResumedTableRead.h"

#include <valtrix/base/Incident.h>
#include <valtrix/carve/LeafListedRows.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/SqliteWorkBound.h>
#include <valtrix/sql/StatementRow.h>

#include <sqlite3.h>

#include <QLoggingCategory>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <set>

Q_LOGGING_CATEGORY(mqqPages, "tesvolo.pages.qq")

using tarvo::sqlite::ColValue;
using tarvo::sqlite::CutRows;
using tarvo::sqlite::LeafListedRows;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::SqliteWorkBound;
using tarvo::sqlite::baseapi::StatementRow;

namespace {

// The columns a page reads after the rowid; the time is the second of them in both kinds.
const char* const C2C_COLUMNS = "uin, time, type, flag, content";
const char* const TROOP_COLUMNS = "SendUin, MsgTime, sMsgType, strMsg, nickName";
const std::vector<std::string> C2C_NAMES = {"uin", "time", "type", "flag", "content"};
const std::vector<std::string> TROOP_NAMES = {"SendUin", "MsgTime", "sMsgType", "strMsg", "nickName"};
// Where a page's row holds the rowid and the columns.
constexpr int ROWID = 0;
constexpr int FIRST_COLUMN = 1;

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement prepare(void* db, const std::string& sql, std::ostream* diagnostics) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &prepared, nullptr) == SQLITE_OK)
        return Statement(prepared);
    sqlite3_finalize(prepared);
    if (diagnostics) *diagnostics << sql << "\n  not prepared: " << sqlite3_errmsg(static_cast<sqlite3*>(db)) << "\n";
    return Statement();
}

// Steps `statement` to its next row; at its end or on a failure false, the failure (and why a
// statement was ended early) written to `diagnostics`.
bool step(void* db, sqlite3_stmt* statement, std::ostream* diagnostics) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE && diagnostics) {
        *diagnostics << sqlite3_sql(statement) << "\n  failed: " << sqlite3_errmsg(static_cast<sqlite3*>(db));
        const std::string why = SqliteWorkBound::endedWhy(db);
        if (!why.empty()) *diagnostics << " (" << why << ")";
        *diagnostics << "\n";
    }
    return false;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string textColumn(const StatementRow& row, int column) {
    if (row.storeClass(column) != ColValue::STORE_TEXT) return std::string();
    std::size_t length = 0;
    const char* bytes = row.text(column, length);
    return bytes ? std::string(bytes, length) : std::string();
}

std::string textColumn(sqlite3_stmt* statement, int column) { return textColumn(StatementRow(statement), column); }

// A number stored as INTEGER or REAL; 0 for any other class.
double numberColumn(const StatementRow& row, int column) {
    switch (row.storeClass(column)) {
    case ColValue::STORE_INTEGER: return static_cast<double>(row.integer(column));
    case ColValue::STORE_REAL: return row.real(column);
    default: return 0;
    }
}

int integerColumn(const StatementRow& row, int column) {
    const double v = numberColumn(row, column);
    return v > -2147483648.0 && v < 2147483648.0 ? static_cast<int>(v) : 0;
}

// The key of the row whose rowid and time stand at `rowid` and `time` (0 for a rowid that is
// no integer).
MqqChatReader::Key keyOf(const StatementRow& row, int rowid, int time) {
    MqqChatReader::Key key;
    key.rowid = row.storeClass(rowid) == ColValue::STORE_INTEGER ? row.integer(rowid) : 0;
    std::size_t length = 0;
    switch (row.storeClass(time)) {
    case ColValue::STORE_INTEGER:
        key.storage = SQLITE_INTEGER;
        key.integer = row.integer(time);
        break;
    case ColValue::STORE_REAL:
        key.storage = SQLITE_FLOAT;
        key.real = row.real(time);
        break;
    case ColValue::STORE_TEXT: {
        key.storage = SQLITE_TEXT;
        const char* bytes = row.text(time, length);
        if (bytes) key.bytes.assign(bytes, length);
        break;
    }
    case ColValue::STORE_BLOB: {
        key.storage = SQLITE_BLOB;
        const void* bytes = row.blob(time, length);
        if (bytes) key.bytes.assign(static_cast<const char*>(bytes), length);
        break;
    }
    default: key.storage = SQLITE_NULL; break;
    }
    return key;
}

void bindTime(sqlite3_stmt* statement, int index, const MqqChatReader::Key& key) {
    switch (key.storage) {
    case SQLITE_INTEGER: sqlite3_bind_int64(statement, index, key.integer); break;
    case SQLITE_FLOAT: sqlite3_bind_double(statement, index, key.real); break;
    case SQLITE_TEXT:
        sqlite3_bind_text(statement, index, key.bytes.data(), static_cast<int>(key.bytes.size()), SQLITE_TRANSIENT);
        break;
    case SQLITE_BLOB:
        sqlite3_bind_blob(statement, index, key.bytes.data(), static_cast<int>(key.bytes.size()), SQLITE_TRANSIENT);
        break;
    default: sqlite3_bind_null(statement, index); break;
    }
}

// The first of SQLite's names for the rowid that no column of `table` takes; empty when all do.
std::string rowidName(void* db, const std::string& table, std::ostream* diagnostics) {
    std::set<std::string> columns;
    Statement info = prepare(db, "select name from pragma_table_info(?1)", diagnostics);
    if (!info) return std::string();
    sqlite3_bind_text(info.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (step(db, info.get(), diagnostics)) columns.insert(lower(textColumn(info.get(), 0)));
    for (const char* name : {"rowid", "_rowid_", "oid"})
        if (!columns.count(name)) return name;
    return std::string();
}

// The name of an index of `table` (whole, not partial) that leads with `column` in SQLite's
// own order of values; empty when there is none.
std::string indexLeadingWith(void* db, const std::string& table, const std::string& column, std::ostream* diagnostics) {
    Statement list = prepare(db,
                             "select il.name from pragma_index_list(?1) as il, pragma_index_xinfo(il.name) as ix "
                             "where il.partial = 0 and ix.seqno = 0 and ix.name = ?2 collate nocase "
                             "and ix.coll = 'BINARY' limit 1",
                             diagnostics);
    if (!list) return std::string();
    sqlite3_bind_text(list.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(list.get(), 2, column.c_str(), -1, SQLITE_TRANSIENT);
    return step(db, list.get(), diagnostics) ? textColumn(list.get(), 0) : std::string();
}

// How many rowids the rows of `table` span, from its least to its greatest (0 for a table
// without rows, or when SQLite cannot seek them): two seeks down its own b-tree.
unsigned long long rowidSpan(void* db, const std::string& table, const std::string& rowid, std::ostream* diagnostics) {
    Statement span = prepare(db, "select (select min(" + rowid + ") from " + table + " not indexed), (select max(" +
                                     rowid + ") from " + table + " not indexed)",
                             diagnostics);
    if (!span || !step(db, span.get(), diagnostics) || sqlite3_column_type(span.get(), 0) != SQLITE_INTEGER ||
        sqlite3_column_type(span.get(), 1) != SQLITE_INTEGER)
        return 0;
    const auto least = static_cast<unsigned long long>(sqlite3_column_int64(span.get(), 0));
    const auto greatest = static_cast<unsigned long long>(sqlite3_column_int64(span.get(), 1));
    return greatest - least + 1;
}

} // namespace

namespace {

// The name of a table found by its rows' shape at root page `root`.
std::string shapeTable(const char* prefix, int64_t root) {
    char digits[33];
    std::snprintf(digits, sizeof digits, "%032llx", static_cast<unsigned long long>(root));
    return prefix + std::string(digits);
}

} // namespace

std::string MqqChatReader::c2cTable(int64_t uin) {
    if (uin < 0 && uin > -(int64_t(1) << 32)) return shapeTable(QqStage::SHAPE_C2C_PREFIX, -uin);
    return "tb_c2cMsg_" + std::to_string(uin);
}

std::string MqqChatReader::troopTable(int64_t groupcode) {
    if (groupcode < 0 && groupcode > -(int64_t(1) << 32)) return shapeTable(QqStage::SHAPE_TROOP_PREFIX, -groupcode);
    return "tb_TroopMsg_" + std::to_string(groupcode);
}

const std::vector<std::string>& MqqChatReader::c2cColumns() { return C2C_NAMES; }

const std::vector<std::string>& MqqChatReader::troopColumns() { return TROOP_NAMES; }

std::string MqqChatReader::c2cStatement(int64_t uin) {
    return std::string("select ") + C2C_COLUMNS + " from " + c2cTable(uin);
}

std::string MqqChatReader::troopStatement(int64_t groupcode) {
    return std::string("select ") + TROOP_COLUMNS + " from " + troopTable(groupcode);
}

MqqChatReader::MqqChatReader(void* db, Kind kind, const std::string& table, const MqqfriendDetail& friendDetail,
                             double ownerUin, std::ostream* diagnostics)
    : kind(kind), table(table), timeColumn(kind == Kind::C2C ? "time" : "MsgTime"), friendDetail(friendDetail),
      ownerUin(ownerUin), diagnostics(diagnostics) {
    if (!db) return;
    const std::string type = SqliteAssistant::schemaType(db, table);
    if (type != "table") {
        if (diagnostics) *diagnostics << table << (type.empty() ? " is missing" : " is a " + type + ", not a table") << "\n";
        return;
    }
    rowidName = ::rowidName(db, table, diagnostics);
    if (rowidName.empty()) {
        if (diagnostics) *diagnostics << table << ": every name of the rowid is a column\n";
        return;
    }
    // The pages follow the time where an index leads with it and agrees with the table: it holds
    // a time for every message. Where the index holds one for as many messages as the table's
    // rowids span, the table holds no message the index lacks (it has no rowid outside that
    // span), and the index counts the chat: opening it costs no pass over the table. Otherwise
    // SQLite counts the table's own b-tree (where it cannot, the table is read row by row), and
    // the index orders the pages only where it holds as many timed messages. A message without
    // a time (NULL, which no comparison of row values places) leaves them in rowid order.
    const std::string index = indexLeadingWith(db, table, timeColumn, diagnostics);
    long long timed = -1;
    if (!index.empty()) {
        // Without a NULL time (the index's first entries, where one lies: one seek) every entry
        // is timed, and SQLite counts the index's entries from its leaves' cell counts alone.
        const std::string indexed = " from " + table + " indexed by " + SqliteAssistant::quoteIdentifier(index);
        Statement untimed =
            prepare(db, "select exists(select 1" + indexed + " where " + timeColumn + " is null)", diagnostics);
        const bool anyUntimed =
            !untimed || !step(db, untimed.get(), diagnostics) || sqlite3_column_int64(untimed.get(), 0) != 0;
        Statement count = prepare(db, "select count(*)" + indexed +
                                          (anyUntimed ? " where " + timeColumn + " is not null" : std::string()),
                                  diagnostics);
        if (count && step(db, count.get(), diagnostics)) timed = sqlite3_column_int64(count.get(), 0);
    }
    if (timed >= 0 && static_cast<unsigned long long>(timed) == rowidSpan(db, table, rowidName, diagnostics)) {
        rows = static_cast<std::size_t>(timed);
        byTime = true;
    } else {
        Statement count = prepare(db, "select count(*) from " + table + " not indexed", diagnostics);
        if (!count) return;
        if (step(db, count.get(), diagnostics))
            rows = static_cast<std::size_t>(std::max<sqlite3_int64>(0, sqlite3_column_int64(count.get(), 0)));
        else
            readByList(db);
        byTime = !byList && timed >= 0 && static_cast<std::size_t>(timed) == rows;
    }
    this->db = db;
    chains = tarvo::sqlite::RowChains(db, table);
    if (diagnostics)
        *diagnostics << table << ": " << rows << " messages in " << pages() << " pages, in "
                     << (byTime ? "time" : "rowid") << " order\n";
}

void MqqChatReader::readByList(void* db) {
    listed.clear();
    rebuilt.clear();
    // The rows SQLite reads whole, as a page reads them: a rowid whose row it cannot read (a
    // stray cell pointer's) is none of them.
    std::vector<long long> known;
    ResumedTableRead read(db, table, kind == Kind::C2C ? C2C_COLUMNS : TROOP_COLUMNS);
    read.read([&known](sqlite3_stmt* row) { known.push_back(sqlite3_column_int64(row, 0)); });
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    // The rows the table's own leaves list that SQLite's read passed over: read by rowid, or
    // rebuilt from their cells, and kept (they are few: those of damaged pages). A rebuilt row
    // whose cell gives no rowid goes after the others.
    const std::vector<std::string>& names = kind == Kind::C2C ? c2cColumns() : troopColumns();
    const int rowidAt = static_cast<int>(names.size());
    int64_t highest = known.empty() ? 0 : known.back();
    std::vector<std::size_t> unnumbered;
    tarvo::common::Incident incident;
    const LeafListedRows::Outcome leaves = LeafListedRows::read(
        db, table, names, known,
        [&](const StatementRow& row) {
            if (row.storeClass(rowidAt) != ColValue::STORE_INTEGER) unnumbered.push_back(rebuilt.size());
            else highest = std::max<int64_t>(highest, row.integer(rowidAt));
            rebuilt.emplace_back(keyOf(row, rowidAt, 1), messageOf(row, 0));
        },
        incident);
    for (const std::size_t at : unnumbered)
        rebuilt[at].first.rowid = highest < std::numeric_limits<int64_t>::max() ? ++highest : highest;
    std::stable_sort(rebuilt.begin(), rebuilt.end(),
                     [](const std::pair<Key, MqqChatMessage>& a, const std::pair<Key, MqqChatMessage>& b) {
                         return a.first.rowid < b.first.rowid;
                     });
    // Both, in rowid order: a rowid SQLite read stands for itself, a kept row for its place in `rebuilt`.
    listed.reserve(known.size() + rebuilt.size());
    std::size_t next = 0;
    for (const long long rowid : known) {
        for (; next < rebuilt.size() && rebuilt[next].first.rowid < rowid; ++next) listed.push_back({rebuilt[next].first.rowid, next});
        if (next < rebuilt.size() && rebuilt[next].first.rowid == rowid) continue;  // never twice
        listed.push_back({rowid, NOT_KEPT});
    }
    for (; next < rebuilt.size(); ++next) listed.push_back({rebuilt[next].first.rowid, next});
    byList = true;
    byTime = false;
    rows = listed.size();
    if (diagnostics) {
        *diagnostics << table << ": read row by row past " << read.damaged() << " damaged places; "
                     << leaves.describe("messages");
        if (!incident.succeeded()) *diagnostics << " (" << incident.getMessage() << ")";
        *diagnostics << "\n";
    }
}

MqqChatMessage MqqChatReader::messageOf(const StatementRow& row, int first) const {
    MqqChatMessage message;
    // A message is shown whatever its values: one of the wrong kind is left empty.
    if (kind == Kind::C2C) {
        message.uinText = textColumn(row, first);
        message.time = numberColumn(row, first + 1);
        message.type = integerColumn(row, first + 2);
        message.flag = integerColumn(row, first + 3);
        message.content = textColumn(row, first + 4);
        message.nick = friendDetail.nick;
        message.remark = friendDetail.remark;
    } else {
        // A sender that is no number is nobody's: the message is the other side's.
        const bool known = row.storeClass(first) == ColValue::STORE_INTEGER;
        message.senderUin = known ? row.integer(first) : 0;
        message.flag = known && static_cast<double>(message.senderUin) == ownerUin ? 0 : 1;
        message.time = numberColumn(row, first + 1);
        message.type = integerColumn(row, first + 2);
        message.content = textColumn(row, first + 3);
        message.nick = textColumn(row, first + 4);
    }
    return message;
}

bool MqqChatReader::keepOwnBytes(int64_t rowid, MqqChatMessage& message) {
    CutRows::Row row;
    if (!chains.astray(rowid, row)) return false;
    // Each column a page reads, by its name, and what becomes of its field.
    const auto state = [&](const std::string& name) {
        const int at = chains.column(name);
        return at >= 0 && static_cast<std::size_t>(at) < row.fields.size() ? row.fields[at] : CutRows::Field::Whole;
    };
    const auto keptOf = [&](const std::string& name) {
        const int at = chains.column(name);
        return at >= 0 && static_cast<std::size_t>(at) < row.kept.size() ? row.kept[at] : 0u;
    };
    const auto text = [&](const std::string& name, std::string& value) {
        const CutRows::Field field = state(name);
        if (field == CutRows::Field::Lost) value.clear();
        else if (field == CutRows::Field::Cut) CutRows::keepSurviving(value, keptOf(name));
    };
    const auto known = [&](const std::string& name) { return state(name) == CutRows::Field::Whole; };
    if (kind == Kind::C2C) {
        text(C2C_NAMES[0], message.uinText);
        if (!known(C2C_NAMES[1])) message.time = 0;
        if (!known(C2C_NAMES[2])) message.type = 0;
        if (!known(C2C_NAMES[3])) message.flag = 1;
        text(C2C_NAMES[4], message.content);
    } else {
        if (!known(TROOP_NAMES[0])) {
            message.senderUin = 0;
            message.flag = 1;
        }
        if (!known(TROOP_NAMES[1])) message.time = 0;
        if (!known(TROOP_NAMES[2])) message.type = 0;
        text(TROOP_NAMES[3], message.content);
        text(TROOP_NAMES[4], message.nick);
    }
    return true;
}

MqqChatReader MqqChatReader::c2c(void* db, int64_t uin, const MqqfriendDetail& friendDetail, std::ostream* diagnostics) {
    // A table found by its rows' shape is read under the name the mended schema gave it; any
    // other name is formatted here from the number.
    const std::string& named = friendDetail.chatTable;
    const std::string prefix = QqStage::SHAPE_C2C_PREFIX;
    const bool shaped = named.size() == prefix.size() + 32 && named.compare(0, prefix.size(), prefix) == 0 &&
                        named.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
    return MqqChatReader(db, Kind::C2C, shaped ? named : c2cTable(uin), friendDetail, 0, diagnostics);
}

MqqChatReader MqqChatReader::troop(void* db, int64_t groupcode, double ownerUin, std::ostream* diagnostics) {
    return MqqChatReader(db, Kind::Troop, troopTable(groupcode), MqqfriendDetail(), ownerUin, diagnostics);
}

MqqChatPage MqqChatReader::read(Direction direction, const Key* from, std::size_t limit, std::size_t page) {
    MqqChatPage result;
    result.pages = pages();
    result.total = rows;
    if (!db || rows == 0) return result;
    const bool older = direction == Direction::Older;
    const char* const order = older ? " desc" : " asc";
    std::string sql = "select " + rowidName + ", " + (kind == Kind::C2C ? C2C_COLUMNS : TROOP_COLUMNS) + " from " + table;
    if (!byTime) sql += " not indexed";
    if (byList) sql += " where " + rowidName + " = ?2";
    if (from && !byList) {
        sql += " where ";
        sql += byTime ? "(" + timeColumn + ", " + rowidName + ")" : rowidName;
        sql += older ? " < " : " > ";
        sql += byTime ? "(?1, ?2)" : "?2";
    }
    if (!byList) {
        sql += " order by ";
        if (byTime) sql += timeColumn + order + ", ";
        sql += rowidName + order + " limit ?3";
    }
    Statement statement = prepare(db, sql, diagnostics);
    if (!statement) return result;
    if (from && !byList) {
        if (byTime) bindTime(statement.get(), 1, *from);
        sqlite3_bind_int64(statement.get(), 2, from->rowid);
    }
    if (!byList) sqlite3_bind_int64(statement.get(), 3, static_cast<sqlite3_int64>(limit));
    // Row by row: the page's rows of the list, in the order the statement would give them.
    std::vector<Listed> pageRows;
    if (byList) {
        const auto byRowid = [](const Listed& entry, int64_t rowid) { return entry.rowid < rowid; };
        auto begin = listed.begin();
        auto end = listed.end();
        if (from && older) end = std::lower_bound(listed.begin(), listed.end(), from->rowid, byRowid);
        if (from && !older) begin = std::upper_bound(listed.begin(), listed.end(), from->rowid,
                                                     [](int64_t rowid, const Listed& entry) { return rowid < entry.rowid; });
        const auto available = static_cast<std::size_t>(end - begin);
        const auto take = static_cast<std::ptrdiff_t>(std::min(limit, available));
        if (older) pageRows.assign(std::make_reverse_iterator(end), std::make_reverse_iterator(end - take));
        else pageRows.assign(begin, begin + take);
    }
    std::vector<Key> keys;
    const auto add = [&](const Key& key, MqqChatMessage message) {
        keys.push_back(key);
        result.messages.push_back(std::move(message));
    };
    // A row SQLite reads keeps what its own pages hold (see keepOwnBytes).
    const auto addRead = [&](const StatementRow& row) {
        const Key key = keyOf(row, ROWID, FIRST_COLUMN + 1);
        MqqChatMessage message = messageOf(row, FIRST_COLUMN);
        if (row.storeClass(ROWID) == ColValue::STORE_INTEGER) keepOwnBytes(key.rowid, message);
        add(key, std::move(message));
    };
    if (!byList) {
        while (step(db, statement.get(), diagnostics)) addRead(StatementRow(statement.get()));
    }
    for (const Listed& entry : pageRows) {
        if (entry.kept != NOT_KEPT) {
            add(rebuilt[entry.kept].first, rebuilt[entry.kept].second);
            continue;
        }
        sqlite3_reset(statement.get());
        sqlite3_bind_int64(statement.get(), 2, entry.rowid);
        if (!step(db, statement.get(), diagnostics)) continue;
        addRead(StatementRow(statement.get()));
    }
    // A read the table's damage broke off (the count saw every cell, a cell could not be read):
    // the chat is read row by row from here on.
    if (!byList && sqlite3_reset(statement.get()) != SQLITE_OK && SqliteWorkBound::endedWhy(db).empty()) {
        statement.reset();
        readByList(db);
        anyShown = false;
        return read(direction, from, std::min(limit, rows), std::min(page, pages() == 0 ? 0 : pages() - 1));
    }
    if (diagnostics) *diagnostics << sql << "\n  page " << page << ": " << keys.size() << " rows\n";
    // A page read towards the older messages came newest first.
    if (older) {
        std::reverse(result.messages.begin(), result.messages.end());
        std::reverse(keys.begin(), keys.end());
    }
    result.page = page;
    if (!keys.empty()) {
        anyShown = true;
        shown = page;
        first = keys.front();
        last = keys.back();
    }
    qCDebug(mqqPages) << table.c_str() << "page" << page << "of" << result.pages << ":" << result.messages.size();
    return result;
}

MqqChatPage MqqChatReader::newest() { return read(Direction::Older, nullptr, kPageMessages, 0); }

MqqChatPage MqqChatReader::oldest() {
    if (rows == 0) return read(Direction::Newer, nullptr, 0, 0);
    // The oldest page holds what the full pages before it leave.
    return read(Direction::Newer, nullptr, rows - (pages() - 1) * kPageMessages, pages() - 1);
}

MqqChatPage MqqChatReader::older() {
    if (!anyShown) return newest();
    if (shown + 1 >= pages()) return oldest();
    const Key from = first;
    return read(Direction::Older, &from, kPageMessages, shown + 1);
}

MqqChatPage MqqChatReader::newer() {
    if (!anyShown || shown == 0) return newest();
    const Key from = last;
    return read(Direction::Newer, &from, kPageMessages, shown - 1);
}
