#pragma once

#include <memory>

#include <valtrix/carve/RecordFilter.h>
#include <valtrix/format/Record.h>

// Takes carved chat-table records that hold a message text.
class NativeWchatChatRecordFilter : public tarvo::sqlite::RecordFilter {
public:
    bool check(const std::shared_ptr<tarvo::sqlite::Record>& record) const override;
};
