#pragma once
// Reads one QQ chat from an account's QQ.db (opened by the scan, kept open until the return to
// the start page) a page at a time: the one-to-one table "tb_c2cMsg_<QQ number>" or the group
// table "tb_TroopMsg_<groupcode>". A table name cannot be a bound parameter; it is only ever
// the decimal text of a 64-bit integer formatted here.
//
// QQ.db is the QQ client's database, read as it stands: no index can be added to it. A page is
// one bounded query on what the table offers:
//   - when an index leads with the time column (and no message lacks a time), the messages
//     stand in the order of time and rowid, and a page seeks its place in that index;
//   - otherwise they stand in rowid order, the order in which the client stored them, and a
//     page seeks its place in the table's own b-tree.
// Every read goes by the table's own b-tree, or by an index only where that index agrees with
// the table: it holds a time for as many messages as the table's rowids span, or as SQLite
// counts in the table, so a damaged index never hides a message. Opening a chat whose index
// agrees so with its rowids costs no pass over the table; any other costs one, its count. A
// table SQLite cannot read whole (a damaged page) is read row by row, in rowid order: the rowids
// SQLite reads of it, past the damage (ResumedTableRead), each message read alone, and the rows
// its own leaves list that SQLite's read passes over, read by rowid or rebuilt from their cells
// by the library's own reader (LeafListedRows) and kept.
// A chat table of a lost schema, found by its rows' shape, is read under a negative number
// (the one-to-one or group table of the shape's prefix and that root page, see QqStage), or,
// one-to-one, under the table name the friend's record carries.
// Pages are counted from the newest: page 0 holds the newest kPageMessages messages, the next
// page the kPageMessages before them, and the oldest page what is left. A page never holds a
// message of another page, and every message of the table is on one of them.

#include "scan/ScanRecords.h"

#include <valtrix/carve/RowChains.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tarvo {
namespace sqlite {
namespace baseapi {
class StatementRow;
}
} // namespace sqlite
} // namespace tarvo

// One message of the open QQ chat.
struct MqqChatMessage {
    std::string uinText;     // one-to-one: the "uin" column
    int64_t senderUin = 0;   // group: the "SendUin" column
    double time = 0;         // seconds since 1970
    int type = 0;
    int flag = 0;            // 0 the account's own message, else the other side's
    std::string nick;
    std::string remark;      // one-to-one only
    std::string content;
};

// A page of the open chat.
struct MqqChatPage {
    std::vector<MqqChatMessage> messages; // oldest first
    std::size_t page = 0;                 // from 0, the newest page
    std::size_t pages = 0;                // 0 for a chat without messages
    std::size_t total = 0;                // rows of the chat's table
};

class MqqChatReader {
public:
    static constexpr std::size_t kPageMessages = 500;

    // The chat's table, and the columns a page reads from it.
    static std::string c2cTable(int64_t uin);
    static std::string troopTable(int64_t groupcode);
    static std::string c2cStatement(int64_t uin);
    static std::string troopStatement(int64_t groupcode);
    // The columns a page reads of a one-to-one or group chat's table, the time second.
    static const std::vector<std::string>& c2cColumns();
    static const std::vector<std::string>& troopColumns();

    // The friend's chat: nick and remark from the friend's record. A missing or unreadable
    // table gives a chat without messages, and so does a view of its name (one can recurse
    // without end). Every row the table holds is a message of its page, a value of the wrong
    // kind (a "uin" that is no text, say) left empty. With `diagnostics`, what was read and why
    // a read failed are written there.
    static MqqChatReader c2c(void* db, int64_t uin, const MqqfriendDetail& friendDetail,
                             std::ostream* diagnostics = nullptr);
    // The group's chat; a message is the account's own (flag 0) when its sender is `ownerUin`.
    // A row whose "SendUin" is not an integer is a message of the other side with sender 0.
    static MqqChatReader troop(void* db, int64_t groupcode, double ownerUin, std::ostream* diagnostics = nullptr);

    std::size_t total() const { return rows; }
    std::size_t pages() const { return rows == 0 ? 0 : (rows + kPageMessages - 1) / kPageMessages; }
    // Whether the pages follow the time column (an index of QQ's leads with it) rather than
    // the order of storage.
    bool timeOrdered() const { return byTime; }

    // The newest page, the oldest, and the page before (older) or after (newer) the page read
    // last (the newest when none was); each one query. Older than the oldest page or newer
    // than the newest gives that page again; a chat without messages gives an empty page 0.
    MqqChatPage newest();
    MqqChatPage oldest();
    MqqChatPage older();
    MqqChatPage newer();

    // A message's place in the chat's order: its time (kept as SQLite stored it) and rowid.
    struct Key {
        int storage = 0; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_BLOB
        int64_t integer = 0;
        double real = 0;
        std::string bytes;
        int64_t rowid = 0;
    };

private:
    enum class Kind { C2C, Troop };
    enum class Direction { Older, Newer };
    MqqChatReader(void* db, Kind kind, const std::string& table, const MqqfriendDetail& friendDetail, double ownerUin,
                  std::ostream* diagnostics);

    // Reads at most `limit` messages from the start of the order (newest or oldest end), or
    // beside `from` towards `direction`; page `page`.
    MqqChatPage read(Direction direction, const Key* from, std::size_t limit, std::size_t page);
    // Lists the rows of the table, past its damage, and pages by them from now on: the rowids
    // SQLite reads, and the rows its own leaves list that SQLite's read passes over (read by
    // rowid, else rebuilt from their cells), kept.
    void readByList(void* db);
    // The message of a row whose columns (those a page reads) start at `first`.
    MqqChatMessage messageOf(const tarvo::sqlite::baseapi::StatementRow& row, int first) const;
    // `message`, read by SQLite as the row of `rowid`, with what its own pages hold where its
    // overflow chain leads astray: its text cut there, in whole characters, the later fields
    // unknown (left empty). True when it was so.
    bool keepOwnBytes(int64_t rowid, MqqChatMessage& message);

    void* db = nullptr;
    Kind kind = Kind::C2C;
    std::string table;
    std::string timeColumn;
    std::string rowidName;     // a name of the rowid no column of the table hides
    bool byTime = false;
    // The table cannot be read whole (a damaged page): its rows in rowid order, each read alone
    // by its rowid, or kept in `rebuilt`.
    bool byList = false;
    static constexpr std::size_t NOT_KEPT = static_cast<std::size_t>(-1);
    struct Listed {
        int64_t rowid;
        std::size_t kept;  // its place in `rebuilt`, or NOT_KEPT
    };
    std::vector<Listed> listed;
    std::vector<std::pair<Key, MqqChatMessage>> rebuilt;
    std::size_t rows = 0;
    // Every row SQLite gives has its overflow chain checked before its text is shown.
    tarvo::sqlite::RowChains chains;
    MqqfriendDetail friendDetail;
    double ownerUin = 0;
    std::ostream* diagnostics = nullptr;
    // The page read last, and its oldest and newest message's keys.
    bool anyShown = false;
    std::size_t shown = 0;
    Key first;
    Key last;
};
