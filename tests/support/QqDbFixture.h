#pragma once

// Builds a QQ account database (Documents/contents/<uin>/QQ.db) in the layout of the iOS QQ
// client, with the tables the program reads:
//
//   tb_userSummary         one row per friend: uin INTEGER, nick, remark, gender INTEGER,
//                          mobileNum, contactName, latestPicUrl1, and further columns
//   tb_c2cTables           the one-to-one chat tables: column uin holds each table's NAME
//                          ("tb_c2cMsg_" and the friend's number) as TEXT
//   tb_c2cMsg_<uin>        one per friend: uin TEXT, time REAL (seconds since 1970), type
//                          INTEGER, flag INTEGER (0 sent by the owner, 1 received), content TEXT
//   tb_troop               one row per group: groupid INTEGER, groupcode INTEGER, GroupName TEXT
//   tb_TroopMsg_<groupcode> one per group: SendUin INTEGER, MsgTime INTEGER, sMsgType INTEGER,
//                          strMsg TEXT, nickName TEXT
//
// Every value may be given with another storage class (testkit::Value) so that tests feed the
// readers odd rows; table names may be odd too (addC2cTableNamed).
//
//     testkit::QqDbFixture qq(dir.file("QQ.db"));
//     testkit::QqFriend friendRow(123456789);
//     friendRow.nick = "小明";
//     qq.addFriend(friendRow);
//     qq.addC2cMessage(123456789, testkit::QqC2cMessage::text(123456789, 1500000000.5, "你好", 1));
//     qq.close();
//
// testkit::buildSampleQqDb writes a ready-made account.

#include "SqliteFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace testkit {

struct QqFriend {
    explicit QqFriend(long long uin = 0) : uin(uin) {}
    Value uin;
    Value nick;
    Value remark;
    Value gender = 0;  // 0 unknown, 1 male, 2 female
    Value mobileNum;
    Value contactName;
    Value latestPicUrl1;
};

struct QqC2cMessage {
    Value uin;      // the friend's number as text
    Value time;     // REAL seconds since 1970
    Value type = 0;
    Value flag = 1;
    Value content;

    static QqC2cMessage text(long long friendUin, double time, const std::string& content, int flag);
};

struct QqTroop {
    Value groupid;
    Value groupcode;
    Value GroupName;

    static QqTroop make(long long groupid, long long groupcode, const std::string& name);
};

struct QqTroopMessage {
    Value SendUin;
    Value MsgTime;  // INTEGER seconds since 1970
    Value sMsgType = 0;
    Value strMsg;
    Value nickName;

    static QqTroopMessage text(long long sender, long long time, const std::string& content,
                               const std::string& nickName);
};

class QqDbFixture {
public:
    explicit QqDbFixture(const std::string& path, const SqliteOptions& options = SqliteOptions());

    static std::string c2cTableName(long long uin);
    static std::string troopTableName(long long groupcode);

    void addFriend(const QqFriend& row);
    // Creates tb_c2cMsg_<uin> (once) and lists it in tb_c2cTables; returns its name.
    std::string addC2cTable(long long uin);
    // A one-to-one chat table under any name; `listed` adds the name to tb_c2cTables.
    std::string addC2cTableNamed(const std::string& name, bool listed = true);
    // Appends to the friend's table (created when needed); returns the row's rowid.
    long long addC2cMessage(long long uin, const QqC2cMessage& message);
    long long addC2cMessageTo(const std::string& tableName, const QqC2cMessage& message);

    void addTroop(const QqTroop& row);
    std::string addTroopTable(long long groupcode);
    std::string addTroopTableNamed(const std::string& name);
    long long addTroopMessage(long long groupcode, const QqTroopMessage& message);
    long long addTroopMessageTo(const std::string& tableName, const QqTroopMessage& message);

    SqliteFixture& db() { return fixture; }
    const std::string& path() const { return fixture.path(); }
    void close() { fixture.close(); }

private:
    // CREATE TABLE under a quoted name unless `made` lists it; true when it was created.
    bool createOnce(std::vector<std::string>& made, const std::string& name, const char* columns);

    std::vector<std::string> c2cTables;
    std::vector<std::string> troopTables;
    SqliteFixture fixture;
};

struct QqSampleOptions {
    long long ownerUin = 10001234;
    // WAL mode, as the client keeps it (the file's header says WAL; no -wal file is left).
    bool walMode = true;
    // Further messages in the first friend's chat.
    unsigned extraMessages = 0;
    // Delete two messages and a friend row afterwards (secure delete is off).
    bool withDeletions = true;
};

struct QqSampleTruth {
    long long ownerUin = 0;
    std::vector<long long> friends;            // uins with a tb_userSummary row
    std::vector<long long> c2cChats;           // uins with a chat table (counted ones: > 10000)
    std::vector<long long> troops;             // groupcodes with a tb_troop row
    std::vector<long long> troopChats;         // groupcodes with a message table
};

// A realistic account: friends with and without remark, a chat with the system account
// 10000, a chat whose partner has no summary row, two groups with messages, Chinese texts.
std::unique_ptr<QqDbFixture> buildSampleQqDb(const std::string& path, const QqSampleOptions& options,
                                             QqSampleTruth* truth = nullptr);

} // namespace testkit
