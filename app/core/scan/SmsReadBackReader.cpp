#include "scan/SmsReadBackReader.h"

#include "scan/CorrespondentNames.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

using tarvo::sqlite::ColValue;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::StatementRow;

namespace {

// Column positions of the statement.
enum Column {
    HandleId, Id, Country, RcSmsId, ValidFlag, ObtainWay, PageNumber, PageOffset, SrcSmsId,
    Content, Service, Date, DateRead, IsDeliverd, IsFromMe, IsRead, IsSent
};

std::string text(const StatementRow& row, Column column) {
    if (row.storeClass(column) != ColValue::STORE_TEXT) return std::string();
    std::size_t bytes = 0;
    const char* value = row.text(column, bytes);
    // Every byte: a NUL inside a text does not end it.
    return value ? std::string(value, bytes) : std::string();
}

long long integer(const StatementRow& row, Column column) {
    return row.storeClass(column) == ColValue::STORE_INTEGER ? row.integer(column) : 0;
}

} // namespace

const std::string& SmsReadBackReader::statement() {
    static const std::string sql = [] {
        const char* const columns[] = {"handleId", "id",      "country",  "rcSmsId",    "validFlag",
                                       "obtainWay", "pageNumber", "pageOffset", "srcSmsId", "content",
                                       "service",  "date",    "dateRead", "isDeliverd", "isFromMe",
                                       "isRead",   "isSent"};
        std::string text = "select ";
        bool first = true;
        for (const char* column : columns) {
            if (!first) text += ", ";
            text += std::string("ISMS_ShortMessage.") + column;
            first = false;
        }
        return text + " from ISMS_ShortMessage order by ISMS_ShortMessage.date desc";
    }();
    return sql;
}

SmsReadBack SmsReadBackReader::load(void* resultDb, CorrespondentNames& names) {
    SmsReadBack result;
    if (!resultDb) return result;
    int ownHandle = kFirstOwnHandle - 1;
    auto visit = [&](const StatementRow& row) {
        if (row.columnCount() <= IsSent) return false;
        SmsMessageRow message;
        const unsigned char handle = row.storeClass(HandleId);
        if (handle == ColValue::STORE_NULL) {
            message.handleId = ++ownHandle;
        } else if (handle == ColValue::STORE_INTEGER) {
            message.handleId = static_cast<int32_t>(row.integer(HandleId));
        } else {
            return true;
        }
        message.date = text(row, Date);
        message.obtainWay = static_cast<uint8_t>(integer(row, ObtainWay));
        // A carved record dated 2001 or earlier is no message of the phone; a live message
        // keeps every date it has (a date SQLite cannot show reads as unknown, NULL).
        if (message.obtainWay != 1 && row.storeClass(Date) == ColValue::STORE_TEXT &&
            message.date.substr(0, 4) <= "2001")
            return true;
        message.id = text(row, Id);
        message.country = text(row, Country);
        message.rcSmsId = static_cast<int32_t>(integer(row, RcSmsId));
        message.content = text(row, Content);
        message.service = text(row, Service);
        message.dateRead = static_cast<int32_t>(integer(row, DateRead));
        message.isFromMe = integer(row, IsFromMe) != 0;
        message.isRead = integer(row, IsRead) != 0;
        message.isSent = integer(row, IsSent) != 0;
        if (!message.id.empty()) message.contactName = names.nameOf(message.id);

        auto& conversation = result.conversations[message.handleId];
        if (conversation.empty()) result.handleIds.push_back(message.handleId);
        conversation.push_back(std::move(message));
        return true;
    };
    tarvo::common::Incident incident;
    SqliteAssistant::queryEach(resultDb, 0, statement(), visit, incident);
    return result;
}
