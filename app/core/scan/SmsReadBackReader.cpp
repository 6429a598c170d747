#include "scan/SmsReadBackReader.h"

#include "scan/CorrespondentNames.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

#include <algorithm>
#include <unordered_map>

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

// The messages of each conversation (a handle id as the read-back keys it), counted from the
// handle id's index, so that each conversation's rows are given their room once: grown by
// doubling, a few conversations of a million messages hold up to twice their size, and both
// copies at each step.
std::unordered_map<int, std::size_t> conversationSizes(void* resultDb) {
    std::unordered_map<int, std::size_t> sizes;
    auto visit = [&](const StatementRow& row) {
        if (row.columnCount() < 2 || row.storeClass(0) != ColValue::STORE_INTEGER) return true;
        sizes[static_cast<int32_t>(row.integer(0))] += static_cast<std::size_t>(std::max(0LL, row.integer(1)));
        return true;
    };
    tarvo::common::Incident incident;
    SqliteAssistant::queryEach(resultDb, 0, "select handleId, count(*) from ISMS_Message group by handleId", visit,
                               incident);
    return sizes;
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
    const std::unordered_map<int, std::size_t> sizes = conversationSizes(resultDb);
    // One copy of each address, country, service and name, which the rows of a conversation repeat.
    std::unordered_map<std::string, SharedText> shared;
    auto share = [&shared](std::string value) -> SharedText {
        if (value.empty()) return SharedText();
        const auto found = shared.find(value);
        if (found != shared.end()) return found->second;
        SharedText text(value);
        shared.emplace(std::move(value), text);
        return text;
    };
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
        const std::string date = text(row, Date);
        message.obtainWay = static_cast<uint8_t>(integer(row, ObtainWay));
        // A carved record dated 2001 or earlier is no message of the phone; a live message
        // keeps every date it has (a date SQLite cannot show reads as unknown, NULL).
        if (message.obtainWay != 1 && row.storeClass(Date) == ColValue::STORE_TEXT && date.substr(0, 4) <= "2001")
            return true;
        message.date = date;
        message.id = share(text(row, Id));
        message.country = share(text(row, Country));
        message.rcSmsId = static_cast<int32_t>(integer(row, RcSmsId));
        message.content = text(row, Content);
        message.service = share(text(row, Service));
        message.dateRead = static_cast<int32_t>(integer(row, DateRead));
        message.isFromMe = integer(row, IsFromMe) != 0;
        message.isRead = integer(row, IsRead) != 0;
        message.isSent = integer(row, IsSent) != 0;
        if (!message.id.empty()) message.contactName = share(names.nameOf(message.id));

        auto& conversation = result.conversations[message.handleId];
        if (conversation.empty()) {
            result.handleIds.push_back(message.handleId);
            const auto size = sizes.find(message.handleId);
            if (size != sizes.end()) conversation.reserve(size->second);
        }
        conversation.push_back(std::move(message));
        return true;
    };
    tarvo::common::Incident incident;
    SqliteAssistant::queryEach(resultDb, 0, statement(), visit, incident);
    return result;
}
