#include "sql/SqliteDao.h"

#include <sqlite3.h>

namespace tarvo {
namespace sqlite {
namespace baseapi {

namespace {

bool bindsNull(const Entity* entity, unsigned long long fieldBit, bool nullable) {
    return nullable && (!entity->isValid(fieldBit) || entity->isNull(fieldBit));
}

void reportBind(int rc, const char* paramName, const char* file, const char* functionName, unsigned line,
                tarvo::common::Incident& incident) {
    if (rc == SQLITE_OK) return;
    incident.set(-1, std::string("Bind[") + paramName + "]: " + sqlite3_errstr(rc), file, functionName,
                 line);
}

} // namespace

void SqliteDao::bindIntValue(const char* paramName, const Entity* entity, void* stmt,
                             unsigned long long fieldBit, int paramIndex, int value, bool nullable,
                             tarvo::common::Incident& incident) {
    sqlite3_stmt* statement = static_cast<sqlite3_stmt*>(stmt);
    int rc = bindsNull(entity, fieldBit, nullable) ? sqlite3_bind_null(statement, paramIndex)
                                                   : sqlite3_bind_int(statement, paramIndex, value);
    reportBind(rc, paramName, VALTRIX_PLACE, incident);
}

void SqliteDao::bindInt64Value(const char* paramName, const Entity* entity, void* stmt,
                               unsigned long long fieldBit, int paramIndex, long long value,
                               bool nullable, tarvo::common::Incident& incident) {
    sqlite3_stmt* statement = static_cast<sqlite3_stmt*>(stmt);
    int rc = bindsNull(entity, fieldBit, nullable)
                 ? sqlite3_bind_null(statement, paramIndex)
                 : sqlite3_bind_int64(statement, paramIndex, static_cast<sqlite3_int64>(value));
    reportBind(rc, paramName, VALTRIX_PLACE, incident);
}

void SqliteDao::bindTextValue(const char* paramName, const Entity* entity, void* stmt,
                              unsigned long long fieldBit, int paramIndex, const std::string& value,
                              bool nullable, tarvo::common::Incident& incident, bool copy) {
    sqlite3_stmt* statement = static_cast<sqlite3_stmt*>(stmt);
    int rc = bindsNull(entity, fieldBit, nullable)
                 ? sqlite3_bind_null(statement, paramIndex)
                 : sqlite3_bind_text64(statement, paramIndex, value.data(), value.size(),
                                       copy ? SQLITE_TRANSIENT : SQLITE_STATIC,
                                       SQLITE_UTF8);
    reportBind(rc, paramName, VALTRIX_PLACE, incident);
}

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
