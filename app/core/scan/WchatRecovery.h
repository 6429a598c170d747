#pragma once
// One run of the library's WeChat recovery over a message database, as both WeChat scans set
// it up: an empty target (the result database is a private temporary database the seeker keeps
// open), the fifteen step callbacks writing the step lines to the console, the three progress
// indicators with their monitors, and the seek with both carving flags.
//
// The console shows each step as it starts and ends:
//
//     Select friends ... 3ms
//     \tfriendNum: 12
//     (an empty line)
//
// the carving steps with their thread count ("Seek friends[threadNum: 3] ... "); the first four
// steps write nothing. In a backup scan four done callbacks also move the account's scan state:
// 1 after the chat-table definitions are carved, 2 after their leaf pages are collected, 3 after
// the friend tracer is ready, 4 after the chats are carved.
//
// The monitors are stopped before the indicators go (chat tables, friends, chats), so no monitor
// ever reads a released indicator, also after a seek that failed early.

#include "scan/ProgressMonitor.h"

#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ScanEvents;

namespace tarvo {
namespace sqlite {
namespace wchat {
class WchatChatToDbSeeker;
}
} // namespace sqlite
} // namespace tarvo

struct WchatRecoveryRun {
    WchatRecoveryRun();
    ~WchatRecoveryRun();
    WchatRecoveryRun(WchatRecoveryRun&&) noexcept;
    WchatRecoveryRun& operator=(WchatRecoveryRun&&) noexcept;

    std::unique_ptr<tarvo::sqlite::wchat::WchatChatToDbSeeker> seeker;
    bool succeeded = false;
    std::string failure;              // the incident as "; "-separated fields, on failure
    QString reason;                   // the incident's message alone (its fields when it has none)
    std::vector<std::string> skippedTables;  // live chat tables not read, "<name>: <why>" (see the seeker)
    std::vector<std::string> refusedTables;  // tables refused as no tables, "<name>: <why>"
    std::vector<std::string> partialFailures;  // a log not applied or its older pages not kept (see the seeker)
    unsigned long long elapsedMs = 0;
};

class WchatRecovery {
public:
    // Both carving flags: deleted friends and dropped chat tables.
    static constexpr unsigned FLAGS = tarvo::sqlite::wchat::WchatChatToDbSeeker::SEEK_FRIENDS |
                                      tarvo::sqlite::wchat::WchatChatToDbSeeker::SEEK_TABLE_BTREES;
    static constexpr IndicatorKind KIND_FRIENDS = IndicatorKind::WchatFriends;
    static constexpr IndicatorKind KIND_CHAT_TABLES = IndicatorKind::WchatChatTables;
    static constexpr IndicatorKind KIND_CHATS = IndicatorKind::WchatChats;

    // Receives the account's scan state (null: none are sent).
    using StateSink = std::function<void(WchatSeekState state)>;

    // Recovers `sourcePath` with `threads` carving threads; a copy mended from its pages goes
    // to `scratchDir` (empty: the system's temporary folder) while it is read.
    static WchatRecoveryRun run(const std::string& sourcePath, unsigned threads, ScanEvents& events,
                                std::chrono::milliseconds monitorPeriod, ProgressMonitor::IndexSource index,
                                StateSink state, const std::string& scratchDir = std::string());

    // The console text after a successful run ("Total used: ..." and the result file line,
    // which ends without a line end).
    static std::string successText(unsigned long long elapsedMs);

    // The monitors' status texts.
    static const QString& friendsStatus();
    static const QString& chatTablesStatus();
    static const QString& chatsStatus();

    WchatRecovery() = delete;
};
