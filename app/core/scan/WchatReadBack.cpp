#include "scan/WchatReadBack.h"

#include "pages/SafeText.h"

#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {

// A friend's last chat time is the newest chat of its own conversation (the chats it owns in
// WC_Chatroom, as its chat count counts them), not of every chat it sent somewhere.
const char* const FRIENDS =
    "SELECT WC_Friend.rcFriendId, WC_Friend.validFlag, WC_Friend.obtainWay, WC_Friend.wcFriend, "
    "WC_Friend.deduceFriendType, WC_Friend.usrName, WC_Friend.nickName, WC_Friend.mobilePhone, WC_Friend.sex, "
    "WC_Friend.fullPY, (SELECT max(WC_Chat.createTime) FROM WC_Chatroom JOIN WC_Chat ON WC_Chat.rcChatId = "
    "WC_Chatroom.rcChatId WHERE WC_Chatroom.rcFriendId = WC_Friend.rcFriendId), WC_Friend.headImgUrl, "
    "WC_Friend.headImgHDUrl, WC_Friend.conRemark, "
    "WC_Friend.chatNum, WC_Friend.rcChatNum, WC_Friend.country, WC_Friend.province, WC_Friend.city, WC_Friend.sign "
    "FROM WC_Friend";

// The view's rows with the moment itself beside its text.
const char* const LOST_CHATS =
    "SELECT WC_LostFriendChat.rcChatId, WC_LostFriendChat.validFlag, WC_LostFriendChat.obtainWay, "
    "WC_LostFriendChat.pageNumber, WC_LostFriendChat.taggedUserName, WC_LostFriendChat.fromUserName, "
    "WC_LostFriendChat.tableVer, WC_LostFriendChat.mesLocalId, WC_LostFriendChat.mesSvrId, "
    "WC_LostFriendChat.created, WC_LostFriendChat.message, WC_LostFriendChat.status, WC_LostFriendChat.imgStatus, "
    "WC_LostFriendChat.type, WC_LostFriendChat.des, WC_Chat.createTime FROM WC_LostFriendChat "
    "LEFT JOIN WC_Chat ON WC_Chat.rcChatId = WC_LostFriendChat.rcChatId ORDER BY WC_LostFriendChat.created ASC";

const char* const DELETED_COUNT = "SELECT count(*) FROM WC_Chat WHERE WC_Chat.obtainWay = 2";

// The first `?2` chats by time (a negative limit: all).
const char* const FRIEND_CHATS =
    "SELECT WC_ChatRoom.rcFriendId, WC_ChatRoom.deduceType, WC_ChatRoom.rcChatId, WC_Chat.validFlag, "
    "WC_Chat.obtainWay, WC_Chat.createTime, WC_Chat.message, WC_Chat.status, WC_Chat.imgStatus, WC_Chat.type, "
    "WC_Chat.taggedUserName, WC_Chat.des, WC_Chat.mesLocalId "
    "FROM WC_Chat INNER JOIN WC_ChatRoom ON WC_Chat.rcChatId = WC_ChatRoom.rcChatId "
    "WHERE WC_ChatRoom.rcFriendId = ?1 ORDER BY WC_Chat.createTime ASC LIMIT ?2";

// A conversation's order (WchatTargetDbDao::indexConversations), or the same rows computed
// where the scan left none.
const char* const ORDER_TABLE = "WC_ChatOrder";
const char* const ORDER_COMPUTED =
    "(SELECT R.rcFriendId AS rcFriendId, ifnull(C.createTime, -9223372036854775807 - 1) AS createTime, "
    "C.rcChatId AS rcChatId, C.obtainWay AS obtainWay FROM WC_Chatroom AS R INNER JOIN WC_Chat AS C "
    "ON C.rcChatId = R.rcChatId)";

