#pragma once
// A scan's owner without a window: takes in every announcement as the window does (ScanMerge),
// keeps a trace of the events in order, and writes the lists as one JSON object. The headless
// scan tool prints it; tests compare it with what the tool prints and read the trace.

#include "ScanEvents.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class ScanReport : public ScanEvents {
public:
    // `log` receives a readable line for every status, progress, console line and failure
    // (may be null).
    explicit ScanReport(std::function<void(const std::string&)> log = nullptr);
    ~ScanReport() override;
    ScanReport(const ScanReport&) = delete;
    ScanReport& operator=(const ScanReport&) = delete;

    void status(const QString& text) override;
    void progress(int kind, int index, int percent, const std::string& leftTime, const std::string& usedTime) override;
    void console(const std::string& line) override;
    void contactsFound(std::vector<ContactRecord> found) override;
    void thumbnailsFound(std::vector<QImage> found) override;
    void smsFound(SmsScanResult result) override;
    void qqFound(QqScanResult result) override;
    void photosFound(PhotoCategory category, PhotoList photos) override;
    void stageFailed(const std::string& stage, const std::string& reason) override;
    void scanCompleted() override;
    void chainEnded() override;

    // The events in order, one text each: "status <text>", "progress <kind> <index> <percent>
    // <left> <used>", "console <line>", "contacts", "thumbnails", "sms", "sms seek failed", "qq",
    // "photos qq|wechat|other", "failed <stage>: <reason>", "completed", "ended".
    std::vector<std::string> trace() const;

    // The lists as a JSON object: counts, contacts, sms, qq, photos, wechat, failures.
    QJsonObject toJson() const;
    static QByteArray jsonText(const QJsonObject& object);

    // The lists, as the window keeps them (read them once the chain has ended).
    std::vector<ContactRecord> contacts;
    std::vector<QImage> thumbnails;
    std::unique_ptr<tarvo::sqlite::isms::SmsSeeker> smsSeeker;
    std::vector<int> smsHandleIds;
    std::unordered_map<int, std::vector<SmsMessageRow>> smsConversations;
    std::map<int, int> smsHandleCounts;
    std::map<QString, void*> mqqAccounts;  // closed by the destructor
    std::map<QString, std::map<int64_t, MqqfriendDetail>> mqqFriends;
    std::map<QString, std::map<int64_t, MqqgroupDetail>> mqqTroops;
    std::vector<QString> mqqPhotoPaths;
    std::vector<QString> wchatPhotoPaths;
    std::vector<QString> otherPhotoPaths;
    PhotoNameMap mqqPhotoExtensions;
    PhotoNameMap wchatPhotoExtensions;
    PhotoNameMap otherPhotoExtensions;
    std::vector<std::string> failures;
    bool completed = false;
    bool ended = false;

private:
    void record(const std::string& event, bool logged);

    std::function<void(const std::string&)> log;
    mutable std::mutex mutex;
    std::vector<std::string> events;
};
