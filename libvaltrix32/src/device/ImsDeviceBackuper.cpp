#include <valtrix/device/ImsDeviceBackuper.h>

#include "device/DeviceApi.h"

#include "device/BackupFileTransfer.h"
#include "device/BackupFolderInstructions.h"
#include "device/BackupInfoPlist.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "base/Win32Facility.h"
#include "device/BackupProtocol.h"
#include "device/ImsErrata.h"

namespace tarvo {
namespace ims {

using namespace BackupProtocol;
using tarvo::common::Incident;
using tarvo::common::Win32Facility;

namespace {

const char* const LOCK_FILE = "/com.apple.itunes.lock_sync";
const char* const MOBILEBACKUP2_SERVICE = "com.apple.mobilebackup2";

const unsigned int DEVICE_WAIT_MS = 2000;

void defaultProgressMessageCallback(const std::string&) {}
void defaultProgressOverallCallback(double) {}
void defaultProgressReceiveFilesCallback(unsigned int, unsigned int) {}
void defaultCompletedCallback() {}

void defaultSleeper(unsigned int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void extractOverallProgressFromMessage(const std::string& name, plist_t message, double& progress) {
    uint32_t index = 0;
    if (name == "DLMessageDownloadFiles" || name == "DLMessageMoveFiles" || name == "DLMessageMoveItems" ||
        name == "DLMessageRemoveFiles" || name == "DLMessageRemoveItems")
        index = 3;
    else if (name == "DLMessageUploadFiles")
        index = 2;
    else
        return;
    plist_t node = arrayItem(message, index);
    if (!node || plist_get_node_type(node) != PLIST_REAL) return;
    double value = 0;
    plist_get_real_val(node, &value);
    if (value > 0) progress = value;
}

} // namespace

ImsDeviceBackuper::ImsDeviceBackuper(const std::string& udid, const std::string& label, const std::string& backupRoot)
    : ImsDevice(udid, label), backupRoot(backupRoot), progressMessageCallback(defaultProgressMessageCallback),
      progressOverallCallback(defaultProgressOverallCallback),
      progressReceiveFilesCallback(defaultProgressReceiveFilesCallback), completedCallback(defaultCompletedCallback),
      sleeper(defaultSleeper),
      infoPlist(std::make_unique<BackupInfoPlist>(*this)),
      fileTransfer(std::make_unique<BackupFileTransfer>(*this)),
      folderInstructions(std::make_unique<BackupFolderInstructions>(*this)) {
    deviceReady();
}

ImsDeviceBackuper::~ImsDeviceBackuper() {
    // No removal event may reach this object once its destruction has begun.
    unregisterDevice();
    Incident ignored;
    reset(ignored);
}

void ImsDeviceBackuper::registerProgressMessageCallback(ProgressMessageCallback callback) {
    if (callback) progressMessageCallback = std::move(callback);
}
void ImsDeviceBackuper::registerProgressOverallCallback(ProgressOverallCallback callback) {
    if (callback) progressOverallCallback = std::move(callback);
}
void ImsDeviceBackuper::registerProgressReceiveFilesCallback(ProgressReceiveFilesCallback callback) {
    if (callback) progressReceiveFilesCallback = std::move(callback);
}
void ImsDeviceBackuper::registerCompletedCallback(CompletedCallback callback) {
    if (callback) completedCallback = std::move(callback);
}
void ImsDeviceBackuper::setLog(tarvo::common::Logger& logger) { log = &logger; }
void ImsDeviceBackuper::setSleeper(Sleeper newSleeper) { sleeper = newSleeper ? std::move(newSleeper) : defaultSleeper; }

void ImsDeviceBackuper::removedCallback() {
    removed.store(true);
    cancel();
}

void ImsDeviceBackuper::progressMessage(const std::string& text) { progressMessageCallback(text); }

void ImsDeviceBackuper::plainLine(const std::string& text) {
    if (log) log->writeln(text);
}

void ImsDeviceBackuper::locatedLine(const char* file, const char* function, unsigned line, const std::string& text) {
    if (log) log->writeln(file, function, line, text);
}

void ImsDeviceBackuper::incidentLine(const std::string& step, Incident& incident) {
    if (!log) return;
    if (incident.succeeded()) {
        log->writeln(step + " successful!");
        return;
    }
    log->write(step + " fail!\r\n\t");
    log->writeln(incident.toString("; "));
}

void ImsDeviceBackuper::pause(unsigned int milliseconds) { sleeper(milliseconds); }

void ImsDeviceBackuper::waitForDevice(uint32_t& retries) {
    pause(DEVICE_WAIT_MS);
    if (retries >= receiveTimeoutRetries) {
        cancel();
        progressMessage("Device[" + udid + "]: receive message timeout!");
    } else {
        ++retries;
    }
}

bool ImsDeviceBackuper::isConnectionLost(int rc) {
    // A time-out means nothing came yet; a plist error means one unreadable message on a
    // connection that is still there. Anything else (mux, SSL, unknown errors) is a dead
    // connection, which fails every later receive at once.
    return rc != MOBILEBACKUP2_E_SUCCESS && rc != MOBILEBACKUP2_E_RECEIVE_TIMEOUT && rc != MOBILEBACKUP2_E_PLIST_ERROR;
}

void ImsDeviceBackuper::connectionLostInLoop(int rc) {
    plainLine("-Connection to device lost: " + ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc) + "[" +
              std::to_string(static_cast<int>(rc)) + "]");
    // Unplugging also ends the connection, possibly before the removal event reaches us.
    Incident listed;
    const std::set<std::string> attached = listDevices(listed);
    if (listed.succeeded() && attached.count(udid) == 0) {
        removed.store(true);
        cancel();
        return;
    }
    connectionLost = true;
}

bool ImsDeviceBackuper::isValidUdid(const std::string& udid) {
    if (udid.empty()) return false;
    for (char c : udid) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool ImsDeviceBackuper::confinePath(const std::string& devicePath, std::string& localPath) const {
    localPath.clear();
    if (devicePath.empty() || devicePath[0] == '/' || devicePath.find('\0') != std::string::npos) return false;
    if (!isValidUdid(udid) || backupRoot.empty()) return false;
    std::string::size_type start = 0;
    bool first = true;
    while (start <= devicePath.size()) {
        std::string::size_type end = devicePath.find('/', start);
        if (end == std::string::npos) end = devicePath.size();
        std::string component = devicePath.substr(start, end - start);
        if (component == "." || component == "..") return false;
        if (first && component != udid) return false;
        first = false;
        start = end + 1;
    }
    localPath = backupRoot + "/" + devicePath;
    return true;
}

void ImsDeviceBackuper::refusedPath(const char* file, const char* function, unsigned line, const std::string& path,
                                    int& code, std::string& description) {
    locatedLine(file, function, line, "--ERROR: Refused path[" + path + "] outside the backup folder");
    code = -1;
    description = "path refused";
}

// ---------------------------------------------------------------------------------------------
// The run

void ImsDeviceBackuper::backup(Incident& incident) {
    if (!device) {
        initDevice(incident);
        progressMessage("Init Device: " + udid);
        if (!incident.succeeded()) return;
    }
    nativeBackup(incident);
    bool wasCancelled = isCancelled();
    Incident ignored;
    reset(ignored);
    if (wasCancelled) cancel();
    completedCallback();
}

void ImsDeviceBackuper::nativeBackup(Incident& incident) {
    struct Step {
        void (ImsDeviceBackuper::*operation)(Incident&);
        const char* text;
    };
    deviceStatusSeen = false;
    deviceStatusOk = false;
    deviceStatusCode = 0;
    deviceStatusDescription.clear();
    connectionLost = false;

    connectToLockdowndService(incident);
    incidentLine("Connect to lockdownd service on device", incident);
    if (!incident.succeeded()) return;
    setupNotificationsServiceOnDevice(16391, incident);
    incidentLine("Setup notifications service on device", incident);
    if (!incident.succeeded()) return;

    static const Step steps[] = {
        {&ImsDeviceBackuper::startAfcServiceOnDevice, "Start AFC service on device"},
        {&ImsDeviceBackuper::startMobilebackup2ServiceOnDevice, "Start mobilebackup2 service on device"},
        {&ImsDeviceBackuper::lockItunesForSyncOnDevice, "Lock 'com.apple.itunes.lock_sync' on device"},
        {&ImsDeviceBackuper::determineBackupEncryption, "Determine backup encryption"},
        {&ImsDeviceBackuper::checkBackupPath, "Check local backup path"},
        {&ImsDeviceBackuper::createInfoPListFile, "Create 'info.plist' file"},
        {&ImsDeviceBackuper::sendBackupRequestToDevice, "Send backup request to device"},
    };
    for (const Step& step : steps) {
        (this->*step.operation)(incident);
        incidentLine(step.text, incident);
        if (!incident.succeeded()) return;
    }

    plainLine("Start backup ...");
    processBackupInstructionsFromDevice(incident);
    // Releasing the lock below reports its own outcome; a lost connection must outlive it.
    const Incident loopOutcome = incident;

    DeviceApi& api = DeviceApi::current();
    if (lockHandle != 0) {
        api.afcFileLock(afcClient, lockHandle, AFC_LOCK_UN);
        api.afcFileClose(afcClient, lockHandle);
        lockHandle = 0;
        if (!removed.load()) postNotificationToDevice("com.apple.itunes-mobdev.syncDidFinish", incident);
    }
    if (removed.load()) {
        incident.set(-1, "设备断开", VALTRIX_PLACE);
        incidentLine("Backup", incident);
    } else if (connectionLost) {
        incident = loopOutcome;
        incidentLine("Backup", incident);
    } else if (isCancelled()) {
        incident.set(-1, "备份取消", VALTRIX_PLACE);
        incidentLine("Backup", incident);
    } else if (deviceStatusSeen && !deviceStatusOk) {
        // The device's own final verdict: a failed backup is never reported as a success.
        incident.set(-1, deviceStatusDescription.empty() ? "Unknown" : deviceStatusDescription, VALTRIX_PLACE);
        incident.set("DeviceErrorCode", static_cast<long long>(deviceStatusCode));
        incidentLine("Backup", incident);
    }
}

void ImsDeviceBackuper::startMobilebackup2ServiceOnDevice(Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    lockdownd_service_descriptor_t service = startServiceOnDevice(
        lockdownClient, MOBILEBACKUP2_SERVICE, true, "MOBILEBACKUP2服务启动失败", VALTRIX_PLACE, incident);
    if (!service) return;
    progressMessage(std::string("Started \"") + MOBILEBACKUP2_SERVICE + "\": port " + std::to_string(service->port) +
                    ", SSL: " + (service->ssl_enabled ? "ENABLE" : "DISABLE"));
    mobilebackup2_error_t mbRc = api.mobilebackup2ClientNew(device, service, &mobilebackup2Client);
    api.lockdowndServiceDescriptorFree(service);
    if (mbRc != MOBILEBACKUP2_E_SUCCESS) {
        mobilebackup2Client = nullptr;
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, mbRc), VALTRIX_PLACE);
        return;
    }
    double versions[] = {2.0, 2.1};
    double remote = 0.0;
    mbRc = api.mobilebackup2VersionExchange(mobilebackup2Client, versions, 2, &remote);
    if (mbRc != MOBILEBACKUP2_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, mbRc), VALTRIX_PLACE);
        return;
    }
    // "%1.1f" without the process locale.
    long long tenths = static_cast<long long>(remote * 10.0 + (remote >= 0 ? 0.5 : -0.5));
    std::string version = (tenths < 0 ? "-" : "") + std::to_string(std::llabs(tenths) / 10) + "." +
                          std::to_string(std::llabs(tenths) % 10);
    progressMessage("Negotiated Protocol Version: " + version);
    incident.reset();
}

