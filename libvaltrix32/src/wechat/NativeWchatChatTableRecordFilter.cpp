#include "wechat/NativeWchatChatTableRecordFilter.h"

#include <string>

namespace {

const std::string CHAT_TABLE_PREFIX = "Chat_";
const std::string::size_type CHAT_TABLE_NAME_BYTES = 37;

} // namespace

bool NativeWchatChatTableRecordFilter::check(const std::shared_ptr<tarvo::sqlite::Record>& record) const {
    if (!record) return false;
    const std::shared_ptr<tarvo::sqlite::FieldValue> tblName = record->getFieldValueByFieldName("tbl_name");
    if (!tblName || tblName->isNull() || !tblName->isText()) return false;
    const std::string name = tblName->getTextValue();
    if (name.size() != CHAT_TABLE_NAME_BYTES || name.compare(0, CHAT_TABLE_PREFIX.size(), CHAT_TABLE_PREFIX) != 0)
        return false;
    const std::shared_ptr<tarvo::sqlite::FieldValue> rootPage = record->getFieldValueByFieldName("rootpage");
    if (!rootPage || rootPage->isNull() || !rootPage->isInteger()) return false;
    return rootPage->getIntegerValue() > 1;
}
