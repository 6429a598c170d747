#pragma once
// How a scan's session (ScanSession) takes in what a scan stage announces (on its owner's
// thread: the GUI thread for the window). The lists are those the views read, with the rules
// they are kept by: contacts replaced by the scan's latest list, thumbnails and photos
// appended, SMS conversations appended with the handle order of the latest read-back and the
// recovered-message counts recomputed, QQ accounts added unless their path is there already,
// WeChat accounts added unless their key is there already.

#include "scan/ScanResults.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class ScanMerge {
public:
    static void sms(SmsReadBack readBack, std::vector<int>& handleIds,
                    std::unordered_map<int, std::vector<SmsMessageRow>>& conversations,
                    std::map<int, int>& recoveredCounts);
    // Connections of paths already present are closed.
    static void qq(QqScanResult result, std::map<QString, SqliteConnection>& accounts,
                   std::map<QString, std::map<int64_t, MqqfriendDetail>>& friends,
                   std::map<QString, std::map<int64_t, MqqgroupDetail>>& troops);
    static void photos(PhotoList photos, std::vector<QString>& paths, PhotoNameMap& extensions);
    // One WeChat recovery under its account: the first result of an account is kept (a later
    // one is released with its seeker, false); friends keep an earlier value, lost chats replace
    // it. The kept seeker's ownership passes to `seekers`.
    static bool wchatAccount(WchatScanResult result,
                             std::map<QString, std::unique_ptr<tarvo::sqlite::wchat::WchatChatToDbSeeker>>& seekers,
                             std::map<QString, std::vector<WchatFriendRow>>& friendsByAccount,
                             std::map<QString, std::map<int, WchatFriendRow>>& friendIndexByAccount,
                             std::map<QString, std::vector<WchatLostChatRow>>& lostChatsByAccount,
                             std::map<QString, std::map<int, std::vector<WchatLostChatRow>>>& lostGroupsByAccount);

    // The count a photo category shows: at most 9999.
    static std::size_t shownPhotoCount(std::size_t count);

    ScanMerge() = delete;
};
