#pragma once

#include <valtrix/ValtrixExport.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/base/Logger.h>
#include <valtrix/wechat/WchatChat.h>
#include <valtrix/wechat/WchatFriend.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// The WeChat result database: tables WC_Friend, WC_Chat, WC_Chatroom (message -> the
// conversation it belongs to), WC_ChatFriend (message -> its sender), views WC_ChatInRoom and
// WC_LostFriendChat. The program reads it by table and column name.
//
// One process-wide mutex serializes initialize, postProcess and every insert, whatever
// connection they are given, for a whole batch. Each INSERT is prepared once per connection
// and kept; call releaseStatements before closing a connection that was written to.
class VALTRIX_EXPORT WchatTargetDbDao {
public:
    // Settings for filling, then the four tables and two views; stops at the first failure.
    static void initialize(void* db, tarvo::common::Incident& incident);
    // Counts per friend, the indexes, the normal settings. Every statement runs; the incident
    // left is that of the last one. An earlier statement's failure is written to `logger`
    // when one is given.
    // `carvedFrom`, when above 0, is an rcChatId below which every chat was stored live, with
    // its links, and none was deleted (the rcChatId the first carved chat would get, say): the
    // carved copies are then looked for above it only and the chats below it counted from
    // their links. The result is the same as with 0, which looks at every chat.
    static void postProcess(void* db, tarvo::common::Incident& incident, tarvo::common::Logger* logger = nullptr,
                            long long carvedFrom = 0);
    // The order of every conversation's messages, for reading one page of a long conversation
    // with a bounded, indexed query: WC_ChatOrder (rcFriendId, createTime, rcChatId, obtainWay),
    // keyed in that order, one row per WC_Chatroom row; a NULL createTime is stored as the
    // smallest 64-bit value, so it sorts first as NULL does. Its index
    // WC_ChatOrder_Recovered holds the rows not read live (obtainWay <> 1); WC_ChatOrderCount
    // (rcFriendId, chats, recovered) counts both per conversation. Run after the
    // inserts and postProcess; run again, it builds the table afresh.
    // `startedUpTo`, when above 0, is what beginConversationOrder returned: only the links
    // after it are added. On a failure then the table is dropped, as it would not hold every
    // link.
    static void indexConversations(void* db, tarvo::common::Incident& incident, long long startedUpTo = 0);
    // Ahead of the post-process, on a thread of its own while the messages are carved: the
    // conversation order's rows of the WC_Chatroom rows up to rowid `linksUpTo`, which must
    // stay as they are while the rows added after them get higher rowids. With `linksInOrder`,
    // the links read in their key's order (rcFriendId, rcChatId) come nearly in the order's
    // own: each conversation's messages were stored in time order (see WchatLiveChatOrder),
    // and they are taken without a sort. The order is the same either way; a wrong note costs
    // time only. Returns `linksUpTo`, for indexConversations, or 0 when nothing was begun
    // (`linksUpTo` is 0, or a failure, written to `logger`).
    static long long beginConversationOrder(void* db, long long linksUpTo, bool linksInOrder,
                                            tarvo::common::Logger* logger = nullptr);

    // One friend in its own implicit transaction; the new rcFriendId, 0 on failure.
    static long long insertFriend(void* db, const WchatFriend& wchatFriend, tarvo::common::Incident& incident);
    // In one transaction, in order; each stored friend gets its rcFriendId. Stops at the first
    // failure (the rows before it stay).
    static void insertFriends(void* db, std::vector<std::shared_ptr<WchatFriend>>& friends,
                              tarvo::common::Incident& incident);
    static long long insertChat(void* db, const WchatChat& chat, tarvo::common::Incident& incident);
    // In one transaction, in order; each stored chat gets its rcChatId.
    static void insertChats(void* db, std::vector<std::shared_ptr<WchatChat>>& chats,
                            tarvo::common::Incident& incident);

