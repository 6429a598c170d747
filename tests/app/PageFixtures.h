#pragma once
// Records for the page tests: an ordinary conversation of each kind, and hostile ones whose
// every text field carries markup, quotes, ampersands and script links, built beside a benign
// twin of the same shape (so a browser can show that the hostile page parses into exactly the
// same elements and attributes). Also the page resources of the source tree, staged into a
// folder as the run folder holds them.

#include "scan/MqqChatReader.h"
#include "pages/PageFiles.h"
#include "images/PlaceholderImages.h"
#include "scan/ScanRecords.h"

#include <QDir>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace pagefixtures {

// Stages the page resources into `runDir` + "/temp" as the run folder holds them: css and js
// from the source tree, placeholder images drawn from the image manifest.
inline bool stagePageResources(const QString& runDir, QString* error) {
    const QString source = QStringLiteral(TESVOLO_SOURCE_DIR);
    const QString temp = runDir + QStringLiteral("/temp");
    if (!PageFiles::copyFolderFlat(source + QStringLiteral("/resources/temp/css"), temp + QStringLiteral("/css"))
        || !PageFiles::copyFolderFlat(source + QStringLiteral("/resources/temp/js"), temp + QStringLiteral("/js"))) {
        *error = QStringLiteral("cannot copy the page resources");
        return false;
    }
    return PlaceholderImages::draw(source + QStringLiteral("/resources/images.txt"), runDir, QStringLiteral("temp/images/"),
                                   error) >= 0;
}

// Text that would become markup, an attribute, a script or an entity if written raw.
inline std::string hostile(const std::string& tag) {
    return "<img src=x onerror=\"document.title='pwn-" + tag + "'\" data-pwn=1>\"' data-pwn='1' & &amp; "
           "</p></div><script>document.title='pwn'</script><b data-pwn>" + tag + "</b>";
}
// The benign twin: the same length class, nothing special.
inline std::string benign(const std::string& tag) { return "plain text for " + tag; }

inline std::string field(bool isHostile, const std::string& tag) { return isHostile ? hostile(tag) : benign(tag); }
// The benign address refuses at once (nothing waits on the network when a page shows it).
inline std::string link(bool isHostile) {
    return isHostile ? "javascript:document.title='pwn'" : "http://127.0.0.1:9/a?b=1&c=2";
}

// About 1 MB of text; the hostile one is dense with markup characters.
inline std::string megabyte(bool isHostile) {
    std::string text;
    const std::string piece = isHostile ? "<i>&\"x\"</i> " : "abcdefghijklm ";
    while (text.size() < (1u << 20)) text += piece;
    return text;
}

inline WchatFriendRow wchatFriend(bool isHostile) {
    WchatFriendRow row;
    row.rcFriendId = 7;
    row.usrName = isHostile ? "wxid_<b>\"&'" : "wxid_plain";
    row.nickName = field(isHostile, "nick");
    row.conRemark = field(isHostile, "remark");
    row.headImgUrl = link(isHostile);
    return row;
}

// A chat-room member the sender lookup finds.
inline std::map<int, WchatFriendRow> wchatMembers(bool isHostile) {
    std::map<int, WchatFriendRow> friends;
    WchatFriendRow member;
    member.rcFriendId = 3;
    member.usrName = "wxid_member";
    member.nickName = field(isHostile, "member-nick");
    member.conRemark = field(isHostile, "member-remark");
    member.headImgUrl = isHostile ? link(true) : std::string();  // no face either way: the same shape
    friends[3] = member;
    friends[7] = wchatFriend(isHostile);
    return friends;
}

inline WchatChatRow wchatChat(int32_t type, int32_t des, uint8_t obtainWay, const std::string& message,
                              const std::string& tagged = std::string()) {
    WchatChatRow row;
    row.obtainWay = obtainWay;
    row.mesLocalId = 1;
    row.createTime = 1500000000;
    row.message = message;
    row.taggedUserName = tagged;
    row.type = type;
    row.des = des;
    return row;
}

