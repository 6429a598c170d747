#include "wechat/NativeWchatFriendSeekEventHandler.h"

#include "wechat/WchatTranslator.h"

NativeWchatFriendSeekEventHandler::NativeWchatFriendSeekEventHandler() = default;

NativeWchatFriendSeekEventHandler::~NativeWchatFriendSeekEventHandler() = default;

void NativeWchatFriendSeekEventHandler::beforeSeekPage(unsigned int) {}

void NativeWchatFriendSeekEventHandler::afterSeekPage(unsigned int) {}

int NativeWchatFriendSeekEventHandler::seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) {
    // Carved texts are washed of broken UTF-8.
    friends.push_back(tarvo::sqlite::wchat::WchatTranslator::translateRecordToWchatFriend(*record, 1));
    return 1;
}
