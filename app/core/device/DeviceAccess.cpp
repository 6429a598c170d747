#include "device/DeviceAccess.h"

#include "AppleServiceControl.h"

#include <valtrix/base/Incident.h>
#include <valtrix/device/ImsDevice.h>

DeviceAccess::~DeviceAccess() = default;

namespace {

class SystemDeviceAccess : public DeviceAccess {
public:
    Service appleService(const std::atomic<bool>* stop) override {
        const AppleServiceControl::Status status = AppleServiceControl().query(stop);
        if (!status.managerAvailable) return Service::NoManager;
        return status.exists ? Service::Installed : Service::Missing;
    }

    std::set<std::string> listDevices(tarvo::common::Incident& incident) override {
        return tarvo::ims::ImsDevice::listDevices(incident);
    }

    std::map<std::string, std::string> listDeviceInfo(const std::string& udid,
                                                      tarvo::common::Incident& incident) override {
        return tarvo::ims::ImsDevice::listDeviceInfo(udid, incident);
    }
};

} // namespace

std::shared_ptr<DeviceAccess> DeviceAccess::system() {
    return std::make_shared<SystemDeviceAccess>();
}
