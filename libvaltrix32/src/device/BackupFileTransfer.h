#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <valtrix/base/Incident.h>

#include "device/DeviceApi.h"

namespace tarvo {
namespace ims {

class ImsDeviceBackuper;

// The file streams of a backup over the backup connection: the files the device asks for
// (DLMessageDownloadFiles) sent to it from the backup folder, and the files it uploads
// (DLMessageUploadFiles) written there, block by block, the stream kept in step when a file
// is refused or cut off.
class BackupFileTransfer {
public:
    explicit BackupFileTransfer(ImsDeviceBackuper& backuper);
    BackupFileTransfer(const BackupFileTransfer&) = delete;
    BackupFileTransfer& operator=(const BackupFileTransfer&) = delete;

    void sendFilesToDeviceByMessage(void* message);
    int receiveFilesFromDeviceByMessage(void* message);
    void sendFileToDevice(const char* path, void** errors, tarvo::common::Incident& incident);
    std::string receiveFilenameFromDevice(tarvo::common::Incident& incident);

private:
    void postSendingFileToDevice(const char* path, int errorNumber, void** errors,
                                 tarvo::common::Incident& incident);
    void receiveDataLengthAndCodeFromDevice(int mode, unsigned int& length, char& code, char& previousCode,
                                            tarvo::common::Incident& incident);
    // Receives length payload bytes into file (dropped when file is null); reportReceived
    // passes every piece to the received-files callback.
    unsigned int receiveBlockDataFromDevice(unsigned int length, std::FILE* file, tarvo::common::Incident& incident,
                                            bool reportReceived = false);
    bool sendAll(const char* data, uint32_t length, uint32_t& sent, mobilebackup2_error_t& rc);
    std::string readDeviceText(unsigned int length, tarvo::common::Incident& incident);

    ImsDeviceBackuper& backuper;
    // Bytes of the current "DLMessageUploadFiles" for the received-files callback.
    unsigned long long uploadReceived = 0;
    unsigned long long uploadTotal = 0;
};

} // namespace ims
} // namespace tarvo
