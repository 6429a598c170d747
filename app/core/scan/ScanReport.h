#pragma once
// A scan's owner without a window: takes every announcement into its session as the window
// does, keeps a trace of the events in order, and writes the session as one JSON object. The
// headless scan tool prints it; tests compare it with what the tool prints and read the trace.

#include "scan/ScanEvents.h"
#include "scan/ScanSession.h"

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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
    void progress(IndicatorKind kind, int index, int percent, const std::string& leftTime,
                  const std::string& usedTime) override;
    void console(const std::string& line) override;
    void consoleText(const std::string& text) override;
    void contactsFound(std::vector<ContactRecord> found) override;
    void thumbnailsFound(std::vector<QImage> found) override;
    void smsFound(SmsScanResult result) override;
    void qqFound(QqScanResult result) override;
    void photosFound(PhotoCategory category, PhotoList photos) override;
    void wchatDatabasesCounted(int count) override;
    void wchatDatabaseStarted(int index) override;
    void wchatSeekState(const QString& account, WchatSeekState state) override;
    void wchatFound(WchatScanResult result) override;
    void failed(ScanFailure failure) override;
    void scanCompleted() override;
    void chainEnded() override;

    // The events in order, one text each: "status <text>", "progress <kind> <index> <percent>
    // <left> <used>", "console <line>" (console text by whole lines), "contacts", "thumbnails",
    // "sms", "sms seek failed", "qq", "photos qq|wechat|other", "wechat databases <n>",
    // "wechat database <index>", "wechat state <account> <state>", "wechat <account>",
    // "failed <failure text>", "completed", "ended".
    std::vector<std::string> trace() const;
    // Everything written to the console, as it would stand on the program's standard output.
    std::string consoleOutput() const;

    // The session as a JSON object: counts, contacts, sms, qq, photos, wechat, failures (one
    // {"category", "file", "reason", "kind"} each; see ScanFailure). Each
    // WeChat entry is an account of wchatAccounts (or a chosen database file) with what its
    // recovery gave: friends, the groups of chats of no known friend, and every chat read back
    // (each friend's without the views' cap; a lost chat with rc_friend_id 0 and its time text).
    QJsonObject toJson() const;
    // The same of any session (the window's, say) with the accounts its owner scanned.
    static QJsonObject toJson(const ScanSession& session, const std::map<QString, WchatAccountInfo>& wchatAccounts);
    static QByteArray jsonText(const QJsonObject& object);
    // jsonText(toJson()) with `extra` members at the top level (keys that sort before "sms"),
    // written to `out` as it is made (see ScanJsonStream); false when writing failed.
    bool writeJson(const QJsonObject& extra, std::FILE* out) const;

    // What the scan produced, as the window keeps it (read it once the chain has ended).
    ScanSession session;
    // WeChat: the accounts of the scan (set by the owner before the chain starts) and the number
    // of message databases.
    std::map<QString, WchatAccountInfo> wchatAccounts;
    int wchatDatabaseCount = 0;
    bool completed = false;
    bool ended = false;

private:
    void record(const std::string& event, bool logged);

    std::function<void(const std::string&)> log;
    mutable std::mutex mutex;
    std::vector<std::string> events;
    std::string console_;      // everything written to the console
    std::string partialLine;   // console text after its last line end
};
