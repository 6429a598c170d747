#pragma once
// One detection of the device page, without widgets: the service check, the device list and the
// name of each device, ending in what the page shows next. It blocks while the device library
// talks to the devices, so the page runs it on a worker and applies the result on its own
// thread.
//
//   service missing                     -> ServiceMissing (no device is listed)
//   listing failed, or no device        -> NoDevice
//   one device, properties read         -> Connected with its udid and name
//   one device, properties failed       -> DeviceError with the library's message
//   several devices                     -> Choose, every device with its name (empty when the
//                                          device has none, or when its failure said nothing);
//                                          a failure with a message -> DeviceError at once, the
//                                          devices before it kept

#include "device/DeviceAccess.h"

#include <atomic>
#include <map>
#include <string>

struct DeviceDetection {
    enum class Outcome { ServiceMissing, NoDevice, Connected, DeviceError, Choose, Stopped };

    Outcome outcome = Outcome::NoDevice;
    // udid to device name (UTF-8), in ascending udid order, as far as the detection got.
    std::map<std::string, std::string> devices;
    // Connected: the one device.
    std::string udid;
    std::string name;
    // DeviceError: the library's message, and whether it came from the only device.
    std::string message;
    bool singleDevice = false;

    // Runs the detection; a stop request ends it between two steps with Outcome::Stopped.
    static DeviceDetection run(DeviceAccess& access, const std::atomic<bool>& stop);

    // The two refusals a user can mend at the phone: it is locked with its passcode, or it has
    // not yet answered whether to trust this computer.
    static bool isUserRefusal(const std::string& message);

    // A user's retry whose only device failed otherwise than by a refusal: the page shows the
    // iOS version hint and the backup list instead of the error picture.
    bool retryShowsVersionHint() const {
        return outcome == Outcome::DeviceError && singleDevice && !isUserRefusal(message);
    }
};
