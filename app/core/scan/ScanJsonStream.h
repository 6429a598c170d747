#pragma once
// Writes a scan session's JSON (what ScanReport::toJson gives, as ScanReport::jsonText prints
// it) straight to a file, byte for byte the same text, without building the document: the SMS
// messages go out conversation by conversation, the contacts one by one and the WeChat chats row
// by row as they are read from the result databases, so a scan of millions of messages writes its
// JSON in the memory of one row. Everything else (counts, friends, failures, ...) is small and is
// written through Qt's own JSON text.

#include "scan/ScanSession.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ScanJsonStream {
public:
    // Writes the session with `extra` members added at the top level (keys that sort before
    // "sms", as the scan tool's "backup", "database", "manifest" and "audio" do; other keys, and
    // "contacts", are refused). False when a write failed or a key was refused.
    static bool write(const ScanSession& scan, const std::map<QString, WchatAccountInfo>& wchatAccounts,
                      const QJsonObject& extra, std::FILE* out);

    // A text as a JSON string literal, as Qt writes it: UTF-8 (bytes that are no UTF-8 read as
    // U+FFFD), with '"', '\\' and control characters escaped.
    static void appendString(std::string& json, const std::string& utf8);

    // The pieces of the document, shared with ScanReport::toJson. The top level without the
    // "sms" and "wechat" lists, and without "contacts" unless `withContacts`:
    static QJsonObject head(const ScanSession& scan, const std::map<QString, WchatAccountInfo>& wchatAccounts,
                            bool withContacts = true);
    // The SMS conversations' handles in the document's order.
    static std::vector<int> smsOrder(const ScanSession& scan);
    // One conversation without its "messages" (`rows` not empty), and one message.
    static QJsonObject smsConversationHead(int handle, const std::vector<SmsMessageRow>& rows);
    static QJsonObject smsMessage(const SmsMessageRow& row);
    // The WeChat entries' keys in order, and one entry without its "account" and "chats".
    static std::vector<QString> wchatKeys(const ScanSession& scan,
                                          const std::map<QString, WchatAccountInfo>& wchatAccounts);
    static QJsonObject wchatEntryRest(const ScanSession& scan,
                                      const std::map<QString, WchatAccountInfo>& wchatAccounts, const QString& key);
    // Every chat of one WeChat entry in the document's order: each friend's chats (all of them,
    // read from the result database a row at a time), then the chats of no known friend.
    struct WchatChatItem {
        int64_t rcFriendId = 0;
        int obtainWay = 0;
        int64_t createTime = 0;
        bool timeKnown = true;  // false: "create_time" is null (a time lost with a cut)
        const std::string* message = nullptr;
    };
    static void forEachWchatChat(const ScanSession& scan, const QString& key,
                                 const std::function<void(const WchatChatItem&)>& visit);
    static QJsonObject wchatChat(const WchatChatItem& chat);

    ScanJsonStream() = delete;
};
