#pragma once

#include <valtrix/ValtrixExport.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/base/Logger.h>
#include <valtrix/carve/SeekProgressIndicator.h>
#include <valtrix/carve/StageCallbacks.h>
#include <valtrix/format/Database.h>
#include <valtrix/sms/LiveSmsMessage.h>
#include <valtrix/sms/SmsHandle.h>
#include <valtrix/sms/SmsMessage.h>

namespace tarvo {
namespace sqlite {

class LogAppliedCopy;
class MendedSource;

namespace isms {

class CarvedMessageRules;

// Recovers the SMS and iMessage history of an iPhone from its sms.db: reads the live handles
// and messages with SQL, carves handle and message records out of every page of the file,
// keeps the carved ones that are not copies of live ones, and writes all of them into the
// SMS result database, whose view ISMS_ShortMessage joins each message with its handle.
// sms.db is opened read-only and never changed. One run is one call of seek, made of
// eleven stages, each reported through an optional pair of callbacks.
//
// A database kept with its write-ahead log ("sms.db-wal" beside it) is carved twice: the file
// as stored and a private copy with the log applied, the log's older page images appended
// (see LogAppliedCopy); a record is live when it is live in SQLite's reading of the database
// and log, and carved copies of one message are kept once. The live reads and the carving
// do not wait on each other: pages that cannot be carved (see Database::open) leave the live
// rows, and a file SQLite finds damaged leaves the carving; what was given up is in
// getPartialFailures(). A message table SQLite reads only part-way is one of those, and the
// rows its b-tree still reaches past the damage are read from its pages as live rows (see
// BtreeMessages), so that none of them is carved as a deleted message.
//
// A file SQLite would refuse or read short (a damaged header, a copy cut short, page 1 lost)
// is read, by SQLite and the carving alike, through a private copy mended from its pages (see
// MendedSource), its handle and message tables found by their rows' shape when the schema is
// lost; what was found wrong is the first of getPartialFailures(). A live row whose record runs
// past a cut file's end, or whose overflow chain leads astray, shows what survives of it, its
// other fields unknown, and counts as read in part (see CutRows).
//
// Each table is read on its own. The handle table gives the messages their correspondents'
// numbers and nothing more: when SQLite cannot read it (lost with its pages or its schema row,
// refused), the messages are read all the same, live, each under its own handle id, and those
// left without a number are counted (getMessagesWithoutCorrespondent) and reported. A column a
// damaged definition lacks (a flipped bit renames it) is read as NULL and reported: it costs
// that field, never the table.
class VALTRIX_EXPORT SmsSeeker {
public:
    // An empty target path gives a private temporary result database.
    SmsSeeker(const std::string& sourceDbPath, const std::string& targetDbPath, tarvo::common::Logger* logger);
    ~SmsSeeker();
    SmsSeeker(const SmsSeeker&) = delete;
    SmsSeeker& operator=(const SmsSeeker&) = delete;

