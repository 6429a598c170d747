#include "WchatStatementBatch.h"

#include <valtrix/base/StringFacility.h>
#include <valtrix/sql/SqliteAssistant.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;

bool WchatStatementBatch::runInOne(void* db, const std::vector<std::string>& statements, Incident& incident)
{
    for (const std::string& sql : statements) {
        SqliteAssistant::executeSql(db, sql, incident);
        if (!incident.succeeded()) {
            Incident rollback;
            SqliteAssistant::executeSql(db, "ROLLBACK", rollback);
            return false;
        }
    }
    return true;
}

std::string WchatStatementBatch::bound(const char* sql, const char* mark, long long number)
{
    std::string text = sql;
    tarvo::common::StringFacility::findAndReplace(text, mark, std::to_string(number));
    return text;
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
