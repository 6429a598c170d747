#pragma once

#include <string>

namespace tarvo {
namespace sqlite {
namespace wchat {

// The name of a conversation's table: "Chat_" and the hashed user name of its partner (the
// lowercase hex MD5 the client writes, see WchatFriend::hashUsrName). SQLite compares table
// names without regard to ASCII case, and reads a table whose schema row spells its name in
// other letters as before ("chat_...", a hex digit in upper case): so does the recovery.
class WchatChatTableName {
public:
    static const std::string::size_type HASHED_USR_NAME_LENGTH = 32;

    // "Chat_", in any case, followed by HASHED_USR_NAME_LENGTH characters.
    static bool is(const std::string& name);
    // The hashed user name `name` is made of, its ASCII letters in lower case; empty when
    // `name` is no conversation's table.
    static std::string hashedUsrName(const std::string& name);

    WchatChatTableName() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
