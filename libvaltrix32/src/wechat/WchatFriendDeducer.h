#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <valtrix/wechat/WchatChat.h>

#include "wechat/WchatFriendTracer.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

// Decides the conversation and the sender of messages from what the tracer knows. Each
// deduction answers true with a deduce type code and the candidate ids, or false leaving
// `deduceType` untouched. Codes:
//   1  conversation: the contact whose live chat table held the message (set by the pipeline)
//   2  conversation: the contacts whose chat tables have the carved page as a leaf page
//   3  conversation: as 2, with placeholder contacts made for chat tables of no known contact
//   4  conversation: the chat rooms every tagged sender of the page is a member of
//   5  conversation: the contacts named by the page's from-user names
//   6  conversation: the contacts named by the page's to-user names
//   11 sender: the contacts named by the message's tagged user name
//   12 sender: the contacts named by the message's from-user name
//   13 sender of a live message: the contact whose chat table held it
class WchatFriendDeducer {
public:
    static const unsigned short DEDUCE_OWNER_TABLE = 1;
    static const unsigned short DEDUCE_PAGE = 2;
    static const unsigned short DEDUCE_CHAT_TABLE = 3;
    static const unsigned short DEDUCE_TAGGED_GROUP = 4;
    static const unsigned short DEDUCE_FROM_USER = 5;
    static const unsigned short DEDUCE_TO_USER = 6;
    static const unsigned short DEDUCE_SENDER_TAGGED = 11;
    static const unsigned short DEDUCE_SENDER_FROM_USER = 12;
    static const unsigned short DEDUCE_SENDER_OWNER = 13;

    // Nickname and remark of a placeholder contact: this text followed by its number.
    static const std::string LOST_FRIEND_NAME_PREFIX;

    // targetDb: the result database placeholders are stored in; neither is owned.
    WchatFriendDeducer(void* targetDb, WchatFriendTracer* tracer);

    // Sender of a live message; only contacts read live are considered by name.
    bool deduceNormalChatFriend(const WchatChat& chat, long long ownerRcFriendId, unsigned short& deduceType,
                                long long& rcFriendId) const;
    // Sender of a carved message.
    bool deduceChatFriends(const WchatChat& chat, unsigned short& deduceType, std::set<long long>& rcFriendIds) const;
    // Conversation of the messages carved from one page. The name sets hold the names of every
    // message of the page with a text, copies of live messages included. May store placeholder
    // contacts.
    bool deduceChatRoomsToChatsInPage(unsigned pageNumber, const std::set<std::string>& taggedUserNames,
                                      const std::set<std::string>& fromUserNames,
                                      const std::set<std::string>& toUserNames,
                                      const std::vector<std::shared_ptr<WchatChat>>& chats,
                                      unsigned short& deduceType, std::set<long long>& rcFriendIds);

private:
    // Stores the placeholder contact numbered `lostFriendNo`; its id, 0 on failure.
    long long insertLostFriend(const std::string& hashedUsrName, unsigned lostFriendNo) const;

    void* targetDb;
    WchatFriendTracer* tracer;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
