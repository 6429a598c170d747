#include "scan/QqStage.h"

#include "pages/SafeText.h"
#include "scan/ScanEvents.h"
#include "scan/ScanStop.h"
#include "sources/SqliteConnection.h"
#include "sources/StoredDatabase.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <cmath>
#include <cstring>
#include <limits>

using tarvo::common::Incident;
using tarvo::sqlite::ColValue;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

// Every friend, group and chat table is listed (0: no bound on the rows).
const unsigned ALL_ROWS = 0;
const IndicatorKind KIND_QQ = IndicatorKind::MqqDatabases;
const char* const FRIENDS = "select  uin, nick, remark, gender, mobileNum, contactName, latestPicUrl1 from tb_userSummary";
const char* const C2C_TABLES = "select uin from tb_c2cTables";
const char* const TROOPS = "select  groupid, groupcode, GroupName from tb_troop";
const char* const TROOP_TABLES =
    "SELECT tbl_name FROM SQLITE_MASTER where type='table' and [name] like 'tb_TroopMsg_%'";
const char* const C2C_PREFIX = "tb_c2cMsg_";
const char* const TROOP_PREFIX = "tb_TroopMsg_";

// Runs one statement; false when it failed (the rows read before the failure stay).
bool query(void* db, unsigned cap, const std::string& sql, ResultSet& rows) {
    Incident incident;
    SqliteAssistant::query(db, cap, sql, rows, incident);
    return incident.succeeded();
}

// Whether `table` may be read: a table or nothing of that name (its query then fails and reads
// as no rows). A view or another object of that name is passed over and named in `skipped`: a
// view can recurse without end.
bool readable(void* db, const std::string& table, std::vector<std::string>* skipped) {
    const std::string type = SqliteAssistant::schemaType(db, table);
    if (type.empty() || type == "table") return true;
    if (skipped) skipped->push_back(table + " is a " + type + ", not a table");
    return false;
}

std::shared_ptr<ColValue> value(const ResultSet& rows, unsigned row, unsigned column) {
    return column < rows.getColsNum() ? rows.getRow(row)[column] : nullptr;
}

std::string text(const ResultSet& rows, unsigned row, unsigned column) {
    auto v = value(rows, row, column);
    return v && v->isText() ? v->getTextValue() : std::string();
}

bool isInteger(const std::shared_ptr<ColValue>& v) {
    return v && v->isInteger();
}

// A quoted SQL identifier.
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// The message count and newest time of one chat table: false when the query gave no row.
template <typename Record>
bool countChat(void* db, const std::string& table, const std::string& statement, Record& record, bool timeIsReal,
               std::vector<std::string>* skipped) {
    if (!readable(db, table, skipped)) return false;
    ResultSet rows;
    query(db, 1, statement, rows);
    if (rows.getRowsNum() == 0 || rows.getColsNum() < 2) return false;
    auto count = value(rows, 0, 0);
    if (isInteger(count)) record.count = static_cast<int>(count->getIntegerValue());
    auto time = value(rows, 0, 1);
    if (timeIsReal && time && time->isReal()) record.lastTime = QqStage::timeText(time->getRealValue());
    if (!timeIsReal && isInteger(time)) record.lastTime = QqStage::timeText(static_cast<int64_t>(time->getIntegerValue()));
    return true;
}

// Counts every chat table the listing names (text names whose number, after `prefixLength`
// characters, is above 10000) into `records`, an entry made for a number not there yet.
template <typename Record>
void countChats(void* db, const ResultSet& listing, const char* prefix, std::string (*statement)(int64_t),
                bool timeIsReal, std::map<int64_t, Record>& records, std::vector<std::string>* skipped) {
    const int prefixLength = static_cast<int>(std::strlen(prefix));
    for (unsigned i = 0; i < listing.getRowsNum(); ++i) {
        auto name = value(listing, i, 0);
        if (!name || !name->isText()) continue;
        const auto number = QqStage::chatNumber(name->getTextValue(), prefixLength);
        if (!number) continue;
        Record counted;
        if (!countChat(db, prefix + std::to_string(*number), statement(*number), counted, timeIsReal, skipped))
            continue;
        Record& record = records[*number];
        record.count = counted.count;
        record.lastTime = counted.lastTime;
    }
}

} // namespace

const QString& QqStage::status() {
    static const QString text = QStringLiteral("正在扫描QQ聊天记录...");
    return text;
}

