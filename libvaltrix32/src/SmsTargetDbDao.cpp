#include "SmsTargetDbDao.h"

#include <sqlite3.h>

#include <mutex>
#include <string>

#include "SqliteAssistant.h"
#include "SqliteDao.h"

namespace tarvo {
namespace sqlite {
namespace isms {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::SqliteDao;

namespace {

const char* const SOURCE_FILE = "src/SmsTargetDbDao";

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

const char* const POST_PROCESS_STATEMENTS[] = {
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
    // Messages of the same text and date: when one of them is live, the carved ones go;
    // otherwise only the carved one written last stays. (The same rows as deleting the
    // repeated ones that are neither live nor the last, and then once more those that are not
    // live; the repeated texts are grouped once instead of three times per statement.)
    "CREATE TEMP TABLE ISMS_RepeatedContent (contentKey TEXT PRIMARY KEY, lastId INTEGER, withLive INTEGER) "
    "WITHOUT ROWID;",
    "INSERT INTO ISMS_RepeatedContent SELECT (content||'#'||ifnull([date],'')), MAX(rcSmsId), MAX(obtainWay=1) "
    "FROM ISMS_Message GROUP BY (content||'#'||ifnull([date],'')) "
    "HAVING (count((content||'#'||ifnull([date],'')))>1);",
    "DELETE FROM ISMS_Message WHERE rcSmsId IN (SELECT M.rcSmsId FROM ISMS_Message M JOIN ISMS_RepeatedContent R "
    "ON R.contentKey = (M.content||'#'||ifnull(M.[date],'')) WHERE (M.obtainWay=1) IS NOT 1 "
    "AND (R.withLive OR M.rcSmsId <> R.lastId));",
    "DROP TABLE ISMS_RepeatedContent;",
    "PRAGMA synchronous = NORMAL",
    "PRAGMA journal_mode = OFF",
    "PRAGMA temp_store=DEFAULT",
    "CREATE VIEW ISMS_ShortMessage AS  SELECT H.handleId, H.id, H.country, M.rcSmsId, M.validFlag, M.obtainWay, "
    "M.pageNumber, M.pageOffset, M.srcSmsId, M.content, M.service, datetime(M.date + 978307200, 'unixepoch', "
    "'localtime') AS date, M.dateRead, M.isDeliverd, M.isFromMe, M.isRead, M.isSent FROM ISMS_Message M LEFT JOIN "
    "ISMS_Handle H ON M.handleId=H.handleId ORDER BY h.id, m.date;",
};

// A prepared INSERT kept between calls, with the connection it belongs to and the indexes
// of its parameters. Only touched under GLOBAL_DB_UPDATE_LOCK.
template <size_t N>
struct CachedInsert {
    const char* sql;
    const char* const (&parameters)[N];
    sqlite3_stmt* statement = nullptr;
    void* staticTargetDb = nullptr;
    int indexes[N] = {};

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
                incident.set(-1, std::string("sqlite3_reset: ") + sqlite3_errstr(rc), SOURCE_FILE, functionName,
                             __LINE__);
                return false;
            }
            return true;
        }
        release();
        int rc = sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql, -1, &statement, nullptr);
        if (rc != SQLITE_OK) {
            std::string text = sqlite3_errmsg(static_cast<sqlite3*>(db));
            if (statement) sqlite3_finalize(statement);
            statement = nullptr;
            incident.set(-1, "sqlite3_prepare_v2: " + text, SOURCE_FILE, functionName, __LINE__);
            return false;
        }
        staticTargetDb = db;
        for (size_t i = 0; i < N; ++i) indexes[i] = sqlite3_bind_parameter_index(statement, parameters[i]);
        return true;
    }

    // Steps the bound statement; the new rowid, or 0 with the failure in the Incident.
    long long step(void* db, const char* functionName, Incident& incident) {
        int rc = sqlite3_step(statement);
        if (rc != SQLITE_DONE) {
            incident.set(-1, std::string("sqlite3_step: ") + sqlite3_errstr(rc), SOURCE_FILE, functionName,
                         __LINE__);
            // Left as it is, the statement's next reset would report this failure again and
            // the next row would be lost too: reset now and ignore the repeated code.
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
            return 0;
        }
        long long rowId = sqlite3_last_insert_rowid(static_cast<sqlite3*>(db));
        sqlite3_clear_bindings(statement);
        return rowId;
    }
};

