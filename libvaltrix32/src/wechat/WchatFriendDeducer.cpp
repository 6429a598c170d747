#include "wechat/WchatFriendDeducer.h"

#include <valtrix/base/Incident.h>
#include <valtrix/wechat/WchatFriend.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

namespace {

bool hasValue(const WchatChat& chat, unsigned long long bit) {
    return chat.isValid(bit) && !chat.isNull(bit);
}

} // namespace

const std::string WchatFriendDeducer::LOST_FRIEND_NAME_PREFIX = "未知联系人-";

WchatFriendDeducer::WchatFriendDeducer(void* targetDb, WchatFriendTracer* tracer)
    : targetDb(targetDb), tracer(tracer) {}

bool WchatFriendDeducer::deduceNormalChatFriend(const WchatChat& chat, long long ownerRcFriendId,
                                                unsigned short& deduceType, long long& rcFriendId) const {
    if (hasValue(chat, WchatChat::TAGGED_USER_NAME)) {
        const long long id = tracer->traceNormalRcFriendIdByUsrName(chat.getTaggedUserName());
        if (id != 0) {
            deduceType = DEDUCE_SENDER_TAGGED;
            rcFriendId = id;
            return true;
        }
    }
    if (hasValue(chat, WchatChat::FROM_USER_NAME)) {
        const long long id = tracer->traceNormalRcFriendIdByUsrName(chat.getFromUserName());
        if (id != 0) {
            deduceType = DEDUCE_SENDER_FROM_USER;
            rcFriendId = id;
            return true;
        }
    }
    if (ownerRcFriendId != 0) {
        deduceType = DEDUCE_SENDER_OWNER;
        rcFriendId = ownerRcFriendId;
        return true;
    }
    return false;
}

bool WchatFriendDeducer::deduceChatFriends(const WchatChat& chat, unsigned short& deduceType,
                                           std::set<long long>& rcFriendIds) const {
    rcFriendIds.clear();
    if (hasValue(chat, WchatChat::TAGGED_USER_NAME)) {
        rcFriendIds = tracer->traceRcFriendIdsByUsrName(chat.getTaggedUserName());
        if (!rcFriendIds.empty()) {
            deduceType = DEDUCE_SENDER_TAGGED;
            return true;
        }
    }
    if (hasValue(chat, WchatChat::FROM_USER_NAME)) {
        rcFriendIds = tracer->traceRcFriendIdsByUsrName(chat.getFromUserName());
        if (!rcFriendIds.empty()) {
            deduceType = DEDUCE_SENDER_FROM_USER;
            return true;
        }
    }
    return false;
}

bool WchatFriendDeducer::deduceChatRoomsToChatsInPage(unsigned pageNumber,
                                                      const std::set<std::string>& taggedUserNames,
                                                      const std::set<std::string>& fromUserNames,
                                                      const std::set<std::string>& toUserNames,
                                                      const std::vector<std::shared_ptr<WchatChat>>& /*chats*/,
                                                      unsigned short& deduceType, std::set<long long>& rcFriendIds) {
    // The page belongs to the chat table of a known contact.
    rcFriendIds = tracer->traceRcFriendIdsByPageNumber(pageNumber);
    if (!rcFriendIds.empty()) {
        deduceType = DEDUCE_PAGE;
        return true;
    }
    // The messages were written to a known contact.
    for (const std::string& toUserName : toUserNames) {
        const std::set<long long>& ids = tracer->traceRcFriendIdsByUsrName(toUserName);
        rcFriendIds.insert(ids.begin(), ids.end());
    }
    if (!rcFriendIds.empty()) {
        deduceType = DEDUCE_TO_USER;
        return true;
    }
    if (!taggedUserNames.empty()) {
        // Every tagged sender of the page is a member of the conversation's chat room.
        for (const std::string& group : tracer->getGroupsOfFriends(taggedUserNames)) {
            const std::set<long long>& ids = tracer->traceRcFriendIdsByUsrName(group);
            rcFriendIds.insert(ids.begin(), ids.end());
        }
        if (!rcFriendIds.empty()) {
            deduceType = DEDUCE_TAGGED_GROUP;
            return true;
        }
    } else if (!fromUserNames.empty()) {
        for (const std::string& fromUserName : fromUserNames) {
            const std::set<long long>& ids = tracer->traceRcFriendIdsByUsrName(fromUserName);
            rcFriendIds.insert(ids.begin(), ids.end());
        }
        if (!rcFriendIds.empty()) {
            deduceType = DEDUCE_FROM_USER;
            return true;
        }
    }
    // The page belongs to a chat table: its contact, or a placeholder standing in for it.
    for (const std::string& hashedUsrName : tracer->traceHashedUsrNamesByPageNumber(pageNumber)) {
        const long long id = tracer->traceOrMakeRcFriendIdByHashedUsrName(
            hashedUsrName, [this, &hashedUsrName](unsigned lostFriendNo) {
                return insertLostFriend(hashedUsrName, lostFriendNo);
            });
        if (id != 0) rcFriendIds.insert(id);
    }
    if (!rcFriendIds.empty()) {
        deduceType = DEDUCE_CHAT_TABLE;
        return true;
    }
    return false;
}

long long WchatFriendDeducer::insertLostFriend(const std::string& hashedUsrName, unsigned lostFriendNo) const {
    WchatFriend lostFriend(tarvo::sqlite::Entity::OBTAIN_WAY_SYNTHESISED);
    lostFriend.setHashedUsrName(hashedUsrName);
    const std::string name = LOST_FRIEND_NAME_PREFIX + std::to_string(lostFriendNo);
    lostFriend.setNickName(name);
    lostFriend.setConRemark(name);
    tarvo::common::Incident incident;
    const long long rcFriendId = WchatTargetDbDao::insertFriend(targetDb, lostFriend, incident);
    return incident.succeeded() ? rcFriendId : 0;
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
