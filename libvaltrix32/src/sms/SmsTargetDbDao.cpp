#include <valtrix/sms/SmsTargetDbDao.h>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <string>

#include <valtrix/sql/SqliteAssistant.h>

namespace tarvo {
namespace sqlite {
namespace isms {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

std::mutex GLOBAL_DB_UPDATE_LOCK;

const char* const CREATE_HANDLE_TABLE =
    "CREATE TABLE ISMS_Handle (rcHandleId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, validFlag BIGINT NOT NULL, "
    "obtainWay SMALLINT NOT NULL, pageNumber INTEGER, pageOffset INTEGER, handleId INTEGER NOT NULL, "
    "country VARCHAR(16), service VARCHAR(16), id VARCHAR(64) NOT NULL, smsNum INTEGER NOT NULL DEFAULT 0, "
    "rcSmsNum INTEGER NOT NULL DEFAULT 0);";

const char* const CREATE_MESSAGE_TABLE =
    "CREATE TABLE ISMS_Message (rcSmsId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, validFlag BIGINT NOT NULL, "
    "obtainWay SMALLINT NOT NULL, pageNumber INTEGER, pageOffset INTEGER, srcSmsId INTEGER, handleId INTEGER, "
    "content VARCHAR(512), service VARCHAR(16), \"date\" INTEGER, dateRead INTEGER, isDeliverd INTEGER, "
    "isFromMe INTEGER, isRead INTEGER, isSent INTEGER);";

const char* const INITIALIZE_STATEMENTS[] = {
    "PRAGMA synchronous = OFF",
    "PRAGMA journal_mode = MEMORY",
    "PRAGMA temp_store = MEMORY",
    "PRAGMA page_size = 4096",
    CREATE_HANDLE_TABLE,
    CREATE_MESSAGE_TABLE,
};

const char* const COUNT_STATEMENTS[] = {
    "CREATE INDEX Handle_Id_Index on ISMS_Handle (id ASC);",
    "CREATE INDEX Handle_SmsNum_Index on ISMS_Handle (smsNum ASC);",
    "CREATE UNIQUE INDEX Handle_HandleId_Index on ISMS_Handle (handleId ASC);",
    "CREATE INDEX Message_ObtainWay_Index on ISMS_Message (obtainWay ASC);",
    "CREATE INDEX Message_HandleId_Index on ISMS_Message (handleId ASC);",
    "CREATE INDEX Message_Date_Index on ISMS_Message (\"date\" ASC);",
    "UPDATE ISMS_Handle SET smsNum = (SELECT count(1) FROM ISMS_Message WHERE ISMS_Message.handleId = "
    "ISMS_Handle.handleId);",
    // The carved messages per handle, counted in one pass over the few carved rows instead of
    // once per handle over all its messages.
    "CREATE TEMP TABLE ISMS_CarvedCount (handleId INTEGER PRIMARY KEY, carved INTEGER) WITHOUT ROWID;",
    "INSERT INTO ISMS_CarvedCount SELECT handleId, count(1) FROM ISMS_Message WHERE (obtainWay=2) "
    "AND handleId IS NOT NULL GROUP BY handleId;",
    "UPDATE ISMS_Handle SET rcSmsNum = ifnull((SELECT carved FROM ISMS_CarvedCount C WHERE C.handleId = "
    "ISMS_Handle.handleId), 0);",
    "DROP TABLE ISMS_CarvedCount;",
};

// After the repeated messages are gone (see removeRepeatedMessages). The view's handleId is the
// message's own: a message whose handle row is gone (a deleted conversation) keeps its
// conversation, with NULL address and country.
const char* const FINISH_STATEMENTS[] = {
    "PRAGMA synchronous = NORMAL",
    "PRAGMA journal_mode = OFF",
    "PRAGMA temp_store=DEFAULT",
    "CREATE VIEW ISMS_ShortMessage AS  SELECT M.handleId, H.id, H.country, M.rcSmsId, M.validFlag, M.obtainWay, "
    "M.pageNumber, M.pageOffset, M.srcSmsId, M.content, M.service, datetime(M.date + 978307200, 'unixepoch', "
    "'localtime') AS date, M.dateRead, M.isDeliverd, M.isFromMe, M.isRead, M.isSent FROM ISMS_Message M LEFT JOIN "
    "ISMS_Handle H ON M.handleId=H.handleId ORDER BY h.id, m.date;",
};

// Rows written by one INSERT statement when a call brings that many or more: one statement
// per row costs SQLite about half again as much on a large table.
const size_t BATCH_ROWS = 256;

// A statement prepared once per connection and kept between calls. Only touched under
// GLOBAL_DB_UPDATE_LOCK.
struct CachedStatement {
    std::string sql;
    sqlite3_stmt* statement = nullptr;
    void* staticTargetDb = nullptr;

