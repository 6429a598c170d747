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

// Rows are read in pages in rowid order, so that only one page at a time is held as copied
// values beside the rows made of them.
const unsigned ROWS_PER_PAGE = 20000;

// Reads `table` page by page and translates every page. A damaged table ends the read with
// the rows before the damage, which is written to the logger; the incident stays good.
template <typename Row, typename Translate>
std::vector<std::shared_ptr<Row>> readLiveRows(void* db, const char* table, const char* columns,
                                               Translate translate, tarvo::common::Logger* logger,
                                               const char* functionName, Incident& incident) {
    incident.reset();
    std::vector<std::shared_ptr<Row>> rows;
    const unsigned long long maxRows = RowidPagedReader::maxRowsOf(db, incident);
    if (!incident.succeeded()) return rows;
    RowidPagedReader reader(db, table, columns, table, "rowid", ROWS_PER_PAGE, maxRows);
    ResultSet page;
    while (reader.next(page, incident)) {
        std::vector<std::shared_ptr<Row>> translated = translate(page, incident);
        rows.insert(rows.end(), translated.begin(), translated.end());
        if (!incident.succeeded()) return rows;
    }
    if (reader.isDamaged() && logger)
        logger->writeln(Incident(-1, reader.getDamage(), SOURCE_FILE, functionName, __LINE__));
    return rows;
}

} // namespace

std::vector<std::shared_ptr<SmsHandle>> SmsSourceDbDao::selectSmsHandles(void* db, Incident& incident,
                                                                         tarvo::common::Logger* logger) {
    return readLiveRows<SmsHandle>(db, "Handle", "*", SmsTranslator::translateResultSetToSmsHandles, logger,
                                   "selectSmsHandles", incident);
}

std::vector<std::shared_ptr<SmsMessage>> SmsSourceDbDao::selectSmsMessages(void* db, Incident& incident,
                                                                           tarvo::common::Logger* logger) {
    return readLiveRows<SmsMessage>(db, "Message",
                                    "rowId, handle_id, text, service, date, date_read, is_delivered, is_from_me, "
                                    "is_read, is_sent",
                                    SmsTranslator::translateResultSetToSmsMessages, logger, "selectSmsMessages",
                                    incident);
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
