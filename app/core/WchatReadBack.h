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

#include "ScanRecords.h"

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

class WchatReadBack {
public:
    // The caps of the views. An export reads a friend's chats with NO_CAP.
    static constexpr unsigned FRIEND_CAP = 10000;
    static constexpr unsigned LOST_CHAT_CAP = 10000;
    static constexpr unsigned VIEW_CHAT_CAP = 2000;
    static constexpr unsigned NO_CAP = 0;

    // WC_Friend (at most FRIEND_CAP rows), without rows lacking an integer rcFriendId and
    // without the twelve service accounts.
    static WchatFriendList friends(void* db);
    // WC_LostFriendChat ordered by its time text (at most LOST_CHAT_CAP rows), without rows
    // whose time text reads as a year before 2010 and without carved rows of no page. The live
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
    static std::vector<WchatChatRow> friendChats(void* db, int64_t rcFriendId, unsigned cap = VIEW_CHAT_CAP,
                                                 bool deletedOnly = false);

    // The WeChat service accounts that are not read back ("newsapp", "qqmail", ...).
    static bool isServiceAccount(const std::string& usrName);
    // Whether a lost chat's time text is kept: its first four characters read as a year
    // (a text that does not start with a number counts as year 0) after 2009.
    static bool keepsLostChat(const std::string& created);

    WchatReadBack() = delete;
};
