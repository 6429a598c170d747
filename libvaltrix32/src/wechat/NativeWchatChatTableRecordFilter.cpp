#include "wechat/NativeWchatChatTableRecordFilter.h"

#include <string>

#include "wechat/WchatChatTableName.h"

bool NativeWchatChatTableRecordFilter::check(const std::shared_ptr<tarvo::sqlite::Record>& record) const {
    if (!record) return false;
    // A table is named by its row's name, as SQLite names it (tbl_name is only a note beside).
    const std::shared_ptr<tarvo::sqlite::FieldValue> name = record->getFieldValueByFieldName("name");
    if (!name || name->isNull() || !name->isText()) return false;
    if (!tarvo::sqlite::wchat::WchatChatTableName::is(name->getTextValue())) return false;
    const std::shared_ptr<tarvo::sqlite::FieldValue> rootPage = record->getFieldValueByFieldName("rootpage");
    if (!rootPage || rootPage->isNull() || !rootPage->isInteger()) return false;
    return rootPage->getIntegerValue() > 1;
}
