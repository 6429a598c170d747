#include "scan/ScanStop.h"

void ScanStop::requestStop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        flag.store(true);
    }
    wake.notify_all();
}

void ScanStop::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    flag.store(false);
}

bool ScanStop::pause(std::chrono::milliseconds duration) const {
    if (duration.count() <= 0) return !flag.load();
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_for(lock, duration, [this] { return flag.load(); });
}
