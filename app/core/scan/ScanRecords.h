#pragma once
// The in-memory records a scan leaves for the views and exports. The scan threads fill them,
// the GUI thread reads them after the scan's signal; views and exports never change them.

#include "scan/InlineText.h"
#include "scan/SharedText.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One row of WC_Friend: a friend, chat room ("@chatroom") or public account ("gh_"). Every
// field keeps its initial value where the column holds no value of its kind (a number where
// INTEGER is expected, a text where TEXT is).
struct WchatFriendRow {
    int32_t rcFriendId = 0;      // the entry's key in every list
    int32_t deduceFriendType = 0;
    int64_t validFlag = 0;
    int32_t obtainWay = 0;       // 1 live row, 2 carved, 101 placeholder for an unknown partner
    int32_t wcFriend = 0;
    std::string usrName;
    std::string nickName;
    std::string mobilePhone;
    int32_t sex = 0;             // 1 male, 2 female, else unknown
    std::string fullPY;
    int64_t lastChatTime = 0;    // seconds since 1970: the newest chat of its own conversation
    std::string lastChatTimeText;  // lastChatTime in local time, "%Y-%m-%d %H:%M:%S"
    std::string conRemark;
    std::string headImgUrl;      // the avatar address (recovered text: checked before use)
    std::string headImgHDUrl;
    std::string country;
    std::string province;
    std::string city;
    std::string sign;
    int32_t chatNum = 0;         // 0 when NULL; the friend list's sort key
    int32_t rcChatNum = 0;       // chats recovered from deleted data, 0 when NULL
};

// One chat of a friend or chat room (WC_Chat joined with WC_ChatRoom).
struct WchatChatRow {
    int32_t rcFriendId = 0;
    int32_t rcChatId = 0;
    int8_t deduceType = 0;       // how the recovery attributed the chat
    int64_t validFlag = 0;
    uint8_t obtainWay = 0;       // 1 live table, 2 recovered from deleted data
    int32_t mesLocalId = 0;
    int64_t createTime = 0;      // seconds since 1970
    bool timeKnown = true;       // false: no time (NULL, a field lost with a cut); createTime 0
    std::string message;
    std::string taggedUserName;  // sending chat-room member, empty one-to-one
    int32_t status = 0;
    int32_t imgStatus = 0;
    int32_t type = 0;            // the WeChat message type
    int32_t des = 0;             // 0 sent by the owner
};

// One row of WC_LostFriendChat: a chat without an attributed friend.
struct WchatLostChatRow {
    int32_t rcChatId = 0;
    int64_t validFlag = 0;
    uint8_t obtainWay = 0;
    int32_t pageNumber = 0;      // the page it was carved from: key of its group
    std::string taggedUserName;
    std::string fromUserName;
    int32_t mesLocalId = 0;
    std::string created;         // the view's local-time text "YYYY-MM-DD HH:MM:SS"
    int64_t createTime = 0;      // the same moment in seconds since 1970 (0 when not a number)
    std::string message;
    int32_t status = 0;
    int32_t imgStatus = 0;
    int32_t type = 0;
    int32_t des = 0;
};

// One WeChat account read from its settings archive (Documents/<32 hex>/mmsetting.archive).
struct WchatAccountInfo {
    QString userName;            // the WeChat ID (the archive's string #1); names the account's avatar
    QString nickName;            // string #2
    QString mobilePhone;         // string #4
    QString signature;           // string #11
    QString headImageUrl;        // the first string that begins "http" and ends "132"
};

// One message of the SMS read-back (ISMS_ShortMessage, newest first). A conversation's rows
// share their address, country, service and name texts (a million messages hold each once);
// the date is held in the row.
struct SmsMessageRow {
    int32_t handleId = 0;        // conversation key; own ids from 800001 for messages without one
    int32_t rcSmsId = 0;
    int32_t dateRead = 0;
    uint8_t obtainWay = 0;
    bool isFromMe = false;
    bool isRead = false;
    bool isSent = false;
    SharedText id;               // the handle's address
    SharedText country;
    SharedText service;
    SharedText contactName;
    std::string content;
    InlineText date;             // local "YYYY-MM-DD HH:MM:SS"
};

// One contact found by the address-book scan.
struct ContactRecord {
    std::string firstName;       // digits removed
    std::string lastName;        // digits removed
    std::string organization;
    std::string jobTitle;
    std::string note;            // left empty by the contacts scan
    std::vector<std::string> phones;  // national digits (an extension behind its mark), or a service code
    int16_t deletedStatus = 0;   // 1 live, 9 deleted, 3 no status from the carving
    std::string email;           // a live person's: every address either copy holds, blank-separated
    std::string displayName;     // digits removed
    // Carved from a cut row: the fields past the cut are unknown, not empty (a partial row
    // is never taken for a repeat of another by what it lacks).
    bool partial = false;
    // What the deleted copies of a live person (their earlier versions) hold that the person no
    // longer does, shown marked deleted: their names where other, numbers (digits only) and
    // addresses (blank-separated).
    std::vector<std::string> earlierNames;
    std::vector<std::string> earlierPhones;
    std::string earlierEmail;
};

// One QQ friend.
struct MqqfriendDetail {
    int64_t uin = 0;
    std::string nick;
    std::string remark;
    int32_t gender = 0;          // 0 when the column holds no integer
    std::string mobileNum;
    std::string contactName;
    std::string latestPicUrl1;
    std::string lastTime;        // UTC "%Y-%m-%d %H:%M:%S", empty when none was read
    int count = 0;
    // The chat's table when it is not named after the friend: one of a lost schema, found by
    // its rows' shape (see QqStage); empty for tb_c2cMsg_<uin>.
    std::string chatTable;
};

// One QQ group.
struct MqqgroupDetail {
    int64_t groupcode = 0;
    int64_t groupid = 0;
    std::string GroupName;
    std::string lastTime;
    int count = 0;
};

// A photo file's path (as in its category's path list) to its extension, dot included.
using PhotoNameMap = std::map<QString, QString>;
