#include "wechat/NativeWchatChatRecordFilter.h"

bool NativeWchatChatRecordFilter::check(const std::shared_ptr<tarvo::sqlite::Record>& record) const {
    if (!record) return false;
    const std::shared_ptr<tarvo::sqlite::FieldValue> message = record->getFieldValueByFieldName("Message");
    return message && !message->isNull() && message->isText() && !message->getTextValue().empty();
}
