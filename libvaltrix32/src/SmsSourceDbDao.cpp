#include "SmsSourceDbDao.h"

#include "ResultSet.h"
#include "SmsTranslator.h"
#include "SqliteAssistant.h"

#include <string>

namespace tarvo {
namespace sqlite {
namespace isms {

using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;

std::vector<std::shared_ptr<SmsHandle>> SmsSourceDbDao::selectSmsHandles(void* db, tarvo::common::Incident& incident) {
    incident.reset();
    ResultSet result;
    SqliteAssistant::query(db, 0, "SELECT * FROM Handle;", result, incident);
    if (!incident.succeeded()) return {};
    return SmsTranslator::translateResultSetToSmsHandles(result, incident);
}

std::vector<std::shared_ptr<SmsMessage>> SmsSourceDbDao::selectSmsMessages(void* db, tarvo::common::Incident& incident) {
    // Read in slices of rows in rowid order, so that only one slice at a time is held as
    // copied values beside the messages made of them.
    const unsigned SLICE = 20000;
    incident.reset();
    std::vector<std::shared_ptr<SmsMessage>> messages;
    long long after = 0;
    bool first = true;
    for (;;) {
        ResultSet result;
        std::string sql = "SELECT rowId, handle_id, text, service, date, date_read, is_delivered, is_from_me, "
                          "is_read, is_sent FROM Message";
        if (!first) sql += " WHERE rowId > " + std::to_string(after);
        sql += " ORDER BY rowId LIMIT " + std::to_string(SLICE) + ";";
        SqliteAssistant::query(db, 0, sql, result, incident);
        if (!incident.succeeded()) return first ? std::vector<std::shared_ptr<SmsMessage>>() : messages;
        std::vector<std::shared_ptr<SmsMessage>> slice = SmsTranslator::translateResultSetToSmsMessages(result, incident);
        messages.insert(messages.end(), slice.begin(), slice.end());
        if (!incident.succeeded() || result.getRowsNum() < SLICE) return messages;
        after = slice.back()->getRowId();
        first = false;
    }
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
