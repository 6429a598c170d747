#include "ScanReport.h"

#include "ScanMerge.h"

#include "WchatChatToDbSeeker.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <set>

namespace {

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

QJsonArray pathArray(const std::vector<QString>& paths) {
    QJsonArray array;
    for (const QString& path : paths) array.append(path);
    return array;
}

QJsonObject messageJson(const SmsMessageRow& row) {
    QJsonObject message;
    message["rc_sms_id"] = row.rcSmsId;
    message["obtain_way"] = row.obtainWay;
    message["date"] = text(row.date);
    message["content"] = text(row.content);
    message["is_from_me"] = row.isFromMe;
    return message;
}

const char* categoryName(PhotoCategory category) {
    switch (category) {
    case PhotoCategory::Qq: return "qq";
    case PhotoCategory::Wchat: return "wechat";
    case PhotoCategory::Other: break;
    }
    return "other";
}

// The WeChat list: each account of the scan (or chosen file) with its recovery.
QJsonArray wchatJson(const ScanSession& scan, const std::map<QString, WchatAccountInfo>& wchatAccounts) {
    std::set<QString> keys;
    for (const auto& account : wchatAccounts) keys.insert(account.first);
    for (const auto& seeker : scan.wchatSeekers) keys.insert(seeker.first);
    QJsonArray list;
    for (const QString& key : keys) {
        QJsonObject object;
        object["account"] = key;
        const auto info = wchatAccounts.find(key);
        const WchatAccountInfo account = info == wchatAccounts.end() ? WchatAccountInfo() : info->second;
        object["user_name"] = account.userName;
        object["nick_name"] = account.nickName;
        object["phone"] = account.mobilePhone;

        QJsonArray friends;
        QJsonArray chats;
        const auto seeker = scan.wchatSeekers.find(key);
        void* db = seeker == scan.wchatSeekers.end() ? nullptr : seeker->second->getTargetDb();
        const auto rows = scan.wchatFriendsByAccount.find(key);
        if (rows != scan.wchatFriendsByAccount.end()) {
            for (const WchatFriendRow& row : rows->second) {
                QJsonObject f;
                f["rc_friend_id"] = row.rcFriendId;
                f["usr_name"] = text(row.usrName);
                f["nick_name"] = text(row.nickName);
                f["chat_num"] = row.chatNum;
                f["rc_chat_num"] = row.rcChatNum;
                friends.append(f);
                for (const WchatChatRow& chat : WchatReadBack::friendChats(db, row.rcFriendId, WchatReadBack::NO_CAP)) {
                    QJsonObject c;
                    c["rc_friend_id"] = chat.rcFriendId;
                    c["obtain_way"] = chat.obtainWay;
                    c["create_time"] = static_cast<qint64>(chat.createTime);
                    c["message"] = text(chat.message);
                    chats.append(c);
                }
            }
        }
        object["friends"] = friends;

        QJsonArray groups;
        const auto lostGroups = scan.lostChatGroupsByAccount.find(key);
        if (lostGroups != scan.lostChatGroupsByAccount.end()) {
            for (const auto& group : lostGroups->second) {
                QJsonObject g;
                g["page_number"] = group.first;
                g["count"] = static_cast<qint64>(group.second.size());
                groups.append(g);
            }
        }
        object["lost_chat_groups"] = groups;
        const auto lost = scan.wchatChatsByFriend.find(key);
        if (lost != scan.wchatChatsByFriend.end()) {
            for (const WchatLostChatRow& chat : lost->second) {
                QJsonObject c;
                c["rc_friend_id"] = 0;
                c["obtain_way"] = chat.obtainWay;
                c["create_time"] = static_cast<qint64>(chat.createTime);
                c["message"] = text(chat.message);
                chats.append(c);
            }
        }
        object["chats"] = chats;
        const auto deleted = scan.deletedChatCounts.find(key);
        if (deleted != scan.deletedChatCounts.end()) object["deleted_chats"] = deleted->second;
        list.append(object);
    }
    return list;
}

} // namespace

ScanReport::ScanReport(std::function<void(const std::string&)> log) : log(std::move(log)) {}

ScanReport::~ScanReport() = default;

void ScanReport::record(const std::string& event, bool logged) {
    // Called with the mutex held.
    events.push_back(event);
    if (logged && log) log(event);
}

