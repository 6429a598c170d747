#include "scan/QqStage.h"

#include "pages/SafeText.h"
#include "scan/ScanEvents.h"
#include "scan/MqqChatReader.h"
#include "scan/ResumedTableRead.h"
#include "scan/ScanStop.h"
#include "sources/SqliteConnection.h"
#include "sources/StoredDatabase.h"

#include <valtrix/base/Incident.h>
#include <valtrix/carve/CutRows.h>
#include <valtrix/carve/LeafListedRows.h>
#include <valtrix/carve/MadeUpBytes.h>
#include <valtrix/carve/MendedSource.h>
#include <valtrix/carve/SchemaRoots.h>
#include <valtrix/format/Database.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

using tarvo::common::Incident;
using tarvo::sqlite::ColValue;
using tarvo::sqlite::CutRows;
using tarvo::sqlite::KnownLayout;
using tarvo::sqlite::LeafListedRows;
using tarvo::sqlite::MendedSource;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::StatementRow;

namespace {

// Every friend, group and chat table is listed (0: no bound on the rows).
const unsigned ALL_ROWS = 0;
const IndicatorKind KIND_QQ = IndicatorKind::MqqDatabases;
const std::vector<std::string> FRIEND_COLUMNS = {"uin", "nick", "remark", "gender", "mobileNum", "contactName",
                                                 "latestPicUrl1"};
const std::vector<std::string> TROOP_COLUMNS = {"groupid", "groupcode", "GroupName"};
const std::vector<std::string> CHAT_LIST_COLUMNS = {"uin"};
// A table is named by its name, compared as SQLite compares names (ASCII letters in either
// case); never by tbl_name, a copy of it that SQLite does not read.
const char* const C2C_TABLES = "SELECT name FROM SQLITE_MASTER where type='table' and [name] like 'tb_c2cMsg_%'";
const char* const TROOP_TABLES = "SELECT name FROM SQLITE_MASTER where type='table' and [name] like 'tb_TroopMsg_%'";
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

std::string text(const StatementRow& row, int column) {
    if (row.storeClass(column) != ColValue::STORE_TEXT) return std::string();
    std::size_t length = 0;
    const char* bytes = row.text(column, length);
    return bytes ? std::string(bytes, length) : std::string();
}

bool isInteger(const std::shared_ptr<ColValue>& v) {
    return v && v->isInteger();
}

bool isInteger(const StatementRow& row, int column) { return row.storeClass(column) == ColValue::STORE_INTEGER; }

// A quoted SQL identifier.
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// The columns as a statement lists them.
std::string columnList(const std::vector<std::string>& columns) {
    std::string list;
    for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + column;
    return list;
}

// A taker of the rows of a table: each row with the columns read from it, the first at `first`.
using TakeRow = std::function<void(const StatementRow& row, int first)>;

// What readTable read of a table.
struct TableRead {
    bool prepared = false;           // false: nothing could be read at all (no such table, a column missing)
    bool damaged = false;            // the read through SQLite stopped at damage
    unsigned long long rows = 0;     // the rows handed out
    std::string detail;              // what was found past the damage ("" where there was none)
};

// Reads every row of table `table` that its own b-tree holds: those SQLite reads (past damage,
// never through an index), and where its read stops at damage, the rows its own leaves list
// that the read passed over (read by rowid, else rebuilt from their cells).
TableRead readTable(void* db, const std::string& table, const std::vector<std::string>& columns, const TakeRow& take) {
    TableRead result;
    std::vector<long long> known;
    ResumedTableRead read(db, quoted(table), columnList(columns));
    result.prepared = read.read([&](sqlite3_stmt* row) {
        known.push_back(sqlite3_column_int64(row, 0));
        take(StatementRow(row), 1);
    });
    result.rows = read.rows();
    result.damaged = result.prepared && read.damaged() > 0;
    if (!result.damaged) return result;
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    Incident incident;
    const LeafListedRows::Outcome leaves =
        LeafListedRows::read(db, table, columns, known, [&take](const StatementRow& row) { take(row, 0); }, incident);
    result.rows += leaves.rows();
    result.detail = leaves.describe("rows");
    if (!incident.succeeded()) result.detail += " (" + incident.getMessage() + ")";
    return result;
}

// "<what> read in part: <detail>" or "<what> unreadable", for a table read in part or not at all.
std::string readInPart(const std::string& what, const TableRead& read) {
    return what + (read.prepared ? " read in part: " + read.detail : " unreadable");
}

// Reads every row of list table `table` (see readTable). A table the account lacks reads as no
// rows; one it has that cannot be read, or is read only in part, is named in `damaged` as
// `what`.
void readList(void* db, const std::string& table, const std::vector<std::string>& columns, const std::string& what,
              const TakeRow& take, std::vector<std::string>* skipped, std::vector<std::string>* damaged) {
    if (!readable(db, table, skipped)) return;
    const TableRead read = readTable(db, table, columns, take);
    const bool present = SqliteAssistant::schemaType(db, table) == "table";
    if (damaged && present && (!read.prepared || read.damaged)) damaged->push_back(readInPart(what, read));
}

// The greatest of the values offered, in SQLite's order of values for max(): NULL least, then
// numbers by value, then text, then blobs (text and blobs give no time: the first one kept will
// do).
class Newest {
public:
    void offer(const StatementRow& row, int column) {
        const unsigned char type = row.storeClass(column);
        if (!greater(row, column, type)) return;
        kept = type;
        integer = type == ColValue::STORE_INTEGER ? row.integer(column) : 0;
        real = type == ColValue::STORE_REAL ? row.real(column) : 0;
    }
    bool isInteger() const { return kept == ColValue::STORE_INTEGER; }
    bool isReal() const { return kept == ColValue::STORE_REAL; }
    int64_t integerValue() const { return integer; }
    double realValue() const { return real; }

private:
    static int rank(unsigned char type) {
        return type == ColValue::STORE_NULL ? 0 : type == ColValue::STORE_TEXT ? 2 : type == ColValue::STORE_BLOB ? 3 : 1;
    }
    bool greater(const StatementRow& row, int column, unsigned char type) const {
        if (rank(type) != rank(kept)) return rank(type) > rank(kept);
        if (rank(type) != 1) return false;
        if (type == ColValue::STORE_INTEGER && isInteger()) return row.integer(column) > integer;
        const double candidate =
            type == ColValue::STORE_INTEGER ? static_cast<double>(row.integer(column)) : row.real(column);
        const double held = isInteger() ? static_cast<double>(integer) : real;
        return candidate > held;
    }

