#include "device/DeviceEventRelay.h"

void DeviceEventRelay::attach(Target newTarget) {
    std::lock_guard<std::mutex> lock(mutex);
    target = std::move(newTarget);
}

void DeviceEventRelay::detach() {
    std::lock_guard<std::mutex> lock(mutex);
    target = nullptr;
}

void DeviceEventRelay::deliver(int event, const std::string& udid) {
    std::lock_guard<std::mutex> lock(mutex);
    if (target) target(event, udid);
}

void DeviceEventRelay::onDeviceEvent(int event, const std::string& udid, int, void* user) {
    if (!user || (event != 1 && event != 2)) return;
    static_cast<DeviceEventRelay*>(user)->deliver(event, udid);
}
