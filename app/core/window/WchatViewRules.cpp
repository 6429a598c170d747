#include "window/WchatViewRules.h"

#include <QStringList>

#include <algorithm>
#include <cctype>
#include <map>

namespace WchatViewRules {

namespace {

bool containsNoCase(const std::string& text, const char* needle) {
    const std::string n(needle);
    const auto it = std::search(text.begin(), text.end(), n.begin(), n.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

} // namespace

Category categoryOf(const std::string& usrName) {
    if (containsNoCase(usrName, "gh_")) return Category::Public;
    if (containsNoCase(usrName, "@chatroom")) return Category::ChatRoom;
    return Category::Friend;
}

QString countText(int chatNum, int rcChatNum, bool deletedList) {
    if (deletedList) return QStringLiteral("(%1)").arg(rcChatNum);
    if (rcChatNum == 0) return QString::number(chatNum);
    return QStringLiteral("%1(%2)").arg(chatNum).arg(rcChatNum);
}

QString displayName(const std::string& nickName, const std::string& usrName) {
    return QString::fromStdString(nickName.empty() ? usrName : nickName).simplified();
}

std::string unknownFriendUser(const std::vector<WchatLostChatRow>& chats) {
    // The sender named in a message's own XML first, else the chat-room member its text begins with.
    for (const std::string WchatLostChatRow::*field : {&WchatLostChatRow::fromUserName, &WchatLostChatRow::taggedUserName}) {
        std::map<std::string, std::size_t> counts;
        std::string best;
        std::size_t bestCount = 0;
        for (const WchatLostChatRow& chat : chats) {
            const std::string& name = chat.*field;
            if (chat.des == 0 || name.empty()) continue;
            const std::size_t count = ++counts[name];
            if (count > bestCount) {
                best = name;
                bestCount = count;
            }
        }
        if (!best.empty()) return best;
    }
    return std::string();
}

bool isPageKey(int groupKey) { return groupKey >= 1; }

QString unknownFriendTitle(int groupKey) {
    return isPageKey(groupKey) ? QStringLiteral("未知好友%1").arg(groupKey) : QStringLiteral("未知好友");
}

QString unknownFriendName(int groupKey, const std::vector<WchatLostChatRow>& chats) {
    const QString user = QString::fromStdString(unknownFriendUser(chats)).simplified();
    return user.isEmpty() ? unknownFriendTitle(groupKey) : user;
}

QString unknownFriendOrigin(int groupKey, const std::vector<WchatLostChatRow>& chats) {
    const QString user = QString::fromStdString(unknownFriendUser(chats)).simplified();
    if (!user.isEmpty()) return QStringLiteral("用户名：") + user;
    if (!isPageKey(groupKey)) return QStringLiteral("来源：现存聊天记录（好友资料缺失）");
    return QStringLiteral("来源：数据库第%1页").arg(groupKey);
}

std::string unknownFriendMediaUser(const std::vector<WchatLostChatRow>& chats) {
    std::string user;
    for (const WchatLostChatRow& chat : chats) {
        if (!chat.taggedUserName.empty()) return std::string();
        if (chat.des == 0 || chat.fromUserName.empty()) continue;
        if (user.empty())
            user = chat.fromUserName;
        else if (chat.fromUserName != user)
            return std::string();
    }
    return user;
}

QString unknownFriendCountText(const std::vector<WchatLostChatRow>& chats) {
    const auto deleted = std::count_if(chats.begin(), chats.end(),
                                       [](const WchatLostChatRow& chat) { return chat.obtainWay == 2; });
    return countText(static_cast<int>(chats.size()), static_cast<int>(deleted), false);
}

QString regionText(const WchatFriendRow& row) {
    QStringList parts;
    for (const std::string* part : {&row.country, &row.province, &row.city})
        if (!part->empty()) parts << QString::fromStdString(*part);
    if (parts.isEmpty()) return QString();
    return QStringLiteral("地区：") + parts.join(QLatin1Char('-'));
}

std::vector<std::size_t> searchMatches(const std::vector<WchatFriendRow>& friends, const QString& text,
                                       std::size_t limit) {
    std::vector<std::size_t> found;
    const std::string needle = text.toStdString();
    for (std::size_t i = 0; i < friends.size() && found.size() < limit; ++i) {
        const WchatFriendRow& row = friends[i];
        if (row.nickName.find(needle) != std::string::npos || row.conRemark.find(needle) != std::string::npos ||
            row.fullPY.find(needle) != std::string::npos)
            found.push_back(i);
    }
    return found;
}

void sortRows(std::vector<WchatFriendRow>& rows, SortKey key) {
    switch (key) {
    case SortKey::FullPY:
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.fullPY < b.fullPY; });
        break;
    case SortKey::LastChat:
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.lastChatTimeText < b.lastChatTimeText; });
        break;
    case SortKey::ChatNum:
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.chatNum < b.chatNum; });
        break;
    case SortKey::RcChatNum:
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.rcChatNum < b.rcChatNum; });
        break;
    }
}

} // namespace WchatViewRules
