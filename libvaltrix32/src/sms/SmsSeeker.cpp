#include <valtrix/sms/SmsSeeker.h>

#include "sms/CarvedMessageRules.h"
#include "sql/LogAppliedCopy.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <tuple>

#include <valtrix/base/Timer.h>
#include <valtrix/carve/MendedSource.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/Table.h>
#include <valtrix/sms/SmsTargetDbDao.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

#include "base/CommonFacility.h"
#include "carve/StoredSchema.h"
#include "sms/BtreeHandles.h"
#include "sms/BtreeMessages.h"
#include "sms/NativeSmsHandleRecordFilter.h"
#include "sms/NativeSmsHandleSeekEventHandler.h"
#include "sms/NativeSmsMessageRecordFilter.h"
#include "sms/NativeSmsMessageSeekEventHandler.h"
#include "sms/SmsCutRows.h"
#include "sms/SmsLayouts.h"
#include "sms/SmsSourceDbDao.h"

namespace tarvo {
namespace sqlite {
namespace isms {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

// The handle table as carved: the live file's own definition is not needed for it.
const char* const HANDLE_DDL =
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT,\t"
    "service TEXT NOT NULL, uncanonicalized_id TEXT)";

// The table is named by `name`, its case as SQLite compares names: `tbl_name` is only a note beside it.
const char* const MESSAGE_DDL_QUERY =
    "SELECT sql FROM sqlite_master WHERE (type='table') AND (name='message' COLLATE NOCASE);";

// What a table read in part gave: why the read stopped (`head`), how the rest was read, and why
// it could not be, when it could not.
std::string readInPart(const std::string& head, const ListedTableRows::Counts& counts, const std::string& rows,
                       const Incident& rest) {
    std::string text = head + "; " + ListedTableRows::describe(counts, rows);
    if (!rest.succeeded()) text += " (" + rest.getMessage() + ")";
    return text;
}

// Whether `name` is among `columns` as a stand-in: the table's definition lacks it.
bool lacksColumn(const std::vector<baseapi::RowidLookup::Column>& columns, const std::string& name) {
    for (const baseapi::RowidLookup::Column& column : columns)
        if (column.name == name) return column.field.empty();
    return false;
}

template <typename Callback, typename... Args>
void call(const Callback& callback, Args... args) {
    if (callback) callback(args...);
}

// Handlers owned here, handed to the carving pass as the plain pointers it takes.
template <typename Handler>
struct Handlers {
    std::vector<std::unique_ptr<Handler>> owned;
    std::vector<SeekEventHandler*> pointers;

