#include "scan/WchatRecovery.h"

#include "scan/ScanEvents.h"

#include <valtrix/base/Incident.h>
#include <valtrix/base/Timer.h>
#include <valtrix/carve/SeekProgressIndicator.h>
#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <string>

using tarvo::common::Incident;
using tarvo::common::Timer;
using tarvo::sqlite::SeekProgressIndicator;
using tarvo::sqlite::wchat::WchatChatToDbSeeker;

namespace {

// The console side of the step callbacks.
class StepLines {
public:
    StepLines(ScanEvents& events, WchatRecovery::StateSink state) : events(events), state(std::move(state)) {}

    // A start callback writing `text`.
    std::function<void()> start(const char* text) {
        return [this, text] { events.consoleText(text); };
    }
    // A carving step's start callback: `name`, "[threadNum: ", the count, "] ... ".
    std::function<void(unsigned)> seekStart(const char* name) {
        return [this, name](unsigned threads) {
            events.consoleText(std::string(name) + "[threadNum: " + std::to_string(threads) + "] ... ");
        };
    }
    // A done callback writing the time, then (with a label) a tab, the label and the count; then
    // an empty line. `stateAfter` other than Waiting: the account's state that follows.
    std::function<void(unsigned long long, unsigned)> counted(const char* label,
                                                              WchatSeekState stateAfter = WchatSeekState::Waiting) {
        return [this, label, stateAfter](unsigned long long ms, unsigned count) {
            events.consoleText(Timer::format(ms) + "\n\t" + label + std::to_string(count) + "\n\n");
            if (stateAfter != WchatSeekState::Waiting && state) state(stateAfter);
        };
    }
    std::function<void(unsigned long long)> timed(WchatSeekState stateAfter = WchatSeekState::Waiting) {
        return [this, stateAfter](unsigned long long ms) {
            events.consoleText(Timer::format(ms) + "\n\n");
            if (stateAfter != WchatSeekState::Waiting && state) state(stateAfter);
        };
    }

    void registerAll(WchatChatToDbSeeker& seeker) {
        // The first four steps write nothing at all.
        seeker.registerCallbacksToOpenSourceDb([] {}, [](unsigned long long) {});
        seeker.registerCallbacksToCreateTargetDb([] {}, [](unsigned long long) {});
        seeker.registerCallbacksToOpenDatabase([] {}, [](unsigned long long, unsigned, unsigned) {});
        seeker.registerCallbacksToReadDatabaseData([] {}, [](unsigned long long, unsigned long long) {});
        seeker.registerCallbacksToSelectWchatFriends(start("Select friends ... "), counted("friendNum: "));
        seeker.registerCallbacksToSeekWchatFriends(seekStart("Seek friends"), counted("friendNum: "));
        seeker.registerCallbacksToMergeWchatFriends(start("Merge friends ... "), counted("friendNum: "));
        seeker.registerCallbacksToSaveWchatFriendsToTargerDb(start("Save friends to targetDb ... "), timed());
        seeker.registerCallbacksToSelectWchatTableBtrees(start("Select chat tables ... "), counted("chatTables: "));
        seeker.registerCallbacksToSeekWchatTableBtrees(seekStart("Seek chat tables"), counted("chatTables: ", WchatSeekState::ChatTablesCarved));
        seeker.registerCallbacksToMergeWchatTableBtrees(start("Merge chat tables ... "), counted("chatTables: "));
        seeker.registerCallbacksToCollectTableBtrees(start("Collect chat tables ... "), counted("leafPages: ", WchatSeekState::LeafPagesCollected));
        seeker.registerCallbacksToInitWchatFriendTracer(start("Initialize wchatFriendTracer ... "), timed(WchatSeekState::FriendTracerReady));
        seeker.registerCallbacksToSeekWchatChats(seekStart("Seek chats"), counted("chatNum: ", WchatSeekState::ChatsCarved));
        seeker.registerCallbacksToPostProcess(start("Post process ... "), timed());
    }

