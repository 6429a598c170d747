#pragma once

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace ims {

class ImsDeviceBackuper;

// The device's instructions on the backup folder during a backup: list a folder, create one,
// move, remove and copy files. Every path is kept inside backupRoot/udid (see
// ImsDeviceBackuper::confinePath) and every instruction is answered with its status.
class BackupFolderInstructions {
public:
    explicit BackupFolderInstructions(ImsDeviceBackuper& backuper);
    BackupFolderInstructions(const BackupFolderInstructions&) = delete;
    BackupFolderInstructions& operator=(const BackupFolderInstructions&) = delete;

    void sendDirectoryContentToDeviceByMessage(void* message, tarvo::common::Incident& incident);
    void makeDirectoryByMessage(void* message);
    void moveFilesByMessage(void* message);
    void removeFilesByMessage(void* message);
    void copyPathByMessage(void* message);

private:
    ImsDeviceBackuper& backuper;
};

} // namespace ims
} // namespace tarvo
