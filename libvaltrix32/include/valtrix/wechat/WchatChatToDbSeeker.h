#pragma once

#include <valtrix/ValtrixExport.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/base/Logger.h>
#include <valtrix/carve/SeekProgressIndicator.h>
#include <valtrix/carve/StageCallbacks.h>
#include <valtrix/format/Database.h>
#include <valtrix/wechat/WchatChat.h>
#include <valtrix/wechat/WchatFriend.h>

namespace tarvo {
namespace sqlite {

class LogAppliedCopy;
class MendedSource;
class TableBtree;

namespace wchat {

class WchatChatMemento;
class WchatCutChats;
class WchatFriendDeducer;
class WchatFriendTracer;
class WchatLiveChatDump;
class WchatLiveChatOrder;
class WchatSourceDefinitions;

// Recovers one WeChat account's friends and messages, live and deleted, from its message
// database (MM.sqlite) into a WeChat result database, in sixteen stages:
//
//    1 OpenSourceDb                     9 SelectWchatTableBtrees
//    2 CreateTargetDb                  10 SeekWchatTableBtrees   (flags bit 1)
//    3 OpenDatabase                    11 MergeWchatTableBtrees  (flags bit 1)
//    4 ReadDatabaseData                12 CollectTableBtrees
//    5 SelectWchatFriends              13 InitWchatFriendTracer
//    6 SeekWchatFriends  (flags bit 0) 14 DumpWchatChats
//    7 MergeWchatFriends (flags bit 0) 15 SeekWchatChats
//    8 SaveWchatFriendsToTargerDb      16 PostProcess
//
// Each stage calls its start callback, does its work and, when it succeeded, its done callback
// with the elapsed milliseconds (and its count). A failed stage ends the run with its failure
// in the incident; message carving (15) is the exception: post-processing runs whatever it
// reported, and a carving failure it hides is written to the logger when there is one. An
// exception thrown inside a stage is a failure of that stage (code -1 and its text).
// A database kept with its write-ahead log ("-wal" beside it) is read live through SQLite
// with the log, and carved as one image: a private copy with the log applied, the older page
// versions of the log and of the file as stored appended (see LogAppliedCopy).
// A source SQLite would refuse or read short (a damaged header, a file cut short, page 1 lost)
// is read through a private copy mended from its pages (see MendedSource): what was mended is
// named in getPartialFailures() ("header damaged ...", "cut short: N of M pages", "page 1
// lost ..."), and the chat tables found by their rows' shape belong to no known friend.
// The source is never written; the result database stays open until reset or destruction.
class VALTRIX_EXPORT WchatChatToDbSeeker {
public:
    using Friends = std::vector<std::shared_ptr<WchatFriend>>;
    using TableBtrees = std::vector<std::shared_ptr<tarvo::sqlite::TableBtree>>;

    static const unsigned SEEK_FRIENDS = 1;      // flags bit 0: carve deleted contacts
    static const unsigned SEEK_TABLE_BTREES = 2; // flags bit 1: carve schema rows of dropped chat tables
    static const unsigned LIVE_CHATS_PER_QUERY = 1000;
    static const unsigned LIVE_DUMP_READERS = 3;  // connections reading live tables at most
    static const unsigned LIVE_PAGES_PER_SHARD = 16;  // pages of live chats stored together apart

    // An empty target path gives a private temporary result database. The logger is optional
    // and not owned.
    WchatChatToDbSeeker(const std::string& sourceDbPath, const std::string& targetDbPath,
                        tarvo::common::Logger* logger);
    ~WchatChatToDbSeeker();
    WchatChatToDbSeeker(const WchatChatToDbSeeker&) = delete;
    WchatChatToDbSeeker& operator=(const WchatChatToDbSeeker&) = delete;

    // Closes both connections and the carving file, forgets the tracer's and memento's state.
    void reset();
    // Where a mended copy of the source goes (empty, the default: the system's temporary folder).
    void setScratchDir(const std::string& dir) { scratchDir = dir; }
    // Once a run has ended: lets go of everything but the result connection (the source
    // connection, the carving file's image, the copy with the log applied, the tracer's and
    // memento's indexes), so that only the results stay in memory.
    void releaseSource();