    unsigned char kept = ColValue::STORE_NULL;
    int64_t integer = 0;
    double real = 0;
};

// The file an account's connection reads (the copy with its log applied where it has one: the
// committed image), opened once, when the first chat table is counted, for the overflow chains
// of the chats' rows: SQLite reads a chain led astray (to its own page, page 1, another table's
// page) from the page named, or fails on it, and its text would be other pages' bytes.
class AccountImage {
public:
    explicit AccountImage(void* db) : db(db) {}

    // What CutRows says of the rows of chat table `table` whose overflow chain leads astray
    // ("N messages read in part: their overflow pages lead astray, ..."); empty when none does.
    std::string astray(const std::string& table) {
        if (!opened) {
            opened = true;
            const char* file = sqlite3_db_filename(static_cast<sqlite3*>(db), "main");
            Incident incident;
            if (file && *file) image.open(file, incident);
            if (file && *file && incident.succeeded()) image.getData(incident);
            ready = file && *file && incident.succeeded();
            // The schema's root pages once for every chat table: an account holds thousands.
            if (ready) roots = tarvo::sqlite::SchemaRoots(db);
        }
        if (!ready) return std::string();
        const CutRows cut = CutRows::read(db, image, nothingMadeUp, table, roots);
        std::size_t led = 0;
        for (const CutRows::Row& row : cut.cutRows())
            if (row.astray) ++led;
        return CutRows::describe(0, 0, "messages", led);
    }

private:
    void* db;
    bool opened = false;
    bool ready = false;
    tarvo::sqlite::Database image;
    tarvo::sqlite::SchemaRoots roots;
    const tarvo::sqlite::MadeUpBytes nothingMadeUp;
};

// The message count and newest time of one chat table: false when it has no table of that
// name. A table SQLite cannot count whole is read row by row past its damage, the rows its own
// leaves list that SQLite cannot read rebuilt from their cells, and named in `damaged`.
template <typename Record>
bool countChat(void* db, AccountImage& image, const std::string& table, const std::string& statement,
               const std::vector<std::string>& columns, Record& record, bool timeIsReal,
               std::vector<std::string>* skipped, std::vector<std::string>* damaged, const std::string& what) {
    // One look at the schema per chat: an account holds thousands of them.
    const std::string type = SqliteAssistant::schemaType(db, table);
    if (!readable(table, type, skipped) || type != "table") return false;
    // Messages whose overflow chain leads astray count as messages, read in part (the view
    // shows what their own pages hold).
    const std::string astray = image.astray(table);
    if (damaged && !astray.empty()) damaged->push_back(astray + " (" + what + ")");
    ResultSet rows;
    if (query(db, 1, statement, rows) && rows.getRowsNum() == 1 && rows.getColsNum() >= 2) {
        auto count = value(rows, 0, 0);
        if (isInteger(count)) record.count = static_cast<int>(count->getIntegerValue());
        auto time = value(rows, 0, 1);
        if (timeIsReal && time && time->isReal()) record.lastTime = QqStage::timeText(time->getRealValue());
        if (!timeIsReal && isInteger(time)) record.lastTime = QqStage::timeText(static_cast<int64_t>(time->getIntegerValue()));
        return true;
    }
    // Row by row, each read as the view reads it (its time second): the newest time as max()
    // takes it; a table without those columns is counted.
    Newest newest;
    TableRead read = readTable(db, table, columns, [&newest](const StatementRow& row, int first) {
        newest.offer(row, first + 1);
    });
    if (!read.prepared) read = readTable(db, table, {}, [](const StatementRow&, int) {});
    record.count = static_cast<int>(std::min<unsigned long long>(read.rows, std::numeric_limits<int>::max()));
    if (timeIsReal && newest.isReal()) record.lastTime = QqStage::timeText(newest.realValue());
    if (!timeIsReal && newest.isInteger()) record.lastTime = QqStage::timeText(newest.integerValue());
    if (damaged && (!read.prepared || read.damaged)) damaged->push_back(readInPart(what, read));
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
        if (partners.size() < 2) partners.insert(text(StatementRow(row), 1));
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

// An entry made from a chat table carries the chat's number: the friend's or the group's, or
// for a table found by its rows' shape, the negative of its root page.
void carryNumber(MqqfriendDetail& record, int64_t number) { record.uin = number; }
void carryNumber(MqqgroupDetail& record, int64_t number) { record.groupcode = number; }

// Counts the chat table of every number into `records`, an entry made for a number not there
// yet (under that number, its other fields unknown).
template <typename Record>
void countChats(void* db, AccountImage& image, const std::set<int64_t>& numbers, std::string (*tableOf)(int64_t), std::string (*statement)(int64_t),
                const std::vector<std::string>& columns, bool timeIsReal, const char* whose,
                std::map<int64_t, Record>& records, std::vector<std::string>* skipped,
                std::vector<std::string>* damaged) {
    for (const int64_t number : numbers) {
        Record counted;
        const std::string what = std::string("the chat with ") + whose + " " + std::to_string(number);
        if (!countChat(db, image, tableOf(number), statement(number), columns, counted, timeIsReal, skipped, damaged, what))
            continue;
        Record& record = records[number];
        carryNumber(record, number);
        record.count = counted.count;
        record.lastTime = counted.lastTime;
    }
}

// Names `what` in `damaged` when the account has no table `table`: a table every QQ account
// holds, lost with what it gives the chats (their names), never the chats.
void noteMissing(void* db, const std::string& table, const std::string& what, std::vector<std::string>* damaged) {
    if (damaged && SqliteAssistant::schemaType(db, table).empty()) damaged->push_back(what);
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
         true, "tb_c2cMsg_", "the friend every message of it names, else an unknown friend", "0123456789.+-eE"},
        {QqStage::SHAPE_TROOP_PREFIX,
         "CREATE TABLE troop (MsgId INTEGER PRIMARY KEY AUTOINCREMENT, SendUin INTEGER, MsgTime INTEGER, "
         "sMsgType INTEGER, strMsg TEXT, nickName TEXT, MsgSeq INTEGER DEFAULT 0, Read INTEGER DEFAULT 1)",
         true, "tb_TroopMsg_", "an unknown group", "0123456789.+-eE"},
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
    return "select count(*), max(time) as time, max(length(uin)), max(type), max(flag), max(length(content)) from " +
           quoted(MqqChatReader::c2cTable(uin)) + " not indexed";
}

std::string QqStage::troopCountStatement(int64_t groupcode) {
    return "select count(*), max(MsgTime) as MsgTime, max(SendUin), max(sMsgType), max(length(strMsg)), "
           "max(length(nickName)) from " +
           quoted(MqqChatReader::troopTable(groupcode)) + " not indexed";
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
    AccountImage image(db);
    // Friends.
    std::map<int64_t, MqqfriendDetail> friends;
    readList(db, "tb_userSummary", FRIEND_COLUMNS, "the friends", [&friends](const StatementRow& row, int first) {
        if (!isInteger(row, first)) return;
        MqqfriendDetail detail;
        detail.uin = row.integer(first);
        detail.nick = text(row, first + 1);
        detail.remark = text(row, first + 2);
        if (isInteger(row, first + 3)) detail.gender = static_cast<int32_t>(row.integer(first + 3));
        detail.mobileNum = text(row, first + 4);
        detail.contactName = text(row, first + 5);
        detail.latestPicUrl1 = text(row, first + 6);
        friends.emplace(detail.uin, std::move(detail));
    }, skipped, damaged);
    auto& accountFriends = result.friends.emplace(key, std::move(friends)).first->second;

    // One-to-one chats: those tb_c2cTables lists and those the schema holds (the list table
    // may be damaged, or lack a chat).
    std::set<int64_t> numbers;
    ResultSet listing;
    std::vector<std::string> c2cNames;
    readList(db, "tb_c2cTables", CHAT_LIST_COLUMNS, "the list of chats", [&c2cNames](const StatementRow& row, int first) {
        if (row.storeClass(first) == ColValue::STORE_TEXT) c2cNames.push_back(text(row, first));
    }, skipped, damaged);
    const int c2cPrefix = static_cast<int>(std::strlen(C2C_PREFIX));
    for (const std::string& name : c2cNames)
        if (const auto number = chatNumber(name, c2cPrefix)) numbers.insert(*number);
    if (!query(db, ALL_ROWS, C2C_TABLES, listing)) return false;
    chatNumbers(listing, C2C_PREFIX, numbers);
    countChats(db, image, numbers, &MqqChatReader::c2cTable, &c2cCountStatement, MqqChatReader::c2cColumns(), true, "friend",
               accountFriends, skipped, damaged);
    // Chat tables of a lost schema, found by their rows' shape: each under the friend whose
    // number every message of it carries when no other chat is that friend's, else under an
    // unknown friend.
    const std::vector<int64_t> c2cRoots = shapeRoots(db, SHAPE_C2C_PREFIX);
    for (const int64_t root : c2cRoots) {
        std::set<int64_t> one{-root};
        countChats(db, image, one, &MqqChatReader::c2cTable, &c2cCountStatement, MqqChatReader::c2cColumns(), true, "friend",
                   accountFriends, skipped, damaged);
        const auto found = accountFriends.find(-root);
        if (found == accountFriends.end()) continue;
        // A number the list of chats names whose table is not there is no other chat.
        const auto partner = chatPartner(db, MqqChatReader::c2cTable(-root));
        if (partner && SqliteAssistant::schemaType(db, MqqChatReader::c2cTable(*partner)).empty() &&
            (!accountFriends.count(*partner) || accountFriends.at(*partner).count == 0)) {
            numbers.insert(*partner);
            MqqfriendDetail& named = accountFriends[*partner];
            named.uin = *partner;
            named.count = found->second.count;
            named.lastTime = found->second.lastTime;
            named.chatTable = MqqChatReader::c2cTable(-root);
            accountFriends.erase(found);
        } else if (found->second.nick.empty()) {
            found->second.nick = UNKNOWN_FRIEND;
        }
    }
    if (!numbers.empty() || !c2cRoots.empty()) {
        noteMissing(db, "tb_userSummary", "the friends' table is missing: the chats are listed under their numbers",
                    damaged);
        noteMissing(db, "tb_c2cTables", "the list of chats is missing: the chats are found in the schema", damaged);
    }

    // Groups.
    std::map<int64_t, MqqgroupDetail> troops;
    readList(db, "tb_troop", TROOP_COLUMNS, "the groups", [&troops](const StatementRow& row, int first) {
        if (!isInteger(row, first) || !isInteger(row, first + 1) || row.storeClass(first + 2) != ColValue::STORE_TEXT)
            return;
        MqqgroupDetail detail;
        detail.groupid = row.integer(first);
        detail.groupcode = row.integer(first + 1);
        detail.GroupName = text(row, first + 2);
        troops.emplace(detail.groupcode, std::move(detail));
    }, skipped, damaged);
    auto& accountTroops = result.troops.emplace(key, std::move(troops)).first->second;

    // Group chats.
    numbers.clear();
    listing.clear();
    if (!query(db, ALL_ROWS, TROOP_TABLES, listing)) return false;
    chatNumbers(listing, TROOP_PREFIX, numbers);
    for (const int64_t root : shapeRoots(db, SHAPE_TROOP_PREFIX)) numbers.insert(-root);
    countChats(db, image, numbers, &MqqChatReader::troopTable, &troopCountStatement, MqqChatReader::troopColumns(), false,
               "group", accountTroops, skipped, damaged);
    if (!numbers.empty())
        noteMissing(db, "tb_troop", "the groups' table is missing: the group chats are listed under their numbers",
                    damaged);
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
        for (const std::string& what : damaged) {
            // Messages read in part count as such (see CutRows::describe); a table read in part
            // is named as one.
            const QString reason = QString::fromStdString(what);
            ScanFailure failure = ScanFailure::ofPart(ScanCategory::Mqq, entry.first, reason);
            if (failure.kind != ScanFailureKind::RowsReadInPart)
                failure = {ScanCategory::Mqq, entry.first, reason, ScanFailureKind::TableReadInPart};
            context.events.failed(failure);
        }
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