const char* const HANDLE_PARAMETERS[] = {"@validFlag", "@obtainWay", "@pageNumber", "@pageOffset",
                                         "@handleId",  "@country",   "@service",    "@id"};
enum HandleParameter {
    H_VALIDFLAG, H_OBTAINWAY, H_PAGENUMBER, H_PAGEOFFSET, H_HANDLEID, H_COUNTRY, H_SERVICE, H_ID
};

const char* const MESSAGE_PARAMETERS[] = {"@validFlag", "@obtainWay", "@pageNumber", "@pageOffset", "@srcSmsId",
                                          "@handleId",  "@content",   "@service",    "@date",       "@dateRead",
                                          "@isDeliverd", "@isFromMe", "@isRead",     "@isSent"};
enum MessageParameter {
    M_VALIDFLAG, M_OBTAINWAY, M_PAGENUMBER, M_PAGEOFFSET, M_SRCSMSID, M_HANDLEID, M_CONTENT, M_SERVICE, M_DATE,
    M_DATEREAD, M_ISDELIVERD, M_ISFROMME, M_ISREAD, M_ISSENT
};

CachedInsert<8> handleInsert{
    "INSERT INTO ISMS_Handle (validFlag, obtainWay, pageNumber, pageOffset, handleId, country, service, id) "
    "VALUES (@validFlag, @obtainWay, @pageNumber, @pageOffset, @handleId, @country, @service, @id);",
    HANDLE_PARAMETERS};

CachedInsert<14> messageInsert{
    "INSERT INTO ISMS_Message (validFlag, obtainWay, pageNumber, pageOffset, srcSmsId, handleId, content, "
    "service, \"date\", dateRead, isDeliverd, isFromMe, isRead, isSent) VALUES (@validFlag, @obtainWay, "
    "@pageNumber, @pageOffset, @srcSmsId, @handleId, @content, @service, @date, @dateRead, @isDeliverd, "
    "@isFromMe, @isRead, @isSent);",
    MESSAGE_PARAMETERS};

// Moves a binder's failure under this writer's name, keeping its message.
bool bound(const Incident& bindIncident, const char* functionName, Incident& incident) {
    if (bindIncident.succeeded()) return true;
    incident.set(-1, bindIncident.getMessage(), SOURCE_FILE, functionName, __LINE__);
    return false;
}