inline std::string xmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Every kind of message, hostile or benign.
inline std::vector<WchatChatRow> wchatChats(bool isHostile) {
    const auto f = [isHostile](const char* tag) { return xmlText(field(isHostile, tag)); };
    std::vector<WchatChatRow> chats;
    chats.push_back(wchatChat(1, 0, 1, field(isHostile, "sent")));
    chats.push_back(wchatChat(1, 1, 2, field(isHostile, "received")));
    chats.push_back(wchatChat(1, 2, 1, field(isHostile, "other direction")));
    chats.push_back(wchatChat(1, 2, 1, "wxid_member:\n" + field(isHostile, "member says"), "wxid_member"));
    chats.push_back(wchatChat(1, 2, 2, "wxid_stranger:\n" + field(isHostile, "stranger"),
                              isHostile ? "wxid_<i>\"&" : "wxid_strange"));
    chats.push_back(wchatChat(3, 1, 1, ""));
    chats.push_back(wchatChat(34, 1, 1, "<msg><voicemsg voicelength=\"4200\"/></msg>"));
    chats.push_back(wchatChat(42, 1, 1, "<msg nickname=\"" + f("card-nick") + "\" username=\"" + f("card-user")
                                            + "\" smallheadimgurl=\"" + xmlText(link(isHostile)) + "\"/>"));
    chats.push_back(wchatChat(43, 0, 1, ""));
    chats.push_back(wchatChat(49, 1, 1, "<msg><appmsg><title>" + f("title") + "</title><des>" + f("des")
                                            + "</des><type>5</type><url>" + xmlText(link(isHostile))
                                            + "</url></appmsg></msg>"));
    chats.push_back(wchatChat(49, 0, 2, "<msg><appmsg><des>" + f("wish") + "</des><type>2001</type></appmsg></msg>"));
    chats.push_back(wchatChat(49, 1, 1, "<msg><appmsg><des>" + f("other") + "</des><type>2000</type><url>"
                                            + xmlText(link(isHostile)) + "</url></appmsg></msg>"));
    chats.push_back(wchatChat(50, 0, 1, "<voipinvitemsg/><voiplocalinfo><duration>" + f("duration")
                                            + "</duration></voiplocalinfo>"));
    chats.push_back(wchatChat(10000, 1, 1, "<a href=\"" + link(isHostile) + "\">" + field(isHostile, "system") + "</a>"));
    chats.push_back(wchatChat(1, 1, 1, megabyte(isHostile)));
    return chats;
}

inline std::vector<WchatLostChatRow> wchatLostChats(bool isHostile) {
    std::vector<WchatLostChatRow> rows;
    for (const WchatChatRow& chat : wchatChats(isHostile)) {
        if (chat.message.size() >= (1u << 20)) continue;  // the friend page carries the long one
        WchatLostChatRow row;
        row.pageNumber = 7;
        row.obtainWay = chat.obtainWay;
        row.taggedUserName = chat.taggedUserName;
        row.fromUserName = field(isHostile, "from");
        row.mesLocalId = chat.mesLocalId;
        row.created = isHostile ? "2017-07-14 02:40:00<b data-pwn>&\"" : "2017-07-14 02:40:00 plain";
        row.message = chat.message;
        row.type = chat.type;
        row.des = chat.des;
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<SmsMessageRow> smsMessages(bool isHostile) {
    std::vector<SmsMessageRow> rows;
    const auto message = [&](bool fromMe, uint8_t obtainWay, const std::string& content) {
        SmsMessageRow row;
        row.handleId = 800001;
        row.id = isHostile ? "+86 138<b data-pwn>\"&'" : "+86 13800000000";
        row.contactName = field(isHostile, "contact");
        row.obtainWay = obtainWay;
        row.content = content;
        row.date = isHostile ? "2017-07-14 10:40:00\"<i>&" : "2017-07-14 10:40:00 pl";
        row.isFromMe = fromMe;
        rows.push_back(row);
    };
    message(true, 2, field(isHostile, "mine recovered"));
    message(false, 1, field(isHostile, "theirs") + "\nsecond line");
    message(false, 2, megabyte(isHostile));
    return rows;
}

inline std::vector<ContactRecord> contacts(bool isHostile) {
    std::vector<ContactRecord> rows;
    for (int16_t status : {9, 3, 1}) {
        ContactRecord row;
        row.lastName = field(isHostile, "last");
        row.firstName = field(isHostile, "first");
        row.displayName = field(isHostile, "display");
        row.phones = {isHostile ? "138<b data-pwn>&\"" : "13800000000", "10086"};
        row.deletedStatus = status;
        row.email = field(isHostile, "email");
        rows.push_back(row);
    }
    return rows;
}

inline MqqfriendDetail mqqFriend(bool isHostile) {
    MqqfriendDetail row;
    row.uin = 10001;
    row.nick = field(isHostile, "qq-nick");
    row.remark = field(isHostile, "qq-remark");
    return row;
}

inline std::vector<MqqChatMessage> mqqMessages(bool isHostile) {
    std::vector<MqqChatMessage> rows;
    for (int flag : {0, 1, 2}) {
        MqqChatMessage row;
        row.uinText = "10001";
        row.time = 1500000000 + flag;
        row.flag = flag;
        row.nick = field(isHostile, "qq-nick");
        row.remark = field(isHostile, "qq-remark");
        row.content = field(isHostile, flag == 2 ? "qq-other" : "qq-content");
        rows.push_back(row);
    }
    return rows;
}

} // namespace pagefixtures