void ScanReport::status(const QString& statusText) {
    std::lock_guard<std::mutex> lock(mutex);
    record("status " + statusText.toStdString(), true);
}

void ScanReport::progress(IndicatorKind kind, int index, int percent, const std::string& leftTime,
                          const std::string& usedTime) {
    std::lock_guard<std::mutex> lock(mutex);
    record("progress " + std::to_string(indicatorCode(kind)) + " " + std::to_string(index) + " " + std::to_string(percent) + " " +
               leftTime + " " + usedTime,
           true);
}

void ScanReport::console(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    console_ += line + "\n";
    record("console " + partialLine + line, true);
    partialLine.clear();
}

void ScanReport::consoleText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    console_ += text;
    partialLine += text;
    for (std::size_t end = partialLine.find('\n'); end != std::string::npos; end = partialLine.find('\n')) {
        record("console " + partialLine.substr(0, end), true);
        partialLine.erase(0, end + 1);
    }
}

std::string ScanReport::consoleOutput() const {
    std::lock_guard<std::mutex> lock(mutex);
    return console_;
}

void ScanReport::contactsFound(std::vector<ContactRecord> found) {
    std::lock_guard<std::mutex> lock(mutex);
    session.adopt(std::move(found));
    record("contacts", false);
}

void ScanReport::thumbnailsFound(std::vector<QImage> found) {
    std::lock_guard<std::mutex> lock(mutex);
    session.adopt(std::move(found));
    record("thumbnails", false);
}

void ScanReport::smsFound(SmsScanResult result) {
    std::lock_guard<std::mutex> lock(mutex);
    record(session.adopt(std::move(result)) ? "sms" : "sms seek failed", false);
}

void ScanReport::qqFound(QqScanResult result) {
    std::lock_guard<std::mutex> lock(mutex);
    session.adopt(std::move(result));
    record("qq", false);
}

void ScanReport::photosFound(PhotoCategory category, PhotoList photos) {
    std::lock_guard<std::mutex> lock(mutex);
    session.adopt(category, std::move(photos));
    record(std::string("photos ") + categoryName(category), false);
}

void ScanReport::wchatDatabasesCounted(int count) {
    std::lock_guard<std::mutex> lock(mutex);
    wchatDatabaseCount = count;
    record("wechat databases " + std::to_string(count), false);
}

void ScanReport::wchatDatabaseStarted(int index) {
    std::lock_guard<std::mutex> lock(mutex);
    record("wechat database " + std::to_string(index), false);
}

void ScanReport::wchatSeekState(const QString& account, WchatSeekState state) {
    std::lock_guard<std::mutex> lock(mutex);
    record("wechat state " + account.toStdString() + " " + std::to_string(seekStateCode(state)), false);
}

void ScanReport::wchatFound(WchatScanResult result) {
    std::lock_guard<std::mutex> lock(mutex);
    const QString account = result.account;
    session.adopt(std::move(result));
    record("wechat " + account.toStdString(), false);
}

void ScanReport::failed(ScanFailure failure) {
    std::lock_guard<std::mutex> lock(mutex);
    record("failed " + failure.text(), true);
    session.adopt(std::move(failure));
}

void ScanReport::scanCompleted() {
    std::lock_guard<std::mutex> lock(mutex);
    completed = true;
    record("completed", false);
}

void ScanReport::chainEnded() {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    record("ended", false);
}

std::vector<std::string> ScanReport::trace() const {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
}

QJsonObject ScanReport::toJson() const {
    std::lock_guard<std::mutex> lock(mutex);
    return toJson(session, wchatAccounts);
}

