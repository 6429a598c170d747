#include "wechat/NativeWchatChatToDbSeekEventHandler.h"

#include <valtrix/base/Incident.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

#include "wechat/WchatTranslator.h"

using tarvo::common::Incident;
using tarvo::sqlite::wchat::WchatChat;
using tarvo::sqlite::wchat::WchatTargetDbDao;

NativeWchatChatToDbSeekEventHandler::NativeWchatChatToDbSeekEventHandler(
    void* targetDb, tarvo::sqlite::wchat::WchatFriendDeducer* deducer,
    const tarvo::sqlite::wchat::WchatChatMemento* memento, tarvo::common::Logger* logger)
    : targetDb(targetDb), deducer(deducer), memento(memento), logger(logger) {
    if (logger != nullptr) {
        chatsLogger.reset(new tarvo::common::LimitedLogger(logger, LOG_LINES_PER_KIND));
        chatFriendsLogger.reset(new tarvo::common::LimitedLogger(logger, LOG_LINES_PER_KIND));
        chatRoomsLogger.reset(new tarvo::common::LimitedLogger(logger, LOG_LINES_PER_KIND));
    }
}

NativeWchatChatToDbSeekEventHandler::~NativeWchatChatToDbSeekEventHandler() = default;

void NativeWchatChatToDbSeekEventHandler::beforeSeekPage(unsigned int) {
    taggedUserNames.clear();
    fromUserNames.clear();
    toUserNames.clear();
    pageChats.clear();
}

int NativeWchatChatToDbSeekEventHandler::seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) {
    // Carved message texts are washed of broken UTF-8.
    std::shared_ptr<WchatChat> chat = tarvo::sqlite::wchat::WchatTranslator::translateRecordToWchatChat(*record, 1);
    if (chat->getMessage().empty()) return 0;
    // The page's names come from every message with a text, copies of live ones included.
    if (chat->isValid(WchatChat::TAGGED_USER_NAME)) taggedUserNames.insert(chat->getTaggedUserName());
    if (chat->isValid(WchatChat::FROM_USER_NAME)) fromUserNames.insert(chat->getFromUserName());
    if (chat->isValid(WchatChat::TO_USER_NAME)) toUserNames.insert(chat->getToUserName());
    if (memento->exists(*chat)) return 0;
    pageChats.push_back(std::move(chat));
    return 1;
}

void NativeWchatChatToDbSeekEventHandler::afterSeekPage(unsigned int pageNumber) {
    if (pageChats.empty()) return;
    storePage(pageNumber);
}

void NativeWchatChatToDbSeekEventHandler::storePage(unsigned int pageNumber) {
    Incident incident;
    WchatTargetDbDao::insertChats(targetDb, pageChats, incident);
    if (!incident.succeeded()) {
        if (chatsLogger) chatsLogger->writeln(incident);
        return;
    }

    unsigned short deduceType = 0;
    std::set<long long> rcFriendIds;
    if (deducer->deduceChatRoomsToChatsInPage(pageNumber, taggedUserNames, fromUserNames, toUserNames, pageChats,
                                              deduceType, rcFriendIds)) {
        for (const std::shared_ptr<WchatChat>& chat : pageChats) {
            Incident roomIncident;
            WchatTargetDbDao::insertChatRooms(targetDb, static_cast<short>(deduceType), chat->getRcChatId(),
                                              rcFriendIds, roomIncident);
            if (!roomIncident.succeeded() && chatRoomsLogger) chatRoomsLogger->writeln(roomIncident);
        }
    }

    for (const std::shared_ptr<WchatChat>& chat : pageChats) {
        std::set<long long> senderIds;
        unsigned short senderType = 0;
        if (!deducer->deduceChatFriends(*chat, senderType, senderIds) || senderIds.empty()) continue;
        Incident friendIncident;
        WchatTargetDbDao::insertChatFriends(targetDb, static_cast<short>(senderType), chat->getRcChatId(), senderIds,
                                            friendIncident);
        if (!friendIncident.succeeded() && chatFriendsLogger) chatFriendsLogger->writeln(friendIncident);
    }
}
