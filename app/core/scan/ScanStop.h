#pragma once
// The stop request of a running scan. The window sets it when it closes; the chain looks at it
// between stages and passes, and every pause of the scan ends at once when it is set.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class ScanStop {
public:
    ScanStop() = default;
    ScanStop(const ScanStop&) = delete;
    ScanStop& operator=(const ScanStop&) = delete;

    void requestStop();
    // Clears an earlier request (before the next scan starts).
    void reset();
    bool stopRequested() const { return flag.load(); }
    // The request itself, for waits that look at it often (helper programs).
    const std::atomic<bool>& stopFlag() const { return flag; }
    // Sleeps for `duration` unless a stop is requested first; true when the whole pause passed.
    bool pause(std::chrono::milliseconds duration) const;

private:
    std::atomic<bool> flag{false};
    mutable std::mutex mutex;
    mutable std::condition_variable wake;
};
