#pragma once

#include <valtrix/ValtrixExport.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <valtrix/base/Incident.h>
#include <valtrix/base/Logger.h>
#include <valtrix/device/ImsDevice.h>

struct mobilebackup2_client_private;

namespace tarvo {
namespace ims {

class BackupFileTransfer;
class BackupFolderInstructions;
class BackupInfoPlist;

using ProgressMessageCallback = std::function<void(const std::string& message)>;
using ProgressOverallCallback = std::function<void(double percent)>;
using ProgressReceiveFilesCallback = std::function<void(unsigned int receivedBytes, unsigned int totalBytes)>;
using CompletedCallback = std::function<void()>;

// Full backup of one connected device over its backup service (mobilebackup2) into
// backupRoot/udid, in the iTunes backup layout. Runs on the caller's thread; cancel() and
// removedCallback() may come from any thread.
class VALTRIX_EXPORT ImsDeviceBackuper : public ImsDevice {
public:
    // Pauses of the run (sync-lock retries, waits for the device), in milliseconds.
    using Sleeper = std::function<void(unsigned int milliseconds)>;

    ImsDeviceBackuper(const std::string& udid, const std::string& label, const std::string& backupRoot);
    ~ImsDeviceBackuper() override;

    void registerProgressMessageCallback(ProgressMessageCallback callback);
    void registerProgressOverallCallback(ProgressOverallCallback callback);
    void registerProgressReceiveFilesCallback(ProgressReceiveFilesCallback callback);
    void registerCompletedCallback(CompletedCallback callback);
    void setLog(tarvo::common::Logger& logger);
    void setSleeper(Sleeper sleeper);

    void backup(tarvo::common::Incident& incident);
    void removedCallback() override;

    // Steps of the run.
    void nativeBackup(tarvo::common::Incident& incident);
    void startMobilebackup2ServiceOnDevice(tarvo::common::Incident& incident);
    void lockItunesForSyncOnDevice(tarvo::common::Incident& incident);
    void determineBackupEncryption(tarvo::common::Incident& incident);
    void checkBackupPath(tarvo::common::Incident& incident);
    void createInfoPListFile(tarvo::common::Incident& incident);
    void* retrieveInfoPlist(tarvo::common::Incident& incident);
    unsigned int retrieveFileSizeFromDevice(const std::string& path, tarvo::common::Incident& incident);
    unsigned int retrieveFileContentFromDevice(const std::string& path, char* buffer, unsigned int length,
                                               tarvo::common::Incident& incident);
    void sendBackupRequestToDevice(tarvo::common::Incident& incident);
    void postNotificationToDevice(const char* notification, tarvo::common::Incident& incident);
    void reset(tarvo::common::Incident& incident);

    // The device's instructions.
    void processBackupInstructionsFromDevice(tarvo::common::Incident& incident);
    void sendDirectoryContentToDeviceByMessage(void* message, tarvo::common::Incident& incident);
    void makeDirectoryByMessage(void* message);
    void moveFilesByMessage(void* message);
    void removeFilesByMessage(void* message);
    void copyPathByMessage(void* message);
    void processMessagesByMessage(void* message, bool& operationOk, int& errorCode);

    // File contents.
    void sendFilesToDeviceByMessage(void* message);
    int receiveFilesFromDeviceByMessage(void* message);
    void sendFileToDevice(const char* path, void** errors, tarvo::common::Incident& incident);
    std::string receiveFilenameFromDevice(tarvo::common::Incident& incident);

    // Whether a path named by the device stays inside backupRoot/udid: not empty, not
    // absolute, no NUL byte, no "." or ".." component, the udid as first component.
    bool confinePath(const std::string& devicePath, std::string& localPath) const;
    // Whether a udid may name a folder: ASCII letters, digits and "-", not empty.
    static bool isValidUdid(const std::string& udid);

private:
    // The helpers that carry out steps of the run and the device's instructions use the run's
    // connections, log and path checks.
    friend class BackupFileTransfer;
    friend class BackupFolderInstructions;
    friend class BackupInfoPlist;

    void progressMessage(const std::string& text);
    void plainLine(const std::string& text);
    void locatedLine(const char* file, const char* function, unsigned line, const std::string& text);
    void incidentLine(const std::string& text, tarvo::common::Incident& incident);
    void pause(unsigned int milliseconds);
    // One wait for a device that sent nothing; the last allowed one cancels the run.
    void waitForDevice(uint32_t& retries);
    // Whether a receive result means the backup connection is gone (as opposed to nothing
    // having arrived yet or an unreadable message on a live connection).
    static bool isConnectionLost(int rc);  // rc: a mobilebackup2 error code
    // Ends the message loop on a dead backup connection. A device no longer attached is
    // treated as removed; otherwise the run fails with the lost connection.
    void connectionLostInLoop(int rc);
    void refusedPath(const char* file, const char* function, unsigned line, const std::string& path, int& code,
                     std::string& description);

    void sendStatus(int code, const std::string& description, void* plist, const char* file, const char* function,
                    unsigned line, const std::string& failurePrefix, bool located);

    std::string backupRoot;
    ProgressMessageCallback progressMessageCallback;
    ProgressOverallCallback progressOverallCallback;
    ProgressReceiveFilesCallback progressReceiveFilesCallback;
    CompletedCallback completedCallback;
    mobilebackup2_client_private* mobilebackup2Client = nullptr;
    tarvo::common::Logger* log = nullptr;
    uint64_t lockHandle = 0;
    const uint32_t lockRetries = 50;
    const uint32_t lockDelayMs = 200;
    const uint32_t receiveTimeoutRetries = 30;
    bool encrypted = false;
    std::atomic<bool> removed{false};

    Sleeper sleeper;
    // Final status of the device (DLMessageProcessMessage) during the current run.
    bool deviceStatusSeen = false;
    bool deviceStatusOk = false;
    int deviceStatusCode = 0;
    std::string deviceStatusDescription;
    // The backup connection died under the message loop during the current run.
    bool connectionLost = false;

    std::unique_ptr<BackupInfoPlist> infoPlist;
    std::unique_ptr<BackupFileTransfer> fileTransfer;
    std::unique_ptr<BackupFolderInstructions> folderInstructions;
};

} // namespace ims
} // namespace tarvo