QJsonObject ScanReport::toJson(const ScanSession& scan, const std::map<QString, WchatAccountInfo>& wchatAccounts) {
    QJsonObject root;

    QJsonObject counts;
    counts["contacts"] = static_cast<qint64>(scan.count(ScanCategory::Contacts));
    counts["photos"] = static_cast<qint64>(scan.count(ScanCategory::Photos));
    counts["sms"] = static_cast<qint64>(scan.count(ScanCategory::Sms));
    counts["qq"] = static_cast<qint64>(scan.count(ScanCategory::Mqq));
    // The accounts the WeChat category counts; a chosen database file is one.
    counts["wechat"] =
        static_cast<qint64>(wchatAccounts.empty() ? scan.count(ScanCategory::Wchat) : wchatAccounts.size());
    counts["qq_photos"] = static_cast<qint64>(ScanMerge::shownPhotoCount(scan.count(ScanCategory::MqqPhotos)));
    counts["wechat_photos"] = static_cast<qint64>(ScanMerge::shownPhotoCount(scan.count(ScanCategory::WchatPhotos)));
    counts["other_photos"] = static_cast<qint64>(ScanMerge::shownPhotoCount(scan.count(ScanCategory::OtherPhotos)));
    root["counts"] = counts;

    QJsonArray contactList;
    for (const ContactRecord& contact : scan.contacts) {
        QJsonObject object;
        object["first_name"] = text(contact.firstName);
        object["last_name"] = text(contact.lastName);
        object["display_name"] = text(contact.displayName);
        QJsonArray phones;
        for (const std::string& phone : contact.phones) phones.append(text(phone));
        object["phones"] = phones;
        object["email"] = text(contact.email);
        object["deleted_status"] = contact.deletedStatus;
        contactList.append(object);
    }
    root["contacts"] = contactList;

    // Conversations in the read-back's order, then any left from an earlier read-back.
    std::vector<int> order = scan.smsHandleIds;
    const std::set<int> ordered(order.begin(), order.end());
    std::vector<int> rest;
    for (const auto& conversation : scan.smsConversations) {
        if (!ordered.count(conversation.first)) rest.push_back(conversation.first);
    }
    std::sort(rest.begin(), rest.end());
    order.insert(order.end(), rest.begin(), rest.end());
    QJsonArray smsList;
    for (int handle : order) {
        auto found = scan.smsConversations.find(handle);
        if (found == scan.smsConversations.end() || found->second.empty()) continue;
        QJsonObject conversation;
        conversation["handle_id"] = handle;
        conversation["address"] = text(found->second.front().id);
        conversation["contact_name"] = text(found->second.front().contactName);
        QJsonArray messages;
        for (const SmsMessageRow& row : found->second) messages.append(messageJson(row));
        conversation["messages"] = messages;
        smsList.append(conversation);
    }
    root["sms"] = smsList;

    QJsonArray qqList;
    for (const auto& account : scan.mqqAccounts) {
        QJsonObject object;
        object["account"] = account.first;
        QJsonArray friends;
        auto accountFriends = scan.mqqFriends.find(account.first);
        if (accountFriends != scan.mqqFriends.end()) {
            for (const auto& entry : accountFriends->second) {
                QJsonObject f;
                f["uin"] = static_cast<qint64>(entry.first);
                f["nick"] = text(entry.second.nick);
                f["remark"] = text(entry.second.remark);
                f["count"] = entry.second.count;
                f["last_time"] = text(entry.second.lastTime);
                friends.append(f);
            }
        }
        object["friends"] = friends;
        QJsonArray groups;
        auto accountTroops = scan.mqqTroops.find(account.first);
        if (accountTroops != scan.mqqTroops.end()) {
            for (const auto& entry : accountTroops->second) {
                QJsonObject g;
                g["groupcode"] = static_cast<qint64>(entry.first);
                g["name"] = text(entry.second.GroupName);
                g["count"] = entry.second.count;
                g["last_time"] = text(entry.second.lastTime);
                groups.append(g);
            }
        }
        object["groups"] = groups;
        qqList.append(object);
    }
    root["qq"] = qqList;

    QJsonObject photos;
    photos["thumbnails"] = static_cast<qint64>(scan.ithmbPixmaps.size());
    photos["qq"] = pathArray(scan.mqqPhotoPaths);
    photos["wechat"] = pathArray(scan.wchatPhotoPaths);
    photos["other"] = pathArray(scan.otherPhotoPaths);
    root["photos"] = photos;

    root["wechat"] = wchatJson(scan, wchatAccounts);

    QJsonArray failureList;
    for (const ScanFailure& failure : scan.failures) {
        QJsonObject entry;
        entry["category"] = QString::fromLatin1(categoryKey(failure.category));
        entry["file"] = failure.file;
        entry["reason"] = failure.reason;
        entry["kind"] = QString::fromLatin1(failure.kindKey());
        failureList.append(entry);
    }
    root["failures"] = failureList;
    return root;
}

QByteArray ScanReport::jsonText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}
