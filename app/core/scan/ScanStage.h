#pragma once
// One stage of the scan chain and what every stage is given. A stage runs on a thread of its
// own, reads the backup only through the file sets, reports only through the events, and
// hands its results over whole when they are complete.

#include "sources/BackupFileSets.h"
#include "scan/ScanCategories.h"
#include "scan/ScanRecords.h"
#include "scan/ScanResults.h"
#include "scan/ScanTiming.h"

#include <QString>

#include <malloc.h>

#include <map>
#include <thread>

class ScanEvents;
class ScanStop;

struct ScanContext {
    ScanContext(const BackupFileSets& files, ScanEvents& events, const ScanStop& stop)
        : files(files), events(events), stop(stop) {}

    const BackupFileSets& files;   // the backup's sets; files.backupDir is the backup folder
    ScanEvents& events;
    const ScanStop& stop;
    ScanTiming timing;
    unsigned threads = 1;          // carving threads of each seek
    QString scratchDir;            // the scan's private folder (result databases)
    // The WeChat accounts read from their settings archives before the chain starts.
    std::map<QString, WchatAccountInfo> wchatAccounts;

    // Whether the stored file that the manifest lists for `relativePath` can be read. When it
    // cannot (missing, a folder, a pipe, a link loop, no permission), the failure is reported
    // for `category` with the path and why, and the answer is false: the stage then skips it.
    bool storedFileReadable(ScanCategory category, const QString& relativePath, const QString& storedName) const;

    // The carving threads the program gives a seek: the hardware threads less one, at least 1.
    static unsigned defaultThreads() {
        const unsigned hardware = std::thread::hardware_concurrency();
        return hardware > 1 ? hardware - 1 : 1;
    }

    // At most HEAPS malloc heaps for the whole process, set before any thread starts. With one
    // heap every thread of the WeChat live dump waits on the same allocator lock; with glibc's
    // default (eight a core) a machine of many cores keeps a heap per carving thread, whose
    // freed records the next stage cannot reuse. Eight keep the live dump's threads apart and
    // the SMS stage of a 1,000,000-message backup within about 25 MB of one heap.
    static constexpr int HEAPS = 8;
    static void boundHeaps() { mallopt(M_ARENA_MAX, HEAPS); }
};

class ScanStage {
public:
    virtual ~ScanStage() = default;
    // A short name for messages ("contacts, thumbnails and SMS", "QQ" ...).
    virtual const char* name() const = 0;
    virtual void run(ScanContext& context) = 0;
};
