#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <algorithm>
#include <exception>
#include <limits>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <map>
#include <set>
#include <utility>

#include <valtrix/base/StringFacility.h>
#include <valtrix/base/Timer.h>
#include <valtrix/carve/MendedSource.h>
#include <valtrix/carve/SchemaRoots.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/Table.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/SqliteWorkBound.h>
#include <valtrix/wechat/WchatLayouts.h>
#include <valtrix/wechat/WchatSourceDbDao.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

#include "base/CommonFacility.h"
#include "format/TableBtree.h"
#include "sql/LogAppliedCopy.h"
#include "wechat/Aside.h"
#include "wechat/HandlerSet.h"
#include "wechat/NativeWchatChatRecordFilter.h"
#include "wechat/NativeWchatChatTableRecordFilter.h"
#include "wechat/NativeWchatChatTableSeekEventHandler.h"
#include "wechat/NativeWchatChatToDbSeekEventHandler.h"
#include "wechat/NativeWchatFriendRecordFilter.h"
#include "wechat/NativeWchatFriendSeekEventHandler.h"
#include "wechat/WchatChatMemento.h"
#include "wechat/WchatCutChats.h"
#include "wechat/WchatFriendDeducer.h"
#include "wechat/WchatFriendNameIndex.h"
#include "wechat/WchatFriendTracer.h"
#include "wechat/WchatLiveChatDump.h"
#include "wechat/WchatLiveChatOrder.h"
#include "wechat/WchatSourceDefinitions.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::SqliteWorkBound;

