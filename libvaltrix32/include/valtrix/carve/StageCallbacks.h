#pragma once

#include <functional>

namespace tarvo {
namespace sqlite {

// Step callbacks of the recovery pipelines. A start and a done callback per step,
// called on the thread that runs the pipeline; an empty callback is skipped.
using StageStartCallback = std::function<void()>;
using SeekStartCallback = std::function<void(unsigned threads)>;
using StageDoneCallback = std::function<void(unsigned long long elapsedMs)>;
using StageCountDoneCallback = std::function<void(unsigned long long elapsedMs, unsigned count)>;
using OpenDatabaseDoneCallback =
    std::function<void(unsigned long long elapsedMs, unsigned pageSize, unsigned pages)>;
using ReadDatabaseDataDoneCallback =
    std::function<void(unsigned long long elapsedMs, unsigned long long bytes)>;

} // namespace sqlite
} // namespace tarvo
