#include "device/DeviceDetection.h"

#include <valtrix/base/Incident.h>

#include <QDebug>
#include <QString>

namespace {

const char* const passcodeLocked = "密码保护";
const char* const trustPending = "配对对话应答挂起";

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

std::string deviceName(const std::map<std::string, std::string>& info) {
    const auto found = info.find("DeviceName");
    return found == info.end() ? std::string() : found->second;
}

} // namespace

bool DeviceDetection::isUserRefusal(const std::string& message) {
    return message == passcodeLocked || message == trustPending;
}

DeviceDetection DeviceDetection::run(DeviceAccess& access, const std::atomic<bool>& stop) {
    DeviceDetection result;
    const auto stopped = [&] {
        if (!stop.load()) return false;
        result.outcome = Outcome::Stopped;
        return true;
    };

    // Only a service that is known to be missing stops the detection: without a manager to ask
    // there is nothing to check, and an installed usbmuxd is started by the system when a device
    // is plugged in.
    if (access.appleService(&stop) == DeviceAccess::Service::Missing) {
        result.outcome = Outcome::ServiceMissing;
        return result;
    }
    if (stopped()) return result;

    tarvo::common::Incident listing;
    const std::set<std::string> udids = access.listDevices(listing);
    if (!listing.succeeded()) qDebug().noquote() << "device list:" << text(listing.getMessage());
    if (!listing.succeeded() || udids.empty()) {
        result.outcome = Outcome::NoDevice;
        return result;
    }

    if (udids.size() == 1) {
        if (stopped()) return result;
        const std::string& udid = *udids.begin();
        tarvo::common::Incident incident;
        const std::map<std::string, std::string> info = access.listDeviceInfo(udid, incident);
        if (incident.succeeded()) {
            qDebug().noquote() << text(incident.getMessage());
            result.outcome = Outcome::Connected;
            result.udid = udid;
            result.name = deviceName(info);
            result.devices[udid] = result.name;
        } else {
            qDebug().noquote() << text(incident.getMessage());
            qDebug() << "-------------------->>>>>>>>>>>>>>";
            result.outcome = Outcome::DeviceError;
            result.singleDevice = true;
            result.message = incident.getMessage();
        }
        return result;
    }

    for (const std::string& udid : udids) {
        if (stopped()) return result;
        tarvo::common::Incident incident;
        const std::map<std::string, std::string> info = access.listDeviceInfo(udid, incident);
        if (!incident.succeeded() && !incident.getMessage().empty()) {
            qDebug().noquote() << text(incident.getMessage());
            result.outcome = Outcome::DeviceError;
            result.message = incident.getMessage();
            return result;
        }
        result.devices[udid] = deviceName(info);
    }
    result.outcome = Outcome::Choose;
    return result;
}