    // One page of live chats of one conversation, in one transaction: the chats in order (each
    // gets its rcChatId), then in rcChatId order a WC_Chatroom row (`roomDeduceType`, ratio 1.0)
    // for each when `rcFriendId` is not 0, then the WC_ChatFriend row (ratio 1.0) of each chat
    // whose sender `sender` deduces. Stops at the first failure (the rows before it stay).
    using SenderDeduction = std::function<bool(const WchatChat& chat, long long& rcFriendId, unsigned short& type)>;
    static void insertLiveChats(void* db, std::vector<std::shared_ptr<WchatChat>>& chats, short roomDeduceType,
                                long long rcFriendId, const SenderDeduction& sender,
                                tarvo::common::Incident& incident);


    // A part of the live chats stored apart, so that several threads store at once: the tables
    // WC_Chat, WC_Chatroom and WC_ChatFriend of a private in-memory database (a shard), filled
    // without the process-wide mutex by the one thread that owns it, then appended to the
    // result database in its turn. Appended in the order they were filled, shards give the
    // rows, ids and order that insertLiveChats of the same pages would have given.
    struct LivePage {
        std::vector<std::shared_ptr<WchatChat>> chats;
        long long rcFriendId = 0;  // the conversation, 0 for none (see insertLiveChats)
    };
    // A new empty shard, its name (to append it by) in `name`; null on failure. Its chats get
    // the ids that follow `idsAfter`: given the id the result database will have reached when
    // the shard is appended, the shard's rows are stored there as they are.
    static void* openLiveShard(std::string& name, tarvo::common::Incident& incident, long long idsAfter = 0);
    // The pages in order into `shard`, each as insertLiveChats stores it, in one transaction;
    // `sender` is given the page's conversation.
    using OwnedSenderDeduction = std::function<bool(const WchatChat& chat, long long ownerRcFriendId,
                                                    long long& rcFriendId, unsigned short& type)>;
    static void insertLiveShardPages(void* shard, std::vector<LivePage>& pages, short roomDeduceType,
                                     const OwnedSenderDeduction& sender, tarvo::common::Incident& incident);
    // Appends the shard named `name` (still open, opened with `idsAfter`) to the result database
    // in one transaction: its chats with their ids moved past those stored, then their links, in
    // the shard's order. Nothing is appended on failure.
    static void appendLiveShard(void* db, const std::string& name, tarvo::common::Incident& incident,
                                long long idsAfter = 0);
    // The id the next chat stored would follow (what AUTOINCREMENT would give, less one).
    static long long lastChatId(void* db, tarvo::common::Incident& incident);
    static void closeLiveShard(void* shard);

    // One chat spread over n candidate conversations, ratio 1/n; nothing for no candidate.
    static void insertChatRooms(void* db, short deduceType, long long rcChatId, const std::set<long long>& rcFriendIds,
                                tarvo::common::Incident& incident);
    // Many chats of one conversation, ratio 1.0.
    static void insertChatRooms(void* db, short deduceType, const std::set<long long>& rcChatIds, long long rcFriendId,
                                tarvo::common::Incident& incident);
    // Every chat to every candidate, ratio 1/n for n candidates; nothing for no candidate.
    static void insertChatRooms(void* db, short deduceType, const std::set<long long>& rcChatIds,
                                const std::set<long long>& rcFriendIds, tarvo::common::Incident& incident);
    // rcChatId -> (rcFriendId, deduceType), ratio 1.0; nothing for an empty map.
    static void insertChatFriends(void* db, const std::map<long long, std::pair<long long, unsigned short>>& senders,
                                  tarvo::common::Incident& incident);
    // One chat over n candidate senders, ratio 1/n; nothing for no candidate.
    static void insertChatFriends(void* db, short deduceType, long long rcChatId,
                                  const std::set<long long>& rcFriendIds, tarvo::common::Incident& incident);

    // rcFriendId of every WC_Friend row of that user name (bound, not spliced into the SQL).
    static std::set<long long> selectRcFriendIdsByUsrName(void* db, const std::string& usrName,
                                                          tarvo::common::Incident& incident);

    // What every live chat stored (obtain way 1) is known by, in storage order: a chat with
    // its server id, creation time and message, each NULL where the result holds none.
    static void selectLiveChatKeys(void* db, const std::function<void(const WchatChat& keys)>& take,
                                   tarvo::common::Incident& incident);

    // Finalizes the cached INSERTs prepared on `db`, so that the connection really closes
    // (a private temporary database disappears). Call before closing it.
    static void releaseStatements(void* db);

    WchatTargetDbDao() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
