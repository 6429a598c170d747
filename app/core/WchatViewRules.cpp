#include "WchatViewRules.h"

#include <QStringList>

#include <algorithm>
#include <cctype>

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
