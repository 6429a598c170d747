#pragma once

#include <string>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace ims {

class ImsDeviceBackuper;

// The Info.plist of a backup, as iTunes writes it: the device's identity from its lockdown
// values, and the iBooks and iTunes files read from the device over AFC.
class BackupInfoPlist {
public:
    explicit BackupInfoPlist(ImsDeviceBackuper& backuper);
    BackupInfoPlist(const BackupInfoPlist&) = delete;
    BackupInfoPlist& operator=(const BackupInfoPlist&) = delete;

    void createInfoPListFile(tarvo::common::Incident& incident);
    void* retrieveInfoPlist(tarvo::common::Incident& incident);
    unsigned int retrieveFileSizeFromDevice(const std::string& path, tarvo::common::Incident& incident);
    unsigned int retrieveFileContentFromDevice(const std::string& path, char* buffer, unsigned int length,
                                               tarvo::common::Incident& incident);

private:
    ImsDeviceBackuper& backuper;
};

} // namespace ims
} // namespace tarvo
