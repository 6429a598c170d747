#include "WchatConversationOrder.h"

#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <valtrix/sql/SqliteAssistant.h>

#include "WchatResultDbLock.h"
#include "WchatStatementBatch.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

const char* const ORDER_TABLE_DDL =
    "CREATE TABLE WC_ChatOrder (rcFriendId INTEGER NOT NULL, createTime INTEGER NOT NULL, rcChatId INTEGER NOT NULL, "
    "obtainWay INTEGER NOT NULL, PRIMARY KEY (rcFriendId, createTime, rcChatId)) WITHOUT ROWID";
// Every link, sorted first so that the b-tree is written in key order.
const char* const ORDER_ALL =
    "INSERT INTO WC_ChatOrder SELECT R.rcFriendId, ifnull(C.createTime, -9223372036854775807 - 1), C.rcChatId, "
    "C.obtainWay FROM WC_Chatroom AS R INNER JOIN WC_Chat AS C ON C.rcChatId = R.rcChatId ORDER BY 1, 2, 3";
// The links up to ?L in the order of the link table's key, which is nearly the order's own when
// the conversations came in time order (no sort: the key's index is read from end to end); or
// sorted.
const char* const ORDER_UP_TO_AS_THEY_COME =
    "INSERT INTO WC_ChatOrder SELECT R.rcFriendId, ifnull(C.createTime, -9223372036854775807 - 1), C.rcChatId, "
    "C.obtainWay FROM WC_Chatroom AS R INNER JOIN WC_Chat AS C ON C.rcChatId = R.rcChatId WHERE R.rowid <= ?L "
    "ORDER BY R.rcFriendId, R.rcChatId";
const char* const ORDER_UP_TO_SORTED =
    "INSERT INTO WC_ChatOrder SELECT R.rcFriendId, ifnull(C.createTime, -9223372036854775807 - 1), C.rcChatId, "
    "C.obtainWay FROM WC_Chatroom AS R NOT INDEXED INNER JOIN WC_Chat AS C ON C.rcChatId = R.rcChatId WHERE "
    "R.rowid <= ?L ORDER BY 1, 2, 3";
// The links after ?L, sorted (found by rowid, not by reading the key's index again).
const char* const ORDER_AFTER =
    "INSERT INTO WC_ChatOrder SELECT R.rcFriendId, ifnull(C.createTime, -9223372036854775807 - 1), C.rcChatId, "
    "C.obtainWay FROM WC_Chatroom AS R NOT INDEXED INNER JOIN WC_Chat AS C ON C.rcChatId = R.rcChatId WHERE "
    "R.rowid > ?L ORDER BY 1, 2, 3";
const char* const ORDER_COMPLETION[] = {
    "CREATE INDEX WC_ChatOrder_Recovered ON WC_ChatOrder (rcFriendId, createTime, rcChatId) WHERE obtainWay <> 1",
    "DROP TABLE IF EXISTS WC_ChatOrderCount",
    "CREATE TABLE WC_ChatOrderCount (rcFriendId INTEGER PRIMARY KEY, chats INTEGER NOT NULL, recovered INTEGER NOT "
    "NULL)",
    "INSERT INTO WC_ChatOrderCount SELECT rcFriendId, count(*), sum(obtainWay <> 1) FROM WC_ChatOrder GROUP BY "
    "rcFriendId",
};

} // namespace

void WchatConversationOrder::index(void* db, Incident& incident, long long startedUpTo)
{
    std::vector<std::string> statements = {"BEGIN"};
    if (startedUpTo > 0) {
        statements.push_back(WchatStatementBatch::bound(ORDER_AFTER, "?L", startedUpTo));
    } else {
        statements.push_back("DROP TABLE IF EXISTS WC_ChatOrder");
        statements.push_back(ORDER_TABLE_DDL);
        statements.push_back(ORDER_ALL);
    }
    statements.insert(statements.end(), std::begin(ORDER_COMPLETION), std::end(ORDER_COMPLETION));
    statements.push_back("COMMIT");
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    if (!WchatStatementBatch::runInOne(db, statements, incident) && startedUpTo > 0) {
        // The rows of the links up to startedUpTo alone would read as the whole order.
        Incident dropped;
        SqliteAssistant::executeSql(db, "DROP TABLE IF EXISTS WC_ChatOrder", dropped);
    }
}

long long WchatConversationOrder::begin(void* db, long long linksUpTo, bool linksInOrder, tarvo::common::Logger* logger)
{
    if (linksUpTo <= 0) {
        return 0;
    }
    Incident incident;
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    if (WchatStatementBatch::runInOne(db,
                                       {"BEGIN", ORDER_TABLE_DDL,
                          WchatStatementBatch::bound(linksInOrder ? ORDER_UP_TO_AS_THEY_COME : ORDER_UP_TO_SORTED, "?L", linksUpTo),
                          "COMMIT"},
                         incident)) {
        return linksUpTo;
    }
    if (logger != nullptr) {
        logger->writeln(incident);  // the order is then built whole after the carving
    }
    return 0;
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