std::optional<int64_t> QqStage::chatNumber(const std::string& tableName, int prefixLength) {
    const QString rest = QString::fromUtf8(tableName.data(), static_cast<int>(tableName.size())).mid(prefixLength);
    bool ok = false;
    const double number = rest.toDouble(&ok);
    if (!ok || !std::isfinite(number)) return std::nullopt;
    const double truncated = std::trunc(number);
    if (truncated <= 10000 || truncated >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(truncated);
}

std::string QqStage::c2cCountStatement(int64_t uin) {
    return "select count(*), max(time) as time from " + quoted(C2C_PREFIX + std::to_string(uin));
}

std::string QqStage::troopCountStatement(int64_t groupcode) {
    return "select count(*), max(MsgTime) as MsgTime from " + quoted(TROOP_PREFIX + std::to_string(groupcode));
}

std::string QqStage::timeText(double seconds) {
    const double magnitude = std::fabs(seconds);
    if (!std::isfinite(magnitude) || magnitude >= 9.2e18) return std::string();
    return SafeText::localDateText(static_cast<int64_t>(magnitude)).toStdString();
}

std::string QqStage::timeText(int64_t seconds) {
    if (seconds == std::numeric_limits<int64_t>::min()) return std::string();
    return SafeText::localDateText(seconds < 0 ? -seconds : seconds).toStdString();
}

bool QqStage::readAccount(void* db, const QString& key, QqScanResult& result, std::vector<std::string>* skipped) {
    // Friends.
    std::map<int64_t, MqqfriendDetail> friends;
    ResultSet rows;
    if (readable(db, "tb_userSummary", skipped)) query(db, ALL_ROWS, FRIENDS, rows);
    for (unsigned i = 0; i < rows.getRowsNum(); ++i) {
        auto uin = value(rows, i, 0);
        if (!isInteger(uin)) continue;
        MqqfriendDetail detail;
        detail.uin = uin->getIntegerValue();
        detail.nick = text(rows, i, 1);
        detail.remark = text(rows, i, 2);
        auto gender = value(rows, i, 3);
        if (isInteger(gender)) detail.gender = static_cast<int32_t>(gender->getIntegerValue());
        detail.mobileNum = text(rows, i, 4);
        detail.contactName = text(rows, i, 5);
        detail.latestPicUrl1 = text(rows, i, 6);
        friends.emplace(detail.uin, std::move(detail));
    }
    auto& accountFriends = result.friends.emplace(key, std::move(friends)).first->second;

    // One-to-one chats.
    rows.clear();
    if (readable(db, "tb_c2cTables", skipped)) query(db, ALL_ROWS, C2C_TABLES, rows);
    countChats(db, rows, C2C_PREFIX, &c2cCountStatement, true, accountFriends, skipped);

    // Groups.
    std::map<int64_t, MqqgroupDetail> troops;
    rows.clear();
    if (readable(db, "tb_troop", skipped)) query(db, ALL_ROWS, TROOPS, rows);
    for (unsigned i = 0; i < rows.getRowsNum(); ++i) {
        auto groupid = value(rows, i, 0);
        auto groupcode = value(rows, i, 1);
        auto name = value(rows, i, 2);
        if (!isInteger(groupid) || !isInteger(groupcode) || !name || !name->isText()) continue;
        MqqgroupDetail detail;
        detail.groupid = groupid->getIntegerValue();
        detail.groupcode = groupcode->getIntegerValue();
        detail.GroupName = name->getTextValue();
        troops.emplace(detail.groupcode, std::move(detail));
    }
    auto& accountTroops = result.troops.emplace(key, std::move(troops)).first->second;

    // Group chats.
    rows.clear();
    if (!query(db, ALL_ROWS, TROOP_TABLES, rows)) return false;
    countChats(db, rows, TROOP_PREFIX, &troopCountStatement, false, accountTroops, skipped);
    return true;
}

void QqStage::run(ScanContext& context) {
    context.events.status(status());
    context.stop.pause(context.timing.statusPause);

    QqScanResult result;
    const BackupFileSet& databases = context.files.mqqDatabases;
    const std::size_t total = databases.size();
    std::size_t finished = 0;
    for (const auto& entry : databases) {
        if (context.stop.stopRequested()) return;
        // A stored file the backup lacks is skipped: nothing is ever created in the backup. The
        // database is read with its log when the backup holds one; once open, the connection
        // reads its own copy and the scan's may go.
        if (!context.storedFileReadable(ScanCategory::Mqq, entry.first, entry.second)) continue;
        const StoredDatabase stored = StoredDatabase::prepare(context.files, entry.first, entry.second, context.scratchDir);
        if (!stored.warning().isEmpty()) {
            context.events.console("Warning: " + entry.first.toStdString() + ": " + stored.warning().toStdString());
            context.events.failed({ScanCategory::Mqq, entry.first, stored.warning(), ScanFailure::partKindOf(stored.warning())});
        }
        if (stored.path().isEmpty()) continue;
        Incident incident;
        SqliteConnection db(SqliteAssistant::openDatabaseReadOnly(stored.path().toUtf8().toStdString(), incident));
        if (!db && stored.withLog()) {
            // The log could not be applied (no room for the copy, ...): the rows stored are still read.
            context.events.failed({ScanCategory::Mqq, entry.first,
                                   QStringLiteral("read without its log: ") + ScanFailure::reasonOf(incident)});
            db = SqliteConnection(SqliteAssistant::openFileAloneReadOnly(stored.path().toUtf8().toStdString(), incident));
        }
        if (!db) {
            context.events.failed({ScanCategory::Mqq, entry.first,
                                   QStringLiteral("the database could not be opened: ") + ScanFailure::reasonOf(incident),
                                   ScanFailureKind::DatabaseUnreadable});
            continue;
        }
        void* handle = db.get();
        if (!result.accounts.emplace(entry.first, std::move(db)).second) continue;
        std::vector<std::string> skipped;
        const bool listed = readAccount(handle, entry.first, result, &skipped);
        for (const std::string& table : skipped)
            context.events.failed({ScanCategory::Mqq, entry.first, QStringLiteral("table skipped: ") + QString::fromStdString(table),
                                   ScanFailureKind::TableSkipped});
        if (!listed) {
            context.events.failed({ScanCategory::Mqq, entry.first, QStringLiteral("its chat tables could not be listed"),
                                   ScanFailureKind::TablesUnlisted});
            continue;
        }
        ++finished;
        context.events.progress(KIND_QQ, 0, static_cast<int>(finished * 100 / total), std::string(), std::string());
    }
    context.events.progress(KIND_QQ, 0, 100, std::string(), std::string());
    context.events.qqFound(std::move(result));
}
