#include "scan/QqStage.h"

#include "pages/SafeText.h"
#include "scan/ScanEvents.h"
#include "scan/MqqChatReader.h"
#include "scan/ResumedTableRead.h"
#include "scan/ScanStop.h"
#include "sources/SqliteConnection.h"
#include "sources/StoredDatabase.h"

#include <valtrix/base/Incident.h>
#include <valtrix/carve/MendedSource.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

using tarvo::common::Incident;
using tarvo::sqlite::ColValue;
using tarvo::sqlite::KnownLayout;
using tarvo::sqlite::MendedSource;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

// Every friend, group and chat table is listed (0: no bound on the rows).
const unsigned ALL_ROWS = 0;
const IndicatorKind KIND_QQ = IndicatorKind::MqqDatabases;
const char* const FRIEND_COLUMNS = "uin, nick, remark, gender, mobileNum, contactName, latestPicUrl1";
const char* const TROOP_COLUMNS = "groupid, groupcode, GroupName";
const char* const C2C_TABLES =
    "SELECT tbl_name FROM SQLITE_MASTER where type='table' and [name] like 'tb_c2cMsg_%'";
const char* const TROOP_TABLES =
    "SELECT tbl_name FROM SQLITE_MASTER where type='table' and [name] like 'tb_TroopMsg_%'";
const char* const C2C_PREFIX = "tb_c2cMsg_";
const char* const UNKNOWN_FRIEND = "未知好友";
const char* const UNKNOWN_GROUP = "未知群";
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
bool readable(const std::string& table, const std::string& type, std::vector<std::string>* skipped) {
    if (type.empty() || type == "table") return true;
    if (skipped) skipped->push_back(table + " is a " + type + ", not a table");
    return false;
}

bool readable(void* db, const std::string& table, std::vector<std::string>* skipped) {
    return readable(table, SqliteAssistant::schemaType(db, table), skipped);
}

std::shared_ptr<ColValue> value(const ResultSet& rows, unsigned row, unsigned column) {
    return column < rows.getColsNum() ? rows.getRow(row)[column] : nullptr;
}

std::string text(sqlite3_stmt* row, int column) {
    if (sqlite3_column_type(row, column) != SQLITE_TEXT) return std::string();
    const unsigned char* bytes = sqlite3_column_text(row, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(row, column)))
                 : std::string();
}

bool isInteger(const std::shared_ptr<ColValue>& v) {
    return v && v->isInteger();
}

bool isInteger(sqlite3_stmt* row, int column) { return sqlite3_column_type(row, column) == SQLITE_INTEGER; }

// A quoted SQL identifier.
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// Reads every row SQLite reads of list table `table` (past damage, never through an index).
// A table the account lacks reads as no rows; one it has that cannot be read, or is read only
// in part, is named in `damaged` as `what`.
void readList(void* db, const std::string& table, const char* columns, const std::string& what,
              const std::function<void(sqlite3_stmt*)>& take, std::vector<std::string>* skipped,
              std::vector<std::string>* damaged) {
    if (!readable(db, table, skipped)) return;
    ResumedTableRead read(db, quoted(table), columns);
    const bool prepared = read.read(take);
    const bool present = SqliteAssistant::schemaType(db, table) == "table";
    if (damaged && present && (!prepared || read.damaged() > 0))
        damaged->push_back(what + (prepared ? " read in part" : " unreadable"));
}

// SQLite's order of values for max(): NULL least, then numbers by value, then text, then blobs.
// True when `candidate` is the greater.
bool greater(sqlite3_stmt* row, int column, int kept, int64_t keptInteger, double keptReal) {
    const int type = sqlite3_column_type(row, column);
    const auto rank = [](int t) { return t == SQLITE_NULL ? 0 : t == SQLITE_TEXT ? 2 : t == SQLITE_BLOB ? 3 : 1; };
    if (rank(type) != rank(kept)) return rank(type) > rank(kept);
    if (rank(type) != 1) return false;  // text and blobs give no time: the first one kept will do
    if (type == SQLITE_INTEGER && kept == SQLITE_INTEGER) return sqlite3_column_int64(row, column) > keptInteger;
    const double candidate = type == SQLITE_INTEGER ? static_cast<double>(sqlite3_column_int64(row, column))
                                                    : sqlite3_column_double(row, column);
    const double held = kept == SQLITE_INTEGER ? static_cast<double>(keptInteger) : keptReal;
    return candidate > held;
}

