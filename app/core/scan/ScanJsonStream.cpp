#include "scan/ScanJsonStream.h"

#include "scan/ScanMerge.h"
#include "scan/ScanReport.h"

#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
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

// The chats of one friend as the view's full read gives them (oldest first; ties in the order
// SQLite's sort leaves them, which the same statement leaves the same).
const char* const FRIEND_CHATS =
    "SELECT WC_ChatRoom.rcFriendId, WC_ChatRoom.deduceType, WC_ChatRoom.rcChatId, WC_Chat.validFlag, "
    "WC_Chat.obtainWay, WC_Chat.createTime, WC_Chat.message, WC_Chat.status, WC_Chat.imgStatus, WC_Chat.type, "
    "WC_Chat.taggedUserName, WC_Chat.des, WC_Chat.mesLocalId "
    "FROM WC_Chat INNER JOIN WC_ChatRoom ON WC_Chat.rcChatId = WC_ChatRoom.rcChatId "
    "WHERE WC_ChatRoom.rcFriendId = ?1 ORDER BY WC_Chat.createTime ASC LIMIT ?2";

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

int64_t integerOr0(sqlite3_stmt* statement, int column) {
    return sqlite3_column_type(statement, column) == SQLITE_INTEGER ? sqlite3_column_int64(statement, column) : 0;
}

// Indentation of `level` steps of four spaces.
void indent(std::string& json, int level) { json.append(static_cast<size_t>(level) * 4, ' '); }

// Qt's indented text of an object, its lines moved in by `level` steps: "{" ... "}" with no
// line end after the closing brace.
std::string nested(const QJsonObject& object, int level) {
    const QByteArray plain = ScanReport::jsonText(object);
    std::string json;
    json.reserve(static_cast<size_t>(plain.size()) + 64);
    const int end = plain.endsWith('\n') ? plain.size() - 1 : plain.size();
    for (int i = 0; i < end; ++i) {
        json.push_back(plain[i]);
        if (plain[i] == '\n') indent(json, level);
    }
    return json;
}

// An array at `level` whose elements are written one at a time, as Qt lays arrays out.
class ArrayOut {
public:
    ArrayOut(std::string& json, int level) : json(json), level(level) { json += "[\n"; }
    // Starts the next element: what is appended to json next is the element.
    void next() {
        if (any) json += ",\n";
        any = true;
        indent(json, level + 1);
    }
    void close() {
        if (any) json += '\n';
        indent(json, level);
        json += ']';
    }

private:
    std::string& json;
    int level;
    bool any = false;
};

// An object whose members are written in key order by the caller, as Qt lays objects out.
class ObjectOut {
public:
    ObjectOut(std::string& json, int level) : json(json), level(level) { json += "{\n"; }
    void key(const char* name) {
        if (any) json += ",\n";
        any = true;
        indent(json, level + 1);
        json += '"';
        json += name;
        json += "\": ";
    }
    void close() {
        json += '\n';
        indent(json, level);
        json += '}';
    }

private:
    std::string& json;
    int level;
    bool any = false;
};

// Writes out what has gathered once it passes a few hundred kilobytes.
class Sink {
public:
    explicit Sink(std::FILE* out) : out(out) {}
    std::string json;
    bool flushIfLarge() { return json.size() < (256u << 10) || flush(); }
    bool flush() {
        if (!json.empty() && std::fwrite(json.data(), 1, json.size(), out) != json.size()) ok = false;
        json.clear();
        return ok;
    }
    bool ok = true;

private:
    std::FILE* out;
};

void appendMessage(std::string& json, const SmsMessageRow& row, int level) {
    ObjectOut message(json, level);
    message.key("content");
    ScanJsonStream::appendString(json, row.content);
    message.key("date");
    ScanJsonStream::appendString(json, row.date);
    message.key("is_from_me");
    json += row.isFromMe ? "true" : "false";
    message.key("obtain_way");
    json += std::to_string(static_cast<int>(row.obtainWay));
    message.key("rc_sms_id");
    json += std::to_string(row.rcSmsId);
    message.close();
}