void ImsDeviceBackuper::lockItunesForSyncOnDevice(Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    postNotificationToDevice("com.apple.itunes-mobdev.syncWillStart", incident);
    lockHandle = 0;
    afc_error_t rc = api.afcFileOpen(afcClient, LOCK_FILE, AFC_FOPEN_RW, &lockHandle);
    if (rc != AFC_E_SUCCESS) {
        lockHandle = 0;
        incident.set(-1, ImsErrata::translate(ImsErrata::AFC, rc), VALTRIX_PLACE);
        return;
    }
    if (lockHandle == 0) {
        incident.set(-1, std::string("open [") + LOCK_FILE + "] fail", VALTRIX_PLACE);
        return;
    }
    postNotificationToDevice("com.apple.itunes-mobdev.syncLockRequest", incident);
    for (uint32_t attempt = 0; attempt < lockRetries; ++attempt) {
        rc = api.afcFileLock(afcClient, lockHandle, AFC_LOCK_EX);
        if (rc == AFC_E_SUCCESS) {
            postNotificationToDevice("com.apple.itunes-mobdev.syncDidStart", incident);
            incident.reset();
            return;
        }
        if (rc != AFC_E_OP_WOULD_BLOCK) {
            incident.set(-1, ImsErrata::translate(ImsErrata::AFC, rc), VALTRIX_PLACE);
            return;
        }
        pause(lockDelayMs);
    }
    api.afcFileClose(afcClient, lockHandle);
    lockHandle = 0;
    incident.set(-1, std::string("attempting to lock [") + LOCK_FILE + "] " + std::to_string(lockRetries) + " times, fail",
                 VALTRIX_PLACE);
}

