#pragma once
// The QQ stage: every QQ account database of the backup, opened read-only as it is (no
// carving), gives its friends and groups with the number of messages and the newest message
// time of each chat. The connections stay open for the QQ view, which reads the chats.
//
// Chat tables are found by name ("tb_c2cMsg_" or "tb_TroopMsg_" and a number above 10000)
// but queried only under a name formatted here from the parsed number, as a quoted
// identifier: no text of the database ever becomes SQL.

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

    // The number at the end of a chat table's name: the text after its first `prefixLength`
    // characters read as a number and truncated; only numbers above 10000 count.
    static std::optional<int64_t> chatNumber(const std::string& tableName, int prefixLength);
    // The statements counting the messages of a chat and finding its newest time.
    static std::string c2cCountStatement(int64_t uin);
    static std::string troopCountStatement(int64_t groupcode);
    // Seconds since 1970 (sign ignored) in local time, "%Y-%m-%d %H:%M:%S"; empty when out of range.
    static std::string timeText(double seconds);
    static std::string timeText(int64_t seconds);

    // Reads one open QQ database into `result` under `key`; false when the listing of the
    // group chats failed (that database then reports no progress). A table the account reads
    // that is a view (which can recurse without end) or another object is passed over and named
    // in `skipped` ("tb_troop is a view, not a table"); the other tables are read.
    static bool readAccount(void* db, const QString& key, QqScanResult& result,
                            std::vector<std::string>* skipped = nullptr);
};
