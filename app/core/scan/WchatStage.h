#pragma once
// The WeChat stage of a backup scan (the chain's second stage), and the scan of one WeChat
// message database file the user chose.
//
// Backup scan, after a pause:
//   1. every account of the scan (read from its settings archive before the chain started) is
//      set to state 0, and the message databases that belong to an account are counted;
//   2. account by account in key order, state 0 again, then each of its message databases in
//      key order: the recovery (see WchatRecovery) of the database read with its write-ahead log
//      (see StoredDatabase), the step lines and states 1 to 4 on the way, the read-back of the
//      friends and of the chats of no known friend, the result announced, state 5 whether the
//      recovery succeeded or not.
// A message database belongs to an account when the first 42 characters of their relative
// paths ("Documents/" and the 32 hex digits of the account folder) are equal (a shorter key is
// compared whole). An account keeps the result of its first successful database; a later one
// is recovered and released. A failed recovery writes its failure to the console and the next
// database still runs.
//
// Database-file scan: the same recovery without account states; on success the read-back with
// the number of deleted chats, progress kind 6 at 100, a pause, then the result; a failure is
// reported with ScanEvents::failed so the window never waits for a scan that ended.

#include "scan/ScanCodes.h"
#include "scan/ScanStage.h"

#include <QString>

#include <atomic>

class WchatStage : public ScanStage {
public:
    const char* name() const override { return "WeChat"; }
    void run(ScanContext& context) override;

    // Whether the message database at `databaseKey` belongs to the account `accountKey`.
    static bool belongsTo(const QString& accountKey, const QString& databaseKey);
    // The number of the database being recovered (what the WeChat monitors report with).
    int databaseIndex() const { return index.load(); }

    static constexpr IndicatorKind KIND_DATABASE_FILE_DONE = IndicatorKind::WchatDatabaseFileDone;

    // The scan of one chosen database file; `index` is the account index its progress reports
    // carry (the window's current one).
    static void scanDatabaseFile(ScanContext& context, const QString& databasePath, int index);

private:
    std::atomic<int> index{0};
};