const char* const SERVICE_ACCOUNTS[] = {"newsapp",  "qqmail",      "qmessage", "floatbottle",
                                         "medianote", "qqsync",     "feedsapp", "masssendapp",
                                         "blogapp",  "voipapp",     "voicevoipapp", "voiceinputapp"};

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// One prepared statement and the typed reads of its current row.
class Rows {
public:
    Rows(void* db, const char* sql) {
        sqlite3_stmt* prepared = nullptr;
        if (db && sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql, -1, &prepared, nullptr) == SQLITE_OK)
            statement.reset(prepared);
        else
            sqlite3_finalize(prepared);
    }
    bool prepared() const { return statement != nullptr; }
    void bind(int index, int64_t value) {
        if (statement) sqlite3_bind_int64(statement.get(), index, value);
    }
    // The next row; false at the end or on a failure.
    bool next() { return statement && sqlite3_step(statement.get()) == SQLITE_ROW; }

    bool isInteger(int column) const { return sqlite3_column_type(statement.get(), column) == SQLITE_INTEGER; }
    bool isNull(int column) const { return sqlite3_column_type(statement.get(), column) == SQLITE_NULL; }
    bool isText(int column) const { return sqlite3_column_type(statement.get(), column) == SQLITE_TEXT; }
    template <typename Number>
    void integer(int column, Number& field) const {
        if (isInteger(column)) field = static_cast<Number>(sqlite3_column_int64(statement.get(), column));
    }
    void text(int column, std::string& field) const {
        if (sqlite3_column_type(statement.get(), column) != SQLITE_TEXT) return;
        const unsigned char* bytes = sqlite3_column_text(statement.get(), column);
        const int length = sqlite3_column_bytes(statement.get(), column);
        field.assign(bytes ? reinterpret_cast<const char*>(bytes) : "", bytes ? static_cast<size_t>(length) : 0);
    }

private:
    std::unique_ptr<sqlite3_stmt, Finalize> statement;
};

} // namespace

bool WchatReadBack::isServiceAccount(const std::string& usrName) {
    for (const char* name : SERVICE_ACCOUNTS) {
        if (usrName == name) return true;
    }
    return false;
}

bool WchatReadBack::keepsLostChat(const std::string& created) {
    const QString year = QString::fromUtf8(created.data(), static_cast<int>(std::min<size_t>(created.size(), 4)));
    return SafeText::leadingNumber(year) > 2009;
}

WchatFriendList WchatReadBack::friends(void* db) {
    WchatFriendList list;
    Rows rows(db, FRIENDS);
    while (rows.next()) {
        if (!rows.isInteger(0)) continue;
        WchatFriendRow row;
        rows.text(5, row.usrName);
        if (isServiceAccount(row.usrName)) continue;
        rows.integer(0, row.rcFriendId);
        rows.integer(1, row.validFlag);
        rows.integer(2, row.obtainWay);
        rows.integer(3, row.wcFriend);
        rows.integer(4, row.deduceFriendType);
        rows.text(6, row.nickName);
        rows.text(7, row.mobilePhone);
        rows.integer(8, row.sex);
        rows.text(9, row.fullPY);
        rows.integer(10, row.lastChatTime);
        rows.text(11, row.headImgUrl);
        rows.text(12, row.headImgHDUrl);
        rows.text(13, row.conRemark);
        rows.integer(14, row.chatNum);
        rows.integer(15, row.rcChatNum);
        rows.text(16, row.country);
        rows.text(17, row.province);
        rows.text(18, row.city);
        rows.text(19, row.sign);
        if (rows.isInteger(10)) row.lastChatTimeText = SafeText::localDateText(row.lastChatTime).toStdString();
        list.byId[row.rcFriendId] = row;
        list.friends.push_back(std::move(row));
    }
    std::stable_sort(list.friends.begin(), list.friends.end(),
                     [](const WchatFriendRow& a, const WchatFriendRow& b) { return a.chatNum > b.chatNum; });
    return list;
}

