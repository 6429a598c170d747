#include "SmsReadBackReader.h"

#include "CorrespondentNames.h"

#include "ColValue.h"
#include "Incident.h"
#include "ResultSet.h"
#include "SqliteAssistant.h"

using tarvo::sqlite::ColValue;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

// Column positions of the statement.
enum Column {
    HandleId, Id, Country, RcSmsId, ValidFlag, ObtainWay, PageNumber, PageOffset, SrcSmsId,
    Content, Service, Date, DateRead, IsDeliverd, IsFromMe, IsRead, IsSent
};

std::string text(const ResultSet::Row& row, Column column) {
    const auto& value = row[column];
    return value && value->isText() ? value->getTextValue() : std::string();
}

long long integer(const ResultSet::Row& row, Column column) {
    const auto& value = row[column];
    return value && value->isInteger() ? value->getIntegerValue() : 0;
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
    ResultSet rows;
    tarvo::common::Incident incident;
    SqliteAssistant::query(resultDb, kMaxMessages, statement(), rows, incident);
    if (rows.getColsNum() <= IsSent) return result;

    int ownHandle = kFirstOwnHandle - 1;
    for (unsigned i = 0; i < rows.getRowsNum(); ++i) {
        const ResultSet::Row& row = rows.getRow(i);
        SmsMessageRow message;
        const auto& handle = row[HandleId];
        if (!handle || handle->isNull()) {
            message.handleId = ++ownHandle;
        } else if (handle->isInteger()) {
            message.handleId = static_cast<int32_t>(handle->getIntegerValue());
        } else {
            continue;
        }
        message.id = text(row, Id);
        message.country = text(row, Country);
        message.rcSmsId = static_cast<int32_t>(integer(row, RcSmsId));
        message.obtainWay = static_cast<uint8_t>(integer(row, ObtainWay));
        message.content = text(row, Content);
        message.service = text(row, Service);
        message.date = text(row, Date);
        message.dateRead = static_cast<int32_t>(integer(row, DateRead));
        message.isFromMe = integer(row, IsFromMe) != 0;
        message.isRead = integer(row, IsRead) != 0;
        message.isSent = integer(row, IsSent) != 0;

        const auto& date = row[Date];
        if (date && date->isText() && message.date.substr(0, 4) <= "2001") continue;

        if (!message.id.empty()) message.contactName = names.nameOf(message.id);

        auto& conversation = result.conversations[message.handleId];
        if (conversation.empty()) result.handleIds.push_back(message.handleId);
        conversation.push_back(std::move(message));
    }
    return result;
}