void ImsDeviceBackuper::determineBackupEncryption(Incident&) {
    encrypted = false;
    plist_t node = nullptr;
    DeviceApi::current().lockdowndGetValue(lockdownClient, "com.apple.mobile.backup", "WillEncrypt", &node);
    PlistPtr owner(node);
    if (node && plist_get_node_type(node) == PLIST_BOOLEAN) {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        encrypted = value != 0;
    }
    progressMessage(std::string("Backup Encryption: ") + (encrypted ? "Encrypted" : "Unencrypted"));
}

void ImsDeviceBackuper::checkBackupPath(Incident& incident) {
    if (backupRoot.empty()) {
        incident.set(-1, "backup root unspecified", VALTRIX_PLACE);
        return;
    }
    // The udid names the folder that is emptied: it must never reach the root or above.
    if (!isValidUdid(udid)) {
        incident.set(-1, "udid[" + udid + "] invalid", VALTRIX_PLACE);
        return;
    }
    short kind = 0;
    if (!Win32Facility::exists(backupRoot, 2, kind)) {
        incident.set(-1, "backup root[" + backupRoot + "] not exist", VALTRIX_PLACE);
        return;
    }
    const std::string folder = backupRoot + "/" + udid;
    Win32Facility::makePathNotExists(folder, incident);
    if (!incident.succeeded()) return;
    Win32Facility::createDirectory(folder, incident);
}

