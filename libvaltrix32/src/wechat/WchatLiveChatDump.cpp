#include "wechat/WchatLiveChatDump.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/SqliteWorkBound.h>
#include <valtrix/wechat/WchatChatToDbSeeker.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

#include "wechat/BtreeChats.h"
#include "wechat/WchatChatTableName.h"
#include "wechat/WchatChatMemento.h"
#include "wechat/WchatCutChats.h"
#include "wechat/WchatFriendDeducer.h"
#include "wechat/WchatFriendTracer.h"
#include "wechat/WchatLiveChatOrder.h"
#include "wechat/WchatLiveChatReadAhead.h"
#include "wechat/WchatLiveChatShards.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::SqliteWorkBound;

namespace {

const unsigned LIVE_CHATS_PER_QUERY = WchatChatToDbSeeker::LIVE_CHATS_PER_QUERY;
const unsigned LIVE_DUMP_READERS = WchatChatToDbSeeker::LIVE_DUMP_READERS;
const unsigned LIVE_PAGES_PER_SHARD = WchatChatToDbSeeker::LIVE_PAGES_PER_SHARD;

} // namespace

WchatLiveChatDump::WchatLiveChatDump(void* targetDb, tarvo::sqlite::Database& database, const WchatFriendTracer* tracer,
                                     const WchatFriendDeducer* deducer, WchatChatMemento* memento,
                                     WchatLiveChatOrder* liveOrder, tarvo::common::Logger* logger, Connect source,
                                     Connect openLive, std::vector<std::string>& skippedChatTables,
                                     std::vector<std::string>& partChatTables)
    : targetDb(targetDb),
      database(database),
      tracer(tracer),
      deducer(deducer),
      memento(memento),
      liveOrder(liveOrder),
      logger(logger),
      source(std::move(source)),
      openLive(std::move(openLive)),
      skippedChatTables(skippedChatTables),
      partChatTables(partChatTables) {}

void WchatLiveChatDump::keepWhatSurvives(void* db, const std::string& chatTableName,
                                         std::vector<std::shared_ptr<WchatChat>>& chats) {
    if (cutChats != nullptr && db != nullptr) cutChats->keepWhatSurvives(db, chatTableName, chats);
}

bool WchatLiveChatDump::isChatTableName(const std::string& name) {
    return WchatChatTableName::is(name);
}

unsigned WchatLiveChatDump::dumpWchatChats(const std::string& chatTableName, Incident& incident) {
    bool sourceFault = false;
    return dumpChatTable(chatTableName, sourceFault, incident);
}

unsigned WchatLiveChatDump::dumpChatTable(const std::string& chatTableName, bool& sourceFault, Incident& incident) {
    sourceFault = false;
    const std::string hashedUsrName = WchatChatTableName::hashedUsrName(chatTableName);
    if (hashedUsrName.empty()) {
        incident.set(-1, "chatTableName[" + chatTableName + "] invalid!", VALTRIX_PLACE);
        return 0;
    }
    const long long rcFriendId = tracer->traceRcFriendIdByHashedUsrName(hashedUsrName);
    void* db = source(incident);
    if (db == nullptr) return 0;
    unsigned stored = 0;
    std::vector<long long> readIds;  // the MesLocalIDs stored, for a read that stops on damage
    std::string damage, definitionDamage;
    WchatLiveChatReadAhead::read(
        db, chatTableName, LIVE_CHATS_PER_QUERY,
        [&](std::vector<std::shared_ptr<WchatChat>>& chats) {
            keepWhatSurvives(db, chatTableName, chats);
            if (!storeLiveChats(chats, rcFriendId, incident)) return false;
            stored += static_cast<unsigned>(chats.size());
            noteReadIds(chats, readIds);
            return true;
        },
        sourceFault, damage, definitionDamage, incident);
    noteDefinitionDamage(chatTableName, definitionDamage);
    if (!damage.empty())
        stored += completeDamagedTable(
            db, chatTableName, readIds, damage,
            [&](std::vector<std::shared_ptr<WchatChat>>& chats, Incident& failed) {
                return storeLiveChats(chats, rcFriendId, failed);
            },
            incident);
    return stored;
}

