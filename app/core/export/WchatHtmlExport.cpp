#include "export/WchatHtmlExport.h"

#include "pages/PageNameRegistry.h"

#include <chrono>
#include <thread>

std::vector<WchatExportItem> WchatHtmlExport::tickedItems(const std::vector<int>& friends,
                                                          const std::vector<int>& rooms,
                                                          const std::vector<int>& publicAccounts,
                                                          const std::vector<int>& unknownGroups) {
    std::vector<WchatExportItem> items;
    for (const std::vector<int>* list : {&friends, &rooms, &publicAccounts})
        for (int id : *list) items.push_back({false, id});
    for (int key : unknownGroups) items.push_back({true, key});
    return items;
}

std::vector<WchatExportItem> WchatHtmlExport::allItems(const std::vector<WchatFriendRow>& friends,
                                                       const std::map<int, std::vector<WchatLostChatRow>>& groups) {
    std::vector<WchatExportItem> items;
    items.reserve(friends.size() + groups.size());
    for (const WchatFriendRow& row : friends) items.push_back({false, row.rcFriendId});
    for (const auto& group : groups) items.push_back({true, group.first});
    return items;
}

QString WchatHtmlExport::remainingTimeText(int total, int done) {
    const long long left = total > done ? (static_cast<long long>(total) - done) / 5 : 0;
    const long long seconds = left % 86400;
    return QStringLiteral("预计剩余时间：") + QStringLiteral("%1:%2:%3")
                                                 .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                                                 .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                                 .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

WchatHtmlExport::Pacing WchatHtmlExport::realPacing() {
    Pacing pacing;
    pacing.sleep = [](int ms, const std::atomic<bool>& stop) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) return;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now,
                                                                                     std::chrono::milliseconds(10)));
        }
    };
    return pacing;
}

WchatHtmlExport::Summary WchatHtmlExport::run(const WchatExportSource& source, const std::vector<WchatExportItem>& items,
                                              const QString& dir, const std::atomic<bool>& stop, const Pacing& pacing,
                                              const Report& report) {
    Summary summary;
    WchatPageContext context;
    context.media.backupDir = source.backupDir;
    context.media.accountFolder = source.accountFolder;
    context.media.audioDir = source.audioDir;
    context.media.storedNames = &source.storedNames;
    context.media.audioFiles = &source.audioFiles;
    context.headDir = source.headDir;
    context.ownUserName = source.ownUserName;
    context.friendsById = &source.friendsById;
    // One run never writes two items to one page, even two friends of one nickname.
    PageNameRegistry names;
    const int total = static_cast<int>(items.size());
    int done = 0;
    QString text;
    const WchatFriendRow noFriend;
    const std::vector<WchatLostChatRow> noChats;
    for (const WchatExportItem& item : items) {
        if (stop.load()) {
            summary.stopped = true;
            return summary;
        }
        PageExportResult page;
        if (item.unknownGroup) {
            const auto group = source.lostChatGroups.find(item.id);
            page = WchatPageWriter::exportUnknownFriendHtml(item.id, group == source.lostChatGroups.end() ? noChats : group->second,
                                                            context, dir, &names);
        } else {
            const auto row = source.friendsById.find(item.id);
            const std::vector<WchatChatRow> chats = source.chatsOf ? source.chatsOf(item.id) : std::vector<WchatChatRow>();
            page = WchatPageWriter::exportFriendHtml(item.id, row == source.friendsById.end() ? noFriend : row->second,
                                                     chats, context, dir, &names);
        }
        if (page.written)
            ++summary.written;
        else
            ++summary.failedPages;
        summary.failedCopies += page.failedCopies;
        ++done;
        if (pacing.sleep) pacing.sleep(pacing.itemPauseMs, stop);
        text = remainingTimeText(total, done);
        if (report) report(text, done, false);
    }
    if (pacing.sleep) pacing.sleep(pacing.finalPauseMs, stop);
    if (report) report(text, done, true);
    return summary;
}