// The message count and newest time of one chat table: false when it has no table of that
// name. A table SQLite cannot count whole is read row by row past its damage and named in
// `damaged`.
template <typename Record>
bool countChat(void* db, const std::string& table, const std::string& statement, const char* timeColumn,
               Record& record, bool timeIsReal, std::vector<std::string>* skipped, std::vector<std::string>* damaged,
               const std::string& what) {
    // One look at the schema per chat: an account holds thousands of them.
    const std::string type = SqliteAssistant::schemaType(db, table);
    if (!readable(table, type, skipped) || type != "table") return false;
    ResultSet rows;
    if (query(db, 1, statement, rows) && rows.getRowsNum() == 1 && rows.getColsNum() >= 2) {
        auto count = value(rows, 0, 0);
        if (isInteger(count)) record.count = static_cast<int>(count->getIntegerValue());
        auto time = value(rows, 0, 1);
        if (timeIsReal && time && time->isReal()) record.lastTime = QqStage::timeText(time->getRealValue());
        if (!timeIsReal && isInteger(time)) record.lastTime = QqStage::timeText(static_cast<int64_t>(time->getIntegerValue()));
        return true;
    }
    // Row by row: the newest time as max() takes it; a table without the time column is counted.
    int kept = SQLITE_NULL;
    int64_t keptInteger = 0;
    double keptReal = 0;
    ResumedTableRead read(db, quoted(table), timeColumn);
    const auto take = [&](sqlite3_stmt* row) {
        if (!greater(row, 1, kept, keptInteger, keptReal)) return;
        kept = sqlite3_column_type(row, 1);
        keptInteger = sqlite3_column_int64(row, 1);
        keptReal = sqlite3_column_double(row, 1);
    };
    bool prepared = read.read(take);
    if (!prepared) {
        read = ResumedTableRead(db, quoted(table), std::string());
        prepared = read.read([](sqlite3_stmt*) {});
    }
    record.count = static_cast<int>(std::min<unsigned long long>(read.rows(), std::numeric_limits<int>::max()));
    if (timeIsReal && kept == SQLITE_FLOAT) record.lastTime = QqStage::timeText(keptReal);
    if (!timeIsReal && kept == SQLITE_INTEGER) record.lastTime = QqStage::timeText(keptInteger);
    if (damaged && (!prepared || read.damaged() > 0)) damaged->push_back(what + (prepared ? " read in part" : " unreadable"));
    return true;
}

