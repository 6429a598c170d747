#include "ScanReport.h"

#include "ScanMerge.h"
#include "SqliteAssistant.h"

#include "SmsSeeker.h"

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

} // namespace

ScanReport::ScanReport(std::function<void(const std::string&)> log) : log(std::move(log)) {}

ScanReport::~ScanReport() {
    smsSeeker.reset();
    for (auto& account : mqqAccounts) tarvo::sqlite::baseapi::SqliteAssistant::closeDatabase(account.second);
}

void ScanReport::record(const std::string& event, bool logged) {
    // Called with the mutex held.
    events.push_back(event);
    if (logged && log) log(event);
}

void ScanReport::status(const QString& statusText) {
    std::lock_guard<std::mutex> lock(mutex);
    record("status " + statusText.toStdString(), true);
}

void ScanReport::progress(int kind, int index, int percent, const std::string& leftTime, const std::string& usedTime) {
    std::lock_guard<std::mutex> lock(mutex);
    record("progress " + std::to_string(kind) + " " + std::to_string(index) + " " + std::to_string(percent) + " " +
               leftTime + " " + usedTime,
           true);
}

void ScanReport::console(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    record("console " + line, true);
}

void ScanReport::contactsFound(std::vector<ContactRecord> found) {
    std::lock_guard<std::mutex> lock(mutex);
    contacts = std::move(found);
    record("contacts", false);
}

void ScanReport::thumbnailsFound(std::vector<QImage> found) {
    std::lock_guard<std::mutex> lock(mutex);
    thumbnails.insert(thumbnails.end(), found.begin(), found.end());
    record("thumbnails", false);
}

void ScanReport::smsFound(SmsScanResult result) {
    std::lock_guard<std::mutex> lock(mutex);
    smsSeeker = std::move(result.seeker);
    if (!result.seekSucceeded) {
        record("sms seek failed", false);
        return;
    }
    ScanMerge::sms(std::move(result.readBack), smsHandleIds, smsConversations, smsHandleCounts);
    record("sms", false);
}

void ScanReport::qqFound(QqScanResult result) {
    std::lock_guard<std::mutex> lock(mutex);
    ScanMerge::qq(std::move(result), mqqAccounts, mqqFriends, mqqTroops);
    record("qq", false);
}

void ScanReport::photosFound(PhotoCategory category, PhotoList photos) {
    std::lock_guard<std::mutex> lock(mutex);
    switch (category) {
    case PhotoCategory::Qq: ScanMerge::photos(std::move(photos), mqqPhotoPaths, mqqPhotoExtensions); break;
    case PhotoCategory::Wchat: ScanMerge::photos(std::move(photos), wchatPhotoPaths, wchatPhotoExtensions); break;
    case PhotoCategory::Other: ScanMerge::photos(std::move(photos), otherPhotoPaths, otherPhotoExtensions); break;
    }
    record(std::string("photos ") + categoryName(category), false);
}

void ScanReport::stageFailed(const std::string& stage, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(stage + ": " + reason);
    record("failed " + stage + ": " + reason, true);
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
    QJsonObject root;

    QJsonObject counts;
    counts["contacts"] = static_cast<qint64>(contacts.size());
    counts["photos"] = static_cast<qint64>(thumbnails.size());
    counts["sms"] = static_cast<qint64>(smsConversations.size());
    counts["qq"] = static_cast<qint64>(mqqAccounts.size());
    counts["wechat"] = 0;  // the WeChat stage gives its number of accounts here
    counts["qq_photos"] = static_cast<qint64>(ScanMerge::shownPhotoCount(mqqPhotoPaths.size()));
    counts["wechat_photos"] = static_cast<qint64>(ScanMerge::shownPhotoCount(wchatPhotoPaths.size()));
    counts["other_photos"] = static_cast<qint64>(ScanMerge::shownPhotoCount(otherPhotoPaths.size()));
    root["counts"] = counts;

    QJsonArray contactList;
    for (const ContactRecord& contact : contacts) {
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
    std::vector<int> order = smsHandleIds;
    const std::set<int> ordered(order.begin(), order.end());
    std::vector<int> rest;
    for (const auto& conversation : smsConversations) {
        if (!ordered.count(conversation.first)) rest.push_back(conversation.first);
    }
    std::sort(rest.begin(), rest.end());
    order.insert(order.end(), rest.begin(), rest.end());
    QJsonArray smsList;
    for (int handle : order) {
        auto found = smsConversations.find(handle);
        if (found == smsConversations.end() || found->second.empty()) continue;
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
    for (const auto& account : mqqAccounts) {
        QJsonObject object;
        object["account"] = account.first;
        QJsonArray friends;
        auto accountFriends = mqqFriends.find(account.first);
        if (accountFriends != mqqFriends.end()) {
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
        auto accountTroops = mqqTroops.find(account.first);
        if (accountTroops != mqqTroops.end()) {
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
    photos["thumbnails"] = static_cast<qint64>(thumbnails.size());
    photos["qq"] = pathArray(mqqPhotoPaths);
    photos["wechat"] = pathArray(wchatPhotoPaths);
    photos["other"] = pathArray(otherPhotoPaths);
    root["photos"] = photos;

    // The WeChat stage lists its accounts here.
    root["wechat"] = QJsonArray();

    QJsonArray failureList;
    for (const std::string& failure : failures) failureList.append(text(failure));
    root["failures"] = failureList;
    return root;
}

QByteArray ScanReport::jsonText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}
