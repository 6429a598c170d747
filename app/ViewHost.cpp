#include "ViewHost.h"

#include "Prompts.h"
#include "WchatReadBack.h"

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

std::vector<WchatChatRow> ViewHost::wchatFriendChats(int, bool) const { return {}; }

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
void ViewHost::showWchatRecord(const QString&) {}
void ViewHost::showWchatSelect() {}
void ViewHost::PlayOrPause(QUrl) {}
bool ViewHost::exportSelectHtmls(QString) { return false; }
void ViewHost::exportCurrentWchat(QString, int, bool) {}

std::vector<WchatChatRow> OwnListsHost::wchatFriendChats(int rcFriendId, bool deletedOnly) const {
    std::vector<WchatChatRow> chats;
    const auto found = wchatChats.find(rcFriendId);
    if (found == wchatChats.end()) return chats;
    // The cap counts the rows read, before the recovered ones are kept.
    const std::size_t read = std::min<std::size_t>(found->second.size(), WchatReadBack::VIEW_CHAT_CAP);
    for (std::size_t i = 0; i < read; ++i) {
        const WchatChatRow& row = found->second[i];
        if (!deletedOnly || row.obtainWay != 1) chats.push_back(row);
    }
    return chats;
}

WchatPageContext OwnListsHost::wchatPageContext() const {
    WchatPageContext context = wchatContext;
    context.friendsById = &wchatFriendsById;
    return context;
}

QString OwnListsHost::wchatFriendAvatar(int rcFriendId) const {
    return wchatHeadFolder.isEmpty() ? QString() : wchatHeadFolder + QStringLiteral("/%1.png").arg(rcFriendId);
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
