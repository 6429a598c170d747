#include "scan/ScanPipeline.h"

#include "scan/ContactsPhotosSmsStage.h"
#include "scan/PhotoStage.h"
#include "scan/QqStage.h"
#include "scan/ScanEvents.h"
#include "scan/ScanStop.h"

#include <valtrix/sql/SqliteWorkBound.h>

#include <exception>
#include <string>
#include <thread>

namespace {

// Runs `work` on a thread of its own and waits for it; an exception it throws is returned as
// text (empty when none), never let out of the thread. The stop request ends the SQL statement
// the work is running on a source database.
template <typename Work>
std::string runJoined(const ScanStop& stop, Work work) {
    std::string failure;
    std::thread thread([&stop, &work, &failure] {
        const tarvo::sqlite::baseapi::SqliteWorkBound::StopScope sqlStop(&stop.stopFlag());
        try {
            work();
        } catch (const std::exception& e) {
            failure = e.what();
            if (failure.empty()) failure = "unknown error";
        } catch (...) {
            failure = "unknown error";
        }
    });
    thread.join();
    return failure;
}

// A stage that broke off: its name and what it threw.
ScanFailure stageFailure(const std::string& stage, const std::string& what, ScanFailureKind kind) {
    ScanFailure failure;
    failure.reason = QString::fromStdString(stage + ": " + what);
    failure.kind = kind;
    return failure;
}

} // namespace

std::vector<std::unique_ptr<ScanStage>> ScanPipeline::backupStages(std::unique_ptr<ScanStage> wchatStage) {
    std::vector<std::unique_ptr<ScanStage>> stages;
    stages.push_back(std::make_unique<ContactsPhotosSmsStage>());
    if (wchatStage) stages.push_back(std::move(wchatStage));
    stages.push_back(std::make_unique<QqStage>());
    stages.push_back(std::make_unique<PhotoStage>());
    return stages;
}

ScanPipeline::ScanPipeline(std::vector<std::unique_ptr<ScanStage>> stages, AfterScan afterScan)
    : list(std::move(stages)), afterScan(std::move(afterScan)) {}

void ScanPipeline::run(ScanContext& context) {
    bool stopped = false;
    for (const auto& stage : list) {
        if (context.stop.stopRequested()) {
            stopped = true;
            break;
        }
        const std::string failure = runJoined(context.stop, [&stage, &context] { stage->run(context); });
        if (!failure.empty()) context.events.failed(stageFailure(stage->name(), failure, ScanFailureKind::StageBrokeOff));
    }
    if (!stopped && !context.stop.stopRequested()) {
        context.events.scanCompleted();
        if (afterScan) {
            const std::string failure = runJoined(context.stop, [this, &context] { afterScan(context); });
            if (!failure.empty()) context.events.failed(stageFailure("voice conversion", failure, ScanFailureKind::VoiceConversion));
        }
    }
    context.events.chainEnded();
}
