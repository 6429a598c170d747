#include "wechat/NativeWchatChatTableSeekEventHandler.h"

#include "wechat/WchatTranslator.h"

NativeWchatChatTableSeekEventHandler::NativeWchatChatTableSeekEventHandler() = default;

NativeWchatChatTableSeekEventHandler::~NativeWchatChatTableSeekEventHandler() = default;

void NativeWchatChatTableSeekEventHandler::beforeSeekPage(unsigned int) {}

void NativeWchatChatTableSeekEventHandler::afterSeekPage(unsigned int) {}

int NativeWchatChatTableSeekEventHandler::seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) {
    chatTables.push_back(tarvo::sqlite::wchat::WchatTranslator::translateRecordToTableBtree(*record));
    return 1;
}