void ImsDeviceBackuper::createInfoPListFile(Incident& incident) { infoPlist->createInfoPListFile(incident); }

void* ImsDeviceBackuper::retrieveInfoPlist(Incident& incident) { return infoPlist->retrieveInfoPlist(incident); }

unsigned int ImsDeviceBackuper::retrieveFileSizeFromDevice(const std::string& path, Incident& incident) {
    return infoPlist->retrieveFileSizeFromDevice(path, incident);
}

unsigned int ImsDeviceBackuper::retrieveFileContentFromDevice(const std::string& path, char* buffer,
                                                              unsigned int length, Incident& incident) {
    return infoPlist->retrieveFileContentFromDevice(path, buffer, length, incident);
}

void ImsDeviceBackuper::sendBackupRequestToDevice(Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    PlistPtr options(plist_new_dict());
    plist_dict_set_item(static_cast<plist_t>(options.get()), "ForceFullBackup", plist_new_bool(1));
    mobilebackup2_error_t rc = api.mobilebackup2SendRequest(mobilebackup2Client, "Backup", udid.c_str(), udid.c_str(),
                                                            static_cast<plist_t>(options.get()));
    if (rc != MOBILEBACKUP2_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), VALTRIX_PLACE);
        return;
    }
    // Later notifications open their own connection.
    api.lockdowndClientFree(lockdownClient);
    lockdownClient = nullptr;
    incident.reset();
}

