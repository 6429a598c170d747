#include "wechat/WchatChatTableName.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

namespace {

const char PREFIX[] = "chat_";
const std::string::size_type PREFIX_LENGTH = sizeof PREFIX - 1;

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool WchatChatTableName::is(const std::string& name) {
    if (name.size() != PREFIX_LENGTH + HASHED_USR_NAME_LENGTH) return false;
    for (std::string::size_type i = 0; i < PREFIX_LENGTH; ++i)
        if (asciiLower(name[i]) != PREFIX[i]) return false;
    return true;
}

std::string WchatChatTableName::hashedUsrName(const std::string& name) {
    if (!is(name)) return std::string();
    std::string hashed = name.substr(PREFIX_LENGTH);
    for (char& c : hashed) c = asciiLower(c);
    return hashed;
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
