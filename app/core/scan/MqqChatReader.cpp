#include "scan/MqqChatReader.h"

#include "scan/QqStage.h"
#include "scan/ResumedTableRead.h"

#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/SqliteWorkBound.h>

#include <sqlite3.h>

#include <QLoggingCategory>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <set>

Q_LOGGING_CATEGORY(mqqPages, "tesvolo.pages.qq")

using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::SqliteWorkBound;

namespace {

// The columns a page reads after the rowid; the time is the second of them in both kinds.
const char* const C2C_COLUMNS = "uin, time, type, flag, content";
const char* const TROOP_COLUMNS = "SendUin, MsgTime, sMsgType, strMsg, nickName";
constexpr int ROWID = 0;
constexpr int TIME = 2;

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

std::string textColumn(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return std::string();
    const unsigned char* bytes = sqlite3_column_text(statement, column);
    const int length = sqlite3_column_bytes(statement, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)) : std::string();
}

// A number stored as INTEGER or REAL; 0 for any other class.
double numberColumn(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
    default: return 0;
    }
}

int integerColumn(sqlite3_stmt* statement, int column) {
    const double v = numberColumn(statement, column);
    return v > -2147483648.0 && v < 2147483648.0 ? static_cast<int>(v) : 0;
}

MqqChatReader::Key keyOf(sqlite3_stmt* statement) {
    MqqChatReader::Key key;
    key.rowid = sqlite3_column_int64(statement, ROWID);
    key.storage = sqlite3_column_type(statement, TIME);
    switch (key.storage) {
    case SQLITE_INTEGER: key.integer = sqlite3_column_int64(statement, TIME); break;
    case SQLITE_FLOAT: key.real = sqlite3_column_double(statement, TIME); break;
    case SQLITE_TEXT: key.bytes = textColumn(statement, TIME); break;
    case SQLITE_BLOB: {
        const void* bytes = sqlite3_column_blob(statement, TIME);
        const int length = sqlite3_column_bytes(statement, TIME);
        if (bytes) key.bytes.assign(static_cast<const char*>(bytes), static_cast<size_t>(length));
        break;
    }
    default: break;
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

// Whether an index of `table` (whole, not partial) leads with `column` in SQLite's own order
// of values.
bool indexLeadsWith(void* db, const std::string& table, const std::string& column, std::ostream* diagnostics) {
    Statement list = prepare(db,
                             "select count(*) from pragma_index_list(?1) as il, pragma_index_xinfo(il.name) as ix "
                             "where il.partial = 0 and ix.seqno = 0 and ix.name = ?2 collate nocase "
                             "and ix.coll = 'BINARY'",
                             diagnostics);
    if (!list) return false;
    sqlite3_bind_text(list.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(list.get(), 2, column.c_str(), -1, SQLITE_TRANSIENT);
    return step(db, list.get(), diagnostics) && sqlite3_column_int64(list.get(), 0) > 0;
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

std::string MqqChatReader::c2cStatement(int64_t uin) {
    return std::string("select ") + C2C_COLUMNS + " from " + c2cTable(uin);
}

std::string MqqChatReader::troopStatement(int64_t groupcode) {
    return std::string("select ") + TROOP_COLUMNS + " from " + troopTable(groupcode);
}

MqqChatReader::MqqChatReader(void* db, Kind kind, const std::string& table, std::ostream* diagnostics)
    : kind(kind), table(table),
      timeColumn(kind == Kind::C2C ? "time" : "MsgTime"), diagnostics(diagnostics) {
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
    Statement count = prepare(db, "select count(*) from " + table + " not indexed", diagnostics);
    if (!count) return;
    if (step(db, count.get(), diagnostics)) {
        rows = static_cast<std::size_t>(std::max<sqlite3_int64>(0, sqlite3_column_int64(count.get(), 0)));
    } else {
        readByList(db);
    }
    // The time orders the pages when an index leads with it and reads every message; a message
    // without a time (NULL, which no comparison of row values places) leaves them in rowid order.
    if (!byList && indexLeadsWith(db, table, timeColumn, diagnostics)) {
        Statement untimed = prepare(db, "select 1 from " + table + " where " + timeColumn + " is null limit 1", diagnostics);
        byTime = untimed && !step(db, untimed.get(), diagnostics);
        if (byTime) {
            Statement ordered = prepare(db, "select count(*) from (select " + rowidName + " from " + table + " order by " +
                                                timeColumn + ", " + rowidName + ")",
                                        diagnostics);
            byTime = ordered && step(db, ordered.get(), diagnostics) &&
                     static_cast<std::size_t>(sqlite3_column_int64(ordered.get(), 0)) == rows;
        }
    }
    this->db = db;
    if (diagnostics)
        *diagnostics << table << ": " << rows << " messages in " << pages() << " pages, in "
                     << (byTime ? "time" : "rowid") << " order\n";
}

void MqqChatReader::readByList(void* db) {
    listed.clear();
    ResumedTableRead read(db, table, std::string());
    read.read([this](sqlite3_stmt* row) { listed.push_back(sqlite3_column_int64(row, 0)); });
    byList = true;
    byTime = false;
    rows = listed.size();
    if (diagnostics) *diagnostics << table << ": read row by row past " << read.damaged() << " damaged places\n";
}

MqqChatReader MqqChatReader::c2c(void* db, int64_t uin, const MqqfriendDetail& friendDetail, std::ostream* diagnostics) {
    // A table found by its rows' shape is read under the name the mended schema gave it; any
    // other name is formatted here from the number.
    const std::string& named = friendDetail.chatTable;
    const std::string prefix = QqStage::SHAPE_C2C_PREFIX;
    const bool shaped = named.size() == prefix.size() + 32 && named.compare(0, prefix.size(), prefix) == 0 &&
                        named.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
    MqqChatReader reader(db, Kind::C2C, shaped ? named : c2cTable(uin), diagnostics);
    reader.friendDetail = friendDetail;
    return reader;
}

MqqChatReader MqqChatReader::troop(void* db, int64_t groupcode, double ownerUin, std::ostream* diagnostics) {
    MqqChatReader reader(db, Kind::Troop, troopTable(groupcode), diagnostics);
    reader.ownerUin = ownerUin;
    return reader;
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
    // Row by row: the page's rowids of the list, in the order the statement would give them.
    std::vector<int64_t> pageRowids;
    if (byList) {
        auto begin = listed.begin();
        auto end = listed.end();
        if (from && older) end = std::lower_bound(listed.begin(), listed.end(), from->rowid);
        if (from && !older) begin = std::upper_bound(listed.begin(), listed.end(), from->rowid);
        const auto available = static_cast<std::size_t>(end - begin);
        const auto take = static_cast<std::ptrdiff_t>(std::min(limit, available));
        if (older) pageRowids.assign(std::make_reverse_iterator(end), std::make_reverse_iterator(end - take));
        else pageRowids.assign(begin, begin + take);
    }
    std::size_t nextRowid = 0;
    const auto nextRow = [&]() {
        if (!byList) return step(db, statement.get(), diagnostics);
        while (nextRowid < pageRowids.size()) {
            sqlite3_reset(statement.get());
            sqlite3_bind_int64(statement.get(), 2, pageRowids[nextRowid++]);
            if (step(db, statement.get(), diagnostics)) return true;
        }
        return false;
    };

    std::vector<Key> keys;
    while (nextRow()) {
        sqlite3_stmt* row = statement.get();
        keys.push_back(keyOf(row));
        MqqChatMessage message;
        // A message is shown whatever its values: one of the wrong kind is left empty.
        if (kind == Kind::C2C) {
            message.uinText = textColumn(row, 1);
            message.time = numberColumn(row, 2);
            message.type = integerColumn(row, 3);
            message.flag = integerColumn(row, 4);
            message.content = textColumn(row, 5);
            message.nick = friendDetail.nick;
            message.remark = friendDetail.remark;
        } else {
            // A sender that is no number is nobody's: the message is the other side's.
            const bool known = sqlite3_column_type(row, 1) == SQLITE_INTEGER;
            message.senderUin = known ? sqlite3_column_int64(row, 1) : 0;
            message.flag = known && static_cast<double>(message.senderUin) == ownerUin ? 0 : 1;
            message.time = numberColumn(row, 2);
            message.type = integerColumn(row, 3);
            message.content = textColumn(row, 4);
            message.nick = textColumn(row, 5);
        }
        result.messages.push_back(std::move(message));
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
