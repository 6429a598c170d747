#include <valtrix/wechat/WchatTargetDbDao.h>

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "sql/SqliteDao.h"

#include "WchatCachedInsert.h"
#include "WchatConversationOrder.h"
#include "WchatResultDbLock.h"
#include "WchatRowBinder.h"
#include "WchatStatementBatch.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::SqliteDao;

namespace {

const char* const CHAT_TABLE_DDL =
    "create table WC_Chat (rcChatId INTEGER not null PRIMARY KEY AUTOINCREMENT, validFlag BIGINT not null, "
    "obtainWay SMALLINT not null, pageNumber INTEGER, pageOffset INTEGER, taggedUserName VARCHAR(64), "
    "fromUserName VARCHAR(64), tableVer INTEGER, mesLocalId BIGINT, mesSvrId BIGINT, createTime BIGINT, "
    "message VARCHAR(4096), status INTEGER, imgStatus INTEGER, type INTEGER, des INTEGER);";
// The columns of the two link tables, WC_Chatroom and WC_ChatFriend.
#define WC_LINK_COLUMNS \
    "rcFriendId INTEGER not null, rcChatId INTEGER not null, deduceType SMALLINT not null, ratio REAL not null"
const char* const CHATROOM_TABLE_DDL =
    "create table WC_Chatroom (" WC_LINK_COLUMNS ", primary key (rcFriendId, rcChatId), foreign key (rcChatId) "
    "references WC_Chat (rcChatId), foreign key (rcFriendId) references WC_Friend (rcFriendId));";
const char* const CHATFRIEND_TABLE_DDL =
    "create table WC_ChatFriend (" WC_LINK_COLUMNS ", primary key (rcFriendId, rcChatId), foreign key (rcChatId) "
    "references WC_Chat (rcChatId), foreign key (rcFriendId) references WC_Friend (rcFriendId));";

const char* const INITIALIZE_STATEMENTS[] = {
    "PRAGMA synchronous = OFF",
    "PRAGMA journal_mode = MEMORY",
    // Sorting a million messages for an index takes tens of megabytes: SQLite's temporary
    // files (made and deleted in the system's temporary folder, like the private result
    // database itself) hold what does not fit its cache.
    "PRAGMA temp_store = FILE",
    "PRAGMA page_size = 4096",
    "create table WC_Friend (rcFriendId INTEGER not null PRIMARY KEY AUTOINCREMENT, validFlag BIGINT not null, "
    "obtainWay SMALLINT not null, pageNumber INTEGER, chatNum INTEGER, rcChatNum INTEGER, usrNamePy VARCHAR(32), "
    "nickNamePy VARCHAR(32), wcFriend SMALLINT, deduceFriendType VARCHAR(32), tableVer INTEGER, usrName VARCHAR(64), "
    "nickName VARCHAR(64), uin INTEGER, email VARCHAR(32), mobilePhone VARCHAR(32), sex SMALLINT, fullPY VARCHAR(32), "
    "img VARCHAR(32), type INTEGER, lastChatTime BIGINT, draft VARCHAR(512), conRemark VARCHAR(64), "
    "headImgUrl VARCHAR(256), headImgHDUrl VARCHAR(256), country VARCHAR(32), province VARCHAR(32), "
    "city VARCHAR(32), sign VARCHAR(256));",
    CHAT_TABLE_DDL,
    CHATROOM_TABLE_DDL,
    CHATFRIEND_TABLE_DDL,
    "create view WC_ChatInRoom as SELECT DISTINCT F.rcFriendId, F.usrName, F.nickName, F.conRemark, R.deduceType, "
    "R.ratio, C.validFlag, C.obtainWay, C.pageNumber, C.taggedUserName, C.fromUserName, C.mesLocalId, C.mesSvrId, "
    "datetime(C.createTime, 'unixepoch', 'localtime') AS created, C.message, C.rcChatId, C.status, C.imgStatus, "
    "C.type, C.des FROM WC_Chat AS C INNER JOIN WC_Chatroom AS R ON C.rcChatId = R.rcChatId INNER JOIN WC_Friend "
    "AS F ON F.rcFriendId = R.rcFriendId ORDER BY C.createTime ASC",
    "create view WC_LostFriendChat as SELECT C.rcChatId, C.validFlag, C.obtainWay, C.pageNumber, C.taggedUserName, "
    "C.fromUserName, C.tableVer, C.mesLocalId, C.mesSvrId, datetime(C.createTime, 'unixepoch', 'localtime') AS "
    "created, C.message, C.status, C.imgStatus, C.type, C.des FROM WC_Chat C LEFT JOIN WC_Chatroom R ON C.rcChatId "
    "= R.rcChatId WHERE ifnull(R.rcChatId,'') = '' ORDER BY C.pageNumber, C.createTime;",
};

const char* const POST_PROCESS_STATEMENTS[] = {
    // A carved message found more than once (older versions of a page hold it again) is kept
    // once: a copy that kept its local id before one whose cell head was written over, then
    // the copy found first in the file, on the lowest page and offset.
    "DELETE FROM WC_Chat WHERE obtainWay = 2 AND rcChatId NOT IN (SELECT rcChatId FROM (SELECT rcChatId, "
    "min((mesLocalId IS NULL) * 281474976710656 + pageNumber * 65536 + pageOffset) FROM WC_Chat WHERE "
    "obtainWay = 2 GROUP BY mesSvrId, createTime, message, type, des));",
    "DELETE FROM WC_Chatroom WHERE rcChatId NOT IN (SELECT rcChatId FROM WC_Chat);",
    "DELETE FROM WC_ChatFriend WHERE rcChatId NOT IN (SELECT rcChatId FROM WC_Chat);",
    "UPDATE WC_Friend SET chatNum = (SELECT Count(C.rcChatId) FROM WC_Friend F LEFT JOIN WC_Chatroom R ON "
    "R.rcFriendId = F.rcFriendId LEFT JOIN WC_Chat C ON C.rcChatId = R.rcChatId WHERE WC_Friend.rcFriendId = "
    "F.rcFriendId GROUP BY F.rcFriendId);",
    "UPDATE WC_Friend SET rcChatNum = (SELECT Count(C.rcChatId) FROM WC_Friend F LEFT JOIN WC_Chatroom R ON "
    "R.rcFriendId = F.rcFriendId LEFT JOIN WC_Chat C ON C.rcChatId = R.rcChatId WHERE (WC_Friend.rcFriendId = "
    "F.rcFriendId) AND (C.obtainWay = 2) GROUP BY F.rcFriendId);",
    "UPDATE WC_Friend SET lastChatTime = (SELECT max(C.createTime) FROM WC_Friend F LEFT JOIN WC_ChatFriend P ON "
    "P.rcFriendId = F.rcFriendId LEFT JOIN WC_Chat C ON C.rcChatId = P.rcChatId WHERE WC_Friend.rcFriendId = "
    "F.rcFriendId );",
    "create index Friend_UsrName_Index on WC_Friend (usrName ASC);",
    "CREATE INDEX Chat_CreateTime_Index ON WC_Chat (createTime ASC);",
    "PRAGMA synchronous = NORMAL",
    "PRAGMA journal_mode = TRUNCATE",
    "PRAGMA temp_store=DEFAULT",
};

// The first five statements above when every chat below rcChatId ?B is live and stays, and
// every link below it points at a stored chat (see postProcess): the carved chats and their
// links are all at or above it, and the rows below it are counted from the links alone,
// without a look at each chat. ?B is replaced by the bound, a number of ours.
const char* const BOUNDED_POST_PROCESS_STATEMENTS[] = {
    "DELETE FROM WC_Chat WHERE rcChatId >= ?B AND obtainWay = 2 AND rcChatId NOT IN (SELECT rcChatId FROM "
    "(SELECT rcChatId, min((mesLocalId IS NULL) * 281474976710656 + pageNumber * 65536 + pageOffset) FROM WC_Chat "
    "WHERE rcChatId >= ?B AND obtainWay = 2 GROUP BY mesSvrId, createTime, message, type, des));",
    "DELETE FROM WC_Chatroom WHERE rcChatId >= ?B AND rcChatId NOT IN (SELECT rcChatId FROM WC_Chat WHERE "
    "rcChatId >= ?B);",
    "DELETE FROM WC_ChatFriend WHERE rcChatId >= ?B AND rcChatId NOT IN (SELECT rcChatId FROM WC_Chat WHERE "
    "rcChatId >= ?B);",
    "UPDATE WC_Friend SET chatNum = (SELECT count(*) FROM WC_Chatroom R WHERE R.rcFriendId = WC_Friend.rcFriendId "
    "AND R.rcChatId < ?B) + (SELECT count(C.rcChatId) FROM WC_Chatroom R INNER JOIN WC_Chat C ON C.rcChatId = "
    "R.rcChatId WHERE R.rcFriendId = WC_Friend.rcFriendId AND R.rcChatId >= ?B);",
    "UPDATE WC_Friend SET rcChatNum = (SELECT nullif(count(C.rcChatId), 0) FROM WC_Chatroom R INNER JOIN WC_Chat C "
    "ON C.rcChatId = R.rcChatId WHERE R.rcFriendId = WC_Friend.rcFriendId AND R.rcChatId >= ?B AND C.obtainWay = 2);",
};

// The next id AUTOINCREMENT would give to a chat, less one.
const char* const LAST_CHAT_ID =
    "SELECT max(ifnull((SELECT seq FROM main.sqlite_sequence WHERE name = 'WC_Chat'), 0), "
    "ifnull((SELECT max(rcChatId) FROM main.WC_Chat), 0))";

const char* const FRIEND_PARAMETERS[] = {
    "@validFlag", "@obtainWay", "@pageNumber", "@chatNum", "@usrNamePy", "@nickNamePy", "@wcFriend",
    "@deduceFriendType", "@tableVer", "@usrName", "@nickName", "@uin", "@email", "@mobilePhone",
    "@sex", "@fullPY", "@img", "@type", "@lastChatTime", "@draft", "@conRemark",
    "@headImgUrl", "@headImgHDUrl", "@country", "@province", "@city", "@sign"};
enum FriendParameter {
    F_VALIDFLAG, F_OBTAINWAY, F_PAGENUMBER, F_CHATNUM, F_USRNAMEPY, F_NICKNAMEPY, F_WCFRIEND, F_DEDUCEFRIENDTYPE,
    F_TABLEVER, F_USRNAME, F_NICKNAME, F_UIN, F_EMAIL, F_MOBILEPHONE, F_SEX, F_FULLPY, F_IMG, F_TYPE,
    F_LASTCHATTIME, F_DRAFT, F_CONREMARK, F_HEADIMGURL, F_HEADIMGHDURL, F_COUNTRY, F_PROVINCE, F_CITY, F_SIGN
};

const char* const CHAT_PARAMETERS[] = {"@validFlag", "@obtainWay", "@pageNumber", "@pageOffset", "@taggedUserName",
                                       "@fromUserName", "@tableVer", "@mesLocalId", "@mesSvrId", "@createTime",
                                       "@message", "@status", "@imgStatus", "@type", "@des"};
enum ChatParameter {
    C_VALIDFLAG, C_OBTAINWAY, C_PAGENUMBER, C_PAGEOFFSET, C_TAGGEDUSERNAME, C_FROMUSERNAME, C_TABLEVER,
    C_MESLOCALID, C_MESSVRID, C_CREATETIME, C_MESSAGE, C_STATUS, C_IMGSTATUS, C_TYPE, C_DES
};

const char* const LINK_PARAMETERS[] = {"@rcFriendId", "@rcChatId", "@deduceType", "@ratio"};
enum LinkParameter { L_RCFRIENDID, L_RCCHATID, L_DEDUCETYPE, L_RATIO };

WchatCachedInsert<27> friendInsert{
    "INSERT INTO WC_Friend (validFlag, obtainWay, pageNumber, chatNum, usrNamePy, nickNamePy, wcFriend, "
    "deduceFriendType, tableVer, usrName, nickName, uin, email, mobilePhone, sex, fullPY, img, type, lastChatTime, "
    "draft, conRemark, headImgUrl, headImgHDUrl, country, province, city, sign) VALUES (@validFlag, @obtainWay, "
    "@pageNumber, @chatNum, @usrNamePy, @nickNamePy, @wcFriend, @deduceFriendType, @tableVer, @usrName, @nickName, "
    "@uin, @email, @mobilePhone, @sex, @fullPY, @img, @type, @lastChatTime, @draft, @conRemark, @headImgUrl, "
    "@headImgHDUrl, @country, @province, @city, @sign);",
    FRIEND_PARAMETERS};

WchatCachedInsert<15> chatInsert{
    "INSERT INTO WC_Chat (validFlag, obtainWay, pageNumber, pageOffset, taggedUserName, fromUserName, tableVer, "
    "mesLocalId, mesSvrId, createTime, message, status, imgStatus, type, des) VALUES (@validFlag, @obtainWay, "
    "@pageNumber, @pageOffset, @taggedUserName, @fromUserName, @tableVer, @mesLocalId, @mesSvrId, @createTime, "
    "@message, @status, @imgStatus, @type, @des);",
    CHAT_PARAMETERS};

WchatCachedInsert<4> chatRoomInsert{
    "INSERT INTO WC_Chatroom (rcFriendId, rcChatId, deduceType, ratio) VALUES (@rcFriendId, @rcChatId, "
    "@deduceType, @ratio);",
    LINK_PARAMETERS};

// The WC_Chatroom rows of one conversation's chats whose rcChatIds run without a gap.
const char* const RANGE_PARAMETERS[] = {"@rcFriendId", "@deduceType", "@first", "@last"};
enum RangeParameter { R_RCFRIENDID, R_DEDUCETYPE, R_FIRST, R_LAST };

WchatCachedInsert<4> chatRoomRangeInsert{
    "INSERT INTO WC_Chatroom (rcFriendId, rcChatId, deduceType, ratio) SELECT @rcFriendId, rcChatId, @deduceType, "
    "1.0 FROM WC_Chat WHERE rcChatId BETWEEN @first AND @last ORDER BY rcChatId;",
    RANGE_PARAMETERS};

WchatCachedInsert<4> chatFriendInsert{
    "INSERT INTO WC_ChatFriend (rcFriendId, rcChatId, deduceType, ratio) VALUES (@rcFriendId, @rcChatId, "
    "@deduceType, @ratio);",
    LINK_PARAMETERS};

// Prepares (or resets) the cached INSERT, binds the row through `bind` and steps it. The
// binders report into the incident without resetting it, so each row starts from a clean one
// and passes a failure on. The new row id, or 0.
template <size_t N, typename Bind>
long long insertRow(WchatCachedInsert<N>& insert, const char* const* names, void* db, const Entity& row,
                    const char* function, Incident& incident, Bind bind)
{
    Incident local;
    if (!insert.ready(db, function, local)) {
        incident = local;
        return 0;
    }
    WchatRowBinder binder(row, insert.statement, insert.indexes, names, local);
    bind(binder);
    long long id = 0;
    if (local.succeeded()) {
        id = insert.step(db, function, local);
    }
    if (!local.succeeded()) {
        sqlite3_clear_bindings(insert.statement);
        incident = local;
        return 0;
    }
    return id;
}

long long _insertFriend(void* db, const WchatFriend& f, Incident& incident)
{
    using W = WchatFriend;
    return insertRow(friendInsert, FRIEND_PARAMETERS, db, f, VALTRIX_FUNCTION, incident, [&f](WchatRowBinder& b) {
        b.integer64(F_VALIDFLAG, 0, static_cast<long long>(f.getValidFlags()), false)
            .integer(F_OBTAINWAY, 0, f.getObtainWay(), false)
            .integer64(F_PAGENUMBER, W::PAGE_NUMBER, f.getPageNumber())
            .integer(F_CHATNUM, W::CHAT_NUM, f.getChatNum())
            .text(F_USRNAMEPY, W::USR_NAME_PY, f.getUsrNamePy())
            .text(F_NICKNAMEPY, W::NICK_NAME_PY, f.getNickNamePy())
            .integer(F_WCFRIEND, W::WC_FRIEND, f.getWcFriend() ? 1 : 0)
            .text(F_DEDUCEFRIENDTYPE, W::DEDUCE_FRIEND_TYPE, f.getDeduceFriendType())
            .integer(F_TABLEVER, W::TABLE_VER, f.getTableVer())
            .text(F_USRNAME, W::USR_NAME, f.getUsrName())
            .text(F_NICKNAME, W::NICK_NAME, f.getNickName())
            .integer64(F_UIN, W::UIN, f.getUin())
            .text(F_EMAIL, W::EMAIL, f.getEmail())
            .text(F_MOBILEPHONE, W::MOBILE_PHONE, f.getMobilePhone())
            .integer(F_SEX, W::SEX, f.getSex())
            .text(F_FULLPY, W::FULL_PY, f.getFullPy())
            .text(F_IMG, W::IMG, f.getImg())
            .integer(F_TYPE, W::TYPE, f.getType())
            .integer64(F_LASTCHATTIME, W::LAST_CHAT_TIME, f.getLastChatTime())
            .text(F_DRAFT, W::DRAFT, f.getDraft())
            .text(F_CONREMARK, W::CON_REMARK, f.getConRemark())
            .text(F_HEADIMGURL, W::HEAD_IMG_URL, f.getHeadImgUrl())
            .text(F_HEADIMGHDURL, W::HEAD_IMG_HD_URL, f.getHeadImgHDUrl())
            .text(F_COUNTRY, W::COUNTRY, f.getCountry())
            .text(F_PROVINCE, W::PROVINCE, f.getProvince())
            .text(F_CITY, W::CITY, f.getCity())
            .text(F_SIGN, W::SIGN, f.getSign());
    });
}

long long _insertChat(WchatCachedInsert<15>& insert, void* db, const WchatChat& c, Incident& incident)
{
    using W = WchatChat;
    return insertRow(insert, CHAT_PARAMETERS, db, c, VALTRIX_FUNCTION, incident, [&c](WchatRowBinder& b) {
        b.integer64(C_VALIDFLAG, 0, static_cast<long long>(c.getValidFlags()), false)
            .integer(C_OBTAINWAY, 0, c.getObtainWay(), false)
            .integer64(C_PAGENUMBER, W::PAGE_NUMBER, c.getPageNumber())
            .integer64(C_PAGEOFFSET, W::PAGE_OFFSET, c.getPageOffset())
            .rowText(C_TAGGEDUSERNAME, W::TAGGED_USER_NAME, c.getTaggedUserName())
            .rowText(C_FROMUSERNAME, W::FROM_USER_NAME, c.getFromUserName())
            .integer(C_TABLEVER, W::TABLE_VER, c.getTableVer())
            .integer64(C_MESLOCALID, W::MES_LOCAL_ID, c.getMesLocalId())
            .integer64(C_MESSVRID, W::MES_SVR_ID, c.getMesSvrId())
            .integer64(C_CREATETIME, W::CREATE_TIME, c.getCreateTime())
            .rowText(C_MESSAGE, W::MESSAGE, c.getMessage())
            .integer(C_STATUS, W::STATUS, c.getStatus())
            .integer(C_IMGSTATUS, W::IMG_STATUS, c.getImgStatus())
            .integer(C_TYPE, W::TYPE, c.getType())
            .integer(C_DES, W::DES, c.getDes());
    });
}

long long _insertChat(void* db, const WchatChat& c, Incident& incident)
{
    return _insertChat(chatInsert, db, c, incident);
}

// One link row of WC_Chatroom or WC_ChatFriend; ids are bound as 64-bit integers.
bool insertLink(WchatCachedInsert<4>& insert, const char* function, void* db, short deduceType, long long rcChatId,
                long long rcFriendId, double ratio, Incident& incident)
{
    if (!insert.ready(db, function, incident)) {
        return false;
    }
    const auto failed = [&](const char* name, int rc) {
        if (rc == SQLITE_OK) {
            return false;
        }
        sqlite3_clear_bindings(insert.statement);
        incident.set(-1, std::string("Bind[") + name + "]: " + sqlite3_errstr(rc), __FILE__, function, __LINE__);
        return true;
    };
    if (failed("rcFriendId", sqlite3_bind_int64(insert.statement, insert.indexes[L_RCFRIENDID], rcFriendId)) ||
        failed("rcChatId", sqlite3_bind_int64(insert.statement, insert.indexes[L_RCCHATID], rcChatId)) ||
        failed("deduceType", sqlite3_bind_int(insert.statement, insert.indexes[L_DEDUCETYPE], deduceType)) ||
        failed("ratio", sqlite3_bind_double(insert.statement, insert.indexes[L_RATIO], ratio))) {
        return false;
    }
    insert.step(db, function, incident);
    if (!incident.succeeded()) {
        sqlite3_clear_bindings(insert.statement);
        return false;
    }
    return true;
}

bool _insertChatRoom(void* db, short deduceType, long long rcChatId, long long rcFriendId, double ratio,
                     Incident& incident)
{
    return insertLink(chatRoomInsert, VALTRIX_FUNCTION, db, deduceType, rcChatId, rcFriendId, ratio, incident);
}

bool _insertChatFriend(void* db, short deduceType, long long rcChatId, long long rcFriendId, double ratio,
                       Incident& incident)
{
    return insertLink(chatFriendInsert, VALTRIX_FUNCTION, db, deduceType, rcChatId, rcFriendId, ratio, incident);
}

// The INSERTs one page of live chats is stored with.
struct LiveInserts {
    WchatCachedInsert<15>& chat;
    WchatCachedInsert<4>& room;
    WchatCachedInsert<4>& roomRange;
    WchatCachedInsert<4>& chatFriend;
};

bool insertChatsOf(WchatCachedInsert<15>& insert, void* db, std::vector<std::shared_ptr<WchatChat>>& chats,
                   Incident& incident)
{
    for (auto& c : chats) {
        const long long id = _insertChat(insert, db, *c, incident);
        if (!incident.succeeded()) {
            return false;
        }
        c->setRcChatId(id);
    }
    return true;
}

// Chats of one conversation, ratio 1.0, in rcChatId order.
bool insertRoomsOf(WchatCachedInsert<4>& insert, void* db, short deduceType, const std::set<long long>& rcChatIds,
                   long long rcFriendId, Incident& incident)
{
    for (long long rcChatId : rcChatIds) {
        if (!insertLink(insert, "_insertChatRoom", db, deduceType, rcChatId, rcFriendId, 1.0, incident)) {
            return false;
        }
    }
    return true;
}

// The chats just stored, of one conversation, ratio 1.0, in rcChatId order. When their ids
// rise one by one (`rising`) they are the only WC_Chat rows of their range: one statement
// stores their rows, the same rows in the same order as one INSERT each.
bool insertStoredRoomsOf(LiveInserts& inserts, void* db, short deduceType,
                         const std::vector<std::shared_ptr<WchatChat>>& chats, bool rising, long long rcFriendId,
                         Incident& incident)
{
    if (chats.size() < 2 || !rising) {
        std::set<long long> rcChatIds;
        for (const std::shared_ptr<WchatChat>& chat : chats) {
            rcChatIds.insert(chat->getRcChatId());
        }
        return insertRoomsOf(inserts.room, db, deduceType, rcChatIds, rcFriendId, incident);
    }
    WchatCachedInsert<4>& insert = inserts.roomRange;
    if (!insert.ready(db, VALTRIX_FUNCTION, incident)) {
        return false;
    }
    sqlite3_bind_int64(insert.statement, insert.indexes[R_RCFRIENDID], rcFriendId);
    sqlite3_bind_int(insert.statement, insert.indexes[R_DEDUCETYPE], deduceType);
    sqlite3_bind_int64(insert.statement, insert.indexes[R_FIRST], chats.front()->getRcChatId());
    sqlite3_bind_int64(insert.statement, insert.indexes[R_LAST], chats.back()->getRcChatId());
    insert.step(db, VALTRIX_FUNCTION, incident);
    if (!incident.succeeded()) {
        sqlite3_clear_bindings(insert.statement);
        return false;
    }
    return true;
}

bool insertSendersOf(WchatCachedInsert<4>& insert, void* db,
                     const std::map<long long, std::pair<long long, unsigned short>>& senders, Incident& incident)
{
    for (const auto& entry : senders) {
        if (!insertLink(insert, "_insertChatFriend", db, static_cast<short>(entry.second.second), entry.first,
                        entry.second.first, 1.0, incident)) {
            return false;
        }
    }
    return true;
}

// One page of live chats of one conversation (see insertLiveChats), on the caller's transaction.
void insertLivePage(LiveInserts& inserts, void* db, std::vector<std::shared_ptr<WchatChat>>& chats,
                    short roomDeduceType, long long rcFriendId, const WchatTargetDbDao::SenderDeduction& sender,
                    Incident& incident)
{
    if (!insertChatsOf(inserts.chat, db, chats, incident)) {
        return;
    }
    // Stored in one transaction, the chats have ids one above the other, in their own order.
    bool rising = true;
    for (std::size_t i = 1; i < chats.size() && rising; ++i) {
        rising = chats[i]->getRcChatId() == chats[i - 1]->getRcChatId() + 1;
    }
    if (rcFriendId != 0 && !insertStoredRoomsOf(inserts, db, roomDeduceType, chats, rising, rcFriendId, incident)) {
        return;
    }
    if (rising) {
        for (const std::shared_ptr<WchatChat>& chat : chats) {
            unsigned short type = 0;
            long long senderId = 0;
            if (sender(*chat, senderId, type) &&
                !insertLink(inserts.chatFriend, "_insertChatFriend", db, static_cast<short>(type), chat->getRcChatId(),
                            senderId, 1.0, incident)) {
                return;
            }
        }
        return;
    }
    std::map<long long, std::pair<long long, unsigned short>> senders;
    for (const std::shared_ptr<WchatChat>& chat : chats) {
        unsigned short type = 0;
        long long senderId = 0;
        if (sender(*chat, senderId, type)) {
            senders[chat->getRcChatId()] = std::make_pair(senderId, type);
        }
    }
    insertSendersOf(inserts.chatFriend, db, senders, incident);
}

// BEGIN ... END around a batch; their outcomes are not examined (rows inserted before a
// failure stay committed).
class Transaction {
public:
    explicit Transaction(void* db) : db(static_cast<sqlite3*>(db))
    {
        sqlite3_exec(this->db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
    }
    ~Transaction() { sqlite3_exec(db, "END TRANSACTION;", nullptr, nullptr, nullptr); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    sqlite3* db;
};

} // namespace

void WchatTargetDbDao::initialize(void* db, Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    for (const char* sql : INITIALIZE_STATEMENTS) {
        SqliteAssistant::executeSql(db, sql, incident);
        if (!incident.succeeded()) {
            return;
        }
    }
}

void WchatTargetDbDao::postProcess(void* db, Incident& incident, tarvo::common::Logger* logger, long long carvedFrom)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    const size_t count = sizeof(POST_PROCESS_STATEMENTS) / sizeof(POST_PROCESS_STATEMENTS[0]);
    bool carvedCopiesDeleted = true;
    for (size_t i = 0; i < count; ++i) {
        // Links point at stored chats only, and the first statement is the only one that
        // deletes chats: when it deleted none, the two that drop the links of deleted chats
        // would find nothing (each reads a whole link table to say so).
        if (!carvedCopiesDeleted && (i == 1 || i == 2)) {
            continue;
        }
        const std::size_t bounded = sizeof(BOUNDED_POST_PROCESS_STATEMENTS) / sizeof(BOUNDED_POST_PROCESS_STATEMENTS[0]);
        if (carvedFrom > 0 && i < bounded) {
            SqliteAssistant::executeSql(
                db, WchatStatementBatch::bound(BOUNDED_POST_PROCESS_STATEMENTS[i], "?B", carvedFrom), incident);
        } else {
            SqliteAssistant::executeSql(db, POST_PROCESS_STATEMENTS[i], incident);
        }
        if (i == 0) {
            carvedCopiesDeleted = !incident.succeeded() || sqlite3_changes(static_cast<sqlite3*>(db)) != 0;
        }
        // Only the last statement's outcome is reported; an earlier failure is logged.
        if (!incident.succeeded() && i + 1 < count && logger != nullptr) {
            logger->writeln(incident);
        }
    }
}

void WchatTargetDbDao::indexConversations(void* db, Incident& incident, long long startedUpTo)
{
    WchatConversationOrder::index(db, incident, startedUpTo);
}

long long WchatTargetDbDao::beginConversationOrder(void* db, long long linksUpTo, bool linksInOrder,
                                                  tarvo::common::Logger* logger)
{
    return WchatConversationOrder::begin(db, linksUpTo, linksInOrder, logger);
}


long long WchatTargetDbDao::insertFriend(void* db, const WchatFriend& wchatFriend, Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    return _insertFriend(db, wchatFriend, incident);
}

void WchatTargetDbDao::insertFriends(void* db, std::vector<std::shared_ptr<WchatFriend>>& friends,
                                     Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    Transaction transaction(db);
    for (auto& f : friends) {
        const long long id = _insertFriend(db, *f, incident);
        if (!incident.succeeded()) {
            return;
        }
        f->setRcFriendId(id);
    }
}

long long WchatTargetDbDao::insertChat(void* db, const WchatChat& chat, Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    return _insertChat(db, chat, incident);
}

void WchatTargetDbDao::insertChats(void* db, std::vector<std::shared_ptr<WchatChat>>& chats, Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    Transaction transaction(db);
    insertChatsOf(chatInsert, db, chats, incident);
}

void WchatTargetDbDao::insertLiveChats(void* db, std::vector<std::shared_ptr<WchatChat>>& chats,
                                       short roomDeduceType, long long rcFriendId, const SenderDeduction& sender,
                                       Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    Transaction transaction(db);
    LiveInserts inserts{chatInsert, chatRoomInsert, chatRoomRangeInsert, chatFriendInsert};
    insertLivePage(inserts, db, chats, roomDeduceType, rcFriendId, sender, incident);
}

void* WchatTargetDbDao::openLiveShard(std::string& name, Incident& incident, long long idsAfter)
{
    static std::atomic<unsigned long long> shards{0};
    incident.reset();
    // Shared cache: the result connection attaches it by its name while this one keeps it. One
    // thread at a time uses this connection: it goes without a mutex of its own.
    name = "file:wchat-live-shard-" + std::to_string(++shards) + "?mode=memory&cache=shared";
    sqlite3* shard = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &shard, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        incident.set(-1, std::string("Open live shard: ") + sqlite3_errstr(rc), VALTRIX_PLACE);
        sqlite3_close_v2(shard);
        return nullptr;
    }
    // The links go without a key here: the result database's tables key them as they are
    // appended, and a key kept in the shard as well would only be built to be thrown away.
    // The chats' ids follow `idsAfter`, a number of ours.
    const std::string sequence =
        "INSERT INTO sqlite_sequence (name, seq) VALUES ('WC_Chat', " + std::to_string(idsAfter) + ")";
    for (const std::string& sql : {std::string("PRAGMA journal_mode = MEMORY"), std::string(CHAT_TABLE_DDL),
                                   std::string("create table WC_Chatroom (" WC_LINK_COLUMNS ");"),
                                   std::string("create table WC_ChatFriend (" WC_LINK_COLUMNS ");"), sequence}) {
        SqliteAssistant::executeSql(shard, sql, incident);
        if (!incident.succeeded()) {
            sqlite3_close_v2(shard);
            return nullptr;
        }
    }
    return shard;
}

