#pragma once

#include <memory>

#include <valtrix/carve/RecordFilter.h>
#include <valtrix/format/Record.h>

// Takes carved "sqlite_master" records of chat tables: a "name" of "Chat_" (in any case) and 32
// more bytes, and a "rootpage" above 1.
class NativeWchatChatTableRecordFilter : public tarvo::sqlite::RecordFilter {
public:
    bool check(const std::shared_ptr<tarvo::sqlite::Record>& record) const override;
};