    // Empty callbacks for every step: the seeker outlives this object.
    static void clearAll(WchatChatToDbSeeker& seeker) {
        seeker.registerCallbacksToOpenSourceDb(nullptr, nullptr);
        seeker.registerCallbacksToCreateTargetDb(nullptr, nullptr);
        seeker.registerCallbacksToOpenDatabase(nullptr, nullptr);
        seeker.registerCallbacksToReadDatabaseData(nullptr, nullptr);
        seeker.registerCallbacksToSelectWchatFriends(nullptr, nullptr);
        seeker.registerCallbacksToSeekWchatFriends(nullptr, nullptr);
        seeker.registerCallbacksToMergeWchatFriends(nullptr, nullptr);
        seeker.registerCallbacksToSaveWchatFriendsToTargerDb(nullptr, nullptr);
        seeker.registerCallbacksToSelectWchatTableBtrees(nullptr, nullptr);
        seeker.registerCallbacksToSeekWchatTableBtrees(nullptr, nullptr);
        seeker.registerCallbacksToMergeWchatTableBtrees(nullptr, nullptr);
        seeker.registerCallbacksToCollectTableBtrees(nullptr, nullptr);
        seeker.registerCallbacksToInitWchatFriendTracer(nullptr, nullptr);
        seeker.registerCallbacksToSeekWchatChats(nullptr, nullptr);
        seeker.registerCallbacksToPostProcess(nullptr, nullptr);
    }

private:
    ScanEvents& events;
    WchatRecovery::StateSink state;
};

} // namespace

WchatRecoveryRun::WchatRecoveryRun() = default;
WchatRecoveryRun::~WchatRecoveryRun() = default;
WchatRecoveryRun::WchatRecoveryRun(WchatRecoveryRun&&) noexcept = default;
WchatRecoveryRun& WchatRecoveryRun::operator=(WchatRecoveryRun&&) noexcept = default;

const QString& WchatRecovery::friendsStatus() {
    static const QString text = QStringLiteral("正在扫描好友...");
    return text;
}

const QString& WchatRecovery::chatTablesStatus() {
    static const QString text = QStringLiteral("正在扫描聊天记录...");
    return text;
}

const QString& WchatRecovery::chatsStatus() {
    static const QString text = QStringLiteral("正在扫描、分析记录...");
    return text;
}

std::string WchatRecovery::successText(unsigned long long elapsedMs) {
    return "Total used: " + Timer::format(elapsedMs) + "\n" + "Please check file: \"\" under current folder!";
}

WchatRecoveryRun WchatRecovery::run(const std::string& sourcePath, unsigned threads, ScanEvents& events,
                                    std::chrono::milliseconds monitorPeriod, ProgressMonitor::IndexSource index,
                                    StateSink state, const std::string& scratchDir) {
    WchatRecoveryRun outcome;
    // The target is empty: the result database is a private temporary one (there is no named
    // file to remove first).
    outcome.seeker = std::make_unique<WchatChatToDbSeeker>(sourcePath, std::string(), nullptr);
    WchatChatToDbSeeker& seeker = *outcome.seeker;
    seeker.setScratchDir(scratchDir);
    StepLines lines(events, std::move(state));
    lines.registerAll(seeker);

    SeekProgressIndicator chats, friends, chatTables;
    seeker.registerSeekChatProgressIndicator(&chats);
    seeker.registerSeekFriendsProgressIndicator(&friends);
    seeker.registerSeekTableBtreesProgressIndicator(&chatTables);
    ProgressMonitor friendsMonitor(KIND_FRIENDS, index, friendsStatus(), ProgressMonitor::readerOf(friends), events,
                                   monitorPeriod);
    ProgressMonitor chatTablesMonitor(KIND_CHAT_TABLES, index, chatTablesStatus(),
                                      ProgressMonitor::readerOf(chatTables), events, monitorPeriod);
    ProgressMonitor chatsMonitor(KIND_CHATS, index, chatsStatus(), ProgressMonitor::readerOf(chats), events,
                                 monitorPeriod);
    friendsMonitor.start();
    chatTablesMonitor.start();
    chatsMonitor.start();

    Timer timer;
    Incident incident;
    seeker.seek(threads, FLAGS, incident);
    outcome.elapsedMs = timer.elapsed();

    // The monitors end before their indicators go, and the seeker forgets them.
    chatTablesMonitor.stop();
    friendsMonitor.stop();
    chatsMonitor.stop();
    seeker.registerSeekChatProgressIndicator(nullptr);
    seeker.registerSeekFriendsProgressIndicator(nullptr);
    seeker.registerSeekTableBtreesProgressIndicator(nullptr);
    // The session keeps the results, not the source's image and the carving's indexes.
    seeker.releaseSource();

    outcome.succeeded = incident.succeeded();
    outcome.skippedTables = seeker.getSkippedChatTables();
    outcome.refusedTables = seeker.getRefusedTables();
    outcome.partialFailures = seeker.getPartialFailures();
    if (!outcome.succeeded) {
        outcome.failure = incident.toString("; ");
        outcome.reason = ScanFailure::reasonOf(incident);
    }
    // The step callbacks refer to this frame; the seeker lives on with its result database.
    StepLines::clearAll(seeker);
    return outcome;
}