void ImsDeviceBackuper::postNotificationToDevice(const char* notification, Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    lockdownd_client_t client = nullptr;
    lockdownd_error_t rc = api.lockdowndClientNewWithHandshake(device, &client, label.c_str());
    if (rc != LOCKDOWN_E_SUCCESS) {
        if (client) api.lockdowndClientFree(client);
        incident.set(-1, ImsErrata::translate(ImsErrata::LOCKDOWND, rc), VALTRIX_PLACE);
        return;
    }
    lockdownd_service_descriptor_t service = startServiceOnDevice(
        client, "com.apple.mobile.notification_proxy", false, "提醒服务启动失败", VALTRIX_PLACE, incident);
    if (service) {
        np_client_t np = nullptr;
        np_error_t npRc = api.npClientNew(device, service, &np);
        if (npRc == NP_E_SUCCESS) {
            npRc = api.npPostNotification(np, notification);
            api.npClientFree(np);
        }
        if (npRc != NP_E_SUCCESS)
            incident.set(-1, ImsErrata::translate(ImsErrata::NOTIFICATION_PROXY, npRc), VALTRIX_PLACE);
        else
            incident.reset();
    }
    if (service) api.lockdowndServiceDescriptorFree(service);
    api.lockdowndClientFree(client);
}

void ImsDeviceBackuper::reset(Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    incident.reset();
    if (lockHandle != 0) {
        if (afcClient) {
            api.afcFileLock(afcClient, lockHandle, AFC_LOCK_UN);
            api.afcFileClose(afcClient, lockHandle);
        }
        lockHandle = 0;
        if (!removed.load() && device) postNotificationToDevice("com.apple.itunes-mobdev.syncDidFinish", incident);
    }
    if (mobilebackup2Client) {
        mobilebackup2_error_t rc = api.mobilebackup2ClientFree(mobilebackup2Client);
        if (rc != MOBILEBACKUP2_E_SUCCESS && incident.succeeded())
            incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), VALTRIX_PLACE);
        mobilebackup2Client = nullptr;
    }
    Incident base;
    ImsDevice::reset(base);
    if (!base.succeeded() && incident.succeeded()) incident = base;
    encrypted = false;
    removed.store(false);
}

// ---------------------------------------------------------------------------------------------
// The device's instructions

void ImsDeviceBackuper::sendStatus(int code, const std::string& description, plist_t plist, const char* file,
                                   const char* function, unsigned line, const std::string& failurePrefix,
                                   bool located) {
    mobilebackup2_error_t rc = DeviceApi::current().mobilebackup2SendStatusResponse(
        mobilebackup2Client, code, code == 0 || description.empty() ? nullptr : description.c_str(), plist);
    if (rc == MOBILEBACKUP2_E_SUCCESS) return;
    std::string text = failurePrefix + ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc);
    if (located) locatedLine(file, function, line, text);
    else plainLine(text);
}