// One contact as head() puts it in the document, its members in Qt's (key) order.
void appendContact(std::string& json, const ContactRecord& contact, int level) {
    ObjectOut object(json, level);
    object.key("deleted_status");
    json += std::to_string(contact.deletedStatus);
    object.key("display_name");
    ScanJsonStream::appendString(json, contact.displayName);
    object.key("earlier_email");
    ScanJsonStream::appendString(json, contact.earlierEmail);
    for (const auto& [key, list] : {std::make_pair("earlier_names", &contact.earlierNames),
                                    std::make_pair("earlier_phones", &contact.earlierPhones)}) {
        object.key(key);
        ArrayOut values(json, level + 1);
        for (const std::string& value : *list) {
            values.next();
            ScanJsonStream::appendString(json, value);
        }
        values.close();
    }
    object.key("email");
    ScanJsonStream::appendString(json, contact.email);
    object.key("first_name");
    ScanJsonStream::appendString(json, contact.firstName);
    object.key("last_name");
    ScanJsonStream::appendString(json, contact.lastName);
    object.key("phones");
    ArrayOut phones(json, level + 1);
    for (const std::string& phone : contact.phones) {
        phones.next();
        ScanJsonStream::appendString(json, phone);
    }
    phones.close();
    object.close();
}

void appendChat(std::string& json, const ScanJsonStream::WchatChatItem& chat, int level) {
    ObjectOut object(json, level);
    object.key("create_time");
    json += chat.timeKnown ? std::to_string(chat.createTime) : std::string("null");
    object.key("message");
    ScanJsonStream::appendString(json, chat.message ? *chat.message : std::string());
    object.key("obtain_way");
    json += std::to_string(chat.obtainWay);
    object.key("rc_friend_id");
    json += std::to_string(chat.rcFriendId);
    object.close();
}

} // namespace

void ScanJsonStream::appendString(std::string& json, const std::string& utf8) {
    static const char HEX[] = "0123456789abcdef";
    // Qt reads the text as UTF-8, a byte that is none becoming U+FFFD. ASCII text comes back
    // as it is, so it is taken without the round trip.
    const bool ascii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const QByteArray normal = ascii ? QByteArray() : text(utf8).toUtf8();
    const char* const begin = ascii ? utf8.data() : normal.constData();
    const char* const end = begin + (ascii ? utf8.size() : static_cast<std::size_t>(normal.size()));
    json += '"';
    // Bytes that need no escape are appended a run at a time.
    const char* plain = begin;
    for (const char* at = begin; at != end; ++at) {
        const unsigned char u = static_cast<unsigned char>(*at);
        if (u >= 0x20 && u != '"' && u != '\\') continue;
        json.append(plain, static_cast<std::size_t>(at - plain));
        plain = at + 1;
        switch (u) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\b': json += "\\b"; break;
        case '\f': json += "\\f"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            json += "\\u00";
            json += HEX[u >> 4];
            json += HEX[u & 0xf];
        }
    }
    json.append(plain, static_cast<std::size_t>(end - plain));
    json += '"';
}

QJsonObject ScanJsonStream::head(const ScanSession& scan, const std::map<QString, WchatAccountInfo>& wchatAccounts,
                                 bool withContacts) {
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

    if (withContacts) {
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
            // What a live person's earlier (deleted) versions add.
            QJsonArray earlierNames, earlierPhones;
            for (const std::string& name : contact.earlierNames) earlierNames.append(text(name));
            for (const std::string& phone : contact.earlierPhones) earlierPhones.append(text(phone));
            object["earlier_names"] = earlierNames;
            object["earlier_phones"] = earlierPhones;
            object["earlier_email"] = text(contact.earlierEmail);
            contactList.append(object);
        }
        root["contacts"] = contactList;
    }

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

    QJsonArray failureList;
    for (const ScanFailure& failure : scan.failures) {
        QJsonObject entry;
        entry["category"] = QString::fromLatin1(categoryKey(failure.category));
        entry["file"] = failure.file;
        entry["reason"] = failure.reason;
        entry["kind"] = QString::fromLatin1(failure.kindKey());
        // The WeChat account's key, where the failure is one account's.
        if (!failure.account.isEmpty()) entry["account"] = failure.account;
        failureList.append(entry);
    }
    root["failures"] = failureList;
    return root;
}

std::vector<int> ScanJsonStream::smsOrder(const ScanSession& scan) {
    // Conversations in the read-back's order, then any left from an earlier read-back.
    std::vector<int> order = scan.smsHandleIds;
    const std::set<int> ordered(order.begin(), order.end());
    std::vector<int> rest;
    for (const auto& conversation : scan.smsConversations) {
        if (!ordered.count(conversation.first)) rest.push_back(conversation.first);
    }
    std::sort(rest.begin(), rest.end());
    order.insert(order.end(), rest.begin(), rest.end());
    return order;
}