void WchatTargetDbDao::insertLiveShardPages(void* shard, std::vector<LivePage>& pages, short roomDeduceType,
                                            const OwnedSenderDeduction& sender, Incident& incident)
{
    incident.reset();
    // Statements of this shard alone: nothing here is shared with another thread.
    WchatCachedInsert<15> chat{chatInsert.sql, CHAT_PARAMETERS};
    WchatCachedInsert<4> room{chatRoomInsert.sql, LINK_PARAMETERS};
    WchatCachedInsert<4> roomRange{chatRoomRangeInsert.sql, RANGE_PARAMETERS};
    WchatCachedInsert<4> chatFriend{chatFriendInsert.sql, LINK_PARAMETERS};
    LiveInserts inserts{chat, room, roomRange, chatFriend};
    {
        Transaction transaction(shard);
        for (LivePage& page : pages) {
            const long long owner = page.rcFriendId;
            const SenderDeduction pageSender = [&sender, owner](const WchatChat& chat, long long& senderId,
                                                                unsigned short& type) {
                return sender(chat, owner, senderId, type);
            };
            insertLivePage(inserts, shard, page.chats, roomDeduceType, owner, pageSender, incident);
            if (!incident.succeeded()) {
                break;
            }
        }
    }
    chat.release();
    room.release();
    roomRange.release();
    chatFriend.release();
}

