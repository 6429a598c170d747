#pragma once
// Downloads avatars one after another on the calling thread (a worker of the window, never the
// GUI thread): each request has a network manager of this run and waits in a local event loop.
//
// The addresses come from recovered data, so:
//   - only http and https addresses with a host are requested (a "file:" address never is);
//   - redirects are not followed, and only a 2xx answer counts;
//   - a request that transfers nothing for `timeout`, or takes longer than three times that
//     altogether, is aborted; so is a body above `maxBytes`, and a picture larger than
//     `maxPixels` is not decoded;
//   - after `maxNetworkFailures` requests in a row that got no answer at all (refused, no such
//     host, timed out) the run gives up: an offline machine does not grind through every friend;
//   - the stop flag aborts the request under way within a few tens of milliseconds.
// A picture is saved as PNG through a temporary file renamed into place, its folder made when
// missing.

#include "scan/ScanRecords.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

struct AvatarJob {
    QString url;      // as recovered
    QString file;     // where the picture goes (empty: the job is skipped)
    int32_t id = 0;   // reported in the batches
    // When the answer's body is no picture, remove `file` (an account's old avatar goes).
    bool removeWhenNotAPicture = false;
};

struct AvatarOptions {
    std::chrono::milliseconds timeout{10000};
    qint64 maxBytes = 5 * 1024 * 1024;
    qint64 maxPixels = 4096LL * 4096LL;
    int maxNetworkFailures = 5;
    std::size_t batchSize = 10;
};

struct AvatarRunSummary {
    int saved = 0;           // pictures written
    int failed = 0;          // requests without a usable picture
    int skipped = 0;         // jobs never requested (no http address, no file)
    bool gaveUp = false;     // ended after too many network failures in a row
    bool stopped = false;    // ended by the stop flag
};

class AvatarDownloader {
public:
    // Receives the ids of saved pictures, `batchSize` at a time, and the rest (perhaps none) at
    // the end of the run.
    using Batch = std::function<void(std::vector<int32_t> ids)>;

    static AvatarRunSummary run(const std::vector<AvatarJob>& jobs, const AvatarOptions& options,
                                const std::atomic<bool>& stop, const Batch& batch = Batch());

    // Whether `url` may be requested: http or https (any letter case) with a host.
    static bool isFetchable(const QString& url);

    // The jobs of the accounts' own avatars (head/<user name>.png), in key order.
    static std::vector<AvatarJob> accountJobs(const std::map<QString, WchatAccountInfo>& accounts,
                                              const QString& headDir);
    // The jobs of one account's friends (head/<account folder>/<rcFriendId>.png), in list order.
    static std::vector<AvatarJob> friendJobs(const std::vector<WchatFriendRow>& friends, const QString& headDir,
                                             const QString& accountFolder);

    AvatarDownloader() = delete;
};
