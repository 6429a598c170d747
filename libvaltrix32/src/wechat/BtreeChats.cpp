#include "wechat/BtreeChats.h"

#include <valtrix/format/Record.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "sql/RowidLookup.h"
#include "wechat/WchatColumnStandIns.h"
#include "wechat/WchatTranslator.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

std::vector<std::shared_ptr<WchatChat>> BtreeChats::read(void* db, const std::string& tableName, Database* image,
                                                         const std::vector<long long>& known,
                                                         ListedTableRows::Counts& counts,
                                                         tarvo::common::Incident& incident) {
    std::vector<std::shared_ptr<WchatChat>> chats;
    // Every column, as the read in rowid order takes them ("*" and what stands in for the
    // columns a damaged definition lacks).
    std::vector<baseapi::RowidLookup::Column> columns =
        baseapi::RowidLookup::everyColumnOf(db, baseapi::SqliteAssistant::quoteIdentifier(tableName), incident);
    if (!incident.succeeded()) return chats;
    std::string lacking;  // told by the read in rowid order
    for (const WchatColumnStandIns::StandIn& standIn : WchatColumnStandIns::ofChatTable(db, tableName, lacking))
        columns.push_back({standIn.expression, standIn.column, ""});
    WchatTranslator::LiveChatColumns liveColumns;
    counts = ListedTableRows::read(
        db, tableName, columns, image, known,
        [&](const baseapi::StatementRow* row, const Record* own) {
            if (own) {
                chats.push_back(WchatTranslator::translateRecordToWchatChat(*own, WchatTranslator::LIVE_ROW));
                return true;
            }
            // A live row whatever its values: one of the wrong storage class leaves its field unset.
            tarvo::common::Incident translated;
            return WchatTranslator::translateStatementRowToWchatChat(*row, liveColumns, chats, translated, true);
        },
        incident);
    return chats;
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