long long WchatTargetDbDao::lastChatId(void* db, Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    ResultSet last;
    SqliteAssistant::query(db, 1, LAST_CHAT_ID, last, incident);
    if (!incident.succeeded() || last.getRowsNum() != 1) return 0;
    const auto value = last.getValue(0, 0u);
    return value->isInteger() ? value->getIntegerValue() : 0;
}

void WchatTargetDbDao::appendLiveShard(void* db, const std::string& name, Incident& incident, long long idsAfter)
{
    // The shard's chats are stored as they are when their ids follow on (SQLite then copies
    // each row whole rather than taking it apart and putting it together again).
    static const char* const APPEND_AS_THEY_ARE =
        "INSERT INTO main.WC_Chat SELECT * FROM wchat_live_shard.WC_Chat";
    static const char* const APPEND[] = {
        "INSERT INTO main.WC_Chat (rcChatId, validFlag, obtainWay, pageNumber, pageOffset, taggedUserName, "
        "fromUserName, tableVer, mesLocalId, mesSvrId, createTime, message, status, imgStatus, type, des) SELECT "
        "rcChatId + ?1, validFlag, obtainWay, pageNumber, pageOffset, taggedUserName, fromUserName, tableVer, "
        "mesLocalId, mesSvrId, createTime, message, status, imgStatus, type, des FROM wchat_live_shard.WC_Chat "
        "ORDER BY rcChatId",
        "INSERT INTO main.WC_Chatroom (rcFriendId, rcChatId, deduceType, ratio) SELECT rcFriendId, rcChatId + ?1, "
        "deduceType, ratio FROM wchat_live_shard.WC_Chatroom ORDER BY rowid",
        "INSERT INTO main.WC_ChatFriend (rcFriendId, rcChatId, deduceType, ratio) SELECT rcFriendId, rcChatId + ?1, "
        "deduceType, ratio FROM wchat_live_shard.WC_ChatFriend ORDER BY rowid",
    };
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    sqlite3* target = static_cast<sqlite3*>(db);
    const char* const function = VALTRIX_FUNCTION;
    // Runs one statement with ?1 bound to `value` (text or integer); a row it returns goes to `row`.
    auto run = [&](const char* sql, const std::string* text, long long value, long long* row) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(target, sql, -1, &raw, nullptr);
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
        if (rc == SQLITE_OK && sqlite3_bind_parameter_count(raw) > 0) {
            rc = text != nullptr ? sqlite3_bind_text(raw, 1, text->data(), static_cast<int>(text->size()),
                                                     SQLITE_TRANSIENT)
                                 : sqlite3_bind_int64(raw, 1, value);
        }
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(raw);
            if (rc == SQLITE_ROW && row != nullptr) {
                *row = sqlite3_column_int64(raw, 0);
            }
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
                rc = SQLITE_OK;
            }
        }
        if (rc != SQLITE_OK) {
            incident.set(-1, std::string("Append live shard: ") + sqlite3_errmsg(target), __FILE__, function,
                         __LINE__);
        }
        return rc == SQLITE_OK;
    };
    if (!run("ATTACH ?1 AS wchat_live_shard", &name, 0, nullptr)) {
        return;
    }
    bool appended = run("BEGIN", nullptr, 0, nullptr);
    if (appended) {
        long long base = 0;
        appended = run(LAST_CHAT_ID, nullptr, 0, &base);
        const long long moved = base - idsAfter;
        appended = appended && run(moved == 0 ? APPEND_AS_THEY_ARE : APPEND[0], nullptr, moved, nullptr);
        for (std::size_t i = 1; i < sizeof(APPEND) / sizeof(APPEND[0]); ++i) {
            appended = appended && run(APPEND[i], nullptr, moved, nullptr);
        }
        appended = appended && run("COMMIT", nullptr, 0, nullptr);
        if (!appended) {
            sqlite3_exec(target, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_exec(target, "DETACH wchat_live_shard", nullptr, nullptr, nullptr);
}

void WchatTargetDbDao::closeLiveShard(void* shard)
{
    if (shard != nullptr) {
        sqlite3_close_v2(static_cast<sqlite3*>(shard));
    }
}

void WchatTargetDbDao::insertChatRooms(void* db, short deduceType, long long rcChatId,
                                       const std::set<long long>& rcFriendIds, Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    if (rcFriendIds.empty()) {
        return;
    }
    const double ratio = 1.0 / static_cast<double>(rcFriendIds.size());
    Transaction transaction(db);
    for (long long rcFriendId : rcFriendIds) {
        if (!_insertChatRoom(db, deduceType, rcChatId, rcFriendId, ratio, incident)) {
            return;
        }
    }
}

void WchatTargetDbDao::insertChatRooms(void* db, short deduceType, const std::set<long long>& rcChatIds,
                                       long long rcFriendId, Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    Transaction transaction(db);
    insertRoomsOf(chatRoomInsert, db, deduceType, rcChatIds, rcFriendId, incident);
}

void WchatTargetDbDao::insertChatRooms(void* db, short deduceType, const std::set<long long>& rcChatIds,
                                       const std::set<long long>& rcFriendIds, Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    if (rcFriendIds.empty()) {
        return;
    }
    const double ratio = 1.0 / static_cast<double>(rcFriendIds.size());
    Transaction transaction(db);
    for (long long rcChatId : rcChatIds) {
        for (long long rcFriendId : rcFriendIds) {
            if (!_insertChatRoom(db, deduceType, rcChatId, rcFriendId, ratio, incident)) {
                return;
            }
        }
    }
}

void WchatTargetDbDao::insertChatFriends(void* db,
                                         const std::map<long long, std::pair<long long, unsigned short>>& senders,
                                         Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    if (senders.empty()) {
        return;
    }
    Transaction transaction(db);
    insertSendersOf(chatFriendInsert, db, senders, incident);
}

void WchatTargetDbDao::insertChatFriends(void* db, short deduceType, long long rcChatId,
                                         const std::set<long long>& rcFriendIds, Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    if (rcFriendIds.empty()) {
        return;
    }
    const double ratio = 1.0 / static_cast<double>(rcFriendIds.size());
    Transaction transaction(db);
    for (long long rcFriendId : rcFriendIds) {
        if (!_insertChatFriend(db, deduceType, rcChatId, rcFriendId, ratio, incident)) {
            return;
        }
    }
}

void WchatTargetDbDao::selectLiveChatKeys(void* db, const std::function<void(const WchatChat& keys)>& take,
                                          Incident& incident)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    incident.reset();
    auto visit = [&take](const tarvo::sqlite::baseapi::StatementRow& row) {
        WchatChat keys(Entity::OBTAIN_WAY_SQL);
        if (row.storeClass(0) == tarvo::sqlite::ColValue::STORE_INTEGER)
            keys.setMesSvrId(row.integer(0));
        else
            keys.setNullValue(WchatChat::MES_SVR_ID);
        if (row.storeClass(1) == tarvo::sqlite::ColValue::STORE_INTEGER)
            keys.setCreateTime(row.integer(1));
        else
            keys.setNullValue(WchatChat::CREATE_TIME);
        std::size_t bytes = 0;
        const char* message = row.storeClass(2) == tarvo::sqlite::ColValue::STORE_TEXT ? row.text(2, bytes) : nullptr;
        if (message != nullptr)
            keys.setMessage(std::string(message, bytes));
        else
            keys.setNullValue(WchatChat::MESSAGE);
        take(keys);
        return true;
    };
    SqliteAssistant::queryEach(db, 0,
                               "SELECT mesSvrId, createTime, message FROM WC_Chat WHERE obtainWay = 1 ORDER BY rcChatId;",
                               visit, incident);
}

std::set<long long> WchatTargetDbDao::selectRcFriendIdsByUsrName(void* db, const std::string& usrName,
                                                                Incident& incident)
{
    incident.reset();
    std::set<long long> ids;
    static const char* const kSql = "SELECT rcFriendId FROM WC_Friend WHERE usrName = ?;";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), kSql, -1, &raw, nullptr) != SQLITE_OK) {
        incident.set(-1, std::string("Prepare statement[") + kSql + "]: " + sqlite3_errmsg(static_cast<sqlite3*>(db)),
                     VALTRIX_PLACE);
        sqlite3_finalize(raw);
        return ids;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    sqlite3_bind_text(raw, 1, usrName.data(), static_cast<int>(usrName.size()), SQLITE_TRANSIENT);
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) {
            return ids;
        }
        if (rc != SQLITE_ROW) {
            incident.set(-1, "Step return code[" + std::to_string(rc) + "]!", VALTRIX_PLACE);
            return ids;
        }
        const int type = sqlite3_column_type(raw, 0);
        if (type == SQLITE_NULL) {
            incident.set(-1, "'rcFriendId' is NULL!", VALTRIX_PLACE);
            return ids;
        }
        if (type != SQLITE_INTEGER) {
            incident.set(-1, "'rcFriendId' type not INTEGER!", VALTRIX_PLACE);
            return ids;
        }
        ids.insert(sqlite3_column_int64(raw, 0));
    }
}

void WchatTargetDbDao::releaseStatements(void* db)
{
    std::lock_guard<std::mutex> lock(WchatResultDbLock::updates());
    if (db == nullptr) {
        return;
    }
    if (friendInsert.preparedOn == db) {
        friendInsert.release();
    }
    if (chatInsert.preparedOn == db) {
        chatInsert.release();
    }
    if (chatRoomInsert.preparedOn == db) {
        chatRoomInsert.release();
    }
    if (chatRoomRangeInsert.preparedOn == db) {
        chatRoomRangeInsert.release();
    }
    if (chatFriendInsert.preparedOn == db) {
        chatFriendInsert.release();
    }
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
