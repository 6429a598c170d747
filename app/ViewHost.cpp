#include "ViewHost.h"

#include "Prompts.h"
#include "scan/WchatReadBack.h"

#include <QWidget>

#include <algorithm>

namespace {

// The host of a page that has none: nothing recovered, nothing to do.
class EmptyHost : public OwnListsHost {
public:
    void endInterlude(QWidget*) override {}
    void exportTextmsg(QString&, bool) override {}
    void showMqqRecord(QString) override {}
    void showMqqSelect() override {}
    Prompts& prompts() override { return DialogPrompts::instance(); }
};

} // namespace

ViewHost::~ViewHost() = default;

const std::vector<WchatFriendRow>& ViewHost::wchatFriendList() const {
    static const std::vector<WchatFriendRow> none;
    return none;
}

const std::map<int, WchatFriendRow>& ViewHost::wchatFriendIndex() const {
    static const std::map<int, WchatFriendRow> none;
    return none;
}

const std::map<int, std::vector<WchatLostChatRow>>& ViewHost::wchatLostGroups() const {
    static const std::map<int, std::vector<WchatLostChatRow>> none;
    return none;
}

int64_t ViewHost::wchatChatCount(int, bool) const { return 0; }

WchatChatSlice ViewHost::wchatChatPage(int, bool, WchatPageStep, const WchatChatKey&, unsigned) const { return {}; }

WchatPageContext ViewHost::wchatPageContext() const {
    WchatPageContext context;
    context.friendsById = &wchatFriendIndex();
    return context;
}

QString ViewHost::wchatFriendAvatar(int) const { return QString(); }

const std::map<QString, WchatAccountInfo>& ViewHost::wchatAccountList() const {
    static const std::map<QString, WchatAccountInfo> none;
    return none;
}

QString ViewHost::wchatAccountAvatar(const WchatAccountInfo&) const { return QString(); }
bool ViewHost::wchatAccountRecovered(const QString&) const { return false; }
QStringList ViewHost::wchatAccountProblems(const QString&) const { return {}; }
void ViewHost::showWchatRecord(const QString&) {}
void ViewHost::showWchatSelect() {}
void ViewHost::PlayOrPause(QUrl) {}
bool ViewHost::exportSelectHtmls(QString) { return false; }
void ViewHost::exportCurrentWchat(QString, int, bool) {}

namespace {

std::vector<const WchatChatRow*> keptChats(const std::map<int, std::vector<WchatChatRow>>& chats, int rcFriendId,
                                           bool deletedOnly) {
    std::vector<const WchatChatRow*> kept;
    const auto found = chats.find(rcFriendId);
    if (found == chats.end()) return kept;
    for (const WchatChatRow& row : found->second) {
        if (!deletedOnly || row.obtainWay != 1) kept.push_back(&row);
    }
    return kept;
}

} // namespace

int64_t OwnListsHost::wchatChatCount(int rcFriendId, bool deletedOnly) const {
    if (wchatResultDb) return WchatReadBack::friendChatCount(wchatResultDb, rcFriendId, deletedOnly);
    return static_cast<int64_t>(keptChats(wchatChats, rcFriendId, deletedOnly).size());
}

WchatChatSlice OwnListsHost::wchatChatPage(int rcFriendId, bool deletedOnly, WchatPageStep step,
                                           const WchatChatKey& from, unsigned limit) const {
    if (wchatResultDb) return WchatReadBack::friendChatPage(wchatResultDb, rcFriendId, deletedOnly, step, from, limit);
    const std::vector<const WchatChatRow*> kept = keptChats(wchatChats, rcFriendId, deletedOnly);
    const std::size_t n = kept.size();
    const std::size_t at = static_cast<std::size_t>(std::max<int64_t>(0, std::min<int64_t>(from.chatId, static_cast<int64_t>(n))));
    std::size_t first = 0;
    std::size_t last = 0;
    switch (step) {
    case WchatPageStep::Newest: last = n, first = n > limit ? n - limit : 0; break;
    case WchatPageStep::Older: last = at, first = at > limit ? at - limit : 0; break;
    case WchatPageStep::Newer: first = std::min(n, at + 1), last = std::min(n, first + limit); break;
    case WchatPageStep::Oldest: first = 0, last = std::min<std::size_t>(n, limit); break;
    }
    WchatChatSlice slice;
    for (std::size_t i = first; i < last; ++i) slice.chats.push_back(*kept[i]);
    if (first < last) {
        slice.oldest.chatId = static_cast<int64_t>(first);
        slice.newest.chatId = static_cast<int64_t>(last - 1);
    }
    return slice;
}

WchatPageContext OwnListsHost::wchatPageContext() const {
    WchatPageContext context = wchatContext;
    context.friendsById = &wchatFriendsById;
    return context;
}

QString OwnListsHost::wchatFriendAvatar(int rcFriendId) const {
    return wchatHeadFolder.isEmpty() ? QString() : wchatHeadFolder + QStringLiteral("/%1.png").arg(rcFriendId);
}

QStringList OwnListsHost::wchatAccountProblems(const QString& key) const {
    const auto found = wchatProblems.find(key);
    return found == wchatProblems.end() ? QStringList() : found->second;
}

QString OwnListsHost::wchatAccountAvatar(const WchatAccountInfo& account) const {
    return wchatHeadFolder.isEmpty() ? QString() : wchatHeadFolder + QLatin1Char('/') + account.userName + QStringLiteral(".png");
}

ViewHost& ViewHost::of(const QWidget* page) {
    for (const QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* host = dynamic_cast<ViewHost*>(const_cast<QWidget*>(w))) return *host;
    }
    static EmptyHost none;
    return none;
}
