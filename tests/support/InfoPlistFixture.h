#pragma once

// Writes a backup's Info.plist as iTunes does (an XML property list, tab-indented, with the
// device's values, dates as <date>, and nested dictionaries such as "iTunes Settings"), or as
// some tools do in binary form ("bplist00", through libplist).
//
//     testkit::InfoPlistValues values;
//     values.deviceName = "Wei's iPhone";
//     testkit::writeFile(dir + "/Info.plist", testkit::infoPlistXml(values));

#include <optional>
#include <string>

namespace testkit {

struct InfoPlistValues {
    std::optional<std::string> deviceName = std::string("iPhone");
    // "Last Backup Date" in the XML date form; a binary plist stores it as a date.
    std::optional<std::string> lastBackupDate = std::string("2016-01-05T10:20:30Z");
    std::optional<std::string> serialNumber = std::string("C39PQ0ABHG7F");
    std::string productType = "iPhone8,1";
    std::string productVersion = "12.4";
    std::string buildVersion = "16G77";
    std::string uniqueIdentifier = "3a0e7d2c5f1b4e6a8d9c0b1a2f3e4d5c6b7a8f90";
    // An "iTunes Settings" dictionary holding a "Device Name" key of its own ("Nested Name"),
    // which readers of the top level must not see.
    bool nestedDeviceName = true;
    // XML only: a comment between the "Device Name" key and its value.
    bool commentBeforeDeviceName = false;
};

std::string infoPlistXml(const InfoPlistValues& values);
std::string infoPlistBinary(const InfoPlistValues& values);

} // namespace testkit
