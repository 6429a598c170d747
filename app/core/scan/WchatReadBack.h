#pragma once
// Reads a WeChat result database (the recovery's WC_Friend, WC_Chat, WC_Chatroom and the view
// WC_LostFriendChat) back into the in-memory rows the WeChat view and the exports use. Every
// function takes the open result connection (the seeker's getTargetDb()) and returns values the
// caller owns; nothing is shared between callers, so the GUI thread and an export thread may
// read at the same time.
//
// A field is read only when its column holds the expected storage class (INTEGER for numbers,
// TEXT for texts), else it keeps its initial value (0 or empty). A statement that fails gives
// the rows read before the failure (none when it cannot be prepared). Times stay seconds since
// 1970; their texts (a friend's last chat, the view's time of a chat of no known friend) are in
// the machine's time zone, as every view shows them.

#include "scan/ScanRecords.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The friends, chat rooms and public accounts of one result database.
struct WchatFriendList {
    std::vector<WchatFriendRow> friends;  // largest chatNum first (ties in query order)
    std::map<int, WchatFriendRow> byId;   // the same rows by rcFriendId
};

// The chats of one result database that belong to no known friend.
struct WchatLostChats {
    std::vector<WchatLostChatRow> chats;                   // in query order (oldest first)
    std::map<int, std::vector<WchatLostChatRow>> groups;   // by pageNumber, query order inside
};

// A chat's place in its conversation's order: its time (NULL read as the smallest value) and
// its rcChatId. Pages are read from such a place on, never by counting rows from the start.
struct WchatChatKey {
    int64_t time = 0;
    int64_t chatId = 0;
};

// Which page a step of the chat pages reads: the newest chats, the ones just older than a
// key, the ones just newer than a key, or the oldest.
enum class WchatPageStep { Newest, Older, Newer, Oldest };

// Chats of one conversation in a row of its order, oldest first, with the keys of the first
// and the last (both zero when there is none).
struct WchatChatSlice {
    std::vector<WchatChatRow> chats;
    WchatChatKey oldest;
    WchatChatKey newest;
};

class WchatReadBack {
public:
    // An export or a report reads a friend's chats with NO_CAP.
    static constexpr unsigned NO_CAP = 0;

    // Every row of WC_Friend, without rows lacking an integer rcFriendId and without the
    // twelve service accounts.
    static WchatFriendList friends(void* db);
    // Every row of WC_LostFriendChat, ordered by its time text, without carved rows whose time
    // text reads as a year before 2010 and without carved rows of no page (a live chat is kept
    // whatever its values). The live
    // chats of a conversation whose contact row is gone (no page either) are grouped one
    // conversation a group under the keys -1, -2, ...: a run of consecutive chat ids with
    // rising local ids, as the live dump stores one conversation's table after another.
    static WchatLostChats lostChats(void* db);
    // The number of chats recovered from deleted data; false when the count could not be read
    // (`count` is then unchanged).
    static bool deletedChatCount(void* db, int& count);
    // The chats of one friend or chat room, oldest first: at most `cap` (NO_CAP: all), rows
    // without an integer rcFriendId dropped; with `deletedOnly` the chats read live from the
    // source (obtainWay 1) are left out. The friend id is bound, never written into the SQL.
    static std::vector<WchatChatRow> friendChats(void* db, int64_t rcFriendId, unsigned cap = NO_CAP,
                                                 bool deletedOnly = false);

    // One page of a friend's or chat room's chats in the order (time, rcChatId), for the view:
    // at most `limit` chats at the end `step` names, or next to `from` (Older: the newest
    // chats before it, Newer: the oldest after it); oldest first. A result database whose
    // scan left the conversation order (WchatTargetDbDao::indexConversations) reads it through
    // its index, so a page costs the same in a chat of a hundred or of a million messages; one
    // without it is read all the same, slower.
    static WchatChatSlice friendChatPage(void* db, int64_t rcFriendId, bool deletedOnly, WchatPageStep step,
                                         const WchatChatKey& from, unsigned limit);
    // The statement friendChatPage runs on `db` (?1 the friend, ?2 and ?3 the key, ?4 the limit).
    static std::string friendChatPageStatement(void* db, bool deletedOnly, WchatPageStep step);
    // The number of chats friendChatPage pages through; -1 when it could not be read.
    static int64_t friendChatCount(void* db, int64_t rcFriendId, bool deletedOnly);

    // The WeChat service accounts that are not read back ("newsapp", "qqmail", ...).
    static bool isServiceAccount(const std::string& usrName);
    // Whether a recovered lost chat's time text is kept: its first four characters read as a
    // year (a text that does not start with a number counts as year 0) after 2009.
    static bool keepsLostChat(const std::string& created);

    WchatReadBack() = delete;
};
