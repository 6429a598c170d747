#pragma once

#include <memory>
#include <vector>

#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/format/Record.h>
#include <valtrix/wechat/WchatFriend.h>

// Collects the contacts carved by one carving thread, in the order found.
class NativeWchatFriendSeekEventHandler : public tarvo::sqlite::SeekEventHandler {
public:
    NativeWchatFriendSeekEventHandler();
    ~NativeWchatFriendSeekEventHandler() override;

    void beforeSeekPage(unsigned int pageNumber) override;
    void afterSeekPage(unsigned int pageNumber) override;
    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) override;

    std::vector<std::shared_ptr<tarvo::sqlite::wchat::WchatFriend>>& getFriends() { return friends; }

private:
    std::vector<std::shared_ptr<tarvo::sqlite::wchat::WchatFriend>> friends;
};