QJsonObject ScanJsonStream::smsConversationHead(int handle, const std::vector<SmsMessageRow>& rows) {
    QJsonObject conversation;
    conversation["handle_id"] = handle;
    conversation["address"] = text(rows.front().id);
    conversation["contact_name"] = text(rows.front().contactName);
    return conversation;
}

QJsonObject ScanJsonStream::smsMessage(const SmsMessageRow& row) {
    QJsonObject message;
    message["rc_sms_id"] = row.rcSmsId;
    message["obtain_way"] = row.obtainWay;
    message["date"] = text(row.date);
    message["content"] = text(row.content);
    message["is_from_me"] = row.isFromMe;
    return message;
}

std::vector<QString> ScanJsonStream::wchatKeys(const ScanSession& scan,
                                               const std::map<QString, WchatAccountInfo>& wchatAccounts) {
    std::set<QString> keys;
    for (const auto& account : wchatAccounts) keys.insert(account.first);
    for (const auto& seeker : scan.wchatSeekers) keys.insert(seeker.first);
    return std::vector<QString>(keys.begin(), keys.end());
}

QJsonObject ScanJsonStream::wchatEntryRest(const ScanSession& scan,
                                           const std::map<QString, WchatAccountInfo>& wchatAccounts,
                                           const QString& key) {
    QJsonObject object;
    const auto info = wchatAccounts.find(key);
    const WchatAccountInfo account = info == wchatAccounts.end() ? WchatAccountInfo() : info->second;
    object["user_name"] = account.userName;
    object["nick_name"] = account.nickName;
    object["phone"] = account.mobilePhone;

    QJsonArray friends;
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
            // Its chats recovered from deleted data, as a friend's "rc_chat_num" counts them.
            g["rc_count"] = static_cast<qint64>(std::count_if(group.second.begin(), group.second.end(),
                                                              [](const WchatLostChatRow& chat) { return chat.obtainWay == 2; }));
            groups.append(g);
        }
    }
    object["lost_chat_groups"] = groups;
    const auto deleted = scan.deletedChatCounts.find(key);
    if (deleted != scan.deletedChatCounts.end()) object["deleted_chats"] = deleted->second;
    return object;
}

void ScanJsonStream::forEachWchatChat(const ScanSession& scan, const QString& key,
                                      const std::function<void(const WchatChatItem&)>& visit) {
    const auto seeker = scan.wchatSeekers.find(key);
    sqlite3* db = seeker == scan.wchatSeekers.end() || !seeker->second
                      ? nullptr
                      : static_cast<sqlite3*>(seeker->second->getTargetDb());
    const auto rows = scan.wchatFriendsByAccount.find(key);
    if (rows != scan.wchatFriendsByAccount.end() && db != nullptr) {
        sqlite3_stmt* prepared = nullptr;
        std::unique_ptr<sqlite3_stmt, StatementDeleter> statement;
        if (sqlite3_prepare_v2(db, FRIEND_CHATS, -1, &prepared, nullptr) == SQLITE_OK)
            statement.reset(prepared);
        else
            sqlite3_finalize(prepared);
        std::string message;
        for (const WchatFriendRow& row : rows->second) {
            if (!statement) break;
            sqlite3_reset(statement.get());
            sqlite3_bind_int64(statement.get(), 1, row.rcFriendId);
            sqlite3_bind_int64(statement.get(), 2, -1);
            while (sqlite3_step(statement.get()) == SQLITE_ROW) {
                if (sqlite3_column_type(statement.get(), 0) != SQLITE_INTEGER) continue;
                WchatChatItem chat;
                chat.rcFriendId = static_cast<int32_t>(integerOr0(statement.get(), 0));
                chat.obtainWay = static_cast<uint8_t>(integerOr0(statement.get(), 4));
                chat.createTime = integerOr0(statement.get(), 5);
                chat.timeKnown = sqlite3_column_type(statement.get(), 5) != SQLITE_NULL;
                message.clear();
                if (sqlite3_column_type(statement.get(), 6) == SQLITE_TEXT) {
                    const unsigned char* bytes = sqlite3_column_text(statement.get(), 6);
                    if (bytes)
                        message.assign(reinterpret_cast<const char*>(bytes),
                                       static_cast<size_t>(sqlite3_column_bytes(statement.get(), 6)));
                }
                chat.message = &message;
                visit(chat);
            }
        }
    }
    const auto lost = scan.wchatChatsByFriend.find(key);
    if (lost != scan.wchatChatsByFriend.end()) {
        for (const WchatLostChatRow& row : lost->second) {
            WchatChatItem chat;
            chat.obtainWay = row.obtainWay;
            chat.createTime = row.createTime;
            chat.timeKnown = !row.created.empty();
            chat.message = &row.message;
            visit(chat);
        }
    }
}

