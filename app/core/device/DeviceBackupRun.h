#pragma once
// One full backup of a device into the working directory, as the device page runs it on its
// backup thread: the library's backuper for the udid (label "backup"), its step log
// "<root>/<udid>.log" made anew, the progress callbacks, and the outcome.
//
// The running backuper is shared with the GUI thread (the stall watchdog cancels it) and with
// the window's end (which stops the run before it waits for the thread): it is set, used and
// cleared under one mutex, and cleared before it is destroyed, so no cancel ever reaches a
// destroyed backuper.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tarvo {
namespace ims {
class ImsDeviceBackuper;
}
} // namespace tarvo

class DeviceBackupRun {
public:
    enum class Outcome {
        Finished,  // the backup succeeded
        Cancelled, // cancelled: by the watchdog, by the device's removal, by the library's own
                   // receive time-out, or by stop(); the folder holds what arrived
        Failed,    // a step failed (the log has it), or the udid cannot name a folder
    };

    struct Callbacks {
        std::function<void(double percent)> overall; // after each instruction of the device
        std::function<void()> receivedData;          // after each block of file data
    };

    DeviceBackupRun();
    ~DeviceBackupRun();
    DeviceBackupRun(const DeviceBackupRun&) = delete;
    DeviceBackupRun& operator=(const DeviceBackupRun&) = delete;

    // Backs the device up into backupRoot/udid; blocks until the backup has ended. The udid must
    // pass DeviceUdid::usableInPath, else nothing is created and the run fails.
    Outcome run(const std::string& udid, const std::string& backupRoot, const Callbacks& callbacks);

    // The watchdog: when a backup runs, cancels it and tells it its device is gone, so that the
    // transfer stops at the library's next check. Returns whether one ran.
    bool cancelStalled();
    // The window's end: cancels the running backup, and a run that has not created its backuper
    // yet cancels it as soon as it has. Later runs are cancelled at once.
    void stop();
    // Whether a backuper is running now.
    bool active() const;

    // Called with each new backuper before its backup starts (tests shorten its pauses).
    std::function<void(tarvo::ims::ImsDeviceBackuper&)> prepare;

    // "<root>/<udid>" and "<root>/<udid>.log".
    static std::string folderPath(const std::string& backupRoot, const std::string& udid);
    static std::string logPath(const std::string& backupRoot, const std::string& udid);

private:
    mutable std::mutex mutex;
    tarvo::ims::ImsDeviceBackuper* backuper = nullptr; // the running backup's, not owned
    bool stopped = false;
};
