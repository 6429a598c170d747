#pragma once

#include <memory>
#include <string>

#include <valtrix/carve/RecordFilter.h>
#include <valtrix/format/Record.h>

// Takes carved "Friend" records whose "UsrName" is a plausible WeChat user name: 1 to 32
// bytes of ASCII letters, digits, "_", "|", "@" and "-".
class NativeWchatFriendRecordFilter : public tarvo::sqlite::RecordFilter {
public:
    bool check(const std::shared_ptr<tarvo::sqlite::Record>& record) const override;

    // Whether `text` is such a user name (the whole-text match of "[\w|@|-]+", any case).
    static bool isUsrName(const std::string& text);
};