long long insertHandleRow(void* db, const SmsHandle& h, Incident& incident) {
    static const char* const FUNCTION = "_insertSmsHandle";
    if (!handleInsert.ready(db, FUNCTION, incident)) return 0;
    sqlite3_stmt* s = handleInsert.statement;
    const int* at = handleInsert.indexes;
    Incident b;
    SqliteDao::bindInt64Value("validFlag", &h, s, 0, at[H_VALIDFLAG], static_cast<long long>(h.getValidFlags()),
                              false, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("obtainWay", &h, s, 0, at[H_OBTAINWAY], h.getObtainWay(), false, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("pageNumber", &h, s, SmsHandle::FIELD_PAGE_NUMBER, at[H_PAGENUMBER],
                            static_cast<int>(h.getPageNumber()), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("pageOffset", &h, s, SmsHandle::FIELD_PAGE_OFFSET, at[H_PAGEOFFSET],
                            static_cast<int>(h.getPageOffset()), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindInt64Value("handleId", &h, s, SmsHandle::FIELD_HANDLE_ID, at[H_HANDLEID], h.getHandleId(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindTextValue("country", &h, s, SmsHandle::FIELD_COUNTRY, at[H_COUNTRY], h.getCountry(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindTextValue("service", &h, s, SmsHandle::FIELD_SERVICE, at[H_SERVICE], h.getService(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindTextValue("id", &h, s, SmsHandle::FIELD_ID, at[H_ID], h.getId(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    return handleInsert.step(db, FUNCTION, incident);
}

long long insertMessageRow(void* db, const SmsMessage& m, Incident& incident) {
    static const char* const FUNCTION = "_insertSmsMessage";
    if (!messageInsert.ready(db, FUNCTION, incident)) return 0;
    sqlite3_stmt* s = messageInsert.statement;
    const int* at = messageInsert.indexes;
    Incident b;
    SqliteDao::bindInt64Value("validFlag", &m, s, 0, at[M_VALIDFLAG], static_cast<long long>(m.getValidFlags()),
                              false, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("obtainWay", &m, s, 0, at[M_OBTAINWAY], m.getObtainWay(), false, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("pageNumber", &m, s, SmsMessage::FIELD_PAGE_NUMBER, at[M_PAGENUMBER],
                            static_cast<int>(m.getPageNumber()), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("pageOffset", &m, s, SmsMessage::FIELD_PAGE_OFFSET, at[M_PAGEOFFSET],
                            static_cast<int>(m.getPageOffset()), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindInt64Value("srcSmsId", &m, s, SmsMessage::FIELD_ROW_ID, at[M_SRCSMSID], m.getRowId(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindInt64Value("handleId", &m, s, SmsMessage::FIELD_HANDLE_ID, at[M_HANDLEID], m.getHandleId(),
                              true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindTextValue("content", &m, s, SmsMessage::FIELD_TEXT, at[M_CONTENT], m.getText(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindTextValue("service", &m, s, SmsMessage::FIELD_SERVICE, at[M_SERVICE], m.getService(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("date", &m, s, SmsMessage::FIELD_DATE, at[M_DATE], m.getDate(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("dateRead", &m, s, SmsMessage::FIELD_DATE_READ, at[M_DATEREAD], m.getDateRead(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("isDeliverd", &m, s, SmsMessage::FIELD_IS_DELIVERED, at[M_ISDELIVERD],
                            m.getIsDelivered(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("isFromMe", &m, s, SmsMessage::FIELD_IS_FROM_ME, at[M_ISFROMME], m.getIsFromMe(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("isRead", &m, s, SmsMessage::FIELD_IS_READ, at[M_ISREAD], m.getIsRead(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    SqliteDao::bindIntValue("isSent", &m, s, SmsMessage::FIELD_IS_SENT, at[M_ISSENT], m.getIsSent(), true, b);
    if (!bound(b, FUNCTION, incident)) return 0;
    return messageInsert.step(db, FUNCTION, incident);
}

void executeAll(void* db, const char* const* statements, size_t count, Incident& incident) {
    for (size_t i = 0; i < count; ++i) {
        SqliteAssistant::executeSql(db, statements[i], incident);
        if (!incident.succeeded()) return;
    }
}

// One transaction over `rows`, stopping at the first failure; the rows before it stay.
template <typename T, typename Insert, typename Store>
void insertAll(void* db, std::vector<std::shared_ptr<T>>& rows, Insert insert, Store store, Incident& incident) {
    incident.reset();
    sqlite3_exec(static_cast<sqlite3*>(db), "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
    for (std::shared_ptr<T>& row : rows) {
        long long rowId = insert(db, *row, incident);
        if (!incident.succeeded()) break;
        store(*row, rowId);
    }
    sqlite3_exec(static_cast<sqlite3*>(db), "END TRANSACTION;", nullptr, nullptr, nullptr);
}

} // namespace

void SmsTargetDbDao::initialize(void* db, Incident& incident) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    executeAll(db, INITIALIZE_STATEMENTS, sizeof(INITIALIZE_STATEMENTS) / sizeof(INITIALIZE_STATEMENTS[0]), incident);
}

void SmsTargetDbDao::insertSmsHandles(void* db, std::vector<std::shared_ptr<SmsHandle>>& handles, Incident& incident) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    insertAll(db, handles, insertHandleRow, [](SmsHandle& h, long long id) { h.setRcHandleId(id); }, incident);
}

void SmsTargetDbDao::insertSmsMessages(void* db, std::vector<std::shared_ptr<SmsMessage>>& messages,
                                       Incident& incident) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    insertAll(db, messages, insertMessageRow, [](SmsMessage& m, long long id) { m.setRcSmsId(id); }, incident);
}

long long SmsTargetDbDao::insertSmsMessage(void* db, const SmsMessage& message, Incident& incident) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    return insertMessageRow(db, message, incident);
}

void SmsTargetDbDao::postProcess(void* db, Incident& incident) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    executeAll(db, POST_PROCESS_STATEMENTS, sizeof(POST_PROCESS_STATEMENTS) / sizeof(POST_PROCESS_STATEMENTS[0]),
               incident);
}

void SmsTargetDbDao::releaseStatements(void* db) {
    std::lock_guard<std::mutex> lock(GLOBAL_DB_UPDATE_LOCK);
    if (db && handleInsert.staticTargetDb == db) handleInsert.release();
    if (db && messageInsert.staticTargetDb == db) messageInsert.release();
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
