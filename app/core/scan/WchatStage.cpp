#include "scan/WchatStage.h"

#include "scan/ScanEvents.h"
#include "scan/ScanStop.h"
#include "sources/StoredDatabase.h"
#include "scan/WchatReadBack.h"
#include "scan/WchatRecovery.h"

#include <valtrix/sql/SqliteWorkBound.h>
#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <QDebug>

#include <set>

namespace {

const int KEY_PREFIX = 42;  // "Documents/" and the 32 hex digits of an account folder

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The path the seeker is given for a database whose stored file the backup lacks: the second
// place looked in, which does not exist, so the recovery reports the missing file.
QString missingPath(const QString& backupDir, const QString& storedName) {
    const QString name = storedName.right(40);
    return backupDir + QLatin1Char('/') + name.left(2) + QLatin1Char('/') + name;
}

// A failure of a WeChat database; `account` its account's key (empty for a chosen database file).
ScanFailure wchatFailure(const QString& database, const QString& account, const QString& reason,
                         ScanFailureKind kind = ScanFailureKind::General) {
    return {ScanCategory::Wchat, database, reason, kind, 1, account};
}

// Every table the run left unread or read in part is a failure of the database; the others
// were read.
void reportUnreadTables(ScanContext& context, const QString& database, const QString& account,
                        const WchatRecoveryRun& run) {
    for (const std::string& table : run.skippedTables)
        context.events.failed(wchatFailure(database, account,
                                           QStringLiteral("chat table skipped: ") + QString::fromStdString(table),
                                           ScanFailureKind::TableSkipped));
    for (const std::string& table : run.refusedTables)
        context.events.failed(wchatFailure(database, account, QStringLiteral("table refused: ") + QString::fromStdString(table),
                                           ScanFailureKind::TableReadInPart));
    if (!run.seeker) return;
    for (const std::string& table : run.seeker->getPartChatTables())
        context.events.failed(wchatFailure(database, account,
                                           QStringLiteral("chat table read in part: ") + QString::fromStdString(table),
                                           ScanFailureKind::TableReadInPart));
}

// What the recovery read only in part (a log it could not apply, ...), each a failure of the database.
void reportPartialFailures(ScanContext& context, const QString& database, const QString& account,
                           const WchatRecoveryRun& run) {
    for (const std::string& part : run.partialFailures) {
        context.events.console("Warning: " + utf8(database) + " read in part: " + part);
        context.events.failed(ScanFailure::ofPart(ScanCategory::Wchat, database,
                                                  QStringLiteral("read in part: ") + QString::fromStdString(part), account));
    }
}

} // namespace

bool WchatStage::belongsTo(const QString& accountKey, const QString& databaseKey) {
    // left() of a shorter key is the whole key.
    return accountKey.left(KEY_PREFIX) == databaseKey.left(KEY_PREFIX);
}

