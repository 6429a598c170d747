#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <valtrix/base/Logger.h>
#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/format/Record.h>
#include <valtrix/wechat/WchatChat.h>

#include "base/LimitedLogger.h"
#include "wechat/WchatChatMemento.h"
#include "wechat/WchatFriendDeducer.h"

// Stores the messages one carving thread finds, page by page: after each page its new
// messages (those the memento does not know as live) go into the result database in one
// batch, then get their conversation, deduced from the user names of the whole page, and
// their senders. Failures are written to at most 10 lines per kind of the logger, if any.
class NativeWchatChatToDbSeekEventHandler : public tarvo::sqlite::SeekEventHandler {
public:
    // None of the pointers is owned; the deducer and memento are shared by all handlers.
    NativeWchatChatToDbSeekEventHandler(void* targetDb, tarvo::sqlite::wchat::WchatFriendDeducer* deducer,
                                        const tarvo::sqlite::wchat::WchatChatMemento* memento,
                                        tarvo::common::Logger* logger);
    ~NativeWchatChatToDbSeekEventHandler() override;
    NativeWchatChatToDbSeekEventHandler(const NativeWchatChatToDbSeekEventHandler&) = delete;
    NativeWchatChatToDbSeekEventHandler& operator=(const NativeWchatChatToDbSeekEventHandler&) = delete;

    void beforeSeekPage(unsigned int pageNumber) override;
    void afterSeekPage(unsigned int pageNumber) override;
    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) override;

    static const unsigned int LOG_LINES_PER_KIND = 10;

private:
    void storePage(unsigned int pageNumber);

    void* targetDb;
    tarvo::sqlite::wchat::WchatFriendDeducer* deducer;
    const tarvo::sqlite::wchat::WchatChatMemento* memento;
    tarvo::common::Logger* logger;
    // Made only when there is a logger.
    std::unique_ptr<tarvo::common::LimitedLogger> chatsLogger;
    std::unique_ptr<tarvo::common::LimitedLogger> chatFriendsLogger;
    std::unique_ptr<tarvo::common::LimitedLogger> chatRoomsLogger;
    std::set<std::string> taggedUserNames;
    std::set<std::string> fromUserNames;
    std::set<std::string> toUserNames;
    std::vector<std::shared_ptr<tarvo::sqlite::wchat::WchatChat>> pageChats;
};
