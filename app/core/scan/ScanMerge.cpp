#include "scan/ScanMerge.h"

#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <algorithm>
#include <iterator>

void ScanMerge::sms(SmsReadBack readBack, std::vector<int>& handleIds,
                    std::unordered_map<int, std::vector<SmsMessageRow>>& conversations,
                    std::map<int, int>& recoveredCounts) {
    handleIds = std::move(readBack.handleIds);
    for (auto& conversation : readBack.conversations) {
        auto& rows = conversations[conversation.first];
        if (rows.empty()) {
            rows = std::move(conversation.second);
        } else {
            rows.insert(rows.end(), std::make_move_iterator(conversation.second.begin()),
                        std::make_move_iterator(conversation.second.end()));
        }
    }
    for (const auto& conversation : conversations) {
        recoveredCounts[conversation.first] = static_cast<int>(
            std::count_if(conversation.second.begin(), conversation.second.end(),
                          [](const SmsMessageRow& row) { return row.obtainWay != 1; }));
    }
}

void ScanMerge::qq(QqScanResult result, std::map<QString, SqliteConnection>& accounts,
                   std::map<QString, std::map<int64_t, MqqfriendDetail>>& friends,
                   std::map<QString, std::map<int64_t, MqqgroupDetail>>& troops) {
    for (auto& account : result.accounts) {
        if (accounts.find(account.first) == accounts.end()) accounts.emplace(account.first, std::move(account.second));
    }
    for (auto& entry : result.friends) friends.emplace(entry.first, std::move(entry.second));
    for (auto& entry : result.troops) troops.emplace(entry.first, std::move(entry.second));
}

void ScanMerge::photos(PhotoList photos, std::vector<QString>& paths, PhotoNameMap& extensions) {
    paths.insert(paths.end(), std::make_move_iterator(photos.paths.begin()), std::make_move_iterator(photos.paths.end()));
    for (auto& entry : photos.extensions) extensions.emplace(entry.first, std::move(entry.second));
}

std::size_t ScanMerge::shownPhotoCount(std::size_t count) {
    return std::min<std::size_t>(count, 9999);
}

bool ScanMerge::wchatAccount(WchatScanResult result,
                             std::map<QString, std::unique_ptr<tarvo::sqlite::wchat::WchatChatToDbSeeker>>& seekers,
                             std::map<QString, std::vector<WchatFriendRow>>& friendsByAccount,
                             std::map<QString, std::map<int, WchatFriendRow>>& friendIndexByAccount,
                             std::map<QString, std::vector<WchatLostChatRow>>& lostChatsByAccount,
                             std::map<QString, std::map<int, std::vector<WchatLostChatRow>>>& lostGroupsByAccount) {
    if (!result.seeker || seekers.count(result.account)) return false;
    seekers.emplace(result.account, std::move(result.seeker));
    friendIndexByAccount.emplace(result.account, std::move(result.friends.byId));
    friendsByAccount.emplace(result.account, std::move(result.friends.friends));
    lostChatsByAccount[result.account] = std::move(result.lostChats.chats);
    lostGroupsByAccount[result.account] = std::move(result.lostChats.groups);
    return true;
}
