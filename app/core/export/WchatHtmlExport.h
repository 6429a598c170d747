#pragma once
// The WeChat export run: one page per ticked (or every) friend, chat room and public account,
// then one per group of chats without a known friend, into the category folder, with the
// progress text of the export dialog. Everything the run reads is its own copy, taken on the
// GUI thread before the worker starts; the chats of a friend are read whole (no view cap)
// through the loader it is given. Pure of widgets: the window runs it on a joinable worker.

#include "pages/PageFiles.h"
#include "scan/ScanRecords.h"
#include "pages/WchatPageWriter.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

// One page of the run: a friend, chat room or public account by rcFriendId, or a group of chats
// without a known friend by its key.
struct WchatExportItem {
    bool unknownGroup = false;
    int id = 0;
    bool operator==(const WchatExportItem& other) const { return unknownGroup == other.unknownGroup && id == other.id; }
};

// The WeChat view's tick lists: ticked friends, chat rooms and public accounts (rcFriendId) and
// unknown-friend groups (keys), each in ticking order.
struct WchatTicks {
    std::vector<int> friends;
    std::vector<int> chatRooms;
    std::vector<int> publicAccounts;
    std::vector<int> unknownGroups;
};

// What a run reads, copied from the window.
struct WchatExportSource {
    std::map<int, WchatFriendRow> friendsById;
    std::map<int, std::vector<WchatLostChatRow>> lostChatGroups;
    std::map<QString, QString> storedNames;  // the backup's WeChat files by location
    std::map<QString, QString> audioFiles;   // the backup's WeChat voices
    QString backupDir;
    QString accountFolder;
    QString audioDir;
    QString headDir;      // the downloaded avatars (AvatarPaths)
    QString ownUserName;  // the open account's, empty without one
    // The chats of a friend, oldest first, all of them.
    std::function<std::vector<WchatChatRow>(int rcFriendId)> chatsOf;
};

class WchatHtmlExport {
public:
    // The fixed pauses: after each page and before the closing report. `sleep` waits (ms) and
    // returns early once the stop flag is set; tests give one that does not wait.
    struct Pacing {
        int itemPauseMs = 100;
        int finalPauseMs = 1000;
        std::function<void(int ms, const std::atomic<bool>& stop)> sleep;
    };
    // Reports of the run: text, pages done, whether this is the closing one.
    using Report = std::function<void(const QString& text, int done, bool finished)>;

    struct Summary {
        int written = 0;
        int failedPages = 0;
        int failedCopies = 0;
        bool stopped = false;
        bool ok() const { return failedPages == 0 && failedCopies == 0 && !stopped; }
    };

    // The items of the ticked lists, in the order friends, chat rooms, public accounts, unknown
    // groups, each in ticking order.
    static std::vector<WchatExportItem> tickedItems(const std::vector<int>& friends, const std::vector<int>& rooms,
                                                    const std::vector<int>& publicAccounts,
                                                    const std::vector<int>& unknownGroups);
    // Every friend row in list order, then every unknown group in key order.
    static std::vector<WchatExportItem> allItems(const std::vector<WchatFriendRow>& friends,
                                                 const std::map<int, std::vector<WchatLostChatRow>>& groups);

    // "预计剩余时间：" and the remaining seconds at 0.2 s per item as HH:MM:SS (hours wrap at 24).
    static QString remainingTimeText(int total, int done);

    // The default pacing: real pauses, cut short by the stop flag.
    static Pacing realPacing();

    // Writes the pages of `items` into `dir` (the prepared category folder). Before each item the
    // stop flag is read: once set, the run ends without further reports. After each item a pause
    // and a report; after the last, the pause before the closing report.
    static Summary run(const WchatExportSource& source, const std::vector<WchatExportItem>& items, const QString& dir,
                       const std::atomic<bool>& stop, const Pacing& pacing, const Report& report);

    WchatHtmlExport() = delete;
};
