#include "scan/ScanReport.h"

#include "scan/ScanJsonStream.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <set>

namespace {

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
    QJsonArray list;
    for (const QString& key : ScanJsonStream::wchatKeys(scan, wchatAccounts)) {
        QJsonObject object = ScanJsonStream::wchatEntryRest(scan, wchatAccounts, key);
        object["account"] = key;
        QJsonArray chats;
        ScanJsonStream::forEachWchatChat(
            scan, key, [&chats](const ScanJsonStream::WchatChatItem& chat) { chats.append(ScanJsonStream::wchatChat(chat)); });
        object["chats"] = chats;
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
    QJsonObject root = ScanJsonStream::head(scan, wchatAccounts);
    QJsonArray smsList;
    for (int handle : ScanJsonStream::smsOrder(scan)) {
        auto found = scan.smsConversations.find(handle);
        if (found == scan.smsConversations.end() || found->second.empty()) continue;
        QJsonObject conversation = ScanJsonStream::smsConversationHead(handle, found->second);
        QJsonArray messages;
        for (const SmsMessageRow& row : found->second) messages.append(ScanJsonStream::smsMessage(row));
        conversation["messages"] = messages;
        smsList.append(conversation);
    }
    root["sms"] = smsList;
    root["wechat"] = wchatJson(scan, wchatAccounts);
    return root;
}

bool ScanReport::writeJson(const QJsonObject& extra, std::FILE* out) const {
    std::lock_guard<std::mutex> lock(mutex);
    return ScanJsonStream::write(session, wchatAccounts, extra, out);
}

QByteArray ScanReport::jsonText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}