void ImsDeviceBackuper::processBackupInstructionsFromDevice(Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    double progress = 0.0;
    uint32_t retries = 0;
    plist_t message = nullptr;
    char* name = nullptr;
    auto release = [&]() {
        if (message) plist_free(message);
        message = nullptr;
        std::free(name);
        name = nullptr;
    };
    for (;;) {
        if (isCancelled()) {
            plainLine("-Backup be cancelled.");
            break;
        }
        release();
        const mobilebackup2_error_t rc = api.mobilebackup2ReceiveMessage(mobilebackup2Client, &message, &name);
        if (isConnectionLost(rc)) {
            // Waiting would only repeat the same failure until the time-out: end the run now.
            connectionLostInLoop(rc);
            if (connectionLost)
                incident.set(-1, "mobilebackup2 connection lost: " + ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc),
                             VALTRIX_PLACE);
            break;
        }
        if (!name || !message) {
            plainLine("-Device is not ready yet. Going to try again in 2 seconds...");
            waitForDevice(retries);
            continue;
        }
        const std::string command = name;
        bool end = false;
        if (command == "DLMessageDownloadFiles") {
            plainLine("-Received 'DLMessageDownloadFiles' instruction.");
            extractOverallProgressFromMessage(command, message, progress);
            progressOverallCallback(progress);
            sendFilesToDeviceByMessage(message);
        } else if (command == "DLMessageUploadFiles") {
            plainLine("-Received 'DLMessageUploadFiles' instruction.");
            extractOverallProgressFromMessage(command, message, progress);
            receiveFilesFromDeviceByMessage(message);
            progressOverallCallback(progress);
        } else if (command == "DLMessageGetFreeDiskSpace") {
            plainLine("-Received 'DLMessageGetFreeDiskSpace' instruction.");
            unsigned long long freeSpace = Win32Facility::getFreeSpaceInDirectory(backupRoot, incident);
            mobilebackup2_error_t rc;
            if (incident.succeeded()) {
                if (freeSpace != 0) plainLine("--Free space: " + std::to_string(freeSpace));
                PlistPtr value(plist_new_uint(freeSpace));
                rc = api.mobilebackup2SendStatusResponse(mobilebackup2Client, 0, nullptr,
                                                         static_cast<plist_t>(value.get()));
            } else {
                incidentLine("--ERRPR: getFreeSpaceInDirectory: " + backupRoot, incident);
                PlistPtr value(plist_new_uint(0));
                rc = api.mobilebackup2SendStatusResponse(mobilebackup2Client, -1, nullptr,
                                                         static_cast<plist_t>(value.get()));
            }
            if (rc != MOBILEBACKUP2_E_SUCCESS)
                locatedLine(VALTRIX_PLACE,
                            "--ERROR: Send free space to device: " + ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc));
        } else if (command == "DLContentsOfDirectory") {
            plainLine("-Received 'DLContentsOfDirectory' instruction.");
            sendDirectoryContentToDeviceByMessage(message, incident);
        } else if (command == "DLMessageCreateDirectory") {
            plainLine("-Received 'DLMessageCreateDirectory' instruction.");
            makeDirectoryByMessage(message);
        } else if (command == "DLMessageMoveFiles" || command == "DLMessageMoveItems") {
            plainLine("-Received 'DLMessageMoveFiles' or 'DLMessageMoveItems' instruction.");
            extractOverallProgressFromMessage(command, message, progress);
            progressOverallCallback(progress);
            moveFilesByMessage(message);
        } else if (command == "DLMessageRemoveFiles" || command == "DLMessageRemoveItems") {
            plainLine("-Received 'DLMessageRemoveFiles' or 'DLMessageRemoveItems' instruction.");
            extractOverallProgressFromMessage(command, message, progress);
            progressOverallCallback(progress);
            removeFilesByMessage(message);
        } else if (command == "DLMessageCopyItem") {
            plainLine("-Received 'DLMessageCopyItem' instruction.");
            copyPathByMessage(message);
        } else if (command == "DLMessageDisconnect") {
            plainLine("-Received 'DLMessageDisconnect' instruction.");
            end = true;
        } else if (command == "DLMessageProcessMessage") {
            plainLine("-Received 'DLMessageProcessMessage' instruction.");
            bool operationOk = false;
            int errorCode = -1;
            processMessagesByMessage(message, operationOk, errorCode);
            end = true;
        }
        retries = 0;
        if (end) {
            if (isCancelled()) plainLine("-Backup be cancelled.");
            break;
        }
    }
    release();
}

