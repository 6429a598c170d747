#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// A prepared INSERT kept between calls, with the connection it was prepared on and the
// indexes of its named parameters. Only touched under WchatResultDbLock.
template <std::size_t N>
struct WchatCachedInsert {
    const char* sql;
    const char* const (&parameters)[N];
    sqlite3_stmt* statement = nullptr;
    void* preparedOn = nullptr;
    int indexes[N] = {};

    void release()
    {
        if (statement != nullptr) {
            sqlite3_finalize(statement);
        }
        statement = nullptr;
        preparedOn = nullptr;
    }

    // Ready for new bindings on `db`: the kept statement reset, or a new one prepared.
    bool ready(void* db, const char* function, tarvo::common::Incident& incident)
    {
        if (statement != nullptr && preparedOn == db) {
            const int rc = sqlite3_reset(statement);
            if (rc != SQLITE_OK) {
                incident.set(-1, std::string("sqlite3_reset: ") + sqlite3_errstr(rc), __FILE__, function, __LINE__);
                return false;
            }
            return true;
        }
        release();
        const int rc = sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql, -1, &statement, nullptr);
        if (rc != SQLITE_OK) {
            if (statement != nullptr) {
                sqlite3_finalize(statement);
            }
            statement = nullptr;
            incident.set(-1, std::string("sqlite3_prepare_v2: ") + sqlite3_errstr(rc), __FILE__, function, __LINE__);
            return false;
        }
        preparedOn = db;
        for (std::size_t i = 0; i < N; ++i) {
            indexes[i] = sqlite3_bind_parameter_index(statement, parameters[i]);
        }
        return true;
    }

    // Steps the bound statement: the new row id, or 0 with the failure in `incident`.
    long long step(void* db, const char* function, tarvo::common::Incident& incident)
    {
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_DONE) {
            incident.set(-1, std::string("sqlite3_step: ") + sqlite3_errstr(rc), __FILE__, function, __LINE__);
            // A failed step would make the next call's reset report this failure again and
            // lose that row too: reset now and ignore the repeated code.
            sqlite3_reset(statement);
            return 0;
        }
        sqlite3_clear_bindings(statement);
        return sqlite3_last_insert_rowid(static_cast<sqlite3*>(db));
    }
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
