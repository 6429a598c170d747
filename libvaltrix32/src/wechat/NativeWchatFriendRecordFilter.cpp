#include "wechat/NativeWchatFriendRecordFilter.h"

namespace {

const std::string::size_type MAX_USR_NAME_BYTES = 32;

bool isUsrNameCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '|' ||
           c == '@' || c == '-';
}

} // namespace

bool NativeWchatFriendRecordFilter::isUsrName(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!isUsrNameCharacter(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool NativeWchatFriendRecordFilter::check(const std::shared_ptr<tarvo::sqlite::Record>& record) const {
    if (!record) return false;
    const std::shared_ptr<tarvo::sqlite::FieldValue> usrName = record->getFieldValueByFieldName("UsrName");
    if (!usrName || usrName->isNull() || !usrName->isText()) return false;
    const std::string text = usrName->getTextValue();
    return text.size() <= MAX_USR_NAME_BYTES && isUsrName(text);
}