    template <typename... Args>
    Handlers(unsigned count, const Args&... args) {
        for (unsigned i = 0; i < count; ++i) {
            owned.push_back(std::unique_ptr<Handler>(new Handler(args...)));
            pointers.push_back(owned.back().get());
        }
    }
};

} // namespace

struct SmsSeeker::MessageCarving {
    explicit MessageCarving(schema::Table parsed) : table(std::move(parsed)) {}
    schema::Table table;  // the seeker's inspector refers to it
    NativeSmsMessageRecordFilter filter;
    std::unique_ptr<SqliteDatabaseSeeker> seeker;
    std::unique_ptr<Handlers<NativeSmsMessageSeekEventHandler>> handlers;
    std::vector<DeferredSeekEventHandler*> keyers;
    SqliteDatabaseSeeker::DeferredPass deferred;
};

SmsSeeker::SmsSeeker(const std::string& sourceDbPath, const std::string& targetDbPath, tarvo::common::Logger* logger)
    : sourceDbPath(sourceDbPath), targetDbPath(targetDbPath), logger(logger),
      carvedRules(std::make_unique<CarvedMessageRules>()) {}

SmsSeeker::~SmsSeeker() { reset(); }

void SmsSeeker::registerCallbacksToOpenSourceDb(StageStartCallback start, StageDoneCallback done) {
    openSourceDbStart = std::move(start);
    openSourceDbDone = std::move(done);
}
void SmsSeeker::registerCallbacksToCreateTargetDb(StageStartCallback start, StageDoneCallback done) {
    createTargetDbStart = std::move(start);
    createTargetDbDone = std::move(done);
}
void SmsSeeker::registerCallbacksToOpenDatabase(StageStartCallback start, OpenDatabaseDoneCallback done) {
    openDatabaseStart = std::move(start);
    openDatabaseDone = std::move(done);
}
void SmsSeeker::registerCallbacksToReadDatabaseData(StageStartCallback start, ReadDatabaseDataDoneCallback done) {
    readDatabaseDataStart = std::move(start);
    readDatabaseDataDone = std::move(done);
}
void SmsSeeker::registerCallbacksToSelectSmsHandles(StageStartCallback start, StageCountDoneCallback done) {
    selectSmsHandlesStart = std::move(start);
    selectSmsHandlesDone = std::move(done);
}
void SmsSeeker::registerCallbacksToSeekSmsHandles(SeekStartCallback start, StageCountDoneCallback done) {
    seekSmsHandlesStart = std::move(start);
    seekSmsHandlesDone = std::move(done);
}
void SmsSeeker::registerCallbacksToSaveSmsHandlesToTargerDb(StageStartCallback start, StageDoneCallback done) {
    saveSmsHandlesStart = std::move(start);
    saveSmsHandlesDone = std::move(done);
}
void SmsSeeker::registerCallbacksToSelectSmsMessages(StageStartCallback start, StageCountDoneCallback done) {
    selectSmsMessagesStart = std::move(start);
    selectSmsMessagesDone = std::move(done);
}
void SmsSeeker::registerCallbacksToSaveSmsMessagesToTargerDb(StageStartCallback start, StageDoneCallback done) {
    saveSmsMessagesStart = std::move(start);
    saveSmsMessagesDone = std::move(done);
}
void SmsSeeker::registerCallbacksToSeekSmsMessages(SeekStartCallback start, StageCountDoneCallback done) {
    seekSmsMessagesStart = std::move(start);
    seekSmsMessagesDone = std::move(done);
}
void SmsSeeker::registerCallbacksToPostProcess(StageStartCallback start, StageDoneCallback done) {
    postProcessStart = std::move(start);
    postProcessDone = std::move(done);
}

void SmsSeeker::registerSeekSmsHandleProgressIndicator(SeekProgressIndicator* indicator) {
    seekSmsHandleProgressIndicator = indicator;
}
void SmsSeeker::registerSeekSmsMessageProgressIndicator(SeekProgressIndicator* indicator) {
    seekSmsMessageProgressIndicator = indicator;
}

void SmsSeeker::seek(unsigned threads, Incident& incident) {
    if (threads == 0) threads = 1;
    // A table definition the parser refuses or a live table without an expected column
    // raises an exception inside a stage: it ends the run as a failure.
    try {
        run(threads, incident);
    } catch (const std::exception& e) {
        incident.set(-1, e.what(), VALTRIX_PLACE);
    } catch (...) {
        incident.set(-1, "unknown exception!", VALTRIX_PLACE);
    }
}

void SmsSeeker::run(unsigned threads, Incident& incident) {
    tarvo::common::Timer timer;

    call(openSourceDbStart);
    timer.start();
    openSourceDb(incident);
    if (!incident.succeeded()) return;
    call(openSourceDbDone, timer.elapsed());

    call(createTargetDbStart);
    timer.start();
    createTargetDb(incident);
    if (!incident.succeeded()) return;
    call(createTargetDbDone, timer.elapsed());

    // The pages the carving reads. A file whose pages cannot be read leaves the live rows.
    call(openDatabaseStart);
    timer.start();
    openDatabase(incident);
    if (incident.succeeded()) {
        call(openDatabaseDone, timer.elapsed(), database.getPageSize(), database.getPages());
        if (logger)
            for (const std::string& anomaly : database.getAnomalies()) logger->writeln(sourceDbPath + ": " + anomaly);
        call(readDatabaseDataStart);
        timer.start();
        readDatabaseData(incident);
        if (incident.succeeded())
            call(readDatabaseDataDone, timer.elapsed(),
                 static_cast<unsigned long long>(database.getPages()) * database.getPageSize());
    }
    storedImage = incident.succeeded();
    if (!storedImage) givenUp(incident);
    const bool carving = !images().empty();

    // SQLite's reading of a damaged file may fail where its pages can still be carved.
    auto liveReadFailed = [&]() {
        if (incident.succeeded()) return false;
        if (!carving || !SqliteAssistant::lastFailureIsDamage(sourceDb)) return true;
        givenUp(incident);
        return false;
    };

    call(selectSmsHandlesStart);
    timer.start();
    std::string handlesStopped;
    std::vector<std::shared_ptr<SmsHandle>> liveHandles = selectSmsHandles(incident, handlesStopped);
    // Each table is read on its own. The handles give the messages their correspondents'
    // numbers, nothing more: a handle table SQLite cannot read (lost with its pages or its
    // schema row, refused) costs those numbers, never the messages, which are read all the
    // same (see noteLostFields).
    std::string handlesUnread;
    if (!incident.succeeded()) {
        // A file of the layout read here has the handle table or, in each message, the handle
        // id: one with neither (iOS 5 kept the address in each message, its dates in another
        // unit) is of another layout, and refused.
        if (!messagesHaveHandleIds()) return;
        handlesUnread = incident.getMessage();
        incident.reset();
    }
    // Handles past the damage are live all the same: read by rowid, never carved as deleted.
    if (!handlesStopped.empty()) readRestOfHandles(liveHandles, handlesStopped);
    // Rows a cut left in part keep what survives of them; the rest is unknown.
    const MadeUpBytes nothingMadeUp;
    const MadeUpBytes& madeUp = mended ? mended->madeUp() : nothingMadeUp;
    auto keepWhatSurvives = [&](auto& rows) {
        const std::string cut = SmsCutRows::keepWhatSurvives(sourceDb, imageSqliteReads(), madeUp, rows);
        if (cut.empty()) return;
        Incident part(-1, cut, __FILE__, "run", __LINE__);
        givenUp(part);
    };
    keepWhatSurvives(liveHandles);
    // A damaged row may read its identifier as NULL: the handle is kept, with an empty one.
    for (std::shared_ptr<SmsHandle>& handle : liveHandles)
        if (!handle->isValid(SmsHandle::FIELD_ID) || handle->isNull(SmsHandle::FIELD_ID))
            handle = BtreeHandles::storable(*handle);
    call(selectSmsHandlesDone, timer.elapsed(), static_cast<unsigned>(liveHandles.size()));
    buildUndeletedHandlesIndex(liveHandles);

    call(seekSmsHandlesStart, threads);
    timer.start();
    std::vector<std::shared_ptr<SmsHandle>> carvedHandles = seekSmsHandles(threads, incident);
    if (!incident.succeeded()) return;
    call(seekSmsHandlesDone, timer.elapsed(), static_cast<unsigned>(carvedHandles.size()));
    std::vector<std::shared_ptr<SmsHandle>> mergedHandles;
    mergeSmsHandles(liveHandles, carvedHandles, mergedHandles);

    call(saveSmsHandlesStart);
    timer.start();
    saveSmsHandlesToTargerDb(mergedHandles, incident);
    if (!incident.succeeded()) return;
    call(saveSmsHandlesDone, timer.elapsed());

    {
        call(selectSmsMessagesStart);
        timer.start();
        std::string stopped;
        std::deque<LiveSmsMessage> liveMessages = selectSmsMessages(incident, stopped);
        // A file whose tables SQLite reads none of fails both reads alike: told once, by the
        // message read.
        if (!incident.succeeded() && incident.getMessage() == handlesUnread) handlesUnread.clear();
        if (liveReadFailed()) return;
        // Rows past the damage are live all the same: read from the table's own b-tree, they are
        // never carved as deleted ones.
        if (!stopped.empty()) readRestOfMessages(liveMessages, stopped);
        keepWhatSurvives(liveMessages);
        call(selectSmsMessagesDone, timer.elapsed(), static_cast<unsigned>(liveMessages.size()));
        noteLostFields(handlesUnread, handlesStopped, mergedHandles, liveMessages);
        buildUndeletedMessagesIndex(liveMessages);
        liveDates = SmsTargetDbDao::liveDatesOf(liveMessages);
        buildCarvedMessageRules(mergedHandles, liveMessages, handlesUnread.empty());

        call(saveSmsMessagesStart);
        timer.start();
        saveSmsMessagesToTargerDb(liveMessages, incident);
        if (!incident.succeeded()) return;
        call(saveSmsMessagesDone, timer.elapsed());
    }  // the live messages are written: their memory goes before carving starts

    call(seekSmsMessagesStart, threads);
    timer.start();
    unsigned carvedMessages = 0;
    try {
        carvedMessages = seekSmsMessages(threads, incident);
    } catch (const std::exception& e) {
        // A message definition the parser refuses leaves the messages uncarved, like one that
        // fails its check; the live rows stay.
        incident.set(-1, e.what(), VALTRIX_PLACE);
    }
    // A failure here does not end the run: the live rows are good and post-processing
    // decides the outcome. It is kept in the log, when there is one.
    if (!incident.succeeded() && logger) logger->writeln(incident);
    call(seekSmsMessagesDone, timer.elapsed(), carvedMessages);

    call(postProcessStart);
    timer.start();
    postProcess(incident);
    undeletedMessagesIndex = std::vector<unsigned long long>();
    liveDates = std::vector<long long>();
    if (!incident.succeeded()) return;
    call(postProcessDone, timer.elapsed());
}

void SmsSeeker::givenUp(Incident& incident) {
    // A schema SQLite cannot read fails the handle and the message reads alike: told once.
    if (std::find(partialFailures.begin(), partialFailures.end(), incident.getMessage()) == partialFailures.end()) {
        partialFailures.push_back(incident.getMessage());
        if (logger) logger->writeln(incident);
    }
    incident.reset();
}

void SmsSeeker::mendSource() {
    // A file SQLite would refuse or read short is read through a copy mended from its pages;
    // what was wrong with it is a part of the run given up, in the mend's own words.
    mended.reset(new MendedSource(sourceDbPath, SmsLayouts::known(), scratchDir));
    if (!mended->mended()) return;
    Incident damaged(-1, mended->damage(), VALTRIX_PLACE);
    givenUp(damaged);
}

const std::string& SmsSeeker::readPath() const { return mended ? mended->path() : sourceDbPath; }

void SmsSeeker::openLogApplied() {
    logAppliedDatabase.reset();
    Incident local;
    logApplied.reset(new LogAppliedCopy(readPath(), local));
    if (local.succeeded() && !logApplied->path().empty()) {
        logAppliedDatabase.reset(new Database());
        logAppliedDatabase->open(logApplied->path(), local);
        logAppliedDatabase->setOlderPages(logApplied->olderPageMap());
        if (local.succeeded()) logAppliedDatabase->getData(local);
    }
    if (!local.succeeded()) {
        givenUp(local);
        logAppliedDatabase.reset();
    }
    // A copy the carving cannot read is still SQLite's reading of the database and its log.
    if (logApplied && logApplied->path().empty()) logApplied.reset();
    if (logApplied && !logApplied->olderPagesProblem().empty()) {
        Incident older(-1, logApplied->olderPagesProblem(), VALTRIX_PLACE);
        givenUp(older);
    }
}

Database* SmsSeeker::imageSqliteReads() {
    return logAppliedDatabase ? logAppliedDatabase.get() : storedImage ? &database : nullptr;
}

std::vector<Database*> SmsSeeker::images() {
    std::vector<Database*> found;
    if (storedImage) found.push_back(&database);
    if (logAppliedDatabase) found.push_back(logAppliedDatabase.get());
    return found;
}

void SmsSeeker::openSourceDb(Incident& incident) {
    reset();
    partialFailures.clear();
    messagesWithoutCorrespondent = 0;
    // Read-only: sms.db belongs to the user's backup and is never created or changed. Only
    // the stages, on the thread that runs them, read it. With a log, SQLite reads the one copy
    // made with the log applied; a log that cannot be applied leaves the file as stored.
    mendSource();
    openLogApplied();
    if (logApplied)
        sourceDb = SqliteAssistant::openDatabaseReadOnly(logApplied->path(), incident, true);
    else if (SqliteAssistant::hasLogFrames(readPath()))
        sourceDb = SqliteAssistant::openFileAloneReadOnly(readPath(), incident, true);
    else
        sourceDb = SqliteAssistant::openDatabaseReadOnly(readPath(), incident, true);
}

void SmsSeeker::createTargetDb(Incident& incident) {
    if (!targetDbPath.empty() && tarvo::common::CommonFacility::existFile(targetDbPath)) {
        incident.set(-1, targetDbPath + " already exist!", VALTRIX_PLACE);
        return;
    }
    // Every write goes through SmsTargetDbDao, which lets one thread at a time in.
    targetDb = SqliteAssistant::openDatabase(targetDbPath, incident, true);
    if (targetDb) SmsTargetDbDao::initialize(targetDb, incident);
}

void SmsSeeker::openDatabase(Incident& incident) { database.open(readPath(), incident); }

void SmsSeeker::readDatabaseData(Incident& incident) { data = database.getData(incident); }

std::vector<std::shared_ptr<SmsHandle>> SmsSeeker::selectSmsHandles(Incident& incident, std::string& stopped) {
    return SmsSourceDbDao::selectSmsHandles(sourceDb, incident, logger, &stopped);
}

void SmsSeeker::readRestOfHandles(std::vector<std::shared_ptr<SmsHandle>>& handles, const std::string& stopped) {
    Incident local;
    const ListedTableRows::Counts counts = BtreeHandles::readInto(sourceDb, imageSqliteReads(), handles, local);
    Incident part(-1, readInPart("handle table read in part: " + stopped, counts, "handles", local), VALTRIX_PLACE);
    givenUp(part);
}

void SmsSeeker::buildUndeletedHandlesIndex(const std::vector<std::shared_ptr<SmsHandle>>& handles) {
    undeletedHandlesIndex.clear();
    for (const std::shared_ptr<SmsHandle>& handle : handles) undeletedHandlesIndex.insert(handle->getHandleId());
}

void SmsSeeker::prepareMessageCarving(unsigned threads) {
    messageCarving.reset();
    // Quietly: what fails here fails again in the message stage, which reports it.
    try {
        Incident quiet;
        ResultSet result;
        SqliteAssistant::query(sourceDb, 1, MESSAGE_DDL_QUERY, result, quiet);
        if (!quiet.succeeded() || result.getRowsNum() == 0) return;
        std::unique_ptr<MessageCarving> carving(
            new MessageCarving(schema::Table::parse(result.getValue(0, 0u)->getTextValue())));
        if (!carving->table.check()) return;
        carving->seeker.reset(new SqliteDatabaseSeeker(database, carving->table, &carving->filter, true));
        carving->handlers.reset(
            new Handlers<NativeSmsMessageSeekEventHandler>(threads, targetDb, undeletedMessagesIndex, logger,
                                                           carvedRules.get()));
        for (const auto& handler : carving->handlers->owned) carving->keyers.push_back(handler.get());
        messageCarving = std::move(carving);
    } catch (const std::exception&) {
        messageCarving.reset();
    }
}

std::vector<std::shared_ptr<SmsHandle>> SmsSeeker::seekSmsHandles(unsigned threads, Incident& incident) {
    schema::Table table = schema::Table::parse(HANDLE_DDL);
    if (!table.check()) {
        incident.set(-1, "Parse Wchat HANDLE DDL fail!", VALTRIX_PLACE);
        return {};
    }
    NativeSmsHandleRecordFilter filter;
    Handlers<NativeSmsHandleSeekEventHandler> handlers(threads, undeletedHandlesIndex);
    if (storedImage) {
        SqliteDatabaseSeeker seeker(database, table, &filter, false);
        prepareMessageCarving(threads);
        if (messageCarving) {
            // One read of every page for both tables; the message records wait for the message stage.
            seeker.seekTogether(threads, seekSmsHandleProgressIndicator, handlers.pointers.data(),
                                *messageCarving->seeker, messageCarving->keyers.data(), messageCarving->deferred,
                                incident);
            if (!messageCarving->deferred.complete) messageCarving.reset();
        } else {
            seeker.seek(threads, seekSmsHandleProgressIndicator, handlers.pointers.data(), incident);
        }
    }
    if (logAppliedDatabase && incident.succeeded()) {
        // The database as SQLite sees it: the handles the log holds.
        SqliteDatabaseSeeker seeker(*logAppliedDatabase, table, &filter, false);
        seeker.seek(threads, seekSmsHandleProgressIndicator, handlers.pointers.data(), incident);
    }
    std::vector<std::shared_ptr<SmsHandle>> carved;
    for (const auto& handler : handlers.owned)
        carved.insert(carved.end(), handler->getHandles().begin(), handler->getHandles().end());
    return carved;
}

void SmsSeeker::mergeSmsHandles(const std::vector<std::shared_ptr<SmsHandle>>& live,
                                const std::vector<std::shared_ptr<SmsHandle>>& carved,
                                std::vector<std::shared_ptr<SmsHandle>>& merged) {
    buildUndeletedHandlesIndex(live);
    merged = live;
    for (const std::shared_ptr<SmsHandle>& handle : carved) {
        if (undeletedHandlesIndex.insert(handle->getHandleId()).second) merged.push_back(handle);
    }
}

void SmsSeeker::saveSmsHandlesToTargerDb(std::vector<std::shared_ptr<SmsHandle>>& handles, Incident& incident) {
    SmsTargetDbDao::insertSmsHandles(targetDb, handles, incident);
}

std::deque<LiveSmsMessage> SmsSeeker::selectSmsMessages(Incident& incident, std::string& stopped) {
    return SmsSourceDbDao::selectLiveSmsMessages(sourceDb, incident, logger, &stopped);
}

void SmsSeeker::readRestOfMessages(std::deque<LiveSmsMessage>& messages, const std::string& stopped) {
    Incident local;
    const ListedTableRows::Counts counts = BtreeMessages::readInto(sourceDb, imageSqliteReads(), messages, local);
    Incident part(-1, readInPart("message table read in part: " + stopped, counts, "messages", local), VALTRIX_PLACE);
    givenUp(part);
}

void SmsSeeker::buildUndeletedMessagesIndex(const std::deque<LiveSmsMessage>& messages) {
    undeletedMessagesIndex.clear();
    undeletedMessagesIndex.reserve(messages.size());
    for (const LiveSmsMessage& message : messages)
        undeletedMessagesIndex.push_back(NativeSmsMessageSeekEventHandler::messageKey(message));
    std::sort(undeletedMessagesIndex.begin(), undeletedMessagesIndex.end());
    undeletedMessagesIndex.erase(std::unique(undeletedMessagesIndex.begin(), undeletedMessagesIndex.end()),
                                 undeletedMessagesIndex.end());
}

void SmsSeeker::saveSmsMessagesToTargerDb(std::deque<LiveSmsMessage>& messages, Incident& incident) {
    SmsTargetDbDao::insertLiveSmsMessages(targetDb, messages, incident);
}

unsigned SmsSeeker::seekSmsMessages(unsigned threads, Incident& incident) {
    unsigned carved = 0;
    const bool replayed = messageCarving != nullptr;
    if (replayed) {
        // Found in the handle stage's pass: now that the live keys are known, the records that
        // are not live copies are rebuilt and handed over as that pass found them.
        std::unique_ptr<MessageCarving> carving = std::move(messageCarving);
        std::vector<DeferredSeekEventHandler*>& handlers = carving->keyers;
        carved = carving->seeker->replay(carving->deferred, seekSmsMessageProgressIndicator, handlers.data(), incident);
        for (const auto& handler : carving->handlers->owned) handler->flush();
        reportRefused(carving->handlers->owned);
        if (!logAppliedDatabase || !incident.succeeded()) return carved;
    }
    if (images().empty()) return carved;
    const std::string ddl = messageDefinition(incident);
    if (!incident.succeeded()) return carved;
    schema::Table table = schema::Table::parse(ddl);
    if (!table.check()) {
        incident.set(-1, "Parse message DDL fail!", VALTRIX_PLACE);
        return carved;
    }
    NativeSmsMessageRecordFilter filter;
    Handlers<NativeSmsMessageSeekEventHandler> handlers(threads, targetDb, undeletedMessagesIndex, logger,
                                                        carvedRules.get());
    for (Database* image : images()) {
        if (replayed && image == &database) continue;
        // On the log's older page images, long texts run on into the pages of their moment.
        const bool logCopy = logApplied && image == logAppliedDatabase.get();
        SqliteDatabaseSeeker seeker(*image, table, &filter, true, logCopy ? &logApplied->pageVersions() : nullptr);
        carved += seeker.seek(threads, seekSmsMessageProgressIndicator, handlers.pointers.data(), incident);
        // What each thread took last is still waiting to be written, also after a failed pass.
        for (const auto& handler : handlers.owned) handler->flush();
        if (!incident.succeeded()) break;
    }
    reportRefused(handlers.owned);
    return carved;
}

std::string SmsSeeker::messageDefinition(Incident& incident) {
    ResultSet result;
    SqliteAssistant::query(sourceDb, 1, MESSAGE_DDL_QUERY, result, incident);
    if (incident.succeeded()) {
        if (result.getRowsNum() == 0) {
            incident.set(-1, "table[message] not exist!", VALTRIX_PLACE);
            return std::string();
        }
        return result.getValue(0, 0u)->getTextValue();
    }
    // SQLite cannot read the schema: the definition the pages hold, the current one first.
    std::vector<Database*> found = images();
    for (auto image = found.rbegin(); image != found.rend(); ++image) {
        Incident local;
        for (const std::string& ddl : StoredSchema::tableDefinitions(**image, "message", local)) {
            try {
                if (!schema::Table::parse(ddl).check()) continue;
            } catch (const std::exception&) {
                continue;
            }
            incident.reset();
            return ddl;
        }
    }
    return std::string();
}

bool SmsSeeker::messagesHaveHandleIds() {
    return !lacksColumn(SmsSourceDbDao::messageColumnList(sourceDb), "handle_id");
}

void SmsSeeker::noteLostFields(const std::string& handlesUnread, const std::string& handlesStopped,
                               const std::vector<std::shared_ptr<SmsHandle>>& handles,
                               const std::deque<LiveSmsMessage>& messages) {
    messagesWithoutCorrespondent = 0;
    // A column a damaged definition lacks is read as NULL: it costs that field, never the table.
    auto damage = [](const char* table, const std::string& lacking) {
        return std::string("Table[") + table + "] damaged: no column " + lacking + " in its definition, read as NULL";
    };
    std::string handleLacking, messageLacking;
    const auto handleColumns = SmsSourceDbDao::handleColumnList(sourceDb, &handleLacking);
    const auto messageColumns = SmsSourceDbDao::messageColumnList(sourceDb, &messageLacking);
    // What leaves the messages without their correspondents' numbers: the handle table not
    // read, its numbers or the messages' handle ids read as NULL.
    std::string why;
    if (!handlesUnread.empty()) {
        why = "handle table not read: " + handlesUnread;
        handleLacking.clear();  // what was not read lacks nothing
    }
    // A handle table read only in part leaves without a number the messages of the handles
    // neither SQLite nor the table's own pages gave.
    const bool readInPart = handlesUnread.empty() && !handlesStopped.empty();
    if (readInPart) why = "handle table read in part: " + handlesStopped;
    const std::size_t inPartOnly = why.size();
    for (const auto& [lacking, numbersLost, table] :
         {std::make_tuple(handleLacking, lacksColumn(handleColumns, "id"), "handle"),
          std::make_tuple(messageLacking, lacksColumn(messageColumns, "handle_id"), "message")}) {
        if (lacking.empty()) continue;
        if (!numbersLost) {
            Incident lost(-1, damage(table, lacking), VALTRIX_PLACE);
            givenUp(lost);
        } else {
            why += (why.empty() ? "" : "; ") + damage(table, lacking);
        }
    }
    if (why.empty()) return;
    // The live messages shown without a number: those whose handle id is unknown, or names
    // a handle none of those read (carved ones included) gives a number. A handle id of 0 is
    // none (a message of the phone's own in a group chat): it never had a correspondent.
    std::set<long long> numbered;
    for (const std::shared_ptr<SmsHandle>& handle : handles)
        if (handle->isValid(SmsHandle::FIELD_ID) && !handle->isNull(SmsHandle::FIELD_ID) && !handle->getId().empty())
            numbered.insert(handle->getHandleId());
    for (const LiveSmsMessage& message : messages) {
        if (!message.isValid(SmsMessage::FIELD_HANDLE_ID) || message.isNull(SmsMessage::FIELD_HANDLE_ID))
            ++messagesWithoutCorrespondent;
        else if (message.getHandleId() != 0 && numbered.count(message.getHandleId()) == 0)
            ++messagesWithoutCorrespondent;
    }
    if (readInPart && why.size() == inPartOnly && messagesWithoutCorrespondent == 0) return;
    Incident lost(-1,
                  "correspondents not read (" + why + "): " + std::to_string(messagesWithoutCorrespondent) +
                      " live messages shown without their correspondent's number",
                  VALTRIX_PLACE);
    givenUp(lost);
}

void SmsSeeker::buildCarvedMessageRules(const std::vector<std::shared_ptr<SmsHandle>>& handles,
                                        const std::deque<LiveSmsMessage>& messages, bool handlesRead) {
    // Dates up to a day after the backup.
    const long long APPLE_EPOCH = 978307200;  // 2001-01-01 in Unix seconds
    long long made = backupTime;
    struct stat file {};
    if (made == 0 && ::stat(sourceDbPath.c_str(), &file) == 0) made = static_cast<long long>(file.st_mtime);
    carvedRules->setLastDate(made > 0 ? made - APPLE_EPOCH + 86400 : LLONG_MAX);

    // The services of the live messages and of the handles kept.
    std::set<std::string> services;
    bool nullService = false;
    std::vector<std::pair<long long, unsigned long long>> guids;
    guids.reserve(messages.size());
    for (const LiveSmsMessage& message : messages) {
        if (message.isValid(SmsMessage::FIELD_SERVICE) && !message.isNull(SmsMessage::FIELD_SERVICE))
            services.insert(message.getService());
        else
            nullService = true;
        if (message.isValid(SmsMessage::FIELD_GUID) && message.isValid(SmsMessage::FIELD_ROW_ID))
            guids.emplace_back(message.getRowId(), message.getGuidHash());
    }
    long long lastHandle = LLONG_MIN;
    long long lastCarvedHandle = LLONG_MIN;
    for (const std::shared_ptr<SmsHandle>& handle : handles) {
        if (handle->isValid(SmsHandle::FIELD_SERVICE) && !handle->isNull(SmsHandle::FIELD_SERVICE))
            services.insert(handle->getService());
        long long& last = handle->getObtainWay() == 1 ? lastHandle : lastCarvedHandle;
        last = std::max(last, handle->getHandleId());
    }
    if (services.empty()) services = {"SMS", "iMessage"};
    carvedRules->setServices(std::move(services), nullService);
    carvedRules->setLiveGuids(std::move(guids));

    // The largest handle id issued: the table's AUTOINCREMENT counter or its largest live id;
    // a table without the counter may have issued the carved handles' ids as well.
    Incident quiet;
    bool counted = false;
    SqliteAssistant::queryEach(sourceDb, 1, "SELECT seq FROM sqlite_sequence WHERE lower(name) = 'handle';",
                               [&](const tarvo::sqlite::baseapi::StatementRow& row) {
                                   counted = row.storeClass(0) == tarvo::sqlite::ColValue::STORE_INTEGER;
                                   if (counted) lastHandle = std::max(lastHandle, row.integer(0));
                                   return false;
                               },
                               quiet);
    if (!counted) lastHandle = std::max(lastHandle, lastCarvedHandle);
    // Without the handle table and its counter nothing says which ids were issued.
    if (!counted && !handlesRead) lastHandle = LLONG_MIN;
    carvedRules->setLastHandleId(lastHandle == LLONG_MIN ? LLONG_MAX : lastHandle);
}

template <typename Handlers>
void SmsSeeker::reportRefused(const Handlers& handlers) {
    std::vector<unsigned> refused(CarvedMessageRules::StaleCopy + 1, 0);
    for (const auto& handler : handlers)
        for (std::size_t i = 0; i < refused.size(); ++i) refused[i] += handler->getRefused()[i];
    if (!logger) return;
    logger->writeln(VALTRIX_PLACE,
                    "carved messages refused: " + std::to_string(refused[CarvedMessageRules::DateOutOfRange]) +
                        " dated outside the phone's time, " +
                        std::to_string(refused[CarvedMessageRules::UnknownService]) +
                        " of a service the database does not use, " +
                        std::to_string(refused[CarvedMessageRules::HandleNeverIssued]) +
                        " of a handle id it never issued, " + std::to_string(refused[CarvedMessageRules::StaleCopy]) +
                        " stale copies of live messages");
}

void SmsSeeker::postProcess(Incident& incident) { SmsTargetDbDao::postProcess(targetDb, incident, &liveDates); }

void SmsSeeker::closeTargetDb() {
    if (!targetDb) return;
    // The writer's cached statements hold the connection open: release them first, so that
    // a private temporary result database really goes with its connection.
    SmsTargetDbDao::releaseStatements(targetDb);
    SqliteAssistant::closeDatabase(targetDb);
    targetDb = nullptr;
}

void SmsSeeker::closeSource() {
    messageCarving.reset();
    database.close();
    // The file's mapping, resident as its pages were read: the size of the file.
    database.releaseImage();
    storedImage = false;
    logAppliedDatabase.reset();
    // Older images of the log the carving could not read again (cut or changed since it was
    // applied) were passed over: what was read is kept, the loss told once.
    const std::string older = logApplied ? logApplied->olderPagesProblem() : std::string();
    if (!older.empty()) {
        Incident lost(-1, older, VALTRIX_PLACE);
        givenUp(lost);
    }
    logApplied.reset();
    if (sourceDb) {
        SqliteAssistant::closeDatabase(sourceDb);
        sourceDb = nullptr;
    }
    // The mended copy goes once nothing reads it.
    mended.reset();
}

void SmsSeeker::releaseSource() {
    closeSource();
    data.reset();
    std::set<long long>().swap(undeletedHandlesIndex);
    std::vector<unsigned long long>().swap(undeletedMessagesIndex);
    std::vector<long long>().swap(liveDates);
    // The live messages' guids the carving judged stale copies by: as large as the live table.
    carvedRules = std::make_unique<CarvedMessageRules>();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void SmsSeeker::reset() {
    closeSource();
    closeTargetDb();
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
