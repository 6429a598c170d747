#include "SmsSourceDbDao.h"

#include "ResultSet.h"
#include "RowidPagedReader.h"
#include "SmsTranslator.h"

#include <string>

namespace tarvo {
namespace sqlite {
namespace isms {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::RowidPagedReader;

namespace {

const char* const SOURCE_FILE = "src/SmsSourceDbDao";

// Rows are read in pages in rowid order, so that the statement behind them stays short.
const unsigned ROWS_PER_PAGE = 20000;

// Reads `table` page by page; `read(reader)` takes the next page and returns false when
// there is none. A damaged table ends the read with the rows before the damage, which is
// written to the logger; the incident stays good.
template <typename ReadPage>
void readLiveRows(void* db, const char* table, const char* columns, ReadPage readPage, tarvo::common::Logger* logger,
                  const char* functionName, Incident& incident) {
    incident.reset();
    const unsigned long long maxRows = RowidPagedReader::maxRowsOf(db, incident);
    if (!incident.succeeded()) return;
    RowidPagedReader reader(db, table, columns, table, "rowid", ROWS_PER_PAGE, maxRows);
    while (readPage(reader)) {
    }
    if (!incident.succeeded()) return;
    if (reader.isDamaged() && logger)
        logger->writeln(Incident(-1, reader.getDamage(), SOURCE_FILE, functionName, __LINE__));
}

const char* const MESSAGE_COLUMNS =
    "rowId, handle_id, text, service, date, date_read, is_delivered, is_from_me, is_read, is_sent";

// Reads the message table, handing each row to `take(row)`, which returns false to stop.
template <typename Take>
void readMessages(void* db, Take take, tarvo::common::Logger* logger, const char* functionName, Incident& incident) {
    auto readPage = [&](RowidPagedReader& reader) { return reader.next(take, incident); };
    readLiveRows(db, "Message", MESSAGE_COLUMNS, readPage, logger, functionName, incident);
}

} // namespace

std::vector<std::shared_ptr<SmsHandle>> SmsSourceDbDao::selectSmsHandles(void* db, Incident& incident,
                                                                         tarvo::common::Logger* logger) {
    std::vector<std::shared_ptr<SmsHandle>> handles;
    // Few rows, read whole with every column the table has.
    auto readPage = [&](RowidPagedReader& reader) {
        ResultSet page;
        if (!reader.next(page, incident)) return false;
        std::vector<std::shared_ptr<SmsHandle>> translated = SmsTranslator::translateResultSetToSmsHandles(page, incident);
        handles.insert(handles.end(), translated.begin(), translated.end());
        return incident.succeeded();
    };
    readLiveRows(db, "Handle", "*", readPage, logger, "selectSmsHandles", incident);
    return handles;
}

std::vector<std::shared_ptr<SmsMessage>> SmsSourceDbDao::selectSmsMessages(void* db, Incident& incident,
                                                                           tarvo::common::Logger* logger) {
    std::vector<std::shared_ptr<SmsMessage>> messages;
    // Every message is made straight from SQLite's row, with no copy of its values between.
    std::vector<int> columns;
    auto take = [&](const tarvo::sqlite::baseapi::StatementRow& row) {
        std::shared_ptr<SmsMessage> message = SmsTranslator::translateRowToSmsMessage(row, columns, incident);
        if (!message) return false;
        messages.push_back(std::move(message));
        return true;
    };
    readMessages(db, take, logger, "selectSmsMessages", incident);
    return messages;
}

std::deque<LiveSmsMessage> SmsSourceDbDao::selectLiveSmsMessages(void* db, Incident& incident,
                                                                   tarvo::common::Logger* logger) {
    std::deque<LiveSmsMessage> messages;
    std::vector<int> columns;
    auto take = [&](const tarvo::sqlite::baseapi::StatementRow& row) {
        messages.emplace_back();
        if (SmsTranslator::translateRowToLiveSmsMessage(row, columns, messages.back(), incident)) return true;
        messages.pop_back();
        return false;
    };
    readMessages(db, take, logger, "selectSmsMessages", incident);
    return messages;
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
