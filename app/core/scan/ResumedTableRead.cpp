#include "scan/ResumedTableRead.h"

#include <valtrix/sql/SqliteWorkBound.h>

#include <cctype>
#include <limits>
#include <memory>
#include <set>
#include <vector>

using tarvo::sqlite::baseapi::SqliteWorkBound;

namespace {

const int64_t FIRST = std::numeric_limits<int64_t>::min();
const int64_t LAST = std::numeric_limits<int64_t>::max();

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement prepare(void* db, const std::string& sql) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &prepared, nullptr) == SQLITE_OK)
        return Statement(prepared);
    sqlite3_finalize(prepared);
    return Statement();
}

// `from` moved `by` further, stopping at the last rowid.
int64_t beyond(int64_t from, uint64_t by) {
    const uint64_t room = static_cast<uint64_t>(LAST) - static_cast<uint64_t>(from);
    return by >= room ? LAST : static_cast<int64_t>(static_cast<uint64_t>(from) + by);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

ResumedTableRead::ResumedTableRead(void* db, const std::string& table, const std::string& columns)
    : db(db), table(table), columns(columns) {}

std::string ResumedTableRead::rowidName(void* db, const std::string& table) {
    std::set<std::string> names;
    Statement info = prepare(db, "select name from pragma_table_info(?1)");
    if (!info) return std::string();
    sqlite3_bind_text(info.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(info.get(), 0);
        if (name) names.insert(lower(reinterpret_cast<const char*>(name)));
    }
    for (const char* name : {"rowid", "_rowid_", "oid"})
        if (!names.count(name)) return name;
    return std::string();
}

bool ResumedTableRead::ended() const { return !SqliteWorkBound::endedWhy(db).empty(); }

ResumedTableRead::Seek ResumedTableRead::seek(int64_t from, int64_t* found) {
    Statement statement =
        prepare(db, "select " + rowid + " from " + table + " not indexed where " + rowid + " >= ?1 order by " + rowid + " limit 1");
    if (!statement) return Seek::Failed;
    sqlite3_bind_int64(statement.get(), 1, from);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW && found) *found = sqlite3_column_int64(statement.get(), 0);
    return rc == SQLITE_ROW ? Seek::Row : rc == SQLITE_DONE ? Seek::End : Seek::Failed;
}

bool ResumedTableRead::pastDamage(int64_t from, int64_t& resume) {
    // The seeks that land on the damage fail, those past it succeed: find the first that
    // succeeds at growing distances, then halve the gap behind it.
    int64_t failing = from;
    int64_t passing = from;
    for (uint64_t distance = 1;; distance *= 2) {
        const int64_t at = beyond(from, distance);
        const Seek found = seek(at);
        if (ended()) return false;
        if (found != Seek::Failed) {
            passing = at;
            break;
        }
        failing = at;
        if (at == LAST || distance >= (uint64_t(1) << 63)) return false;
    }
    while (static_cast<uint64_t>(passing) - static_cast<uint64_t>(failing) > 1) {
        const int64_t middle = beyond(failing, (static_cast<uint64_t>(passing) - static_cast<uint64_t>(failing)) / 2);
        const Seek middleSeek = seek(middle);
        if (ended()) return false;
        if (middleSeek == Seek::Failed)
            failing = middle;
        else
            passing = middle;
    }
    // From the row the seek finds: no row lies between, and one whose payload cannot be read
    // fails the read at once and is passed over with the next seek, whatever gap of rowids
    // lies before the next row.
    int64_t found = passing;
    if (seek(passing, &found) != Seek::Row || found < passing) return false;
    resume = found;
    return true;
}

void ResumedTableRead::readMissed(const std::unordered_set<int64_t>& taken,
                                  const std::function<void(sqlite3_stmt*)>& take, unsigned long long maxRows) {
    std::vector<int64_t> missed;
    {
        Statement listing = prepare(db, "select " + rowid + " from " + table + " not indexed");
        if (!listing) return;
        // Up to the damage, or the end; as many as the rows that may still be handed out.
        while (missed.size() < maxRows - rowsRead && sqlite3_step(listing.get()) == SQLITE_ROW) {
            const int64_t id = sqlite3_column_int64(listing.get(), 0);
            if (!taken.count(id)) missed.push_back(id);
        }
    }
    if (missed.empty() || ended()) return;
    Statement one = prepare(db, "select " + rowid + (columns.empty() ? "" : ", " + columns) + " from " + table +
                                    " not indexed where " + rowid + " = ?1");
    if (!one) return;
    std::unordered_set<int64_t> done;
    for (const int64_t id : missed) {
        if (rowsRead >= maxRows || ended()) break;
        if (!done.insert(id).second) continue;  // a b-tree that leads round lists a rowid again
        sqlite3_reset(one.get());
        sqlite3_bind_int64(one.get(), 1, id);
        if (sqlite3_step(one.get()) != SQLITE_ROW || sqlite3_column_int64(one.get(), 0) != id) continue;
        take(one.get());
        ++rowsRead;
    }
}

bool ResumedTableRead::read(const std::function<void(sqlite3_stmt*)>& take, unsigned long long maxRows) {
    passes = 0;
    rowsRead = 0;
    why.clear();
    // The table's name as pragma_table_info takes it: unquoted.
    std::string bare = table;
    if (bare.size() >= 2 && bare.front() == '"' && bare.back() == '"') {
        bare = bare.substr(1, bare.size() - 2);
        for (std::size_t at = bare.find("\"\""); at != std::string::npos; at = bare.find("\"\"", at + 1)) bare.erase(at, 1);
    }
    rowid = rowidName(db, bare);
    if (rowid.empty()) {
        why = "every name of the rowid is a column, or the table cannot be read";
        return false;
    }
    Statement statement = prepare(db, "select " + rowid + (columns.empty() ? "" : ", " + columns) + " from " + table +
                                          " not indexed where " + rowid + " >= ?1 order by " + rowid);
    if (!statement) {
        why = sqlite3_errmsg(static_cast<sqlite3*>(db));
        return false;
    }
    std::unordered_set<int64_t> taken;
    int64_t from = FIRST;
    while (rowsRead < maxRows) {
        sqlite3_reset(statement.get());
        sqlite3_bind_int64(statement.get(), 1, from);
        bool havePrevious = false;
        int64_t previous = 0;
        int rc = SQLITE_DONE;
        bool finished = false;
        while (rowsRead < maxRows && (rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            const int64_t id = sqlite3_column_int64(statement.get(), 0);
            if (id < from || (havePrevious && id <= previous)) {
                rc = SQLITE_CORRUPT;  // rowids going round: the b-tree leads back
                break;
            }
            take(statement.get());
            ++rowsRead;
            taken.insert(id);
            previous = id;
            havePrevious = true;
            if (id == LAST) {
                finished = true;
                break;
            }
        }
        if (finished || rc == SQLITE_DONE || rowsRead >= maxRows) break;
        // Damage (or the work bound): go on past it, from the rowid after the last one read.
        if (ended()) {
            why = SqliteWorkBound::endedWhy(db);
            ++passes;
            break;
        }
        ++passes;
        const int64_t at = havePrevious ? previous + 1 : from;
        int64_t resume = 0;
        if (!pastDamage(at, resume) || resume <= at) break;
        from = resume;
    }
    if (passes > 0 && rowsRead < maxRows && !ended()) readMissed(taken, take, maxRows);
    return true;
}
