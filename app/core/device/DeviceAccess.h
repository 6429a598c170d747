#pragma once
// What the device page asks of the machine before it backs a phone up: whether Apple's device
// service (usbmuxd) is there, which devices are connected, and each one's properties. The page
// holds one as a shared pointer so that its detection worker can keep it; tests give it a
// scripted one.

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tarvo {
namespace common {
class Incident;
}
} // namespace tarvo

class DeviceAccess {
public:
    enum class Service {
        NoManager, // no service manager to ask: the check is skipped
        Missing,   // the service is not installed
        Installed, // installed; on this system it runs only while a device is plugged in
    };

    virtual ~DeviceAccess();

    // Asks the service manager about Apple's device service. May block for a short while.
    virtual Service appleService(const std::atomic<bool>* stop) = 0;
    // The udids of the attached devices in ascending order (the library's listDevices).
    virtual std::set<std::string> listDevices(tarvo::common::Incident& incident) = 0;
    // One device's properties by key (the library's listDeviceInfo). Blocks while it talks to
    // the device, up to the device library's time-out when the device does not answer.
    virtual std::map<std::string, std::string> listDeviceInfo(const std::string& udid,
                                                              tarvo::common::Incident& incident) = 0;

    // The machine's own: systemd's usbmuxd unit and the library's device functions.
    static std::shared_ptr<DeviceAccess> system();
};