void WchatStage::run(ScanContext& context) {
    if (!context.stop.pause(context.timing.wchatStartPause)) return;
    const auto& accounts = context.wchatAccounts;
    const BackupFileSet& databases = context.files.wchatMessageDbs;

    // Counting pass.
    int counted = 0;
    for (const auto& account : accounts) {
        context.events.wchatSeekState(account.first, WchatSeekState::Waiting);
        qDebug().noquote() << account.first;
        qDebug().noquote() << "---- WeChat account ----";
        for (const auto& database : databases) {
            if (belongsTo(account.first, database.first)) ++counted;
        }
    }
    context.events.wchatDatabasesCounted(counted);

    // Recovery pass.
    index.store(0);
    std::set<QString> found;
    for (const auto& account : accounts) {
        if (context.stop.stopRequested()) return;
        const QString& key = account.first;
        context.events.wchatSeekState(key, WchatSeekState::Waiting);
        qDebug().noquote() << key;
        bool hasDatabase = false;
        for (const auto& database : databases) {
            if (!belongsTo(key, database.first)) continue;
            hasDatabase = true;
            if (context.stop.stopRequested()) return;
            const int number = index.fetch_add(1) + 1;
            context.events.wchatDatabaseStarted(number);

            const StoredDatabase source =
                StoredDatabase::prepare(context.files, database.first, database.second, context.scratchDir);
            if (!source.warning().isEmpty()) {
                context.events.console("Warning: " + utf8(database.first) + ": " + utf8(source.warning()));
                context.events.failed(wchatFailure(database.first, key, source.warning()));
            }
            const QString path =
                source.path().isEmpty() ? missingPath(context.files.backupDir, database.second) : source.path();
            qDebug().noquote() << "WeChat source" << path;

            WchatRecoveryRun run = WchatRecovery::run(
                utf8(path), context.threads, context.events, context.timing.monitorPeriod,
                [this] { return index.load(); },
                [&context, &key](WchatSeekState state) { context.events.wchatSeekState(key, state); },
                utf8(context.scratchDir));
            reportUnreadTables(context, database.first, key, run);
            reportPartialFailures(context, database.first, key, run);
            if (run.succeeded) {
                context.events.consoleText(WchatRecovery::successText(run.elapsedMs));
                // An account keeps its first successful database.
                if (found.insert(key).second) {
                    WchatScanResult result;
                    result.account = key;
                    result.friends = WchatReadBack::friends(run.seeker->getTargetDb());
                    result.lostChats = WchatReadBack::lostChats(run.seeker->getTargetDb());
                    result.seeker = std::move(run.seeker);
                    qDebug().noquote() << key << "friends:" << result.friends.friends.size();
                    context.stop.pause(context.timing.wchatResultPause);
                    context.events.wchatFound(std::move(result));
                }
            } else {
                context.events.consoleText(run.failure + "\n");
                context.events.failed(wchatFailure(database.first, key, run.reason, ScanFailureKind::DatabaseUnreadable));
            }
            context.events.wchatSeekState(key, WchatSeekState::Done);
        }
        if (!hasDatabase) {
            // Every account WeChat signed in keeps its messages in DB/MM.sqlite beside its settings:
            // an account without one (its manifest row damaged, say) has its chats missing, not none.
            context.events.failed(wchatFailure(key.left(KEY_PREFIX) + QStringLiteral("/DB/MM.sqlite"), key,
                                               QStringLiteral("the backup lists no message database of the account"),
                                               ScanFailureKind::StoredFileUnreadable));
        }
    }
}

void WchatStage::scanDatabaseFile(ScanContext& context, const QString& databasePath, int index) {
    const tarvo::sqlite::baseapi::SqliteWorkBound::StopScope sqlStop(&context.stop.stopFlag());
    WchatRecoveryRun run = WchatRecovery::run(utf8(databasePath), context.threads, context.events,
                                              context.timing.monitorPeriod, [index] { return index; }, nullptr,
                                              utf8(context.scratchDir));
    if (!run.succeeded) {
        context.events.consoleText(run.failure + "\n");
        context.events.failed(wchatFailure(databasePath, QString(), run.reason, ScanFailureKind::DatabaseUnreadable));
        return;
    }
    reportUnreadTables(context, databasePath, QString(), run);
    reportPartialFailures(context, databasePath, QString(), run);
    context.events.consoleText(WchatRecovery::successText(run.elapsedMs));
    WchatScanResult result;
    result.account = databasePath;
    result.databaseFile = true;
    void* db = run.seeker->getTargetDb();
    result.friends = WchatReadBack::friends(db);
    result.lostChats = WchatReadBack::lostChats(db);
    WchatReadBack::deletedChatCount(db, result.deletedChatCount);
    result.seeker = std::move(run.seeker);
    context.events.progress(KIND_DATABASE_FILE_DONE, index, 100, std::string(), std::string());
    context.stop.pause(context.timing.databaseFilePause);
    context.events.wchatFound(std::move(result));
}
