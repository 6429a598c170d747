#pragma once
// What the scan stages hand over, one value per announcement. A stage builds each value on its
// own thread and gives it away whole through ScanEvents; the owner of the scan's session (the
// window, or the headless report) takes it in on its own thread (see ScanSession).

#include "scan/ScanRecords.h"
#include "sources/SqliteConnection.h"
#include "scan/WchatReadBack.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tarvo {
namespace sqlite {
namespace isms {
class SmsSeeker;
}
namespace wchat {
class WchatChatToDbSeeker;
}
} // namespace sqlite
} // namespace tarvo

// The SMS read-back of one result database.
struct SmsReadBack {
    // Every handle id once, in the order the newest-first rows first meet it.
    std::vector<int> handleIds;
    // The messages of each handle id, newest first.
    std::unordered_map<int, std::vector<SmsMessageRow>> conversations;
};

// One SMS pass: its seeker (kept, also after a failed seek, since its result database is
// queried again for the export) and, after a successful seek, the read-back.
struct SmsScanResult {
    SmsScanResult();
    ~SmsScanResult();
    SmsScanResult(SmsScanResult&&) noexcept;
    SmsScanResult& operator=(SmsScanResult&&) noexcept;

    std::unique_ptr<tarvo::sqlite::isms::SmsSeeker> seeker;
    bool seekSucceeded = false;  // the read-back below is announced only then
    SmsReadBack readBack;
};

// The QQ accounts of a backup, each by the relative path of its QQ.db.
struct QqScanResult {
    // The open (read-only) connection of each account; the QQ view reads the chats through it.
    std::map<QString, SqliteConnection> accounts;
    std::map<QString, std::map<int64_t, MqqfriendDetail>> friends;
    std::map<QString, std::map<int64_t, MqqgroupDetail>> troops;
};

enum class PhotoCategory { Qq, Wchat, Other };

// The kept pictures of one photo category: their paths in key order and their extensions.
struct PhotoList {
    std::vector<QString> paths;
    PhotoNameMap extensions;
};

// One successful WeChat recovery: an account's message database in a backup scan, or the
// database file the user chose. The seeker keeps its result database open: the views read
// each friend's chats from it on demand.
struct WchatScanResult {
    WchatScanResult();
    ~WchatScanResult();
    WchatScanResult(WchatScanResult&&) noexcept;
    WchatScanResult& operator=(WchatScanResult&&) noexcept;

    QString account;                 // the account key; the file's path for a chosen file
    bool databaseFile = false;       // the scan of a chosen database file
    std::unique_ptr<tarvo::sqlite::wchat::WchatChatToDbSeeker> seeker;
    WchatFriendList friends;
    WchatLostChats lostChats;
    int deletedChatCount = 0;        // chosen file only: chats recovered from deleted data
};