    void registerCallbacksToOpenSourceDb(StageStartCallback start, StageDoneCallback done);
    void registerCallbacksToCreateTargetDb(StageStartCallback start, StageDoneCallback done);
    void registerCallbacksToOpenDatabase(StageStartCallback start, OpenDatabaseDoneCallback done);
    void registerCallbacksToReadDatabaseData(StageStartCallback start, ReadDatabaseDataDoneCallback done);
    void registerCallbacksToSelectSmsHandles(StageStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToSeekSmsHandles(SeekStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToSaveSmsHandlesToTargerDb(StageStartCallback start, StageDoneCallback done);
    void registerCallbacksToSelectSmsMessages(StageStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToSaveSmsMessagesToTargerDb(StageStartCallback start, StageDoneCallback done);
    void registerCallbacksToSeekSmsMessages(SeekStartCallback start, StageCountDoneCallback done);
    void registerCallbacksToPostProcess(StageStartCallback start, StageDoneCallback done);

    // The logger the stages write to (not owned; null for none): set it to null before the
    // logger goes when the seeker outlives it.
    void setLogger(tarvo::common::Logger* newLogger) { logger = newLogger; }

    // The time the backup was made (Unix seconds): a carved message dated more than a day after
    // it is no message of this database. Without it the source file's modification time
    // stands for it.
    void setBackupTime(long long unixSeconds) { backupTime = unixSeconds; }

    // Where the private copy of a damaged source goes (empty: the system's temporary folder).
    void setScratchDir(const std::string& folder) { scratchDir = folder; }

    void registerSeekSmsHandleProgressIndicator(SeekProgressIndicator* indicator);
    void registerSeekSmsMessageProgressIndicator(SeekProgressIndicator* indicator);

    // Runs the eleven stages with `threads` carving threads (0 counts as 1). The Incident is
    // not reset: an earlier failure left in it stops the run after the first stage.
    void seek(unsigned threads, tarvo::common::Incident& incident);

    // The result connection: the seeker keeps it and closes it in reset() or its destructor.
    // One thread at a time may use it (SQLite does not lock it on every call).
    void* getTargetDb() const { return targetDb; }

    // Closes the file reader and both connections; a private result database disappears.
    void reset();
    // Once a run has ended: lets go of everything but the result connection (the source
    // connection, the carving files' images, the copy with the log applied, the live rows'
    // indexes), so that only the results stay in memory.
    void releaseSource();

    // What the last run could not read while it went on with the rest, one text each (the
    // pages not carved, a live table SQLite found damaged), each text once; also written to the
    // logger.
    const std::vector<std::string>& getPartialFailures() const { return partialFailures; }
    // How many live messages the last run shows without their correspondent's number because
    // the handle table (or its numbers, or the messages' handle ids) could not be read; one
    // of getPartialFailures() then says why ("correspondents not read (...): N live messages
    // shown without their correspondent's number"). 0 when nothing of that was lost.
    unsigned long long getMessagesWithoutCorrespondent() const { return messagesWithoutCorrespondent; }

private:
    void openSourceDb(tarvo::common::Incident& incident);
    void createTargetDb(tarvo::common::Incident& incident);
    void openDatabase(tarvo::common::Incident& incident);
    void readDatabaseData(tarvo::common::Incident& incident);
    // `stopped` says why the read ended before the table's end (empty when it did not).
    std::vector<std::shared_ptr<SmsHandle>> selectSmsHandles(tarvo::common::Incident& incident, std::string& stopped);
    // After a read of the handle table that stopped on damage (`stopped` says why): adds the
    // live rows the table's b-tree lists past it and notes the table as read in part.
    void readRestOfHandles(std::vector<std::shared_ptr<SmsHandle>>& handles, const std::string& stopped);
    void buildUndeletedHandlesIndex(const std::vector<std::shared_ptr<SmsHandle>>& handles);
    std::vector<std::shared_ptr<SmsHandle>> seekSmsHandles(unsigned threads, tarvo::common::Incident& incident);
    void mergeSmsHandles(const std::vector<std::shared_ptr<SmsHandle>>& live,
                         const std::vector<std::shared_ptr<SmsHandle>>& carved,
                         std::vector<std::shared_ptr<SmsHandle>>& merged);
    void saveSmsHandlesToTargerDb(std::vector<std::shared_ptr<SmsHandle>>& handles, tarvo::common::Incident& incident);
    std::deque<LiveSmsMessage> selectSmsMessages(tarvo::common::Incident& incident, std::string& stopped);
    // After a read of the message table that stopped on damage (`stopped` says why): adds the
    // live rows the table's b-tree lists past it and notes the table as read in part.
    void readRestOfMessages(std::deque<LiveSmsMessage>& messages, const std::string& stopped);
    void buildUndeletedMessagesIndex(const std::deque<LiveSmsMessage>& messages);
    void saveSmsMessagesToTargerDb(std::deque<LiveSmsMessage>& messages, tarvo::common::Incident& incident);
    unsigned seekSmsMessages(unsigned threads, tarvo::common::Incident& incident);
    // The message carving made ready to run in the handle carving's pass, when the message
    // table's definition can be read; nothing otherwise (the message stage then carves alone
    // and reports why it could not).
    void prepareMessageCarving(unsigned threads);
    void postProcess(tarvo::common::Incident& incident);
    // The rules the carved messages are judged by, from the live handles and messages;
    // `handlesRead` is false when SQLite could not read the handle table.
    void buildCarvedMessageRules(const std::vector<std::shared_ptr<SmsHandle>>& handles,
                                 const std::deque<LiveSmsMessage>& messages, bool handlesRead);
    // Whether the message table's definition has the handle id (true when SQLite cannot say).
    bool messagesHaveHandleIds();
    // Notes as given up what the live reads could not take: the columns a damaged definition
    // lacks (read as NULL) and, when the handle table could not be read (`handlesUnread` says
    // why) or its numbers or the messages' handle ids are lacking, the live messages among
    // `messages` left without their correspondent's number by the handles kept (`handles`);
    // when it was read only in part (`handlesStopped` says where SQLite stopped), those
    // messages where there are any.
    void noteLostFields(const std::string& handlesUnread, const std::string& handlesStopped,
                        const std::vector<std::shared_ptr<SmsHandle>>& handles,
                        const std::deque<LiveSmsMessage>& messages);
    // Adds up what the message handlers refused and writes it to the logger, when there is one.
    template <typename Handlers>
    void reportRefused(const Handlers& handlers);
    // Looks at the source and, when SQLite would refuse it or read it short, makes the
    // mended copy the run reads; the damage is noted as given up.
    void mendSource();
    // What is read: the mended copy, else the source.
    const std::string& readPath() const;
    // The private copy with the log applied and its image, when a log with frames lies beside.
    void openLogApplied();
    // The images to carve: the file as stored (when readable) and the copy with the log applied.
    std::vector<Database*> images();
    // The image of what SQLite reads: the copy with the log applied, else the file as stored
    // (null when neither can be read).
    Database* imageSqliteReads();
    // The message table's definition: SQLite's, or when SQLite cannot read the schema, the
    // first one the pages hold that can be used.
    std::string messageDefinition(tarvo::common::Incident& incident);
    // Notes a part of the run given up (`incident` says why) and resets the incident.
    void givenUp(tarvo::common::Incident& incident);

    void run(unsigned threads, tarvo::common::Incident& incident);
    void closeTargetDb();
    // Closes the source: its connection, the file reader, the copy with the log applied and the
    // carving state (the image itself stays for releaseSource to drop).
    void closeSource();

    std::string sourceDbPath;
    std::string targetDbPath;
    std::string scratchDir;
    tarvo::common::Logger* logger;
    void* sourceDb = nullptr;
    void* targetDb = nullptr;
    Database database;
    std::shared_ptr<char> data;
    bool storedImage = false;  // the file as stored opened and read
    std::unique_ptr<MendedSource> mended;
    std::unique_ptr<LogAppliedCopy> logApplied;
    std::unique_ptr<Database> logAppliedDatabase;
    std::vector<std::string> partialFailures;
    unsigned long long messagesWithoutCorrespondent = 0;
    SeekProgressIndicator* seekSmsHandleProgressIndicator = nullptr;
    SeekProgressIndicator* seekSmsMessageProgressIndicator = nullptr;
    std::set<long long> undeletedHandlesIndex;
    // The live messages' keys, sorted and each once (see NativeSmsMessageSeekEventHandler).
    std::vector<unsigned long long> undeletedMessagesIndex;
    // The live messages' dates (see SmsTargetDbDao::liveDatesOf).
    std::vector<long long> liveDates;
    long long backupTime = 0;
    std::unique_ptr<CarvedMessageRules> carvedRules;
    // The pages are scanned once for handles and messages: the message records found in the
    // handle stage wait here, by place, until the live messages are written.
    struct MessageCarving;
    std::unique_ptr<MessageCarving> messageCarving;

    StageStartCallback openSourceDbStart;
    StageDoneCallback openSourceDbDone;
    StageStartCallback createTargetDbStart;
    StageDoneCallback createTargetDbDone;
    StageStartCallback openDatabaseStart;
    OpenDatabaseDoneCallback openDatabaseDone;
    StageStartCallback readDatabaseDataStart;
    ReadDatabaseDataDoneCallback readDatabaseDataDone;
    StageStartCallback selectSmsHandlesStart;
    StageCountDoneCallback selectSmsHandlesDone;
    SeekStartCallback seekSmsHandlesStart;
    StageCountDoneCallback seekSmsHandlesDone;
    StageStartCallback saveSmsHandlesStart;
    StageDoneCallback saveSmsHandlesDone;
    StageStartCallback selectSmsMessagesStart;
    StageCountDoneCallback selectSmsMessagesDone;
    StageStartCallback saveSmsMessagesStart;
    StageDoneCallback saveSmsMessagesDone;
    SeekStartCallback seekSmsMessagesStart;
    StageCountDoneCallback seekSmsMessagesDone;
    StageStartCallback postProcessStart;
    StageDoneCallback postProcessDone;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
