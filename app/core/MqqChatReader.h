#pragma once
// Reads one QQ chat from an account's QQ.db (opened by the scan, kept open until the return to
// the start page): the one-to-one table "tb_c2cMsg_<QQ number>" or the group table
// "tb_TroopMsg_<groupcode>". A table name cannot be a bound parameter; it is only ever the
// decimal text of a 64-bit integer formatted here.

#include "ScanRecords.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// One message of the open QQ chat.
struct MqqChatMessage {
    std::string uinText;     // one-to-one: the "uin" column
    int64_t senderUin = 0;   // group: the "SendUin" column
    double time = 0;         // seconds since 1970
    int type = 0;
    int flag = 0;            // 0 the account's own message, else the other side's
    std::string nick;
    std::string remark;      // one-to-one only
    std::string content;
};

class MqqChatReader {
public:
    static constexpr unsigned kMaxMessages = 10000;

    // The chat's table, and the statement that reads it.
    static std::string c2cTable(int64_t uin);
    static std::string troopTable(int64_t groupcode);
    static std::string c2cStatement(int64_t uin);
    static std::string troopStatement(int64_t groupcode);

    // The friend's messages in table order, at most kMaxMessages; nick and remark from the
    // friend's record. A missing or unreadable table gives none, and so does a view of its name
    // (one can recurse without end); a row whose "uin" is not text
    // is left out. With `diagnostics`, the statement, column and row counts and column names
    // are written there.
    static std::vector<MqqChatMessage> getC2CMsg(void* db, int64_t uin, const MqqfriendDetail& friendDetail,
                                                 std::ostream* diagnostics = nullptr);
    // The group's messages; a message is the account's own (flag 0) when its sender is
    // `ownerUin`. A row whose "SendUin" is not an integer is left out.
    static std::vector<MqqChatMessage> getTroopMsg(void* db, int64_t groupcode, double ownerUin,
                                                   std::ostream* diagnostics = nullptr);

    MqqChatReader() = delete;
};
