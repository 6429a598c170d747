#pragma once
// The scan chain of one backup: its stages one after another, each on a thread of its own that
// the chain joins before it starts the next, so no two stages ever overlap:
//
//   1. contacts, thumbnails and SMS    (ContactsPhotosSmsStage)
//   2. WeChat                          (the WeChat stage, given by its owner; none: skipped)
//   3. QQ                              (QqStage)
//   4. photos                          (PhotoStage)
//   then ScanEvents::scanCompleted, the work that follows a scan (the voice conversion, given
//   by the owner), and ScanEvents::chainEnded.
//
// A stage that fails unexpectedly (an exception) is reported with ScanEvents::failed (the stage named in it) and
// the chain goes on; a stop request ends the chain between stages (chainEnded still follows,
// scanCompleted does not). run() blocks: the owner calls it on a joinable worker of its own.

#include "scan/ScanStage.h"

#include <functional>
#include <memory>
#include <vector>

class ScanPipeline {
public:
    // The work after the scan; it sees the same context (the stop request among it).
    using AfterScan = std::function<void(ScanContext& context)>;

    // The backup chain with the given WeChat stage (null: none yet).
    static std::vector<std::unique_ptr<ScanStage>> backupStages(std::unique_ptr<ScanStage> wchatStage = nullptr);

    explicit ScanPipeline(std::vector<std::unique_ptr<ScanStage>> stages, AfterScan afterScan = AfterScan());

    void run(ScanContext& context);

    const std::vector<std::unique_ptr<ScanStage>>& stages() const { return list; }

private:
    std::vector<std::unique_ptr<ScanStage>> list;
    AfterScan afterScan;
};