    void release() {
        if (statement) sqlite3_finalize(statement);
        statement = nullptr;
        staticTargetDb = nullptr;
    }

    // Ready for new bindings on `db`: the kept statement reset, or a new one prepared.
    bool ready(void* db, const char* functionName, Incident& incident) {
        if (statement && staticTargetDb == db) {
            int rc = sqlite3_reset(statement);
            if (rc != SQLITE_OK) {
                incident.set(-1, std::string("sqlite3_reset: ") + sqlite3_errstr(rc), __FILE__, functionName,
                             __LINE__);
                return false;
            }
            return true;
        }
        release();
        int rc = sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql.c_str(), -1, &statement, nullptr);
        if (rc != SQLITE_OK) {
            std::string text = sqlite3_errmsg(static_cast<sqlite3*>(db));
            if (statement) sqlite3_finalize(statement);
            statement = nullptr;
            incident.set(-1, "sqlite3_prepare_v2: " + text, __FILE__, functionName, __LINE__);
            return false;
        }
        staticTargetDb = db;
        return true;
    }

    // Steps the bound statement; SQLite's result code. The statement is left reset after a
    // failure (else its next reset would report the failure again and the next row would be
    // lost too) and without bindings either way: texts are bound without a copy.
    int step() {
        int rc = sqlite3_step(statement);
        if (rc != SQLITE_DONE) sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return rc;
    }
};

// "INSERT INTO table (columns) VALUES (?, ...)" with `rows` groups of `count` parameters.
std::string insertSql(const char* table, const char* columns, int count, size_t rows) {
    std::string group = "(";
    for (int i = 0; i < count; ++i) group += i ? ", ?" : "?";
    group += ")";
    std::string sql = std::string("INSERT INTO ") + table + " (" + columns + ") VALUES ";
    for (size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + group;
    return sql + ";";
}

// Binds the fields of one row from a parameter on. A field that holds no value or holds NULL
// is left SQL NULL when nullable: the writers' statements come to every row with no bindings
// (they clear them after each step). The first failed bind is kept to be reported.
class RowBinder {
public:
    RowBinder(sqlite3_stmt* statement, int first, const tarvo::sqlite::EntityFlags& entity)
        : statement(statement), next(first), entity(entity) {}

    void integer(const char* name, unsigned long long bit, long long value, bool nullable) {
        keep(name, bindsNull(bit, nullable) ? SQLITE_OK : sqlite3_bind_int64(statement, next, value));
    }
    // Every byte, a NUL inside the text included. The text is not copied: it must stay until
    // the statement's bindings are cleared.
    void text(const char* name, unsigned long long bit, const std::string& value, bool nullable) {
        keep(name, bindsNull(bit, nullable) ? SQLITE_OK
                                             : sqlite3_bind_text64(statement, next, value.data(), value.size(),
                                                                   SQLITE_STATIC, SQLITE_UTF8));
    }
    // A text that goes with the call cannot be bound without a copy.
    void text(const char* name, unsigned long long bit, std::string&& value, bool nullable) = delete;
    // False with "Bind[name]: ..." in the Incident when a bind failed.
    bool succeeded(const char* functionName, Incident& incident) const {
        if (failedName == nullptr) return true;
        incident.set(-1, std::string("Bind[") + failedName + "]: " + sqlite3_errstr(failure), __FILE__,
                     functionName, __LINE__);
        return false;
    }

private:
    bool bindsNull(unsigned long long bit, bool nullable) const {
        return nullable && (!entity.isValid(bit) || entity.isNull(bit));
    }
    void keep(const char* name, int rc) {
        ++next;
        if (rc == SQLITE_OK || failedName != nullptr) return;
        failedName = name;
        failure = rc;
    }

    sqlite3_stmt* statement;
    int next;
    const tarvo::sqlite::EntityFlags& entity;
    const char* failedName = nullptr;
    int failure = SQLITE_OK;
};

// A row held by value or through a pointer.
template <typename Row>
Row& rowOf(std::shared_ptr<Row>& row) {
    return *row;
}
template <typename Row>
Row& rowOf(Row& row) {
    return row;
}

// The writer of one table: its statements for one row and for a batch of rows, and how a row
// is bound.
template <typename Row>
struct RowWriter {
    int parameters;
    void (*bind)(RowBinder& binder, const Row& row);
    CachedStatement single;
    CachedStatement batch;

    RowWriter(const char* table, const char* columns, int parameters, void (*bind)(RowBinder&, const Row&))
        : parameters(parameters), bind(bind) {
        single.sql = insertSql(table, columns, parameters, 1);
        batch.sql = insertSql(table, columns, parameters, BATCH_ROWS);
    }

    void release(void* db) {
        if (single.staticTargetDb == db) single.release();
        if (batch.staticTargetDb == db) batch.release();
    }

    // Writes one row for `functionName`; its new rowid, or 0 with the failure in the Incident.
    long long writeOne(void* db, const Row& row, const char* functionName, Incident& incident) {
        if (!single.ready(db, functionName, incident)) return 0;
        RowBinder binder(single.statement, 1, row);
        bind(binder, row);
        if (!binder.succeeded(functionName, incident)) {
            sqlite3_clear_bindings(single.statement);
            return 0;
        }
        int rc = single.step();
        if (rc != SQLITE_DONE) {
            incident.set(-1, std::string("sqlite3_step: ") + sqlite3_errstr(rc), __FILE__, functionName, __LINE__);
            return 0;
        }
        return sqlite3_last_insert_rowid(static_cast<sqlite3*>(db));
    }

    // Writes BATCH_ROWS rows from `first` in one statement and gives each its rowid (the rows
    // of one statement take consecutive ones). False when SQLite refused the batch as a whole;
    // nothing of it is then written.
    template <typename Rows, typename Store>
    bool writeBatch(void* db, Rows& rows, size_t first, const char* functionName, Store store) {
        Incident ignored;
        if (!batch.ready(db, functionName, ignored)) return false;
        bool bound = true;
        for (size_t i = 0; i < BATCH_ROWS && bound; ++i) {
            RowBinder binder(batch.statement, 1 + static_cast<int>(i) * parameters, rowOf(rows[first + i]));
            bind(binder, rowOf(rows[first + i]));
            bound = binder.succeeded(functionName, ignored);
        }
        if (!bound) {
            sqlite3_clear_bindings(batch.statement);
            return false;
        }
        if (batch.step() != SQLITE_DONE) return false;
        const long long last = sqlite3_last_insert_rowid(static_cast<sqlite3*>(db));
        for (size_t i = 0; i < BATCH_ROWS; ++i)
            store(rowOf(rows[first + i]), last - static_cast<long long>(BATCH_ROWS - 1 - i));
        return true;
    }
};

void bindHandle(RowBinder& b, const SmsHandle& h) {
    b.integer("validFlag", 0, static_cast<long long>(h.getValidFlags()), false);
    b.integer("obtainWay", 0, h.getObtainWay(), false);
    b.integer("pageNumber", SmsHandle::FIELD_PAGE_NUMBER, static_cast<int>(h.getPageNumber()), true);
    b.integer("pageOffset", SmsHandle::FIELD_PAGE_OFFSET, static_cast<int>(h.getPageOffset()), true);
    b.integer("handleId", SmsHandle::FIELD_HANDLE_ID, h.getHandleId(), true);
    b.text("country", SmsHandle::FIELD_COUNTRY, h.getCountry(), true);
    b.text("service", SmsHandle::FIELD_SERVICE, h.getService(), true);
    b.text("id", SmsHandle::FIELD_ID, h.getId(), true);
}

// A carved or live message (SmsMessage, LiveSmsMessage): the same columns from the same fields.
template <typename Message>
void bindMessage(RowBinder& b, const Message& m) {
    b.integer("validFlag", 0, static_cast<long long>(m.getValidFlags()), false);
    b.integer("obtainWay", 0, m.getObtainWay(), false);
    b.integer("pageNumber", SmsMessage::FIELD_PAGE_NUMBER, static_cast<int>(m.getPageNumber()), true);
    b.integer("pageOffset", SmsMessage::FIELD_PAGE_OFFSET, static_cast<int>(m.getPageOffset()), true);
    b.integer("srcSmsId", SmsMessage::FIELD_ROW_ID, m.getRowId(), true);
    b.integer("handleId", SmsMessage::FIELD_HANDLE_ID, m.getHandleId(), true);
    b.text("content", SmsMessage::FIELD_TEXT, m.getText(), true);
    b.text("service", SmsMessage::FIELD_SERVICE, m.getService(), true);
    b.integer("date", SmsMessage::FIELD_DATE, m.getDate(), true);
    b.integer("dateRead", SmsMessage::FIELD_DATE_READ, m.getDateRead(), true);
    b.integer("isDeliverd", SmsMessage::FIELD_IS_DELIVERED, m.getIsDelivered(), true);
    b.integer("isFromMe", SmsMessage::FIELD_IS_FROM_ME, m.getIsFromMe(), true);
    b.integer("isRead", SmsMessage::FIELD_IS_READ, m.getIsRead(), true);
    b.integer("isSent", SmsMessage::FIELD_IS_SENT, m.getIsSent(), true);
}

RowWriter<SmsHandle> handleWriter("ISMS_Handle",
                                  "validFlag, obtainWay, pageNumber, pageOffset, handleId, country, service, id", 8,
                                  bindHandle);

RowWriter<SmsMessage> messageWriter("ISMS_Message",
                                    "validFlag, obtainWay, pageNumber, pageOffset, srcSmsId, handleId, content, "
                                    "service, \"date\", dateRead, isDeliverd, isFromMe, isRead, isSent",
                                    14, bindMessage<SmsMessage>);

RowWriter<LiveSmsMessage> liveMessageWriter("ISMS_Message",
                                            "validFlag, obtainWay, pageNumber, pageOffset, srcSmsId, handleId, "
                                            "content, service, \"date\", dateRead, isDeliverd, isFromMe, isRead, isSent",
                                            14, bindMessage<LiveSmsMessage>);

void executeAll(void* db, const char* const* statements, size_t count, Incident& incident) {
    for (size_t i = 0; i < count; ++i) {
        SqliteAssistant::executeSql(db, statements[i], incident);
        if (!incident.succeeded()) return;
    }
}

// One transaction over `rows`, stopping at the first failure; the rows before it stay.
// Whole batches go first; once SQLite refuses one, the rest is written row by row, which
// finds the failing row and keeps the ones before it as single inserts would.
template <typename Rows, typename Row, typename Store>
void insertAll(void* db, Rows& rows, RowWriter<Row>& writer, Store store, const char* functionName,
               Incident& incident) {
    incident.reset();
    sqlite3_exec(static_cast<sqlite3*>(db), "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
    size_t next = 0;
    while (rows.size() - next >= BATCH_ROWS && writer.writeBatch(db, rows, next, functionName, store))
        next += BATCH_ROWS;
    for (; next < rows.size(); ++next) {
        long long rowId = writer.writeOne(db, rowOf(rows[next]), functionName, incident);
        if (!incident.succeeded()) break;
        store(rowOf(rows[next]), rowId);
    }
    sqlite3_exec(static_cast<sqlite3*>(db), "END TRANSACTION;", nullptr, nullptr, nullptr);
}

// A statement of this connection for the length of one call.
class LocalStatement {
public:
    LocalStatement(sqlite3* db, const char* sql, Incident& incident) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            incident.set(-1, std::string("sqlite3_prepare_v2: ") + sqlite3_errmsg(db), VALTRIX_PLACE);
            sqlite3_finalize(statement);
            statement = nullptr;
        }
    }
    ~LocalStatement() { sqlite3_finalize(statement); }
    LocalStatement(const LocalStatement&) = delete;
    LocalStatement& operator=(const LocalStatement&) = delete;
    sqlite3_stmt* get() const { return statement; }

private:
    sqlite3_stmt* statement = nullptr;
};

// Messages of the same text and date (the same content||'#'||ifnull([date],'')): when one
// of them is live, the carved ones go; otherwise only the carved one written last stays. (The
// same rows as deleting the repeated ones that are neither live nor the last, and then once
// more those that are not live.) Only rows that are not live can go: those few are read and
// grouped here, and a live row of the same text and date is looked for through the date
// index: for every group, or, given `liveDates` (the live rows' dates, sorted), only for groups
// without a date or of a date a live row has.
void removeRepeatedMessages(sqlite3* db, const std::vector<long long>* liveDates, Incident& incident) {
    struct Group {
        long long lastId = 0;
        std::vector<long long> ids;
        bool nullDate = false;
        long long date = 0;
    };
    std::unordered_map<std::string, Group> groups;
    {
        LocalStatement read(db,
                            "SELECT rcSmsId, (content||'#'||ifnull([date],'')), [date] FROM ISMS_Message WHERE "
                            "(obtainWay < 1 OR obtainWay > 1) AND (content||'#'||ifnull([date],'')) IS NOT NULL;",
                            incident);
        if (!read.get()) return;
        int rc;
        while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
            const long long id = sqlite3_column_int64(read.get(), 0);
            const char* key = reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 1));
            const std::size_t keyBytes = static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 1));
            auto inserted = groups.emplace(std::string(key ? key : "", keyBytes), Group());
            Group& group = inserted.first->second;
            if (inserted.second) {
                group.nullDate = sqlite3_column_type(read.get(), 2) == SQLITE_NULL;
                group.date = sqlite3_column_int64(read.get(), 2);
            }
            group.ids.push_back(id);
            group.lastId = std::max(group.lastId, id);
        }
        if (rc != SQLITE_DONE) {
            incident.set(-1, std::string("sqlite3_step: ") + sqlite3_errmsg(db), VALTRIX_PLACE);
            return;
        }
    }
    LocalStatement liveOfDate(db,
                              "SELECT 1 FROM ISMS_Message L WHERE L.[date] = ?1 AND +L.obtainWay = 1 AND "
                              "(L.content||'#'||ifnull(L.[date],'')) = ?2 LIMIT 1;",
                              incident);
    LocalStatement liveWithoutDate(db,
                                   "SELECT 1 FROM ISMS_Message L WHERE L.[date] IS NULL AND +L.obtainWay = 1 AND "
                                   "(L.content||'#'||ifnull(L.[date],'')) = ?2 LIMIT 1;",
                                   incident);
    if (!liveOfDate.get() || !liveWithoutDate.get()) return;
    auto withLive = [&](const std::string& key, const Group& group) {
        if (liveDates && !group.nullDate && !std::binary_search(liveDates->begin(), liveDates->end(), group.date))
            return false;
        sqlite3_stmt* statement = group.nullDate ? liveWithoutDate.get() : liveOfDate.get();
        sqlite3_reset(statement);
        if (!group.nullDate) sqlite3_bind_int64(statement, 1, group.date);
        sqlite3_bind_text(statement, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        const bool found = sqlite3_step(statement) == SQLITE_ROW;
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return found;
    };
    std::vector<long long> going;
    for (const auto& entry : groups) {
        const Group& group = entry.second;
        if (withLive(entry.first, group)) {
            going.insert(going.end(), group.ids.begin(), group.ids.end());
        } else {
            for (long long id : group.ids)
                if (id != group.lastId) going.push_back(id);
        }
    }
    if (going.empty()) return;
    LocalStatement remove(db, "DELETE FROM ISMS_Message WHERE rcSmsId = ?1;", incident);
    if (!remove.get()) return;
    sqlite3_exec(db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
    for (long long id : going) {
        sqlite3_bind_int64(remove.get(), 1, id);
        const int rc = sqlite3_step(remove.get());
        sqlite3_reset(remove.get());
        if (rc != SQLITE_DONE) {
            incident.set(-1, std::string("sqlite3_step: ") + sqlite3_errstr(rc), VALTRIX_PLACE);
            break;
        }
    }
    sqlite3_exec(db, "END TRANSACTION;", nullptr, nullptr, nullptr);
}

} // namespace

