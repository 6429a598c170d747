#pragma once
// The rules of the WeChat view that need no widget: which category an entry belongs to, the
// count a row shows, the detail card's region, the search over the friends, and the orders of
// the column labels.

#include "scan/ScanRecords.h"

#include <QString>

#include <string>
#include <vector>

namespace WchatViewRules {

enum class Category { Friend, ChatRoom, Public, Unknown };

// A public account when the user name holds "gh_", else a chat room when it holds "@chatroom"
// (both anywhere, in any letter case), else a friend.
Category categoryOf(const std::string& usrName);

// The count column: "(rc)" in a deleted list; elsewhere "n", or "n(rc)" when rc is not 0.
QString countText(int chatNum, int rcChatNum, bool deletedList);

// The row's name: the nickname, else the user name, with whitespace simplified.
QString displayName(const std::string& nickName, const std::string& usrName);

// Chats without a known friend are grouped by the database page they were found on; the live
// chats of a conversation whose friend row is gone have no page and get keys of their own below 1
// (WchatReadBack), which are no number a person should read. What tells two groups apart: the
// user name their received chats name as sender (the one most of them carry; empty when none
// does), and the text a person reads for the group: that user name, else its title.
std::string unknownFriendUser(const std::vector<WchatLostChatRow>& chats);
// Whether a group key is the number of a database page.
bool isPageKey(int groupKey);
// "未知好友" and the page ("未知好友17"); "未知好友" alone for a group without a page. Names the
// detail card and the exported page.
QString unknownFriendTitle(int groupKey);
QString unknownFriendName(int groupKey, const std::vector<WchatLostChatRow>& chats);
// The detail card's line under the name: "用户名：<user name>", else "来源：数据库第<key>页", or
// for a group without a page "来源：现存聊天记录（好友资料缺失）".
QString unknownFriendOrigin(int groupKey, const std::vector<WchatLostChatRow>& chats);

// The user name whose media folders (named by its MD5) hold a group's pictures, voices and
// videos: the one sender that every received chat naming one names in its own XML, in a group
// of which no chat is a chat-room member's; empty where the chats name no sender, several, or a
// chat room's members (whose folder would be a member's own, not the room's).
std::string unknownFriendMediaUser(const std::vector<WchatLostChatRow>& chats);
// A group's count column, counted as a friend's: "n", or "n(rc)" where rc of its n chats were
// recovered from deleted data.
QString unknownFriendCountText(const std::vector<WchatLostChatRow>& chats);

// "地区：" and the non-empty ones of country, province and city joined by "-"; empty when all are.
QString regionText(const WchatFriendRow& row);

// The positions in `friends` of the first `limit` records whose nickname, else remark, else
// full pinyin holds the UTF-8 bytes of `text` (byte-wise, so case-sensitive).
std::vector<std::size_t> searchMatches(const std::vector<WchatFriendRow>& friends, const QString& text,
                                       std::size_t limit);

enum class SortKey { FullPY, LastChat, ChatNum, RcChatNum };
// Sorts ascending by the key (byte-wise for texts, numeric for counts).
void sortRows(std::vector<WchatFriendRow>& rows, SortKey key);

} // namespace WchatViewRules