void ImsDeviceBackuper::sendDirectoryContentToDeviceByMessage(void* message, Incident& incident) {
    folderInstructions->sendDirectoryContentToDeviceByMessage(message, incident);
}

void ImsDeviceBackuper::makeDirectoryByMessage(void* message) { folderInstructions->makeDirectoryByMessage(message); }

void ImsDeviceBackuper::moveFilesByMessage(void* message) { folderInstructions->moveFilesByMessage(message); }

void ImsDeviceBackuper::removeFilesByMessage(void* message) { folderInstructions->removeFilesByMessage(message); }

void ImsDeviceBackuper::copyPathByMessage(void* message) { folderInstructions->copyPathByMessage(message); }

void ImsDeviceBackuper::processMessagesByMessage(void* messageNode, bool& operationOk, int& errorCode) {
    plist_t message = static_cast<plist_t>(messageNode);
    operationOk = false;
    errorCode = -1;
    plist_t status = arrayItem(message, 1);
    if (!status || plist_get_node_type(status) != PLIST_DICT) {
        locatedLine(VALTRIX_PLACE, "--ERROR: Unknown message received!");
        status = nullptr;
    }
    long long value = -1;
    plist_t codeNode = status ? plist_dict_get_item(status, "ErrorCode") : nullptr;
    if (codeNode && plist_get_node_type(codeNode) == PLIST_UINT) {
        uint64_t code = 0;
        plist_get_uint_val(codeNode, &code);
        value = static_cast<long long>(code);
        if (code == 0) {
            operationOk = true;
            errorCode = 0;
        } else {
            errorCode = -static_cast<int>(code);
        }
    }
    std::string description;
    if (value != 0) {
        plist_t descriptionNode = status ? plist_dict_get_item(status, "ErrorDescription") : nullptr;
        description = isString(descriptionNode) ? stringItem(descriptionNode) : std::string();
        locatedLine(VALTRIX_PLACE,
                    "--Error[" + std::to_string(value) + "]: " + (isString(descriptionNode) ? description : "Unknown"));
    }
    plist_t content = status ? plist_dict_get_item(status, "Content") : nullptr;
    if (isString(content)) {
        const std::string rule(42, '-');
        plainLine("--Content:");
        plainLine(rule);
        plainLine(stringItem(content));
        plainLine(rule);
    }
    deviceStatusSeen = true;
    deviceStatusOk = operationOk;
    deviceStatusCode = errorCode;
    deviceStatusDescription = description;
}

// ---------------------------------------------------------------------------------------------
// File contents

void ImsDeviceBackuper::sendFilesToDeviceByMessage(void* message) { fileTransfer->sendFilesToDeviceByMessage(message); }

int ImsDeviceBackuper::receiveFilesFromDeviceByMessage(void* message) {
    return fileTransfer->receiveFilesFromDeviceByMessage(message);
}

void ImsDeviceBackuper::sendFileToDevice(const char* path, void** errors, Incident& incident) {
    fileTransfer->sendFileToDevice(path, errors, incident);
}

std::string ImsDeviceBackuper::receiveFilenameFromDevice(Incident& incident) {
    return fileTransfer->receiveFilenameFromDevice(incident);
}

} // namespace ims
} // namespace tarvo