unsigned WchatLiveChatDump::storeChatTable(WchatLiveChatReadAhead& ahead, WchatLiveChatShards& shards,
                                           std::size_t table, const std::string& chatTableName, bool& sourceFault,
                                           Incident& incident) {
    sourceFault = false;
    const long long rcFriendId =
        tracer->traceRcFriendIdByHashedUsrName(WchatChatTableName::hashedUsrName(chatTableName));
    unsigned stored = 0;
    std::vector<long long> readIds;
    std::vector<std::shared_ptr<WchatChat>> chats;
    while (ahead.next(table, chats)) {
        if (cutChats != nullptr) {
            Incident opened;
            keepWhatSurvives(source(opened), chatTableName, chats);
        }
        const unsigned count = static_cast<unsigned>(chats.size());
        noteReadIds(chats, readIds);
        memento->remember(chats);  // stored, or the dump fails
        liveOrder->note(chats, rcFriendId);
        if (!shards.add(chats, rcFriendId, incident)) {
            ahead.abandon(table);
            return stored;
        }
        stored += count;
    }
    const WchatLiveChatReadAhead::Outcome read = ahead.outcome(table);
    incident = read.incident;
    sourceFault = read.sourceFault;
    noteDefinitionDamage(chatTableName, read.definitionDamage);
    if (!read.damage.empty()) {
        // The rest of the table is stored as its pages are, after every page before it.
        void* db = incident.succeeded() ? source(incident) : nullptr;
        stored += completeDamagedTable(
            db, chatTableName, readIds, read.damage,
            [&](std::vector<std::shared_ptr<WchatChat>>& chats, Incident& failed) {
                memento->remember(chats);  // stored, or the dump fails
                liveOrder->note(chats, rcFriendId);
                return shards.add(chats, rcFriendId, failed);
            },
            incident);
    }
    return stored;
}

// A damaged definition costs the fields it lacks, never the table: its rows are read and
// stored live, and the table is noted as read in part.
void WchatLiveChatDump::noteDefinitionDamage(const std::string& chatTableName, const std::string& damage) {
    if (damage.empty()) return;
    if (logger != nullptr) logger->writeln(Incident(-1, damage, VALTRIX_PLACE));
    partChatTables.push_back(chatTableName + ": " + damage);
}

void WchatLiveChatDump::noteReadIds(const std::vector<std::shared_ptr<WchatChat>>& chats,
                                    std::vector<long long>& readIds) {
    for (const std::shared_ptr<WchatChat>& chat : chats)
        if (chat->isValid(WchatChat::MES_LOCAL_ID)) readIds.push_back(chat->getMesLocalId());
}

// A damaged table keeps the rows read before the damage, and the rows its b-tree still
// reaches past it are live all the same: read from its pages, they are never carved as
// deleted ones. The table is noted as read in part; its pages are still carved.
unsigned WchatLiveChatDump::completeDamagedTable(void* db, const std::string& chatTableName,
                                                 std::vector<long long>& readIds, const std::string& damage,
                                                 const StoreChats& store, Incident& incident) {
    if (logger != nullptr) logger->writeln(Incident(-1, damage, VALTRIX_PLACE));
    if (db == nullptr || !incident.succeeded()) return 0;
    return storeBtreeChats(db, chatTableName, readIds, damage, store, incident);
}

unsigned WchatLiveChatDump::storeBtreeChats(void* db, const std::string& chatTableName, std::vector<long long>& readIds,
                                            const std::string& damage, const StoreChats& store, Incident& incident) {
    Incident local;
    std::sort(readIds.begin(), readIds.end());
    ListedTableRows::Counts counts;
    unsigned more = 0;
    bool storeFailed = false;
    BtreeChats::read(
        db, chatTableName, &database, readIds, LIVE_CHATS_PER_QUERY,
        [&](BtreeChats::Chats& chats) {
            keepWhatSurvives(db, chatTableName, chats);
            const unsigned count = static_cast<unsigned>(chats.size());
            if (count == 0) return true;
            if (!store(chats, incident)) {
                storeFailed = true;
                return false;
            }
            more += count;
            return true;
        },
        counts, local);
    if (storeFailed) return more;
    if (!local.succeeded() && SqliteWorkBound::stopRequested()) {
        incident = local;
        return more;
    }
    std::string text = chatTableName + ": " + damage + "; " + ListedTableRows::describe(counts, "messages");
    if (!local.succeeded()) text += " (" + local.getMessage() + ")";
    partChatTables.push_back(text);
    return more;
}

bool WchatLiveChatDump::storeLiveChats(std::vector<std::shared_ptr<WchatChat>>& chats, long long rcFriendId,
                                       Incident& incident) {
    const WchatFriendDeducer& senders = *deducer;
    WchatTargetDbDao::insertLiveChats(
        targetDb, chats, static_cast<short>(WchatFriendDeducer::DEDUCE_OWNER_TABLE), rcFriendId,
        [&senders, rcFriendId](const WchatChat& chat, long long& senderId, unsigned short& type) {
            return senders.deduceNormalChatFriend(chat, rcFriendId, type, senderId);
        },
        incident);
    // Every chat of the page is stored, or the dump fails.
    if (incident.succeeded()) {
        memento->remember(chats);
        liveOrder->note(chats, rcFriendId);
    }
    return incident.succeeded();
}