void SmsTargetDbDao::initialize(void* db, Incident& incident) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    executeAll(db, INITIALIZE_STATEMENTS, sizeof(INITIALIZE_STATEMENTS) / sizeof(INITIALIZE_STATEMENTS[0]), incident);
}

void SmsTargetDbDao::insertSmsHandles(void* db, std::vector<std::shared_ptr<SmsHandle>>& handles, Incident& incident) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    insertAll(db, handles, handleWriter, [](SmsHandle& h, long long id) { h.setRcHandleId(id); }, VALTRIX_FUNCTION,
              incident);
}

void SmsTargetDbDao::insertSmsMessages(void* db, std::vector<std::shared_ptr<SmsMessage>>& messages,
                                       Incident& incident) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    insertAll(db, messages, messageWriter, [](SmsMessage& m, long long id) { m.setRcSmsId(id); }, VALTRIX_FUNCTION,
              incident);
}

void SmsTargetDbDao::insertLiveSmsMessages(void* db, std::deque<LiveSmsMessage>& messages, Incident& incident) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    insertAll(db, messages, liveMessageWriter, [](LiveSmsMessage&, long long) {}, VALTRIX_FUNCTION, incident);
}

long long SmsTargetDbDao::insertSmsMessage(void* db, const SmsMessage& message, Incident& incident) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    return messageWriter.writeOne(db, message, VALTRIX_FUNCTION, incident);
}