QJsonObject ScanJsonStream::wchatChat(const WchatChatItem& chat) {
    QJsonObject c;
    c["rc_friend_id"] = static_cast<qint64>(chat.rcFriendId);
    c["obtain_way"] = chat.obtainWay;
    c["create_time"] = chat.timeKnown ? QJsonValue(static_cast<qint64>(chat.createTime)) : QJsonValue();
    c["message"] = chat.message ? text(*chat.message) : QString();
    return c;
}

bool ScanJsonStream::write(const ScanSession& scan, const std::map<QString, WchatAccountInfo>& wchatAccounts,
                           const QJsonObject& extra, std::FILE* out) {
    // The top level's members, the lists apart: those before "contacts", then the contacts (as
    // many as a log's older versions make them), then those up to "sms" and "wechat", which sort
    // last.
    QJsonObject before;
    QJsonObject after = head(scan, wchatAccounts, false);
    for (auto member = extra.begin(); member != extra.end(); ++member) {
        if (member.key() >= QStringLiteral("sms") || member.key() == QStringLiteral("contacts")) return false;
        (member.key() < QStringLiteral("contacts") ? before : after)[member.key()] = member.value();
    }
    Sink sink(out);
    if (before.isEmpty()) {
        sink.json = "{\n";
    } else {
        const QByteArray first = ScanReport::jsonText(before);
        sink.json.assign(first.constData(), static_cast<size_t>(first.size()) - 3);  // without "\n}\n"
        sink.json += ",\n";
    }
    sink.json += "    \"contacts\": ";
    ArrayOut contacts(sink.json, 1);
    for (const ContactRecord& contact : scan.contacts) {
        contacts.next();
        appendContact(sink.json, contact, 2);
        if (!sink.flushIfLarge()) return false;
    }
    contacts.close();
    // The members after them ("counts" is always one), without the object's own braces.
    const QByteArray rest = ScanReport::jsonText(after);
    sink.json += ",\n";
    sink.json.append(rest.constData() + 2, static_cast<size_t>(rest.size()) - 2 - 3);  // without "{\n" and "\n}\n"
    sink.json += ",\n    \"sms\": ";
    ArrayOut smsList(sink.json, 1);
    for (int handle : smsOrder(scan)) {
        const auto found = scan.smsConversations.find(handle);
        if (found == scan.smsConversations.end() || found->second.empty()) continue;
        smsList.next();
        std::string conversation = nested(smsConversationHead(handle, found->second), 2);
        conversation.resize(conversation.size() - (2 * 4 + 2));  // without "\n" and the indented "}"
        sink.json += conversation;
        sink.json += ",\n";
        indent(sink.json, 3);
        sink.json += "\"messages\": ";
        ArrayOut messages(sink.json, 3);
        for (const SmsMessageRow& row : found->second) {
            messages.next();
            appendMessage(sink.json, row, 4);
            if (!sink.flushIfLarge()) return false;
        }
        messages.close();
        sink.json += '\n';
        indent(sink.json, 2);
        sink.json += '}';
    }
    smsList.close();

    sink.json += ",\n    \"wechat\": ";
    ArrayOut wchatList(sink.json, 1);
    for (const QString& key : wchatKeys(scan, wchatAccounts)) {
        wchatList.next();
        ObjectOut entry(sink.json, 2);
        entry.key("account");
        appendString(sink.json, key.toUtf8().toStdString());
        entry.key("chats");
        ArrayOut chats(sink.json, 3);
        forEachWchatChat(scan, key, [&](const WchatChatItem& chat) {
            chats.next();
            appendChat(sink.json, chat, 4);
            sink.flushIfLarge();
        });
        chats.close();
        // The members after the chats, from "deleted_chats" on, as Qt writes them.
        const std::string rest = nested(wchatEntryRest(scan, wchatAccounts, key), 2);
        sink.json += ",\n";
        sink.json.append(rest, 2, std::string::npos);  // without the opening "{\n"
        if (!sink.flushIfLarge()) return false;
    }
    wchatList.close();
    sink.json += "\n}\n";
    return sink.flush();
}
