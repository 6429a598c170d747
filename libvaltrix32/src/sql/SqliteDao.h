#pragma once

#include <string>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Entity.h>

namespace tarvo {
namespace sqlite {
namespace baseapi {

// Binds one field of a recovered row into a prepared statement (`stmt` is an sqlite3_stmt*).
// With `nullable`, a field that holds no value or holds NULL is bound as SQL NULL, so absent
// values never reach a result database as zeros or empty texts; without it the value is bound
// whatever the flags say. A failed bind sets `incident`; success leaves it untouched.
// The binders keep no state: statements stay with the caller, who finalizes them before the
// connection they belong to is closed.
class SqliteDao {
public:
    static void bindIntValue(const char* paramName, const Entity* entity, void* stmt,
                             unsigned long long fieldBit, int paramIndex, int value, bool nullable,
                             tarvo::common::Incident& incident);
    static void bindInt64Value(const char* paramName, const Entity* entity, void* stmt,
                               unsigned long long fieldBit, int paramIndex, long long value,
                               bool nullable, tarvo::common::Incident& incident);
    // Binds the value's characters; SQLite keeps its own copy unless `copy` is false, when
    // the value must stay as it is until the statement is stepped and its bindings cleared.
    static void bindTextValue(const char* paramName, const Entity* entity, void* stmt,
                              unsigned long long fieldBit, int paramIndex, const std::string& value,
                              bool nullable, tarvo::common::Incident& incident, bool copy = true);

    SqliteDao() = delete;
};

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
