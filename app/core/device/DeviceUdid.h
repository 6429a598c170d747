#pragma once
// The udid a device reports names the folder of its backup and the log beside it. It comes from
// the device, so it names a path only when it is made of hexadecimal digits and "-", as every
// iPhone udid is ("00008030-001A2B3C0E82002E", or 40 hexadecimal digits): nothing else can lead
// the path out of the working directory or into a hidden or odd name.

#include <string>

namespace DeviceUdid {

// Whether the udid may name a folder or a file: not empty, hexadecimal digits and "-" only.
bool usableInPath(const std::string& udid);

} // namespace DeviceUdid