    void registerCallbacksToOpenSourceDb(StageStartCallback start, StageDoneCallback done);
    void registerCallbacksToCreateTargetDb(StageStartCallback start, StageDoneCallback done);
    void registerCallbacksToOpenDatabase(StageStartCallback start, OpenDatabaseDoneCallback done);
    void registerCallbacksToReadDatabaseData(StageStartCallback start, ReadDatabaseDataDoneCallback done);
    void registerCallbacksToSelectWchatFriends(StageStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToSeekWchatFriends(SeekStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToMergeWchatFriends(StageStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToSaveWchatFriendsToTargerDb(StageStartCallback start, StageDoneCallback done);
    void registerCallbacksToSelectWchatTableBtrees(StageStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToSeekWchatTableBtrees(SeekStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToMergeWchatTableBtrees(StageStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToCollectTableBtrees(StageStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToInitWchatFriendTracer(StageStartCallback start, StageDoneCallback done);
    void registerCallbacksToDumpWchatChats(StageStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToSeekWchatChats(SeekStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToPostProcess(StageStartCallback start, StageDoneCallback done);

    // Fed by the carving threads of stages 6, 10 and 15; not owned; null = no progress.
    void registerSeekFriendsProgressIndicator(SeekProgressIndicator* indicator);
    void registerSeekTableBtreesProgressIndicator(SeekProgressIndicator* indicator);
    void registerSeekChatProgressIndicator(SeekProgressIndicator* indicator);

    // Runs the sixteen stages on the calling thread with `threadNum` carving threads (0 counts
    // as 1). A second call starts again from a clean state. Writes `incident` only on failure,
    // apart from post-processing, which leaves its own outcome.
    void seek(unsigned threadNum, unsigned flags, tarvo::common::Incident& incident);

    // The result connection, for the caller to query; it stays owned by the seeker.
    void* getTargetDb() const { return targetDb; }

    // The stages.
    void* openSourceDb(tarvo::common::Incident& incident);
    void createTargetDb(tarvo::common::Incident& incident);
    void openDatabase(tarvo::common::Incident& incident);
    void readDatabaseData(tarvo::common::Incident& incident);
    Friends selectWchatFriends(tarvo::common::Incident& incident);
    Friends seekWchatFriends(unsigned threadNum, tarvo::common::Incident& incident);
    static void mergeWchatFriends(const Friends& live, const Friends& carved, Friends& merged);
    void saveWchatFriendsToTargerDb(Friends& friends, tarvo::common::Incident& incident);
    TableBtrees selectWchatTableBtrees(tarvo::common::Incident& incident);
    TableBtrees seekWchatTableBtrees(unsigned threadNum, tarvo::common::Incident& incident);
    static void mergeWchatTableBtrees(const TableBtrees& live, const TableBtrees& carved, TableBtrees& merged);
    unsigned collectTableBtrees(TableBtrees& tableBtrees, tarvo::common::Incident& incident);
    void initWchatFriendTracer(const Friends& friends, const TableBtrees& chatTables,
                               tarvo::common::Incident& incident);
    // One live chat table, read LIVE_CHATS_PER_QUERY rows at a time; returns the chats stored.
    unsigned dumpWchatChats(const std::string& chatTableName, tarvo::common::Incident& incident);
    // Every live chat table; one whose name is not "Chat_" and 32 characters is skipped (and
    // written to the logger). A table whose rows cannot be read or translated (a damaged
    // definition, a damaged page) keeps the rows stored before the fault and is named in
    // getSkippedChatTables(); the other tables are read all the same.
    unsigned dumpWchatChats(const TableBtrees& chatTables, tarvo::common::Incident& incident);
    unsigned dumpWchatChats(const std::vector<std::string>& chatTableNames, tarvo::common::Incident& incident);
    // The same with `threadNum` threads: above one, the tables are read on threads of their own
    // and their pages stored apart on threads of their own, then appended by the calling thread;
    // what is stored, with which ids and in which order, is the same.
    unsigned dumpWchatChats(const std::vector<std::string>& chatTableNames, unsigned threadNum,
                            tarvo::common::Incident& incident);
    unsigned seekWchatChats(unsigned threadNum, tarvo::common::Incident& incident);
    void postProcess(tarvo::common::Incident& incident);

    // The live chat tables the last run could not read to their end, each as "<name>: <why>",
    // in the order met. Their pages are carved like every other table's.
    const std::vector<std::string>& getSkippedChatTables() const { return skippedChatTables; }
    // The tables of the last run that were refused as no tables (a view named Friend_Ext) or
    // read in part, each as "<name>: <why>"; what they would have added is missing from the
    // results. Friend disagreeing with its index of user names is named here too ("Friend:
    // Table[Friend] and its index ... disagree ..."): a chat table named after the name either
    // gives a row is that row's friend's.
    const std::vector<std::string>& getRefusedTables() const { return refusedTables; }
    // The live chat tables SQLite read only part-way (a damaged page), each as "<name>: <why>",
    // in the order met: the rows their b-trees still reach past the damage were read from their
    // pages and stored as live ones.
    const std::vector<std::string>& getPartChatTables() const { return partChatTables; }
    // What the last run read only in part, one text each: a source mended from its pages (see
    // MendedSource::damage), a log that could not be applied (the database was then read as
    // stored) or whose older page images could not be kept, the live messages a cut left in part
    // (shown with what survives of them, see CutRows).
    const std::vector<std::string>& getPartialFailures() const { return partialFailures; }

private:
    // Notes in carvedFrom the rcChatId the first chat stored after the live dump gets; 0 when
    // the result database cannot say. Notes in liveLinksUpTo the last conversation link the
    // live dump stored, and whether its conversations came in time order.
    void noteCarvedFrom();
    // Begins the conversation order with the live dump's links, into orderBegunUpTo; throws
    // nothing.
    void beginConversationOrder();

    struct Callbacks {
        StageStartCallback openSourceDbStart;
        StageDoneCallback openSourceDbDone;
        StageStartCallback createTargetDbStart;
        StageDoneCallback createTargetDbDone;
        StageStartCallback openDatabaseStart;
        OpenDatabaseDoneCallback openDatabaseDone;
        StageStartCallback readDatabaseDataStart;
        ReadDatabaseDataDoneCallback readDatabaseDataDone;
        StageStartCallback selectWchatFriendsStart;
        StageCountDoneCallback selectWchatFriendsDone;
        SeekStartCallback seekWchatFriendsStart;
        StageCountDoneCallback seekWchatFriendsDone;
        StageStartCallback mergeWchatFriendsStart;
        StageCountDoneCallback mergeWchatFriendsDone;
        StageStartCallback saveWchatFriendsToTargerDbStart;
        StageDoneCallback saveWchatFriendsToTargerDbDone;
        StageStartCallback selectWchatTableBtreesStart;
        StageCountDoneCallback selectWchatTableBtreesDone;
        SeekStartCallback seekWchatTableBtreesStart;
        StageCountDoneCallback seekWchatTableBtreesDone;
        StageStartCallback mergeWchatTableBtreesStart;
        StageCountDoneCallback mergeWchatTableBtreesDone;
        StageStartCallback collectTableBtreesStart;
        StageCountDoneCallback collectTableBtreesDone;
        StageStartCallback initWchatFriendTracerStart;
        StageDoneCallback initWchatFriendTracerDone;
        StageStartCallback dumpWchatChatsStart;
        StageCountDoneCallback dumpWchatChatsDone;
        SeekStartCallback seekWchatChatsStart;
        StageCountDoneCallback seekWchatChatsDone;
        StageStartCallback postProcessStart;
        StageDoneCallback postProcessDone;
    };

    // Runs one stage's work, turning an exception into a failure of `incident` at the stage's
    // place (VALTRIX_PLACE where the stage is run).
    template <typename Work>
    static bool runStage(const char* file, const char* function, unsigned line, tarvo::common::Incident& incident,
                         Work work);
    // The live dump of the chat tables, on this run's connections, indexes and lists.
    WchatLiveChatDump liveDump();
    void closeConnections();
    // The source connection, opened again when it was let go.
    void* source(tarvo::common::Incident& incident);
    // The source's parsed schema (tens of megabytes for tens of thousands of chat tables) goes
    // until a stage needs it again: the connection is opened afresh on the same file.
    void releaseSourceSchema();
    // Looks at the source and, when SQLite would refuse it or read it short, mends a private
    // copy of it that the run reads instead; the damage is named among the partial failures.
    void mend();
    // The copy with the log applied, when a log with frames lies beside the source: made once,
    // read by SQLite and by the carving alike.
    void applyLog();
    // Compares the user names of `friends`, read of Friend's rows, with Friend's index of them
    // (see WchatFriendNameIndex): a disagreement is named among the refused tables ("Friend:
    // ..."), and the index's name of each row that reads another is noted in friendIndexNames.
    void compareFriendIndex(void* db, const Friends& friends);
    // Gives each of `friends` (saved, with their ids) the names friendIndexNames notes for it, so
    // that a chat table named after either name is the friend's.
    void nameFriendsAsTheirIndex(const Friends& friends);
    // Tells, once, older images of the log that carving could not read again.
    void tellOlderPagesLost();
    // Opens what SQLite reads: the copy with the log applied, the file alone when the log could
    // not be applied, else the source.
    void* openLive(tarvo::common::Incident& incident);

    std::string sourceDbPath;
    std::string readPath;  // what the run reads: the source, or its mended copy
    std::string scratchDir;
    std::string targetDbPath;
    tarvo::common::Logger* logger;
    std::vector<std::string> skippedChatTables;
    std::vector<std::string> refusedTables;
    std::vector<std::string> partChatTables;
    std::vector<std::string> partialFailures;
    bool logRefused = false;  // a log lies beside the source that could not be applied
    // Friend's rows whose user name its index gives otherwise: (the row's name, the index's).
    std::vector<std::pair<std::string, std::string>> friendIndexNames;
    // Above 0: every chat below this rcChatId was stored by the live dump (see noteCarvedFrom).
    long long carvedFrom = 0;
    // Above 0: the WC_Chatroom rows up to this rowid are the live dump's (see noteCarvedFrom),
    // its conversations stored in time order when liveLinksInOrder.
    long long liveLinksUpTo = 0;
    bool liveLinksInOrder = false;
    long long orderBegunUpTo = 0;  // the conversation order begun while the messages are carved
    // The memento holds the keys of every live chat the result database holds, noted by the
    // live dump as it stored them.
    bool liveKeysNoted = false;
    void* sourceDb = nullptr;
    void* targetDb = nullptr;
    tarvo::sqlite::Database database;
    std::shared_ptr<char> data;
    std::unique_ptr<MendedSource> mended;  // the source made readable, kept while it is read
    std::unique_ptr<WchatCutChats> cutChats;  // the live chats a cut source holds in part
    std::unique_ptr<LogAppliedCopy> logApplied;  // what database reads when a log lies beside
    SeekProgressIndicator* seekFriendsProgressIndicator = nullptr;
    SeekProgressIndicator* seekTableBtreesProgressIndicator = nullptr;
    SeekProgressIndicator* seekChatProgressIndicator = nullptr;
    // The definitions carving needs, read while the schema is at hand and kept for the run.
    std::unique_ptr<WchatSourceDefinitions> definitions;
    std::unique_ptr<WchatFriendTracer> tracer;
    std::unique_ptr<WchatChatMemento> memento;
    std::unique_ptr<WchatLiveChatOrder> liveOrder;  // noted by the live dump as it stores
    std::shared_ptr<WchatFriendDeducer> deducer;
    Callbacks callbacks;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
