#include "device/DeviceUdid.h"

namespace DeviceUdid {

bool usableInPath(const std::string& udid) {
    if (udid.empty()) return false;
    for (const char c : udid) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    return true;
}

} // namespace DeviceUdid