namespace {

// Live chats of a conversation whose contact row is gone carry no page: the live dump stores
// one conversation's table after another, so a conversation is a run of consecutive chat ids
// whose local ids rise. Each run becomes a group of its own, keyed -1, -2, ... in id order so
// that no key meets a page number.
void groupLiveChats(const std::vector<size_t>& live, WchatLostChats& lost) {
    std::vector<size_t> byId = live;
    std::stable_sort(byId.begin(), byId.end(),
                     [&lost](size_t a, size_t b) { return lost.chats[a].rcChatId < lost.chats[b].rcChatId; });
    int key = 0;
    const WchatLostChatRow* previous = nullptr;
    for (size_t index : byId) {
        WchatLostChatRow& row = lost.chats[index];
        const bool next = previous && static_cast<int64_t>(row.rcChatId) == static_cast<int64_t>(previous->rcChatId) + 1;
        if (!next || row.mesLocalId <= previous->mesLocalId) --key;
        previous = &row;
        row.pageNumber = key;
    }
    // The groups keep the query's order (by time), as the groups of pages do.
    for (size_t index : live) lost.groups[lost.chats[index].pageNumber].push_back(lost.chats[index]);
}

} // namespace

WchatLostChats WchatReadBack::lostChats(void* db) {
    WchatLostChats lost;
    std::vector<size_t> live;  // the positions in lost.chats of the chats without a page
    Rows rows(db, LOST_CHATS);
    while (rows.next()) {
        WchatLostChatRow row;
        rows.integer(0, row.rcChatId);
        rows.integer(1, row.validFlag);
        rows.integer(2, row.obtainWay);
        const bool withoutPage = rows.isNull(3);
        int64_t way = 0;
        rows.integer(2, way);
        if (withoutPage && way != 1) continue;  // only live chats come without a page
        rows.integer(3, row.pageNumber);
        rows.text(9, row.created);
        // A live chat is shown whatever its time; a recovered one dated before 2010 is no chat
        // of the phone's (a time that is no text is not tested).
        if (way != 1 && rows.isText(9) && !keepsLostChat(row.created)) continue;
        rows.text(4, row.taggedUserName);
        rows.text(5, row.fromUserName);
        rows.integer(7, row.mesLocalId);
        rows.text(10, row.message);
        rows.integer(11, row.status);
        rows.integer(12, row.imgStatus);
        rows.integer(13, row.type);
        rows.integer(14, row.des);
        rows.integer(15, row.createTime);
        if (withoutPage)
            live.push_back(lost.chats.size());
        else
            lost.groups[row.pageNumber].push_back(row);
        lost.chats.push_back(std::move(row));
    }
    groupLiveChats(live, lost);
    return lost;
}

bool WchatReadBack::deletedChatCount(void* db, int& count) {
    Rows rows(db, DELETED_COUNT);
    if (!rows.next() || !rows.isInteger(0)) return false;
    rows.integer(0, count);
    return true;
}

