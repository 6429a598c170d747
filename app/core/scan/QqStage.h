#pragma once
// The QQ stage: every QQ account database of the backup, opened read-only (no carving), gives
// its friends and groups with the number of messages and the newest message time of each chat.
// The connections stay open for the QQ view, which reads the chats. A database SQLite would
// refuse or read short (a damaged header, a copy cut short, page 1 lost) is read through a
// private copy mended from its pages (MendedSource), the damage reported; chat tables of a lost
// schema, found by their rows' shape, are listed under an unknown friend or group whose number
// is the negative of the table's root page.
//
// Chat tables are found by name ("tb_c2cMsg_" or "tb_TroopMsg_" and a number above 10000)
// but queried only under a name formatted here from the parsed number, as a quoted
// identifier: no text of the database ever becomes SQL. A chat table whose number a damaged
// byte made unreadable (SQLite still reads the file whole) is read through the mended copy as
// one found by its rows' shape, and the damage reported.

#include "scan/ScanStage.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QqStage : public ScanStage {
public:
    const char* name() const override { return "QQ"; }
    void run(ScanContext& context) override;

    static const QString& status();

    // The names a one-to-one or group chat table found only by its rows' shape is given when
    // the schema is lost: the prefix and its root page's number in 32 hexadecimal digits.
    static constexpr const char* SHAPE_C2C_PREFIX = "shape_c2cMsg_";
    static constexpr const char* SHAPE_TROOP_PREFIX = "shape_TroopMsg_";

    // The number at the end of a chat table's name: the text after its first `prefixLength`
    // characters read as a number and truncated; only numbers above 10000 count.
    static std::optional<int64_t> chatNumber(const std::string& tableName, int prefixLength);
    // The statements counting the messages of a chat and finding its newest time. They touch
    // every column the chat view reads (texts by their length: no text is loaded), so a row
    // the view could not read fails the count, and the chat is counted row by row.
    static std::string c2cCountStatement(int64_t uin);
    static std::string troopCountStatement(int64_t groupcode);
    // Seconds since 1970 (sign ignored) in local time, "%Y-%m-%d %H:%M:%S"; empty when out of range.
    static std::string timeText(double seconds);
    static std::string timeText(int64_t seconds);

    // Reads one open QQ database into `result` under `key`; false when the schema's listing of
    // the chat tables failed (that database then reports no progress). A table the account
    // reads that is a view (which can recurse without end) or another object is passed over and
    // named in `skipped` ("tb_troop is a view, not a table"); the other tables are read.
    //
    // The lists come from the tables themselves, never an index: every row of tb_userSummary,
    // tb_c2cTables and tb_troop that SQLite reads, read on past a damaged page, and the rows
    // the damaged page's own cells hold that SQLite refuses (LeafListedRows). Each table is
    // read on its own: the one-to-one chats are those tb_c2cTables lists and those the schema
    // holds, each listed under its number with every row its table holds (counted the same
    // way), whether or not tb_userSummary or tb_troop has a row for it. A list or count read
    // only in part, or not at all though the table is there, is named in `damaged` ("the
    // friends read in part: ...", "the chat with friend 123456789 read in part: ..."), and so is
    // a list table missing from an account that has chats ("the friends' table is missing: ...").
    static bool readAccount(void* db, const QString& key, QqScanResult& result,
                            std::vector<std::string>* skipped = nullptr, std::vector<std::string>* damaged = nullptr);
};