std::vector<long long> SmsTargetDbDao::liveDatesOf(const std::deque<LiveSmsMessage>& messages) {
    std::vector<long long> dates;
    dates.reserve(messages.size());
    // As bindMessage writes them: a date that is not set or NULL is NULL.
    for (const LiveSmsMessage& m : messages)
        if (m.isValid(SmsMessage::FIELD_DATE) && !m.isNull(SmsMessage::FIELD_DATE)) dates.push_back(m.getDate());
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    return dates;
}

void SmsTargetDbDao::postProcess(void* db, Incident& incident, const std::vector<long long>* liveDates) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    executeAll(db, COUNT_STATEMENTS, sizeof(COUNT_STATEMENTS) / sizeof(COUNT_STATEMENTS[0]), incident);
    if (!incident.succeeded()) return;
    removeRepeatedMessages(static_cast<sqlite3*>(db), liveDates, incident);
    if (!incident.succeeded()) return;
    executeAll(db, FINISH_STATEMENTS, sizeof(FINISH_STATEMENTS) / sizeof(FINISH_STATEMENTS[0]), incident);
}

void SmsTargetDbDao::releaseStatements(void* db) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    if (!db) return;
    handleWriter.release(db);
    messageWriter.release(db);
    liveMessageWriter.release(db);
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