// The root pages of the chat tables found by their rows' shape under `prefix` (named by the
// prefix and the root page's number in 32 hexadecimal digits).
std::vector<int64_t> shapeRoots(void* db, const char* prefix) {
    std::vector<int64_t> roots;
    ResultSet listing;
    query(db, ALL_ROWS, "SELECT name FROM SQLITE_MASTER WHERE type='table' AND substr(name, 1, " +
                            std::to_string(std::strlen(prefix)) + ") = '" + prefix + "'",
          listing);
    const std::size_t prefixLength = std::strlen(prefix);
    for (unsigned i = 0; i < listing.getRowsNum(); ++i) {
        auto name = value(listing, i, 0);
        if (!name || !name->isText()) continue;
        const std::string digits = name->getTextValue().substr(std::min(prefixLength, name->getTextValue().size()));
        if (digits.size() != 32 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
        if (digits.find_first_not_of('0') < 24) continue;  // a root page has 32 bits
        const unsigned long long root = std::stoull(digits.substr(24), nullptr, 16);
        if (root > 0) roots.push_back(static_cast<int64_t>(root));
    }
    return roots;
}

// The friend every message of one-to-one chat table `table` names in its "uin" column (text,
// a number above 10000); none when the messages name none, or several.
std::optional<int64_t> chatPartner(void* db, const std::string& table) {
    std::set<std::string> partners;
    ResumedTableRead read(db, quoted(table), "uin");
    read.read([&partners](sqlite3_stmt* row) {
        if (partners.size() < 2) partners.insert(text(row, 1));
    });
    if (partners.size() != 1) return std::nullopt;
    return QqStage::chatNumber(*partners.begin(), 0);
}

// The chat numbers of the names in column 0 of `listing` (text names whose number, after
// `prefixLength` characters, is above 10000) added to `numbers`.
void chatNumbers(const ResultSet& listing, const char* prefix, std::set<int64_t>& numbers) {
    const int prefixLength = static_cast<int>(std::strlen(prefix));
    for (unsigned i = 0; i < listing.getRowsNum(); ++i) {
        auto name = value(listing, i, 0);
        if (!name || !name->isText()) continue;
        if (const auto number = QqStage::chatNumber(name->getTextValue(), prefixLength)) numbers.insert(*number);
    }
}

// Counts the chat table of every number into `records`, an entry made for a number not there yet.
template <typename Record>
void countChats(void* db, const std::set<int64_t>& numbers, std::string (*tableOf)(int64_t), std::string (*statement)(int64_t),
                const char* timeColumn, bool timeIsReal, const char* whose, std::map<int64_t, Record>& records,
                std::vector<std::string>* skipped, std::vector<std::string>* damaged) {
    for (const int64_t number : numbers) {
        Record counted;
        const std::string what = std::string("the chat with ") + whose + " " + std::to_string(number);
        if (!countChat(db, tableOf(number), statement(number), timeColumn, counted, timeIsReal, skipped, damaged, what))
            continue;
        Record& record = records[number];
        record.count = counted.count;
        record.lastTime = counted.lastTime;
    }
}

// The QQ client's tables, for finding them by their rows' shape when the schema is lost, and for a
// definition SQLite refuses (a chat table by the prefix of its name).
const std::vector<KnownLayout>& layouts() {
    static const std::vector<KnownLayout> known{
        {"tb_userSummary",
         "CREATE TABLE tb_userSummary (uin INTEGER PRIMARY KEY, nick TEXT, remark TEXT, gender INTEGER, age INTEGER, "
         "mobileNum TEXT, contactName TEXT, signature TEXT, latestPicUrl1 TEXT, latestPicUrl2 TEXT, groupId INTEGER, "
         "faceId INTEGER, lastUpdateTime INTEGER)",
         false},
        {"tb_troop",
         "CREATE TABLE tb_troop (groupid INTEGER, groupcode INTEGER PRIMARY KEY, GroupName TEXT, GroupMemNum INTEGER, "
         "GroupOwner INTEGER, GroupFlag INTEGER, GroupFaceId INTEGER)",
         false},
        {QqStage::SHAPE_C2C_PREFIX,
         "CREATE TABLE c2c (msgId INTEGER PRIMARY KEY AUTOINCREMENT, uin TEXT, time REAL, type INTEGER, flag INTEGER, "
         "content TEXT, read INTEGER DEFAULT 1, msgSeq INTEGER DEFAULT 0, picUrl TEXT)",
         true, "tb_c2cMsg_"},
        {QqStage::SHAPE_TROOP_PREFIX,
         "CREATE TABLE troop (MsgId INTEGER PRIMARY KEY AUTOINCREMENT, SendUin INTEGER, MsgTime INTEGER, "
         "sMsgType INTEGER, strMsg TEXT, nickName TEXT, MsgSeq INTEGER DEFAULT 0, Read INTEGER DEFAULT 1)",
         true, "tb_TroopMsg_"},
    };
    return known;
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
    return "select count(*), max(time) as time from " + quoted(MqqChatReader::c2cTable(uin)) + " not indexed";
}

std::string QqStage::troopCountStatement(int64_t groupcode) {
    return "select count(*), max(MsgTime) as MsgTime from " + quoted(MqqChatReader::troopTable(groupcode)) +
           " not indexed";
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

bool QqStage::readAccount(void* db, const QString& key, QqScanResult& result, std::vector<std::string>* skipped,
                          std::vector<std::string>* damaged) {
    // Friends.
    std::map<int64_t, MqqfriendDetail> friends;
    readList(db, "tb_userSummary", FRIEND_COLUMNS, "the friends", [&friends](sqlite3_stmt* row) {
        if (!isInteger(row, 1)) return;
        MqqfriendDetail detail;
        detail.uin = sqlite3_column_int64(row, 1);
        detail.nick = text(row, 2);
        detail.remark = text(row, 3);
        if (isInteger(row, 4)) detail.gender = static_cast<int32_t>(sqlite3_column_int64(row, 4));
        detail.mobileNum = text(row, 5);
        detail.contactName = text(row, 6);
        detail.latestPicUrl1 = text(row, 7);
        friends.emplace(detail.uin, std::move(detail));
    }, skipped, damaged);
    auto& accountFriends = result.friends.emplace(key, std::move(friends)).first->second;

    // One-to-one chats: those tb_c2cTables lists and those the schema holds (the list table
    // may be damaged, or lack a chat).
    std::set<int64_t> numbers;
    ResultSet listing;
    std::vector<std::string> c2cNames;
    readList(db, "tb_c2cTables", "uin", "the list of chats", [&c2cNames](sqlite3_stmt* row) {
        if (sqlite3_column_type(row, 1) == SQLITE_TEXT) c2cNames.push_back(text(row, 1));
    }, skipped, damaged);
    const int c2cPrefix = static_cast<int>(std::strlen(C2C_PREFIX));
    for (const std::string& name : c2cNames)
        if (const auto number = chatNumber(name, c2cPrefix)) numbers.insert(*number);
    if (!query(db, ALL_ROWS, C2C_TABLES, listing)) return false;
    chatNumbers(listing, C2C_PREFIX, numbers);
    countChats(db, numbers, &MqqChatReader::c2cTable, &c2cCountStatement, "time", true, "friend", accountFriends, skipped,
               damaged);
    // Chat tables of a lost schema, found by their rows' shape: each under the friend whose
    // number every message of it carries when no other chat is that friend's, else under an
    // unknown friend.
    for (const int64_t root : shapeRoots(db, SHAPE_C2C_PREFIX)) {
        std::set<int64_t> one{-root};
        countChats(db, one, &MqqChatReader::c2cTable, &c2cCountStatement, "time", true, "friend", accountFriends, skipped,
                   damaged);
        const auto found = accountFriends.find(-root);
        if (found == accountFriends.end()) continue;
        const auto partner = chatPartner(db, MqqChatReader::c2cTable(-root));
        if (partner && !numbers.count(*partner) && (!accountFriends.count(*partner) || accountFriends.at(*partner).count == 0)) {
            numbers.insert(*partner);
            MqqfriendDetail& named = accountFriends[*partner];
            named.count = found->second.count;
            named.lastTime = found->second.lastTime;
            named.chatTable = MqqChatReader::c2cTable(-root);
            accountFriends.erase(found);
        } else if (found->second.nick.empty()) {
            found->second.nick = UNKNOWN_FRIEND;
        }
    }

    // Groups.
    std::map<int64_t, MqqgroupDetail> troops;
    readList(db, "tb_troop", TROOP_COLUMNS, "the groups", [&troops](sqlite3_stmt* row) {
        if (!isInteger(row, 1) || !isInteger(row, 2) || sqlite3_column_type(row, 3) != SQLITE_TEXT) return;
        MqqgroupDetail detail;
        detail.groupid = sqlite3_column_int64(row, 1);
        detail.groupcode = sqlite3_column_int64(row, 2);
        detail.GroupName = text(row, 3);
        troops.emplace(detail.groupcode, std::move(detail));
    }, skipped, damaged);
    auto& accountTroops = result.troops.emplace(key, std::move(troops)).first->second;

    // Group chats.
    numbers.clear();
    listing.clear();
    if (!query(db, ALL_ROWS, TROOP_TABLES, listing)) return false;
    chatNumbers(listing, TROOP_PREFIX, numbers);
    for (const int64_t root : shapeRoots(db, SHAPE_TROOP_PREFIX)) numbers.insert(-root);
    countChats(db, numbers, &MqqChatReader::troopTable, &troopCountStatement, "MsgTime", false, "group", accountTroops,
               skipped, damaged);
    for (auto& entry : accountTroops)
        if (entry.first < 0 && entry.second.GroupName.empty()) entry.second.GroupName = UNKNOWN_GROUP;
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
        // A file SQLite would refuse or read short (a damaged header, a copy cut short, page 1
        // lost) is read through a private copy mended from its pages; once open, the connection
        // keeps reading that copy.
        const MendedSource mended(stored.path().toUtf8().toStdString(), layouts(), context.scratchDir.toUtf8().toStdString());
        if (mended.mended()) {
            const QString damage = QString::fromStdString(mended.damage());
            context.events.console("Warning: " + entry.first.toStdString() + ": " + mended.damage());
            context.events.failed({ScanCategory::Mqq, entry.first, damage, ScanFailure::partKindOf(damage)});
        }
        const std::string path = mended.path();
        Incident incident;
        SqliteConnection db(SqliteAssistant::openDatabaseReadOnly(path, incident));
        if (!db && stored.withLog()) {
            // The log could not be applied (no room for the copy, ...): the rows stored are still read.
            context.events.failed({ScanCategory::Mqq, entry.first,
                                   QStringLiteral("read without its log: ") + ScanFailure::reasonOf(incident)});
            db = SqliteConnection(SqliteAssistant::openFileAloneReadOnly(path, incident));
        }
        if (!db) {
            context.events.failed({ScanCategory::Mqq, entry.first,
                                   QStringLiteral("the database could not be opened: ") + ScanFailure::reasonOf(incident),
                                   ScanFailureKind::DatabaseUnreadable});
            continue;
        }
        void* handle = db.get();
        if (!result.accounts.emplace(entry.first, std::move(db)).second) continue;
        std::vector<std::string> skipped, damaged;
        const bool listed = readAccount(handle, entry.first, result, &skipped, &damaged);
        for (const std::string& table : skipped)
            context.events.failed({ScanCategory::Mqq, entry.first, QStringLiteral("table skipped: ") + QString::fromStdString(table),
                                   ScanFailureKind::TableSkipped});
        for (const std::string& what : damaged)
            context.events.failed({ScanCategory::Mqq, entry.first, QString::fromStdString(what),
                                   ScanFailureKind::TableReadInPart});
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
