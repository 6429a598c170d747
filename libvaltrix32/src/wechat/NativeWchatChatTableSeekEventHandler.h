#pragma once

#include <memory>
#include <vector>

#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/format/Record.h>

#include "format/TableBtree.h"

// Collects the chat tables whose schema rows one carving thread carved, in the order found.
class NativeWchatChatTableSeekEventHandler : public tarvo::sqlite::SeekEventHandler {
public:
    NativeWchatChatTableSeekEventHandler();
    ~NativeWchatChatTableSeekEventHandler() override;

    void beforeSeekPage(unsigned int pageNumber) override;
    void afterSeekPage(unsigned int pageNumber) override;
    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) override;

    std::vector<std::shared_ptr<tarvo::sqlite::TableBtree>>& getChatTables() { return chatTables; }

private:
    std::vector<std::shared_ptr<tarvo::sqlite::TableBtree>> chatTables;
};