bool WchatLiveChatDump::holdsRows(const std::string& tableName) {
    Incident local;
    void* db = source(local);
    if (db == nullptr) return false;
    return !SqliteAssistant::queryTextValuesFromSingleField(
                db, 1, "SELECT 1 FROM " + SqliteAssistant::quoteIdentifier(tableName) + " LIMIT 1", local)
                .empty();
}

unsigned WchatLiveChatDump::dumpWchatChats(const std::vector<std::string>& chatTableNames, unsigned threadNum,
                                           bool& liveKeysNoted, Incident& incident) {
    // With more than one thread the tables are read ahead on threads of their own (at most
    // LIVE_DUMP_READERS connections) while this thread stores them, in the same order.
    // The pages are stored on threadNum - 1 threads of their own too, a shard of pages each,
    // and appended to the result database in their order by one more thread.
    // The keys of the chats stored are noted for carving as they go (see
    // WchatChatToDbSeeker::seekWchatChats).
    memento->reset();
    liveOrder->reset();
    liveKeysNoted = false;
    std::unique_ptr<WchatLiveChatReadAhead> ahead;
    std::unique_ptr<WchatLiveChatShards> shards;
    if (threadNum > 1) {
        std::vector<bool> wanted;
        wanted.reserve(chatTableNames.size());
        for (const std::string& name : chatTableNames) wanted.push_back(isChatTableName(name));
        // The readers read what this thread's connection reads: the copy with the log applied
        // (the log beside the source may have changed since), or the file alone.
        ahead.reset(new WchatLiveChatReadAhead([this](Incident& opened) { return openLive(opened); },
                                               chatTableNames, wanted,
                                               std::min(threadNum - 1, static_cast<unsigned>(LIVE_DUMP_READERS)), LIVE_CHATS_PER_QUERY));
        const WchatFriendDeducer* senders = deducer;
        WchatLiveChatReadAhead* reading = ahead.get();
        // The chats stored go back to the reading threads to be freed: freed by the storing
        // threads, each free would take the lock of the reader's heap it came from.
        shards.reset(new WchatLiveChatShards(
            targetDb, threadNum - 1, LIVE_PAGES_PER_SHARD, static_cast<short>(WchatFriendDeducer::DEDUCE_OWNER_TABLE),
            [senders](const WchatChat& chat, long long owner, long long& senderId, unsigned short& type) {
                return senders->deduceNormalChatFriend(chat, owner, type, senderId);
            },
            [reading](std::vector<std::vector<std::shared_ptr<WchatChat>>>& pages) { reading->spend(pages); }));
    }
    unsigned stored = 0;
    bool keysExact = true;
    for (std::size_t table = 0; table < chatTableNames.size(); ++table) {
        const std::string& name = chatTableNames[table];
        // The listing matches names by prefix only: a table of another shape is no conversation
        // and must not cost the account its other conversations. One that holds rows is named
        // among the skipped tables: its rows are not read live.
        if (!isChatTableName(name)) {
            if (logger != nullptr)
                logger->writeln(Incident(-1, "chatTableName[" + name + "] invalid, skipped!", VALTRIX_PLACE));
            if (holdsRows(name)) skippedChatTables.push_back(name + ": chatTableName[" + name + "] invalid, skipped!");
            continue;
        }
        bool sourceFault = false;
        try {
            stored += ahead ? storeChatTable(*ahead, *shards, table, name, sourceFault, incident)
                            : dumpChatTable(name, sourceFault, incident);
        } catch (const std::exception& e) {
            sourceFault = true;
            incident.set(-1, e.what(), VALTRIX_PLACE);
            keysExact = false;  // keys may have been noted of chats never stored
        }
        if (incident.succeeded()) continue;
        if (!sourceFault) break;
        // The table goes (its pages are still carved); the other tables are read.
        skippedChatTables.push_back(name + ": " + incident.getMessage());
        if (logger != nullptr)
            logger->writeln(Incident(-1, "chatTable[" + name + "] skipped: " + incident.getMessage(), VALTRIX_PLACE));
        incident.reset();
    }
    if (shards && incident.succeeded()) shards->flush(incident);
    liveKeysNoted = incident.succeeded() && keysExact;
    return stored;
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