namespace {

// What a source read as stored holds that its file does not: nothing.
const MadeUpBytes& nothingMadeUp() {
    static const MadeUpBytes none;
    return none;
}

const char* const SQLITE_MASTER_DDL = "CREATE TABLE sqlite_master(type text not null, name text not null primary key, "
                                      "tbl_name text, rootpage integer not null, sql text);";

// Hands the heap's free pages back to the system: after a stage lets go of tens of megabytes
// in small pieces, the allocator would otherwise keep them resident.
void returnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

WchatChatToDbSeeker::WchatChatToDbSeeker(const std::string& sourceDbPath, const std::string& targetDbPath,
                                         tarvo::common::Logger* logger)
    : sourceDbPath(sourceDbPath),
      readPath(sourceDbPath),
      targetDbPath(targetDbPath),
      logger(logger),
      definitions(std::make_unique<WchatSourceDefinitions>([this](Incident& opened) { return source(opened); })),
      tracer(std::make_unique<WchatFriendTracer>()),
      memento(std::make_unique<WchatChatMemento>()),
      liveOrder(std::make_unique<WchatLiveChatOrder>()) {}

WchatChatToDbSeeker::~WchatChatToDbSeeker() {
    reset();
}

void WchatChatToDbSeeker::releaseSource() {
    deducer.reset();
    if (sourceDb != nullptr) {
        SqliteAssistant::closeDatabase(sourceDb);
        sourceDb = nullptr;
    }
    database.close();
    data.reset();
    logApplied.reset();
    cutChats.reset();
    mended.reset();
    readPath = sourceDbPath;
    tracer->reset();
    memento->reset();
    liveOrder->reset();
    liveKeysNoted = false;
    returnFreedMemory();
}

void WchatChatToDbSeeker::closeConnections() {
    if (targetDb != nullptr) {
        // Cached statements keep a private temporary database alive; let it go.
        WchatTargetDbDao::releaseStatements(targetDb);
        SqliteAssistant::closeDatabase(targetDb);
        targetDb = nullptr;
    }
    if (sourceDb != nullptr) {
        SqliteAssistant::closeDatabase(sourceDb);
        sourceDb = nullptr;
    }
}

void* WchatChatToDbSeeker::source(Incident& incident) {
    if (sourceDb == nullptr) sourceDb = openLive(incident);
    return sourceDb;
}

void WchatChatToDbSeeker::mend() {
    mended.reset();
    readPath = sourceDbPath;
    mended = std::make_unique<MendedSource>(sourceDbPath, WchatLayouts::known(), scratchDir);
    // A file that cannot be mended is read as it is: its own failure says why.
    if (!mended->mended()) return;
    readPath = mended->path();
    if (logger != nullptr) logger->writeln(Incident(-1, mended->damage(), VALTRIX_PLACE));
    partialFailures.push_back(mended->damage());
}

void WchatChatToDbSeeker::applyLog() {
    logApplied.reset();
    logRefused = false;
    Incident local;
    logApplied.reset(new LogAppliedCopy(readPath, local, true));
    if (!local.succeeded()) {
        if (logger != nullptr) logger->writeln(local);
        partialFailures.push_back(local.getMessage());
        logApplied.reset();
        logRefused = true;
        return;
    }
    if (logApplied->path().empty()) {
        logApplied.reset();
        return;
    }
    if (!logApplied->olderPagesProblem().empty()) {
        if (logger != nullptr)
            logger->writeln(Incident(-1, logApplied->olderPagesProblem(), VALTRIX_PLACE));
        partialFailures.push_back(logApplied->olderPagesProblem());
    }
}

// Older images of the log the carving could not read again (cut or changed since it was
// applied) were passed over: what was read is kept, the loss told once.
void WchatChatToDbSeeker::tellOlderPagesLost() {
    const std::string older = logApplied ? logApplied->olderPagesProblem() : std::string();
    if (older.empty() || std::find(partialFailures.begin(), partialFailures.end(), older) != partialFailures.end())
        return;
    if (logger != nullptr) logger->writeln(Incident(-1, older, VALTRIX_PLACE));
    partialFailures.push_back(older);
}

void* WchatChatToDbSeeker::openLive(Incident& incident) {
    if (logApplied) return SqliteAssistant::openDatabaseReadOnly(logApplied->path(), incident, true);
    if (logRefused) return SqliteAssistant::openFileAloneReadOnly(readPath, incident, true);
    return SqliteAssistant::openDatabaseReadOnly(readPath, incident, true);
}

void WchatChatToDbSeeker::releaseSourceSchema() {
    if (sourceDb == nullptr) return;
    // A failure leaves no connection: the next stage that needs one opens it and says why.
    Incident ignored;
    SqliteAssistant::closeDatabase(sourceDb);
    sourceDb = openLive(ignored);
    returnFreedMemory();
}

void WchatChatToDbSeeker::reset() {
    definitions->reset();
    deducer.reset();
    closeConnections();
    database.close();
    data.reset();
    logApplied.reset();
    cutChats.reset();
    mended.reset();
    readPath = sourceDbPath;
    tracer->reset();
    memento->reset();
    liveOrder->reset();
    skippedChatTables.clear();
    refusedTables.clear();
    partChatTables.clear();
    partialFailures.clear();
    friendIndexNames.clear();
    logRefused = false;
    carvedFrom = 0;
    liveLinksUpTo = 0;
    liveLinksInOrder = false;
    orderBegunUpTo = 0;
    liveKeysNoted = false;
}

// ---- Registration ----

void WchatChatToDbSeeker::registerCallbacksToOpenSourceDb(StageStartCallback start, StageDoneCallback done) {
    callbacks.openSourceDbStart = std::move(start);
    callbacks.openSourceDbDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToCreateTargetDb(StageStartCallback start, StageDoneCallback done) {
    callbacks.createTargetDbStart = std::move(start);
    callbacks.createTargetDbDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToOpenDatabase(StageStartCallback start, OpenDatabaseDoneCallback done) {
    callbacks.openDatabaseStart = std::move(start);
    callbacks.openDatabaseDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToReadDatabaseData(StageStartCallback start,
                                                              ReadDatabaseDataDoneCallback done) {
    callbacks.readDatabaseDataStart = std::move(start);
    callbacks.readDatabaseDataDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToSelectWchatFriends(StageStartCallback start,
                                                                StageCountDoneCallback done) {
    callbacks.selectWchatFriendsStart = std::move(start);
    callbacks.selectWchatFriendsDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToSeekWchatFriends(SeekStartCallback start, StageCountDoneCallback done) {
    callbacks.seekWchatFriendsStart = std::move(start);
    callbacks.seekWchatFriendsDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToMergeWchatFriends(StageStartCallback start, StageCountDoneCallback done) {
    callbacks.mergeWchatFriendsStart = std::move(start);
    callbacks.mergeWchatFriendsDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToSaveWchatFriendsToTargerDb(StageStartCallback start,
                                                                        StageDoneCallback done) {
    callbacks.saveWchatFriendsToTargerDbStart = std::move(start);
    callbacks.saveWchatFriendsToTargerDbDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToSelectWchatTableBtrees(StageStartCallback start,
                                                                    StageCountDoneCallback done) {
    callbacks.selectWchatTableBtreesStart = std::move(start);
    callbacks.selectWchatTableBtreesDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToSeekWchatTableBtrees(SeekStartCallback start,
                                                                  StageCountDoneCallback done) {
    callbacks.seekWchatTableBtreesStart = std::move(start);
    callbacks.seekWchatTableBtreesDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToMergeWchatTableBtrees(StageStartCallback start,
                                                                   StageCountDoneCallback done) {
    callbacks.mergeWchatTableBtreesStart = std::move(start);
    callbacks.mergeWchatTableBtreesDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToCollectTableBtrees(StageStartCallback start,
                                                                StageCountDoneCallback done) {
    callbacks.collectTableBtreesStart = std::move(start);
    callbacks.collectTableBtreesDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToInitWchatFriendTracer(StageStartCallback start, StageDoneCallback done) {
    callbacks.initWchatFriendTracerStart = std::move(start);
    callbacks.initWchatFriendTracerDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToDumpWchatChats(StageStartCallback start, StageCountDoneCallback done) {
    callbacks.dumpWchatChatsStart = std::move(start);
    callbacks.dumpWchatChatsDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToSeekWchatChats(SeekStartCallback start, StageCountDoneCallback done) {
    callbacks.seekWchatChatsStart = std::move(start);
    callbacks.seekWchatChatsDone = std::move(done);
}

void WchatChatToDbSeeker::registerCallbacksToPostProcess(StageStartCallback start, StageDoneCallback done) {
    callbacks.postProcessStart = std::move(start);
    callbacks.postProcessDone = std::move(done);
}

void WchatChatToDbSeeker::registerSeekFriendsProgressIndicator(SeekProgressIndicator* indicator) {
    seekFriendsProgressIndicator = indicator;
}

void WchatChatToDbSeeker::registerSeekTableBtreesProgressIndicator(SeekProgressIndicator* indicator) {
    seekTableBtreesProgressIndicator = indicator;
}

void WchatChatToDbSeeker::registerSeekChatProgressIndicator(SeekProgressIndicator* indicator) {
    seekChatProgressIndicator = indicator;
}

// ---- The pipeline ----

template <typename Work>
bool WchatChatToDbSeeker::runStage(const char* file, const char* function, unsigned line, Incident& incident,
                                   Work work) {
    try {
        work();
    } catch (const std::exception& exception) {
        incident.set(-1, exception.what(), file, function, line);
    } catch (...) {
        incident.set(-1, "unknown reason!", file, function, line);
    }
    return incident.succeeded();
}

void WchatChatToDbSeeker::seek(unsigned threadNum, unsigned flags, Incident& incident) {
    if (threadNum == 0) threadNum = 1;
    // Every run starts from nothing: no connection, image or index of an earlier run.
    reset();
    const bool carveFriends = (flags & SEEK_FRIENDS) != 0;
    const bool carveTableBtrees = (flags & SEEK_TABLE_BTREES) != 0;

    tarvo::common::Timer timer;
    auto begin = [&timer](const StageStartCallback& start) {
        if (start) start();
        timer.start();
    };
    auto beginSeek = [&timer, threadNum](const SeekStartCallback& start) {
        if (start) start(threadNum);
        timer.start();
    };

    begin(callbacks.openSourceDbStart);
    if (!runStage(VALTRIX_PLACE, incident, [&] { openSourceDb(incident); })) return;
    if (callbacks.openSourceDbDone) callbacks.openSourceDbDone(timer.elapsed());

    begin(callbacks.createTargetDbStart);
    if (!runStage(VALTRIX_PLACE, incident, [&] { createTargetDb(incident); })) return;
    if (callbacks.createTargetDbDone) callbacks.createTargetDbDone(timer.elapsed());

    begin(callbacks.openDatabaseStart);
    if (!runStage(VALTRIX_PLACE, incident, [&] { openDatabase(incident); })) return;
    if (callbacks.openDatabaseDone)
        callbacks.openDatabaseDone(timer.elapsed(), database.getPageSize(), database.getPages());

    begin(callbacks.readDatabaseDataStart);
    if (!runStage(VALTRIX_PLACE, incident, [&] { readDatabaseData(incident); })) return;
    if (callbacks.readDatabaseDataDone)
        callbacks.readDatabaseDataDone(timer.elapsed(), static_cast<unsigned long long>(database.getPages()) *
                                                            database.getPageSize());

    Friends liveFriends;
    begin(callbacks.selectWchatFriendsStart);
    if (!runStage(VALTRIX_PLACE, incident, [&] { liveFriends = selectWchatFriends(incident); })) return;
    if (callbacks.selectWchatFriendsDone)
        callbacks.selectWchatFriendsDone(timer.elapsed(), static_cast<unsigned>(liveFriends.size()));
    // Until the chat tables are listed the source's schema is needed no more: what carving
    // needs of it is kept, and it goes for now.
    definitions->keep();
    releaseSourceSchema();

    Friends mergedFriends;
    if (carveFriends) {
        Friends carvedFriends;
        beginSeek(callbacks.seekWchatFriendsStart);
        if (!runStage(VALTRIX_PLACE, incident, [&] { carvedFriends = seekWchatFriends(threadNum, incident); }))
            return;
        if (callbacks.seekWchatFriendsDone)
            callbacks.seekWchatFriendsDone(timer.elapsed(), static_cast<unsigned>(carvedFriends.size()));

        begin(callbacks.mergeWchatFriendsStart);
        if (!runStage(VALTRIX_PLACE, incident,
                      [&] { mergeWchatFriends(liveFriends, carvedFriends, mergedFriends); }))
            return;
        carvedFriends.clear();
        if (callbacks.mergeWchatFriendsDone)
            callbacks.mergeWchatFriendsDone(timer.elapsed(), static_cast<unsigned>(liveFriends.size()));
    }

    begin(callbacks.saveWchatFriendsToTargerDbStart);
    if (!runStage(VALTRIX_PLACE, incident,
                  [&] { saveWchatFriendsToTargerDb(carveFriends ? mergedFriends : liveFriends, incident); }))
        return;
    if (callbacks.saveWchatFriendsToTargerDbDone) callbacks.saveWchatFriendsToTargerDbDone(timer.elapsed());
    mergedFriends.clear();
    // The contacts are saved with their ids: the tracer indexes them now (a failure is that of
    // its own stage below) and they go before the chat tables are read.
    Incident friendIndexing;
    tracer->indexFriends(liveFriends, friendIndexing);
    if (friendIndexing.succeeded()) nameFriendsAsTheirIndex(liveFriends);
    liveFriends = Friends();
    returnFreedMemory();

    TableBtrees liveChatTables;
    begin(callbacks.selectWchatTableBtreesStart);
    if (!runStage(VALTRIX_PLACE, incident, [&] { liveChatTables = selectWchatTableBtrees(incident); }))
        return;
    if (callbacks.selectWchatTableBtreesDone)
        callbacks.selectWchatTableBtreesDone(timer.elapsed(), static_cast<unsigned>(liveChatTables.size()));
    // Carving, walking the tables' pages and indexing them need no SQL: the schema goes until
    // the live dump.
    releaseSourceSchema();

    TableBtrees chatTables;
    if (carveTableBtrees) {
        TableBtrees carvedChatTables;
        beginSeek(callbacks.seekWchatTableBtreesStart);
        if (!runStage(VALTRIX_PLACE, incident,
                      [&] { carvedChatTables = seekWchatTableBtrees(threadNum, incident); }))
            return;
        if (callbacks.seekWchatTableBtreesDone)
            callbacks.seekWchatTableBtreesDone(timer.elapsed(), static_cast<unsigned>(carvedChatTables.size()));

        begin(callbacks.mergeWchatTableBtreesStart);
        if (!runStage(VALTRIX_PLACE, incident,
                      [&] { mergeWchatTableBtrees(liveChatTables, carvedChatTables, chatTables); }))
            return;
        carvedChatTables.clear();
        if (callbacks.mergeWchatTableBtreesDone)
            callbacks.mergeWchatTableBtreesDone(timer.elapsed(), static_cast<unsigned>(liveChatTables.size()));
    }

    unsigned leafPages = 0;
    begin(callbacks.collectTableBtreesStart);
    if (!runStage(VALTRIX_PLACE, incident, [&] {
            if (!carveTableBtrees) chatTables = liveChatTables;
            leafPages = collectTableBtrees(chatTables, incident);
        }))
        return;
    if (callbacks.collectTableBtreesDone) callbacks.collectTableBtreesDone(timer.elapsed(), leafPages);

    begin(callbacks.initWchatFriendTracerStart);
    if (!runStage(VALTRIX_PLACE, incident, [&] {
            if (!friendIndexing.succeeded())
                incident = friendIndexing;
            else
                tracer->indexChatTables(chatTables);
        }))
        return;
    if (callbacks.initWchatFriendTracerDone) callbacks.initWchatFriendTracerDone(timer.elapsed());
    deducer = std::make_shared<WchatFriendDeducer>(targetDb, tracer.get());
    chatTables.clear();
    // The tracer has indexed the tables' pages: the live dump needs their names only.
    std::vector<std::string> liveChatTableNames;
    std::vector<std::pair<std::string, unsigned int>> liveChatRoots;  // for the chains of their rows
    liveChatTableNames.reserve(liveChatTables.size());
    liveChatRoots.reserve(liveChatTables.size());
    for (const std::shared_ptr<TableBtree>& table : liveChatTables) {
        liveChatTableNames.push_back(table->getTblName());
        liveChatRoots.emplace_back(table->getTblName(), table->getRootPage());
    }
    liveChatTables = TableBtrees();
    if (!cutChats) cutChats = std::make_unique<WchatCutChats>(mended ? mended->madeUp() : nothingMadeUp(), database);
    cutChats->knowRoots(SchemaRoots(std::move(liveChatRoots)));
    returnFreedMemory();

    unsigned liveChats = 0;
    begin(callbacks.dumpWchatChatsStart);
    if (!runStage(VALTRIX_PLACE, incident,
                  [&] { liveChats = dumpWchatChats(liveChatTableNames, threadNum, incident); }))
        return;
    if (callbacks.dumpWchatChatsDone) callbacks.dumpWchatChatsDone(timer.elapsed(), liveChats);
    // Chats a cut, or an overflow chain that leads astray, left in part count as read in part.
    const std::string cut = cutChats ? cutChats->describe() : std::string();
    if (!cut.empty()) {
        if (logger != nullptr) logger->writeln(Incident(-1, cut, VALTRIX_PLACE));
        partialFailures.push_back(cut);
    }
    liveChatTableNames = std::vector<std::string>();
    releaseSourceSchema();

    // Message carving adds to the live rows already stored: whatever becomes of it, the run
    // goes on to post-processing, and a failure that the latter hides goes to the logger.
    unsigned carvedChats = 0;
    noteCarvedFrom();
    {
        // The live messages are put in conversation order while the messages are carved: the
        // post-process, on one thread, is left with the carved ones.
        Aside ordering(threadNum > 1, [this] { beginConversationOrder(); });
        beginSeek(callbacks.seekWchatChatsStart);
        runStage(VALTRIX_PLACE, incident, [&] { carvedChats = seekWchatChats(threadNum, incident); });
    }
    tellOlderPagesLost();
    if (callbacks.seekWchatChatsDone) callbacks.seekWchatChatsDone(timer.elapsed(), carvedChats);
    if (!incident.succeeded() && logger != nullptr) logger->writeln(incident);

    begin(callbacks.postProcessStart);
    runStage(VALTRIX_PLACE, incident, [&] { postProcess(incident); });
    if (callbacks.postProcessDone) callbacks.postProcessDone(timer.elapsed());
}

// ---- Stages ----

void* WchatChatToDbSeeker::openSourceDb(Incident& incident) {
    // Only the stages, on the thread that runs them, read the source.
    mend();
    applyLog();
    sourceDb = openLive(incident);
    return sourceDb;
}

void WchatChatToDbSeeker::createTargetDb(Incident& incident) {
    if (!targetDbPath.empty() && tarvo::common::CommonFacility::existFile(targetDbPath)) {
        incident.set(-1, targetDbPath + " already exist!", VALTRIX_PLACE);
        return;
    }
    targetDb = SqliteAssistant::openDatabase(targetDbPath, incident);
    if (!incident.succeeded()) return;
    WchatTargetDbDao::initialize(targetDb, incident);
}

void WchatChatToDbSeeker::openDatabase(Incident& incident) {
    // Kept with its write-ahead log, the database is carved as one image: the copy with the
    // log applied, then every older page version of the log and of the file as stored. A log
    // that cannot be applied leaves the file as stored.
    if (logApplied) {
        Incident local;
        database.open(logApplied->path(), local);
        if (local.succeeded()) {
            database.setOlderPages(logApplied->olderPageMap());
            return;
        }
        if (logger != nullptr) logger->writeln(local);
    }
    database.setOlderPages(nullptr);
    database.open(readPath, incident);
}

void WchatChatToDbSeeker::readDatabaseData(Incident& incident) {
    data = database.getData(incident);
}

WchatChatToDbSeeker::Friends WchatChatToDbSeeker::selectWchatFriends(Incident& incident) {
    void* db = source(incident);
    if (db == nullptr) return Friends();
    Friends friends = WchatSourceDbDao::selectWchatFriends(db, incident, logger, &refusedTables);
    if (incident.succeeded()) {
        compareFriendIndex(db, friends);
    } else if (!SqliteWorkBound::stopRequested() && WchatSourceDbDao::hasChatTables(db)) {
        // Each table is read on its own: Friend refused (a view in its place, a table SQLite
        // will not read) costs the friends and what they give the chats, never the chats.
        const std::string damage = "Table[Friend] refused: " + incident.getMessage() + ", no friend read from it";
        if (logger != nullptr) logger->writeln(Incident(-1, damage, VALTRIX_PLACE));
        refusedTables.push_back("Friend: " + damage);
        incident.reset();
    }
    return friends;
}

void WchatChatToDbSeeker::compareFriendIndex(void* db, const Friends& friends) {
    friendIndexNames.clear();
    const WchatFriendNameIndex::Result names = WchatFriendNameIndex::compare(db, friends);
    // An index SQLite cannot read costs nothing the rows do not give: it is only logged.
    if (!names.unread.empty() && logger != nullptr)
        logger->writeln(Incident(-1, "Index of Friend's user names not read whole: " + names.unread, VALTRIX_PLACE));
    const std::string damage = WchatFriendNameIndex::describe(names);
    if (damage.empty()) return;
    if (logger != nullptr) logger->writeln(Incident(-1, damage, VALTRIX_PLACE));
    refusedTables.push_back("Friend: " + damage);
    for (const WchatFriendNameIndex::Disagreement& row : names.disagreements)
        if (!row.rowLacked && !row.indexName.empty()) friendIndexNames.emplace_back(row.rowName, row.indexName);
}

void WchatChatToDbSeeker::nameFriendsAsTheirIndex(const Friends& friends) {
    if (friendIndexNames.empty()) return;
    std::map<std::string, const WchatFriend*> byName;
    for (const std::shared_ptr<WchatFriend>& wchatFriend : friends)
        if (wchatFriend && wchatFriend->isValid(WchatFriend::USR_NAME) && wchatFriend->isValid(WchatFriend::RC_FRIEND_ID))
            byName.emplace(wchatFriend->getUsrName(), wchatFriend.get());
    for (const auto& names : friendIndexNames) {
        const auto found = byName.find(names.first);
        if (found == byName.end()) continue;
        tracer->addUsrNameOf(names.second, found->second->getRcFriendId(),
                             found->second->getObtainWay() == tarvo::sqlite::Entity::OBTAIN_WAY_SQL);
    }
}

WchatChatToDbSeeker::Friends WchatChatToDbSeeker::seekWchatFriends(unsigned threadNum, Incident& incident) {
    if (threadNum == 0) threadNum = 1;
    Friends carved;
    std::vector<std::string> ddls;
    if (!definitions->friendDefinitions(ddls, incident)) return carved;
    // Without Friend in the schema its records are carved by the client's own layout.
    std::string ddl;
    for (const KnownLayout& layout : WchatLayouts::known())
        if (layout.name == "Friend") ddl = layout.ddl;
    if (!ddls.empty()) ddl = ddls.front();
    // The client declares ShortPY TEXT but stores blobs in it: accept both.
    tarvo::common::StringFacility::findAndReplace(ddl, ", ShortPY TEXT ,", ", ShortPY BLOB ,");
    const tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(ddl);
    if (!table.check()) {
        incident.set(-1, "Parse Wchat FRIEND DDL fail!", VALTRIX_PLACE);
        return carved;
    }

    NativeWchatFriendRecordFilter filter;
    HandlerSet<NativeWchatFriendSeekEventHandler> handlers(
        threadNum, [] { return std::unique_ptr<NativeWchatFriendSeekEventHandler>(new NativeWchatFriendSeekEventHandler()); });
    tarvo::sqlite::SqliteDatabaseSeeker seeker(database, table, &filter, false);
    seeker.seek(threadNum, seekFriendsProgressIndicator, handlers.data(), incident);
    for (auto& handler : handlers.handlers()) {
        Friends& found = handler->getFriends();
        carved.insert(carved.end(), found.begin(), found.end());
        handler.reset();
    }
    return carved;
}

void WchatChatToDbSeeker::mergeWchatFriends(const Friends& live, const Friends& carved, Friends& merged) {
    std::set<std::string> seen;
    merged.reserve(merged.size() + live.size() + carved.size());
    for (const std::shared_ptr<WchatFriend>& wchatFriend : live) {
        merged.push_back(wchatFriend);
        seen.insert(wchatFriend->getUsrName());
    }
    for (const std::shared_ptr<WchatFriend>& wchatFriend : carved) {
        if (seen.insert(wchatFriend->getUsrName()).second) merged.push_back(wchatFriend);
    }
}

void WchatChatToDbSeeker::saveWchatFriendsToTargerDb(Friends& friends, Incident& incident) {
    WchatTargetDbDao::insertFriends(targetDb, friends, incident);
}

WchatChatToDbSeeker::TableBtrees WchatChatToDbSeeker::selectWchatTableBtrees(Incident& incident) {
    void* db = source(incident);
    if (db == nullptr) return TableBtrees();
    return WchatSourceDbDao::selectWchatTableBtrees(db, incident);
}

WchatChatToDbSeeker::TableBtrees WchatChatToDbSeeker::seekWchatTableBtrees(unsigned threadNum, Incident& incident) {
    if (threadNum == 0) threadNum = 1;
    TableBtrees carved;
    incident.reset();
    const tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(SQLITE_MASTER_DDL);
    if (!table.check()) {
        incident.set(-1, "Parse 'sqlite_master' DDL fail!", VALTRIX_PLACE);
        return carved;
    }

    NativeWchatChatTableRecordFilter filter;
    HandlerSet<NativeWchatChatTableSeekEventHandler> handlers(threadNum, [] {
        return std::unique_ptr<NativeWchatChatTableSeekEventHandler>(new NativeWchatChatTableSeekEventHandler());
    });
    tarvo::sqlite::SqliteDatabaseSeeker seeker(database, table, &filter, false);
    seeker.seek(threadNum, seekTableBtreesProgressIndicator, handlers.data(), incident);
    for (auto& handler : handlers.handlers()) {
        TableBtrees& found = handler->getChatTables();
        carved.insert(carved.end(), found.begin(), found.end());
        handler.reset();
    }
    return carved;
}

void WchatChatToDbSeeker::mergeWchatTableBtrees(const TableBtrees& live, const TableBtrees& carved,
                                                TableBtrees& merged) {
    merged.reserve(merged.size() + live.size() + carved.size());
    merged.insert(merged.end(), live.begin(), live.end());
    merged.insert(merged.end(), carved.begin(), carved.end());
}

unsigned WchatChatToDbSeeker::collectTableBtrees(TableBtrees& tableBtrees, Incident& incident) {
    unsigned leafPages = 0;
    for (const std::shared_ptr<TableBtree>& tableBtree : tableBtrees) {
        // A damaged or reused tree keeps the pages found before the damage.
        Incident tableIncident;
        tableBtree->collect(database, tableIncident);
        leafPages += static_cast<unsigned>(tableBtree->getLeafPageNumbers().size());
    }
    incident.reset();
    return leafPages;
}

void WchatChatToDbSeeker::initWchatFriendTracer(const Friends& friends, const TableBtrees& chatTables,
                                                Incident& incident) {
    tracer->initialize(friends, chatTables, incident);
}

WchatLiveChatDump WchatChatToDbSeeker::liveDump() {
    WchatLiveChatDump dump(
        targetDb, database, tracer.get(), deducer.get(), memento.get(), liveOrder.get(), logger,
        [this](Incident& opened) { return source(opened); }, [this](Incident& opened) { return openLive(opened); },
        skippedChatTables, partChatTables);
    // Chats a cut source holds in part, and those whose overflow chain leads astray, keep what
    // is theirs.
    if (!cutChats) cutChats = std::make_unique<WchatCutChats>(mended ? mended->madeUp() : nothingMadeUp(), database);
    dump.keepWhatSurvivesThrough(cutChats.get());
    return dump;
}

unsigned WchatChatToDbSeeker::dumpWchatChats(const std::string& chatTableName, Incident& incident) {
    return liveDump().dumpWchatChats(chatTableName, incident);
}

unsigned WchatChatToDbSeeker::dumpWchatChats(const TableBtrees& chatTables, Incident& incident) {
    std::vector<std::string> names;
    names.reserve(chatTables.size());
    for (const std::shared_ptr<TableBtree>& chatTable : chatTables) names.push_back(chatTable->getTblName());
    return dumpWchatChats(names, incident);
}

unsigned WchatChatToDbSeeker::dumpWchatChats(const std::vector<std::string>& chatTableNames, Incident& incident) {
    return dumpWchatChats(chatTableNames, 1, incident);
}

unsigned WchatChatToDbSeeker::dumpWchatChats(const std::vector<std::string>& chatTableNames, unsigned threadNum,
                                             Incident& incident) {
    return liveDump().dumpWchatChats(chatTableNames, threadNum, liveKeysNoted, incident);
}

unsigned WchatChatToDbSeeker::seekWchatChats(unsigned threadNum, Incident& incident) {
    if (threadNum == 0) threadNum = 1;
    std::string ddl;
    bool found = false;
    if (!definitions->chatDefinition(ddl, found, incident)) return 0;
    if (!found) {
        incident.set(-1, "table[Chat_...] not exist!", VALTRIX_PLACE);
        return 0;
    }
    incident.reset();
    const tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(ddl);
    if (!table.check()) {
        incident.set(-1, "Parse WChat Chat DDL fail!", VALTRIX_PLACE);
        return 0;
    }
    if (!deducer) deducer = std::make_shared<WchatFriendDeducer>(targetDb, tracer.get());
    // The live messages are known by their keys: noted by the live dump of this run as it
    // stored them (eight bytes a message), else read back from the result database.
    if (!liveKeysNoted) {
        memento->reset();
        WchatTargetDbDao::selectLiveChatKeys(targetDb, [this](const WchatChat& keys) { memento->remember(keys); },
                                             incident);
        if (!incident.succeeded()) return 0;
    }

    NativeWchatChatRecordFilter filter;
    HandlerSet<NativeWchatChatToDbSeekEventHandler> handlers(threadNum, [this] {
        return std::unique_ptr<NativeWchatChatToDbSeekEventHandler>(
            new NativeWchatChatToDbSeekEventHandler(targetDb, deducer.get(), memento.get(), logger));
    });
    // Messages may run on into overflow pages; on the log's older page images, into the pages
    // of their moment.
    const bool logCopy = logApplied && database.getDbFilename() == logApplied->path();
    tarvo::sqlite::SqliteDatabaseSeeker seeker(database, table, &filter, true,
                                               logCopy ? &logApplied->pageVersions() : nullptr);
    return seeker.seek(threadNum, seekChatProgressIndicator, handlers.data(), incident);
}

void WchatChatToDbSeeker::noteCarvedFrom() {
    // Every chat stored so far was read live, with its links, and carving only adds: the ids
    // it gives start above the highest so far (the table's ids are never reused).
    carvedFrom = 0;
    liveLinksUpTo = 0;
    liveLinksInOrder = false;
    ResultSet highest;
    Incident local;
    SqliteAssistant::query(targetDb, 1, "SELECT max(rcChatId) FROM WC_Chat", highest, local);
    if (!local.succeeded() || highest.getRowsNum() != 1) return;
    const auto value = highest.getValue(0, 0u);
    if (value->isInteger() && value->getIntegerValue() > 0 &&
        value->getIntegerValue() < std::numeric_limits<long long>::max())
        carvedFrom = value->getIntegerValue() + 1;
    // The conversation links stored so far are the live dump's, in the order of their chats'
    // ids, and the carving only adds to them (see WchatTargetDbDao::beginConversationOrder).
    ResultSet links;
    SqliteAssistant::query(targetDb, 1, "SELECT max(rowid) FROM WC_Chatroom", links, local);
    if (!local.succeeded() || links.getRowsNum() != 1) return;
    const auto last = links.getValue(0, 0u);
    if (!last->isInteger() || last->getIntegerValue() <= 0) return;
    liveLinksUpTo = last->getIntegerValue();
    liveLinksInOrder = liveOrder->mostlyInOrder();
}

void WchatChatToDbSeeker::beginConversationOrder() {
    orderBegunUpTo = 0;
    try {
        orderBegunUpTo = WchatTargetDbDao::beginConversationOrder(targetDb, liveLinksUpTo, liveLinksInOrder, logger);
    } catch (const std::exception& e) {
        // The order is then built whole by the post-process.
        if (logger != nullptr) logger->writeln(Incident(-1, e.what(), VALTRIX_PLACE));
    } catch (...) {
        if (logger != nullptr) logger->writeln(Incident(-1, "unknown reason!", VALTRIX_PLACE));
    }
}

void WchatChatToDbSeeker::postProcess(Incident& incident) {
    WchatTargetDbDao::postProcess(targetDb, incident, logger, carvedFrom);
    // Without the order the chats still read back, only a page of a long conversation slower.
    Incident order;
    WchatTargetDbDao::indexConversations(targetDb, order, orderBegunUpTo);
    if (!order.succeeded() && logger != nullptr) logger->writeln(order);
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