namespace {

// The chat of the current row of FRIEND_CHATS or of a page query, whose columns from
// `first` on are those of FRIEND_CHATS.
WchatChatRow chatOf(const Rows& rows, int first) {
    WchatChatRow row;
    rows.integer(first + 4, row.obtainWay);
    rows.integer(first + 0, row.rcFriendId);
    rows.integer(first + 1, row.deduceType);
    rows.integer(first + 2, row.rcChatId);
    rows.integer(first + 3, row.validFlag);
    rows.integer(first + 5, row.createTime);
    row.timeKnown = !rows.isNull(first + 5);
    rows.text(first + 6, row.message);
    rows.integer(first + 7, row.status);
    rows.integer(first + 8, row.imgStatus);
    rows.integer(first + 9, row.type);
    rows.text(first + 10, row.taggedUserName);
    rows.integer(first + 11, row.des);
    rows.integer(first + 12, row.mesLocalId);
    return row;
}

bool hasOrderTable(void* db) {
    Rows rows(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'WC_ChatOrder'");
    return rows.next();
}

// The order as the table O; the recovered chats through their own index.
std::string orderSource(void* db, bool deletedOnly) {
    if (!hasOrderTable(db)) return std::string(ORDER_COMPUTED) + " AS O";
    return std::string(ORDER_TABLE) + (deletedOnly ? " AS O INDEXED BY WC_ChatOrder_Recovered" : " AS O");
}

} // namespace

std::vector<WchatChatRow> WchatReadBack::friendChats(void* db, int64_t rcFriendId, unsigned cap, bool deletedOnly) {
    std::vector<WchatChatRow> chats;
    Rows rows(db, FRIEND_CHATS);
    rows.bind(1, rcFriendId);
    rows.bind(2, cap == NO_CAP ? -1 : static_cast<int64_t>(cap));
    while (rows.next()) {
        if (!rows.isInteger(0)) continue;
        if (deletedOnly && rows.isInteger(4)) {
            int64_t way = 0;
            rows.integer(4, way);
            if (way == 1) continue;
        }
        chats.push_back(chatOf(rows, 0));
    }
    return chats;
}

std::string WchatReadBack::friendChatPageStatement(void* db, bool deletedOnly, WchatPageStep step) {
    const bool descending = step == WchatPageStep::Newest || step == WchatPageStep::Older;
    // The key columns first, then those of FRIEND_CHATS. The rows value comparison and the
    // equality on rcFriendId make the query one range of the order's key (or of its index of
    // the recovered chats).
    std::string sql =
        "SELECT O.createTime, O.rcChatId, R.rcFriendId, R.deduceType, C.rcChatId, C.validFlag, C.obtainWay, "
        "C.createTime, C.message, C.status, C.imgStatus, C.type, C.taggedUserName, C.des, C.mesLocalId FROM " +
        orderSource(db, deletedOnly) +
        " INNER JOIN WC_Chat AS C ON C.rcChatId = O.rcChatId INNER JOIN WC_Chatroom AS R ON "
        "R.rcFriendId = O.rcFriendId AND R.rcChatId = O.rcChatId WHERE O.rcFriendId = ?1";
    if (deletedOnly) sql += " AND O.obtainWay <> 1";
    if (step == WchatPageStep::Older) sql += " AND (O.createTime, O.rcChatId) < (?2, ?3)";
    if (step == WchatPageStep::Newer) sql += " AND (O.createTime, O.rcChatId) > (?2, ?3)";
    sql += descending ? " ORDER BY O.createTime DESC, O.rcChatId DESC" : " ORDER BY O.createTime ASC, O.rcChatId ASC";
    return sql + " LIMIT ?4";
}

WchatChatSlice WchatReadBack::friendChatPage(void* db, int64_t rcFriendId, bool deletedOnly, WchatPageStep step,
                                             const WchatChatKey& from, unsigned limit) {
    WchatChatSlice slice;
    if (!db || limit == 0) return slice;
    const bool descending = step == WchatPageStep::Newest || step == WchatPageStep::Older;
    Rows rows(db, friendChatPageStatement(db, deletedOnly, step).c_str());
    rows.bind(1, rcFriendId);
    if (step == WchatPageStep::Older || step == WchatPageStep::Newer) {
        rows.bind(2, from.time);
        rows.bind(3, from.chatId);
    }
    rows.bind(4, static_cast<int64_t>(limit));
    std::vector<WchatChatKey> keys;
    while (rows.next()) {
        WchatChatKey key;
        rows.integer(0, key.time);
        rows.integer(1, key.chatId);
        keys.push_back(key);
        slice.chats.push_back(chatOf(rows, 2));
    }
    if (descending) {
        std::reverse(slice.chats.begin(), slice.chats.end());
        std::reverse(keys.begin(), keys.end());
    }
    if (!keys.empty()) {
        slice.oldest = keys.front();
        slice.newest = keys.back();
    }
    return slice;
}

int64_t WchatReadBack::friendChatCount(void* db, int64_t rcFriendId, bool deletedOnly) {
    if (hasOrderTable(db)) {
        // Counted once by the scan: a million chats are not walked again for every opening.
        Rows counted(db, deletedOnly ? "SELECT recovered FROM WC_ChatOrderCount WHERE rcFriendId = ?1"
                                     : "SELECT chats FROM WC_ChatOrderCount WHERE rcFriendId = ?1");
        counted.bind(1, rcFriendId);
        if (counted.prepared()) {
            int64_t count = 0;
            if (counted.next()) counted.integer(0, count);
            return count;
        }
    }
    std::string sql = "SELECT count(*) FROM " + orderSource(db, deletedOnly) + " WHERE O.rcFriendId = ?1";
    if (deletedOnly) sql += " AND O.obtainWay <> 1";
    Rows rows(db, sql.c_str());
    rows.bind(1, rcFriendId);
    if (!rows.next() || !rows.isInteger(0)) return -1;
    int64_t count = 0;
    rows.integer(0, count);
    return count;
}
