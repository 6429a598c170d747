#include "wechat/BtreeChats.h"

#include <valtrix/format/Record.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/SqliteWorkBound.h>

#include "sql/RowidLookup.h"
#include "wechat/WchatColumnStandIns.h"
#include "wechat/WchatTranslator.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

void BtreeChats::read(void* db, const std::string& tableName, Database* image, const std::vector<long long>& known,
                      std::size_t batch, const Store& store, ListedTableRows::Counts& counts,
                      tarvo::common::Incident& incident) {
    Chats chats;
    // Every column, as the read in rowid order takes them ("*" and what stands in for the
    // columns a damaged definition lacks).
    std::vector<baseapi::RowidLookup::Column> columns =
        baseapi::RowidLookup::everyColumnOf(db, baseapi::SqliteAssistant::quoteIdentifier(tableName), incident);
    if (!incident.succeeded()) return;
    std::string lacking;  // told by the read in rowid order
    for (const WchatColumnStandIns::StandIn& standIn : WchatColumnStandIns::ofChatTable(db, tableName, lacking))
        columns.push_back({standIn.expression, standIn.column, ""});
    WchatTranslator::LiveChatColumns liveColumns;
    if (batch == 0) batch = 1;
    chats.reserve(batch);
    bool ended = false;
    auto handOn = [&]() {
        if (!ended && !chats.empty()) ended = !store(chats);
        chats.clear();
    };
    counts = ListedTableRows::read(
        db, tableName, columns, image, known,
        [&](const baseapi::StatementRow* row, const Record* own) {
            bool taken = true;
            if (own) {
                chats.push_back(WchatTranslator::translateRecordToWchatChat(*own, WchatTranslator::LIVE_ROW));
            } else {
                // A live row whatever its values: one of the wrong storage class leaves its field unset.
                tarvo::common::Incident translated;
                taken = WchatTranslator::translateStatementRowToWchatChat(*row, liveColumns, chats, translated, true);
            }
            if (chats.size() >= batch) handOn();
            return taken;
        },
        incident, false, &ended);
    // Stopped, the dump ends: what is read since the last batch is not stored.
    if (incident.succeeded() || !baseapi::SqliteWorkBound::stopRequested()) handOn();
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
