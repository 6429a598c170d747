#pragma once
// Everything one scan produced, in one place: the lists the views read and the headless report
// writes, the seekers and connections whose result databases stay open for the views and the
// exports, and the scan's private folder for those databases. The owner takes each stage's
// announcement in with one adopt call on its own thread (the GUI thread for the window; under
// the report's lock for the headless report) by the merge rules of ScanMerge. Releasing a scan
// is replacing its session: the seekers and connections close first, then the folder goes.

#include "scan/ScanCategories.h"
#include "scan/ScanFailure.h"
#include "scan/ScanRecords.h"
#include "scan/ScanResults.h"
#include "sources/SqliteConnection.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class ScanSession {
public:
    ScanSession();
    ~ScanSession();
    ScanSession(ScanSession&&) noexcept;
    // The session's seekers and connections are closed before its private folder goes (see the
    // order of the members).
    ScanSession& operator=(ScanSession&&) noexcept;
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    // One method per announcement of the stages (ScanEvents).
    // The contacts replace the earlier list.
    void adopt(std::vector<ContactRecord>&& found);
    // The decoded frames are appended.
    void adopt(std::vector<QImage>&& thumbnails);
    // The seeker is kept either way; the read-back is merged only after a successful seek (then
    // true).
    bool adopt(SmsScanResult&& result);
    void adopt(QqScanResult&& result);
    void adopt(PhotoCategory category, PhotoList&& photos);
    // An account's recovery (a chosen database file's under its path, with its deleted-chat
    // count): false when the account has one already or the result has no seeker.
    bool adopt(WchatScanResult&& result);
    void adopt(ScanFailure&& failure);

    // The number of entries of a category's list: conversations, contacts, thumbnails, QQ
    // accounts, pictures of a photo category (uncapped), recovered WeChat accounts.
    std::size_t count(ScanCategory category) const;

    // SMS: the seeker (kept also after a failed seek: the export queries its result database
    // again), every handle id once in the order of the latest read-back, the messages of each
    // handle newest first, and each handle's count of messages recovered from deleted data.
    std::unique_ptr<tarvo::sqlite::isms::SmsSeeker> smsSeeker;
    std::vector<int> smsHandleIds;
    std::unordered_map<int, std::vector<SmsMessageRow>> smsConversations;
    std::map<int, int> smsHandleCounts;

    // Contacts, sorted; the camera-roll thumbnails decoded from the thumbnail cache, in frame
    // order (a null image for a frame that did not decode; kept as images, so that an owner
    // without a GUI holds them too: the gallery makes the pixmaps of the cells it shows).
    std::vector<ContactRecord> contacts;
    std::vector<QImage> ithmbPixmaps;

    // QQ: each account's open QQ.db by its relative path, its friends and its groups.
    std::map<QString, SqliteConnection> mqqAccounts;
    std::map<QString, std::map<int64_t, MqqfriendDetail>> mqqFriends;
    std::map<QString, std::map<int64_t, MqqgroupDetail>> mqqTroops;

    // The kept pictures of the three photo categories and their extensions.
    std::vector<QString> mqqPhotoPaths;
    std::vector<QString> wchatPhotoPaths;
    std::vector<QString> otherPhotoPaths;
    PhotoNameMap mqqPhotoExtensions;
    PhotoNameMap wchatPhotoExtensions;
    PhotoNameMap otherPhotoExtensions;

    // WeChat, per account key (a chosen file's path): the seeker whose result database the
    // account's chats are read from, its friends in list order and by rcFriendId, its chats of
    // no known friend and the same grouped, and (chosen files only) its deleted-chat count.
    std::map<QString, std::unique_ptr<tarvo::sqlite::wchat::WchatChatToDbSeeker>> wchatSeekers;
    std::map<QString, std::vector<WchatFriendRow>> wchatFriendsByAccount;
    std::map<QString, std::map<int, WchatFriendRow>> wchatFriendIndexByAccount;
    std::map<QString, std::vector<WchatLostChatRow>> wchatChatsByFriend;
    std::map<QString, std::map<int, std::vector<WchatLostChatRow>>> lostChatGroupsByAccount;
    std::map<QString, int> deletedChatCounts;

    // What the scan could not read, in the order reported.
    std::vector<ScanFailure> failures;

    // The private folder of the result databases (made by the owner before the chain starts).
    // Declared last: a replacing assignment closes the seekers and connections above before
    // the folder goes, and the destructor closes them first itself.
    std::unique_ptr<QTemporaryDir> scanScratch;
};
