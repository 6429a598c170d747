#include "ImsDeviceBackuper.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "CommonFacility.h"
#include "ImsErrata.h"
#include "Win32Facility.h"

namespace tarvo {
namespace ims {

using tarvo::common::CommonFacility;
using tarvo::common::Incident;
using tarvo::common::Win32Facility;

namespace {

const char* const SOURCE_FILE = "src/ImsDeviceBackuper";
const char* const LOCK_FILE = "/com.apple.itunes.lock_sync";
const char* const MOBILEBACKUP2_SERVICE = "com.apple.mobilebackup2";

const char CODE_SUCCESS = 0x00;
const char CODE_ERROR_LOCAL = 0x06;
const char CODE_ERROR_REMOTE = 0x0B;
const char CODE_FILE_DATA = 0x0C;

const unsigned int TRANSFER_PIECE = 32768;
const unsigned int MAX_NAME_LENGTH = 1023;
const unsigned int MAX_DEVICE_TEXT = 1024;                      // kept of a device's error text
const unsigned int MAX_EXTRA_FILE_SIZE = 64u * 1024u * 1024u;  // Info.plist extras above are skipped
const unsigned int DEVICE_WAIT_MS = 2000;
const long long APPLE_EPOCH = 978307200;  // 2001-01-01 00:00:00 UTC in Unix time

void defaultProgressMessageCallback(const std::string&) {}
void defaultProgressOverallCallback(double) {}
void defaultProgressReceiveFilesCallback(unsigned int, unsigned int) {}
void defaultCompletedCallback() {}

void defaultSleeper(unsigned int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Owns a property list node.
struct PlistFree {
    void operator()(void* node) const {
        if (node) plist_free(static_cast<plist_t>(node));
    }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct FileClose {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};

// English error text of the C library, independent of the process locale.
std::string errorText(int errorNumber) {
    const char* text = strerrordesc_np(errorNumber);
    return text ? std::string(text) : "Unknown error " + std::to_string(errorNumber);
}

std::string upperAscii(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// Writes a property list as XML; false when it cannot be written whole.
bool writePlistFile(plist_t plist, const std::string& path) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(plist, &xml, &length);
    if (!xml) return false;
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    bool ok = file && std::fwrite(xml, 1, length, file.get()) == length;
    std::free(xml);
    if (file && std::fclose(file.release()) != 0) ok = false;
    return ok;
}

std::string stringItem(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::string();
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

bool isString(plist_t node) { return node && plist_get_node_type(node) == PLIST_STRING; }

plist_t arrayItem(plist_t message, uint32_t index) {
    if (!message || plist_get_node_type(message) != PLIST_ARRAY) return nullptr;
    if (index >= plist_array_get_size(message)) return nullptr;
    return plist_array_get_item(message, index);
}

bool arrayLongerThan(plist_t message, uint32_t count) {
    return message && plist_get_node_type(message) == PLIST_ARRAY && plist_array_get_size(message) > count;
}

// Status code of the protocol for a Windows error (-6 missing, -7 exists, -errno otherwise).
int mapWin32ErrorToErrorCode(int win32Error, std::string& description) {
    int errorNumber = Win32Facility::mapWin32ErrorToErrno(win32Error, description);
    if (errorNumber == ENOENT) return -6;
    if (errorNumber == EEXIST) return -7;
    return -errorNumber;
}

// Status code of the protocol for a C error number.
int errnoToErrorCode(int errorNumber) {
    if (errorNumber == ENOENT) return -6;
    if (errorNumber == EEXIST) return -7;
    return -errorNumber;
}

void statusFromIncident(const Incident& incident, int& code, std::string& description) {
    std::string win32 = incident.get(Win32Facility::WIN32_ERROR);
    if (win32.empty()) {
        code = -1;
        description.clear();
        return;
    }
    code = mapWin32ErrorToErrorCode(std::atoi(win32.c_str()), description);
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
      sleeper(defaultSleeper) {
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

void ImsDeviceBackuper::locatedLine(const char* function, int line, const std::string& text) {
    if (log) log->writeln(SOURCE_FILE, function, line, text);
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

bool ImsDeviceBackuper::isConnectionLost(mobilebackup2_error_t rc) {
    // A time-out means nothing came yet; a plist error means one unreadable message on a
    // connection that is still there. Anything else (mux, SSL, unknown errors) is a dead
    // connection, which fails every later receive at once.
    return rc != MOBILEBACKUP2_E_SUCCESS && rc != MOBILEBACKUP2_E_RECEIVE_TIMEOUT && rc != MOBILEBACKUP2_E_PLIST_ERROR;
}

void ImsDeviceBackuper::connectionLostInLoop(mobilebackup2_error_t rc) {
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

void ImsDeviceBackuper::refusedPath(const char* function, int line, const std::string& path, int& code,
                                    std::string& description) {
    locatedLine(function, line, "--ERROR: Refused path[" + path + "] outside the backup folder");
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
        incident.set(-1, "设备断开", SOURCE_FILE, "nativeBackup", __LINE__);
        incidentLine("Backup", incident);
    } else if (connectionLost) {
        incident = loopOutcome;
        incidentLine("Backup", incident);
    } else if (isCancelled()) {
        incident.set(-1, "备份取消", SOURCE_FILE, "nativeBackup", __LINE__);
        incidentLine("Backup", incident);
    } else if (deviceStatusSeen && !deviceStatusOk) {
        // The device's own final verdict: a failed backup is never reported as a success.
        incident.set(-1, deviceStatusDescription.empty() ? "Unknown" : deviceStatusDescription, SOURCE_FILE,
                     "nativeBackup", __LINE__);
        incident.set("DeviceErrorCode", static_cast<long long>(deviceStatusCode));
        incidentLine("Backup", incident);
    }
}

void ImsDeviceBackuper::startMobilebackup2ServiceOnDevice(Incident& incident) {
    static const char* const FUNCTION = "startMobilebackup2ServiceOnDevice";
    DeviceApi& api = DeviceApi::current();
    lockdownd_service_descriptor_t service = startServiceOnDevice(
        lockdownClient, MOBILEBACKUP2_SERVICE, true, "MOBILEBACKUP2服务启动失败", SOURCE_FILE, FUNCTION, incident);
    if (!service) return;
    progressMessage(std::string("Started \"") + MOBILEBACKUP2_SERVICE + "\": port " + std::to_string(service->port) +
                    ", SSL: " + (service->ssl_enabled ? "ENABLE" : "DISABLE"));
    mobilebackup2_error_t mbRc = api.mobilebackup2ClientNew(device, service, &mobilebackup2Client);
    api.lockdowndServiceDescriptorFree(service);
    if (mbRc != MOBILEBACKUP2_E_SUCCESS) {
        mobilebackup2Client = nullptr;
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, mbRc), SOURCE_FILE, FUNCTION, __LINE__);
        return;
    }
    double versions[] = {2.0, 2.1};
    double remote = 0.0;
    mbRc = api.mobilebackup2VersionExchange(mobilebackup2Client, versions, 2, &remote);
    if (mbRc != MOBILEBACKUP2_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, mbRc), SOURCE_FILE, FUNCTION, __LINE__);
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
    static const char* const FUNCTION = "lockItunesForSyncOnDevice";
    DeviceApi& api = DeviceApi::current();
    postNotificationToDevice("com.apple.itunes-mobdev.syncWillStart", incident);
    lockHandle = 0;
    afc_error_t rc = api.afcFileOpen(afcClient, LOCK_FILE, AFC_FOPEN_RW, &lockHandle);
    if (rc != AFC_E_SUCCESS) {
        lockHandle = 0;
        incident.set(-1, ImsErrata::translate(ImsErrata::AFC, rc), SOURCE_FILE, FUNCTION, __LINE__);
        return;
    }
    if (lockHandle == 0) {
        incident.set(-1, std::string("open [") + LOCK_FILE + "] fail", SOURCE_FILE, FUNCTION, __LINE__);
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
            incident.set(-1, ImsErrata::translate(ImsErrata::AFC, rc), SOURCE_FILE, FUNCTION, __LINE__);
            return;
        }
        pause(lockDelayMs);
    }
    api.afcFileClose(afcClient, lockHandle);
    lockHandle = 0;
    incident.set(-1, std::string("attempting to lock [") + LOCK_FILE + "] " + std::to_string(lockRetries) + " times, fail",
                 SOURCE_FILE, FUNCTION, __LINE__);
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
    static const char* const FUNCTION = "checkBackupPath";
    if (backupRoot.empty()) {
        incident.set(-1, "backup root unspecified", SOURCE_FILE, FUNCTION, __LINE__);
        return;
    }
    // The udid names the folder that is emptied: it must never reach the root or above.
    if (!isValidUdid(udid)) {
        incident.set(-1, "udid[" + udid + "] invalid", SOURCE_FILE, FUNCTION, __LINE__);
        return;
    }
    short kind = 0;
    if (!Win32Facility::exists(backupRoot, 2, kind)) {
        incident.set(-1, "backup root[" + backupRoot + "] not exist", SOURCE_FILE, FUNCTION, __LINE__);
        return;
    }
    const std::string folder = backupRoot + "/" + udid;
    Win32Facility::makePathNotExists(folder, incident);
    if (!incident.succeeded()) return;
    Win32Facility::createDirectory(folder, incident);
}

void ImsDeviceBackuper::createInfoPListFile(Incident& incident) {
    const std::string path = backupRoot + "/" + udid + "/Info.plist";
    Win32Facility::makePathNotExists(path, incident);
    if (!incident.succeeded()) return;
    PlistPtr info(retrieveInfoPlist(incident));
    if (!incident.succeeded() || !info) return;
    if (!writePlistFile(static_cast<plist_t>(info.get()), path))
        incident.set(-1, "write to Info.plist file fail", SOURCE_FILE, "createInfoPListFile", __LINE__);
    progressMessage("Create Info.plist file");
}

void* ImsDeviceBackuper::retrieveInfoPlist(Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    plist_t values = nullptr;
    lockdownd_error_t rc = api.lockdowndGetValue(lockdownClient, nullptr, nullptr, &values);
    PlistPtr valuesOwner(values);
    if (rc != LOCKDOWN_E_SUCCESS || !values || plist_get_node_type(values) != PLIST_DICT) {
        incident.set(-1, ImsErrata::translate(ImsErrata::LOCKDOWND, rc != LOCKDOWN_E_SUCCESS ? rc : LOCKDOWN_E_DICT_ERROR),
                     SOURCE_FILE, "retrieveInfoPlist", __LINE__);
        return nullptr;
    }
    plist_t info = plist_new_dict();
    auto copyValue = [&](const char* target, const char* source) {
        plist_t node = plist_dict_get_item(values, source);
        if (node) plist_dict_set_item(info, target, plist_copy(node));
    };
    copyValue("Build Version", "BuildVersion");
    copyValue("Device Name", "DeviceName");
    copyValue("Display Name", "DeviceName");
    plist_dict_set_item(info, "GUID", plist_new_string("---"));
    copyValue("ICCID", "IntegratedCircuitCardIdentity");
    copyValue("IMEI", "InternationalMobileEquipmentIdentity");
    plist_dict_set_item(info, "Last Backup Date",
                        plist_new_date(static_cast<int32_t>(std::time(nullptr) - APPLE_EPOCH), 0));
    plist_t phone = plist_dict_get_item(values, "PhoneNumber");
    if (isString(phone)) plist_dict_set_item(info, "Phone Number", plist_copy(phone));
    copyValue("Product Type", "ProductType");
    copyValue("Product Version", "ProductVersion");
    copyValue("Serial Number", "SerialNumber");
    plist_dict_set_item(info, "Target Identifier", plist_new_string(udid.c_str()));
    plist_dict_set_item(info, "Target Type", plist_new_string("Device"));
    plist_dict_set_item(info, "Unique Identifier", plist_new_string(upperAscii(udid).c_str()));

    std::vector<char> shared(TRANSFER_PIECE);
    // Reads one device file whole; null when it is missing, empty, too large or unreadable.
    auto readDeviceFile = [&](const std::string& path) -> plist_t {
        Incident local;
        unsigned int size = retrieveFileSizeFromDevice(path, local);
        if (!local.succeeded() || size == 0) return nullptr;
        if (size > MAX_EXTRA_FILE_SIZE) {
            plainLine("--Skip [" + path + "]: size[" + std::to_string(size) + "] too large");
            return nullptr;
        }
        std::vector<char> own;
        char* buffer = shared.data();
        if (size > shared.size()) {
            own.resize(size);
            buffer = own.data();
        }
        unsigned int got = retrieveFileContentFromDevice(path, buffer, size, local);
        if (!local.succeeded()) return nullptr;
        return plist_new_data(buffer, got);
    };

    if (plist_t books = readDeviceFile("/Books/iBooksData2.plist")) plist_dict_set_item(info, "iBooks Data 2", books);

    static const char* const ITUNES_FILES[] = {
        "ApertureAlbumPrefs", "IC-Info.sidb",         "IC-Info.sidv", "PhotosFolderAlbums", "PhotosFolderName",
        "PhotosFolderPrefs",  "iPhotoAlbumPrefs", "iTunesApplicationIDs", "iTunesPrefs",    "iTunesPrefs.plist",
    };
    plist_t files = plist_new_dict();
    for (const char* name : ITUNES_FILES) {
        if (plist_t data = readDeviceFile(std::string("/iTunes_Control/iTunes/") + name))
            plist_dict_set_item(files, name, data);
    }
    incident.reset();
    plist_dict_set_item(info, "iTunes Files", files);

    plist_t settings = nullptr;
    api.lockdowndGetValue(lockdownClient, "com.apple.iTunes", nullptr, &settings);
    if (settings && plist_get_node_type(settings) == PLIST_DICT) {
        plist_dict_set_item(info, "iTunes Settings", settings);
    } else {
        if (settings) plist_free(settings);
        plist_dict_set_item(info, "iTunes Settings", plist_new_dict());
    }
    plist_dict_set_item(info, "iTunes Version", plist_new_string("10.0.1"));
    return info;
}

unsigned int ImsDeviceBackuper::retrieveFileSizeFromDevice(const std::string& path, Incident& incident) {
    static const char* const FUNCTION = "retrieveFileSizeFromDevice";
    if (!afcClient) {
        incident.set(-1, "AFC Client not created!", SOURCE_FILE, FUNCTION, __LINE__);
        return 0;
    }
    DeviceApi& api = DeviceApi::current();
    char** info = nullptr;
    afc_error_t rc = api.afcGetFileInfo(afcClient, path.c_str(), &info);
    if (rc != AFC_E_SUCCESS) {
        if (info) api.afcDictionaryFree(info);
        incident.set(rc == AFC_E_OBJECT_NOT_FOUND ? -101 : -1, "[" + path + "]: " + ImsErrata::translate(ImsErrata::AFC, rc),
                     SOURCE_FILE, FUNCTION, __LINE__);
        return 0;
    }
    if (!info) {
        incident.set(-1, "retrieve file info fail", SOURCE_FILE, FUNCTION, __LINE__);
        return 0;
    }
    unsigned long long size = 0;
    for (char** p = info; p[0] && p[1]; p += 2) {
        if (std::strcmp(p[0], "st_size") == 0) {
            size = std::strtoull(p[1], nullptr, 10);
            break;
        }
    }
    api.afcDictionaryFree(info);
    incident.reset();
    // A size beyond 32 bits is reported as the largest one (and so skipped), never wrapped.
    return size > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<unsigned int>(size);
}

unsigned int ImsDeviceBackuper::retrieveFileContentFromDevice(const std::string& path, char* buffer,
                                                              unsigned int length, Incident& incident) {
    static const char* const FUNCTION = "retrieveFileContentFromDevice";
    if (!afcClient) {
        incident.set(-1, "AFC Client not created!", SOURCE_FILE, FUNCTION, __LINE__);
        return 0;
    }
    DeviceApi& api = DeviceApi::current();
    uint64_t handle = 0;
    afc_error_t rc = api.afcFileOpen(afcClient, path.c_str(), AFC_FOPEN_RDONLY, &handle);
    if (rc != AFC_E_SUCCESS) {
        incident.set(rc == AFC_E_OBJECT_NOT_FOUND ? -101 : -1, "[" + path + "]: " + ImsErrata::translate(ImsErrata::AFC, rc),
                     SOURCE_FILE, FUNCTION, __LINE__);
        return 0;
    }
    if (handle == 0) {
        incident.set(-1, "open file[" + path + "] info fail", SOURCE_FILE, FUNCTION, __LINE__);
        return 0;
    }
    incident.reset();
    unsigned int total = 0;
    while (total < length) {
        uint32_t want = std::min<uint32_t>(65536, length - total);
        uint32_t got = 0;
        rc = api.afcFileRead(afcClient, handle, buffer + total, want, &got);
        if (rc != AFC_E_SUCCESS) {
            incident.set(-1, ImsErrata::translate(ImsErrata::AFC, rc), SOURCE_FILE, FUNCTION, __LINE__);
            break;
        }
        if (got == 0) break;
        total += got;
    }
    api.afcFileClose(afcClient, handle);
    if (total < length && incident.succeeded())
        incident.set(-1, "read[" + path + "] content incomplete! fileSize[" + std::to_string(length) + "], actually read[" +
                             std::to_string(total) + "]",
                     SOURCE_FILE, FUNCTION, __LINE__);
    return total;
}

void ImsDeviceBackuper::sendBackupRequestToDevice(Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    PlistPtr options(plist_new_dict());
    plist_dict_set_item(static_cast<plist_t>(options.get()), "ForceFullBackup", plist_new_bool(1));
    mobilebackup2_error_t rc = api.mobilebackup2SendRequest(mobilebackup2Client, "Backup", udid.c_str(), udid.c_str(),
                                                            static_cast<plist_t>(options.get()));
    if (rc != MOBILEBACKUP2_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), SOURCE_FILE, "sendBackupRequestToDevice",
                     __LINE__);
        return;
    }
    // Later notifications open their own connection.
    api.lockdowndClientFree(lockdownClient);
    lockdownClient = nullptr;
    incident.reset();
}

void ImsDeviceBackuper::postNotificationToDevice(const char* notification, Incident& incident) {
    static const char* const FUNCTION = "postNotificationToDevice";
    DeviceApi& api = DeviceApi::current();
    lockdownd_client_t client = nullptr;
    lockdownd_error_t rc = api.lockdowndClientNewWithHandshake(device, &client, label.c_str());
    if (rc != LOCKDOWN_E_SUCCESS) {
        if (client) api.lockdowndClientFree(client);
        incident.set(-1, ImsErrata::translate(ImsErrata::LOCKDOWND, rc), SOURCE_FILE, FUNCTION, __LINE__);
        return;
    }
    lockdownd_service_descriptor_t service = startServiceOnDevice(
        client, "com.apple.mobile.notification_proxy", false, "提醒服务启动失败", SOURCE_FILE, FUNCTION, incident);
    if (service) {
        np_client_t np = nullptr;
        np_error_t npRc = api.npClientNew(device, service, &np);
        if (npRc == NP_E_SUCCESS) {
            npRc = api.npPostNotification(np, notification);
            api.npClientFree(np);
        }
        if (npRc != NP_E_SUCCESS)
            incident.set(-1, ImsErrata::translate(ImsErrata::NOTIFICATION_PROXY, npRc), SOURCE_FILE, FUNCTION, __LINE__);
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
            incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), SOURCE_FILE, "reset", __LINE__);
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

void ImsDeviceBackuper::sendStatus(int code, const std::string& description, plist_t plist, const char* function,
                                   int line, const std::string& failurePrefix, bool located) {
    mobilebackup2_error_t rc = DeviceApi::current().mobilebackup2SendStatusResponse(
        mobilebackup2Client, code, code == 0 || description.empty() ? nullptr : description.c_str(), plist);
    if (rc == MOBILEBACKUP2_E_SUCCESS) return;
    std::string text = failurePrefix + ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc);
    if (located) locatedLine(function, line, text);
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
                             SOURCE_FILE, "processBackupInstructionsFromDevice", __LINE__);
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
                locatedLine("processBackupInstructionsFromDevice", __LINE__,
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

void ImsDeviceBackuper::sendDirectoryContentToDeviceByMessage(void* messageNode, Incident& incident) {
    static const char* const FUNCTION = "sendDirectoryContentToDeviceByMessage";
    plist_t message = static_cast<plist_t>(messageNode);
    if (!arrayLongerThan(message, 1) || backupRoot.empty()) return;
    plist_t pathNode = arrayItem(message, 1);
    if (!isString(pathNode)) {
        incident.set(-1, "ERROR: Malformed DLContentsOfDirectory message", SOURCE_FILE, FUNCTION, __LINE__);
        incidentLine("--ERROR: DLContentsOfDirectory", incident);
        return;
    }
    const std::string path = stringItem(pathNode);
    plainLine("--Send [" + path + "] content.");
    std::string folder;
    if (!confinePath(path, folder)) {
        int code = 0;
        std::string description;
        refusedPath(FUNCTION, __LINE__, path, code, description);
        PlistPtr empty(plist_new_dict());
        sendStatus(code, description, static_cast<plist_t>(empty.get()), FUNCTION, __LINE__,
                   "--ERROR: send status response: ", true);
        return;
    }
    PlistPtr listing(plist_new_dict());
    DIR* directory = opendir(folder.c_str());
    if (!directory) {
        locatedLine(FUNCTION, __LINE__, "--ERROR: Open[" + folder + "]: " + errorText(errno));
    } else {
        while (struct dirent* entry = readdir(directory)) {
            const std::string entryName = entry->d_name;
            if (entryName == "." || entryName == "..") continue;
            struct stat status {};
            if (lstat((folder + "/" + entryName).c_str(), &status) != 0) continue;  // vanished meanwhile
            const char* type = S_ISDIR(status.st_mode)   ? "DLFileTypeDirectory"
                               : S_ISREG(status.st_mode) ? "DLFileTypeRegular"
                                                         : "DLFileTypeUnknown";
            plist_t item = plist_new_dict();
            plist_dict_set_item(item, "DLFileType", plist_new_string(type));
            plist_dict_set_item(item, "DLFileSize", plist_new_uint(static_cast<uint64_t>(status.st_size)));
            plist_dict_set_item(item, "DLFileModificationDate",
                                plist_new_date(static_cast<int32_t>(status.st_mtime - APPLE_EPOCH), 0));
            plist_dict_set_item(static_cast<plist_t>(listing.get()), entryName.c_str(), item);
        }
        closedir(directory);
    }
    mobilebackup2_error_t rc = DeviceApi::current().mobilebackup2SendStatusResponse(
        mobilebackup2Client, 0, nullptr, static_cast<plist_t>(listing.get()));
    if (rc != MOBILEBACKUP2_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), SOURCE_FILE, FUNCTION, __LINE__);
        incidentLine("--ERROR: send status response", incident);
        return;
    }
    incident.reset();
}

void ImsDeviceBackuper::makeDirectoryByMessage(void* messageNode) {
    static const char* const FUNCTION = "makeDirectoryByMessage";
    plist_t message = static_cast<plist_t>(messageNode);
    if (!arrayLongerThan(message, 1) || backupRoot.empty()) return;
    plist_t pathNode = arrayItem(message, 1);
    if (!isString(pathNode)) {
        locatedLine(FUNCTION, __LINE__, "--ERROR: Malformed DLContentsOfDirectory message");
        return;
    }
    const std::string path = stringItem(pathNode);
    int code = 0;
    std::string description;
    std::string local;
    if (!confinePath(path, local)) {
        refusedPath(FUNCTION, __LINE__, path, code, description);
    } else {
        Incident record;
        Win32Facility::createDirectoryRecursively(local, record);
        if (!record.succeeded()) {
            incidentLine("--Error: ", record);
            statusFromIncident(record, code, description);
        }
    }
    sendStatus(code, description, nullptr, FUNCTION, __LINE__, "--ERROR: Could not send status response, error: ", true);
}

void ImsDeviceBackuper::moveFilesByMessage(void* messageNode) {
    static const char* const FUNCTION = "moveFilesByMessage";
    plist_t message = static_cast<plist_t>(messageNode);
    plist_t moves = arrayItem(message, 1);
    int code = 0;
    std::string description;
    if (!moves || plist_get_node_type(moves) != PLIST_DICT) {
        description = "Could not create dict iterator";
        code = -1;
        locatedLine(FUNCTION, __LINE__, "--ERROR: Could not create dict iterator!");
    } else {
        plainLine("--Moving " + std::to_string(plist_dict_get_size(moves)) + " files");
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(moves, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(moves, iterator, &key, &value);
            if (!key) break;
            std::string from = key;
            std::free(key);
            if (!isString(value)) continue;
            std::string to = stringItem(value);
            std::string localFrom, localTo;
            if (!confinePath(from, localFrom)) {
                refusedPath(FUNCTION, __LINE__, from, code, description);
                break;
            }
            if (!confinePath(to, localTo)) {
                refusedPath(FUNCTION, __LINE__, to, code, description);
                break;
            }
            if (localFrom == localTo) continue;  // emptying the destination would delete the source
            Incident record;
            Win32Facility::makePathNotExists(localTo, record);
            if (record.succeeded()) Win32Facility::movePath(localFrom, localTo, record);
            if (!record.succeeded()) {
                locatedLine(FUNCTION, __LINE__, "--ERROR: " + record.getMessage());
                statusFromIncident(record, code, description);
                break;
            }
        }
        std::free(iterator);
    }
    PlistPtr empty(plist_new_dict());
    sendStatus(code, description, static_cast<plist_t>(empty.get()), FUNCTION, __LINE__, "--ERROR: ", true);
}

void ImsDeviceBackuper::removeFilesByMessage(void* messageNode) {
    static const char* const FUNCTION = "removeFilesByMessage";
    plist_t message = static_cast<plist_t>(messageNode);
    plist_t paths = arrayItem(message, 1);
    int code = 0;
    std::string description;
    if (paths && plist_get_node_type(paths) == PLIST_ARRAY) {
        uint32_t count = plist_array_get_size(paths);
        plainLine("--Removing " + std::to_string(count) + " files");
        for (uint32_t i = 0; i < count; ++i) {
            plist_t node = plist_array_get_item(paths, i);
            if (!isString(node)) continue;
            const std::string path = stringItem(node);
            std::string local;
            if (!confinePath(path, local)) {
                refusedPath(FUNCTION, __LINE__, path, code, description);
                continue;
            }
            Incident record;
            Win32Facility::makePathNotExists(local, record);
            if (record.succeeded()) continue;
            statusFromIncident(record, code, description);
            std::string::size_type slash = path.find('/');
            bool manifest = slash != std::string::npos && path.substr(slash + 1) == "Manifest.mbdx";
            if (!manifest) incidentLine("--ERROR: Make path not exists[" + local + "]", record);
        }
    }
    PlistPtr empty(plist_new_dict());
    sendStatus(code, description, static_cast<plist_t>(empty.get()), FUNCTION, __LINE__,
               "--ERROR: Could not send status response: ", true);
}

void ImsDeviceBackuper::copyPathByMessage(void* messageNode) {
    static const char* const FUNCTION = "copyPathByMessage";
    plist_t message = static_cast<plist_t>(messageNode);
    plist_t source = arrayItem(message, 1);
    plist_t destination = arrayItem(message, 2);
    int code = 0;
    std::string description;
    if (isString(source) && isString(destination)) {
        const std::string from = stringItem(source);
        const std::string to = stringItem(destination);
        std::string localFrom, localTo;
        if (!confinePath(from, localFrom)) {
            refusedPath(FUNCTION, __LINE__, from, code, description);
        } else if (!confinePath(to, localTo)) {
            refusedPath(FUNCTION, __LINE__, to, code, description);
        } else {
            plainLine("--Copying '" + localFrom + "' to '" + localTo + "'.");
            Incident record;
            Win32Facility::copyPathRecursively(localFrom, localTo, record);
            if (!record.succeeded()) {
                incidentLine("--Error copy", record);
                statusFromIncident(record, code, description);
            }
        }
    }
    PlistPtr empty(plist_new_dict());
    sendStatus(code, description, static_cast<plist_t>(empty.get()), FUNCTION, __LINE__,
               "--Error: Could not send status response, error: ", true);
}

void ImsDeviceBackuper::processMessagesByMessage(void* messageNode, bool& operationOk, int& errorCode) {
    static const char* const FUNCTION = "processMessagesByMessage";
    plist_t message = static_cast<plist_t>(messageNode);
    operationOk = false;
    errorCode = -1;
    plist_t status = arrayItem(message, 1);
    if (!status || plist_get_node_type(status) != PLIST_DICT) {
        locatedLine(FUNCTION, __LINE__, "--ERROR: Unknown message received!");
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
        locatedLine(FUNCTION, __LINE__,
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

bool ImsDeviceBackuper::sendAll(const char* data, uint32_t length, uint32_t& sent, mobilebackup2_error_t& rc) {
    sent = 0;
    rc = DeviceApi::current().mobilebackup2SendRaw(mobilebackup2Client, data, length, &sent);
    return rc == MOBILEBACKUP2_E_SUCCESS && sent == length;
}

void ImsDeviceBackuper::sendFilesToDeviceByMessage(void* messageNode) {
    plist_t message = static_cast<plist_t>(messageNode);
    if (!arrayLongerThan(message, 1) || backupRoot.empty()) return;
    plist_t paths = arrayItem(message, 1);
    plist_t errors = nullptr;
    Incident record;
    if (paths && plist_get_node_type(paths) == PLIST_ARRAY) {
        uint32_t count = plist_array_get_size(paths);
        for (uint32_t i = 0; i < count; ++i) {
            plist_t node = plist_array_get_item(paths, i);
            if (!isString(node)) continue;
            const std::string path = stringItem(node);
            sendFileToDevice(path.c_str(), reinterpret_cast<void**>(&errors), record);
            if (!record.succeeded()) break;
        }
    }
    const char end[4] = {0, 0, 0, 0};
    uint32_t sent = 0;
    mobilebackup2_error_t rc;
    if (!sendAll(end, 4, sent, rc))
        locatedLine("sendFilesToDeviceByMessage", __LINE__,
                    "--ERROR: Send end of file list: " + ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc));
    if (errors) {
        PlistPtr owner(errors);
        sendStatus(-13, "Multi status", errors, "sendFilesToDeviceByMessage", __LINE__, "--ERROR: ", true);
    } else {
        PlistPtr empty(plist_new_dict());
        sendStatus(0, "", static_cast<plist_t>(empty.get()), "sendFilesToDeviceByMessage", __LINE__, "--ERROR: ", true);
    }
}

void ImsDeviceBackuper::sendFileToDevice(const char* pathText, void** errors, Incident& incident) {
    static const char* const FUNCTION = "sendFileToDevice";
    const std::string path = pathText ? pathText : "";
    uint32_t sent = 0;
    mobilebackup2_error_t rc = MOBILEBACKUP2_E_SUCCESS;

    const uint32_t nameLength = CommonFacility::htobe32(static_cast<uint32_t>(path.size()));
    if (!sendAll(reinterpret_cast<const char*>(&nameLength), 4, sent, rc)) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc != MOBILEBACKUP2_E_SUCCESS ? rc : MOBILEBACKUP2_E_MUX_ERROR),
                     SOURCE_FILE, FUNCTION, __LINE__);
        incidentLine("--Send file[" + path + "] length to device", incident);
        return;
    }
    if (!path.empty() && !sendAll(path.data(), static_cast<uint32_t>(path.size()), sent, rc)) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc != MOBILEBACKUP2_E_SUCCESS ? rc : MOBILEBACKUP2_E_MUX_ERROR),
                     SOURCE_FILE, FUNCTION, __LINE__);
        incidentLine("--Send file[" + path + "] path to device", incident);
        return;
    }

    std::string local;
    if (!confinePath(path, local)) {
        locatedLine(FUNCTION, __LINE__, "--ERROR: Refused path[" + path + "] outside the backup folder");
        postSendingFileToDevice(path.c_str(), EPERM, errors, incident);
        return;
    }
    struct stat status {};
    if (::stat(local.c_str(), &status) != 0) {
        postSendingFileToDevice(path.c_str(), errno, errors, incident);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        postSendingFileToDevice(path.c_str(), S_ISDIR(status.st_mode) ? EISDIR : EINVAL, errors, incident);
        return;
    }
    plainLine("--Sending " + path + ": " + std::to_string(static_cast<long long>(status.st_size)));
    if (status.st_size == 0) {
        postSendingFileToDevice(path.c_str(), 0, errors, incident);
        return;
    }
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(local.c_str(), "rb"));
    if (!file) {
        int error = errno;
        locatedLine(FUNCTION, __LINE__, "Error: open local file[" + path + "]: " + errorText(error));
        postSendingFileToDevice(path.c_str(), error, errors, incident);
        return;
    }
    incident.reset();
    std::vector<char> buffer(TRANSFER_PIECE);
    unsigned long long remaining = static_cast<unsigned long long>(status.st_size);
    while (remaining > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min<unsigned long long>(remaining, TRANSFER_PIECE));
        // The piece is read before its length is announced: a short read leaves the stream in step.
        size_t got = std::fread(buffer.data(), 1, piece, file.get());
        if (got != piece) {
            int error = std::ferror(file.get()) && errno != 0 ? errno : EIO;
            locatedLine(FUNCTION, __LINE__,
                        "Error: read file[" + path + "]: readLength[" + std::to_string(got) + "] != length[" +
                            std::to_string(piece) + "]");
            postSendingFileToDevice(path.c_str(), error, errors, incident);
            return;
        }
        char header[5];
        const uint32_t length = CommonFacility::htobe32(piece + 1);
        std::memcpy(header, &length, 4);
        header[4] = CODE_FILE_DATA;
        if (!sendAll(header, 5, sent, rc)) {
            incident.set(-1, rc != MOBILEBACKUP2_E_SUCCESS ? ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc) : "Send file length fail",
                         SOURCE_FILE, FUNCTION, __LINE__);
            incidentLine("--Send file[" + path + "] length", incident);
            return;
        }
        if (!sendAll(buffer.data(), piece, sent, rc)) {
            incident.set(-1, rc != MOBILEBACKUP2_E_SUCCESS ? ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc) : "Send file content fail",
                         SOURCE_FILE, FUNCTION, __LINE__);
            incidentLine("--Send file[" + path + "] content", incident);
            return;
        }
        remaining -= piece;
    }
    file.reset();
    postSendingFileToDevice(path.c_str(), 0, errors, incident);
}

void ImsDeviceBackuper::postSendingFileToDevice(const char* path, int errorNumber, void** errors, Incident& incident) {
    static const char* const FUNCTION = "postSendingFileToDevice";
    uint32_t sent = 0;
    mobilebackup2_error_t rc = MOBILEBACKUP2_E_SUCCESS;
    if (errorNumber == 0) {
        char block[5];
        const uint32_t length = CommonFacility::htobe32(1);
        std::memcpy(block, &length, 4);
        block[4] = CODE_SUCCESS;
        if (!sendAll(block, 5, sent, rc)) {
            locatedLine(FUNCTION, __LINE__,
                        rc != MOBILEBACKUP2_E_SUCCESS
                            ? "--ERROR: PostSendingFileToDevice send length & code: " +
                                  ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc)
                            : "--ERROR: PostSendingFileToDevice send length & code: sentBytes[" + std::to_string(sent) +
                                  "] != 5");
        }
        incident.reset();
        return;
    }
    const std::string text = errorText(errorNumber);
    const int code = errnoToErrorCode(errorNumber);
    plist_t& dictionary = *reinterpret_cast<plist_t*>(errors);
    if (!dictionary) dictionary = plist_new_dict();
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "DLFileErrorString", plist_new_string(text.c_str()));
    plist_dict_set_item(entry, "DLFileErrorCode", plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(code))));
    plist_dict_set_item(dictionary, path, entry);

    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(text.size(), 250));
    std::string block(5 + n, '\0');
    const uint32_t length = CommonFacility::htobe32(n + 1);
    std::memcpy(&block[0], &length, 4);
    block[4] = CODE_ERROR_LOCAL;
    std::memcpy(&block[5], text.data(), n);
    if (!sendAll(block.data(), static_cast<uint32_t>(block.size()), sent, rc)) {
        plainLine(rc != MOBILEBACKUP2_E_SUCCESS
                      ? "--ERROR: PostSendingFileToDevice send error message & code: " +
                            ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc)
                      : "--ERROR: PostSendingFileToDevice send error message: sentBytes[" + std::to_string(sent) +
                            "] != length[" + std::to_string(n + 5) + "]");
    }
    incident.set(-1, text, SOURCE_FILE, FUNCTION, __LINE__);
}

void ImsDeviceBackuper::receiveDataLengthAndCodeFromDevice(int mode, unsigned int& length, char& code,
                                                           char& previousCode, Incident& incident) {
    static const char* const FUNCTION = "receiveDataLengthAndCodeFromDevice";
    if (mode != 1 && mode != 2) {
        incident.set(-1, "mode value[" + std::to_string(mode) + "] invalid", SOURCE_FILE, FUNCTION, __LINE__);
        return;
    }
    DeviceApi& api = DeviceApi::current();
    uint32_t value = 0;
    uint32_t received = 0;
    mobilebackup2_error_t rc =
        api.mobilebackup2ReceiveRaw(mobilebackup2Client, reinterpret_cast<char*>(&value), 4, &received);
    if (rc != MOBILEBACKUP2_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), SOURCE_FILE, FUNCTION, __LINE__);
        return;
    }
    if (received != 4) {
        incident.set(-1, "receive dataLength error, receivedBytes[" + std::to_string(received) + "] is not 4",
                     SOURCE_FILE, FUNCTION, __LINE__);
        return;
    }
    length = CommonFacility::be32toh(value);
    // A length of 0 ends the list: no code follows it, whatever the block's place.
    if (length == 0) {
        incident.reset();
        return;
    }
    previousCode = code;
    code = 0;
    received = 0;
    rc = api.mobilebackup2ReceiveRaw(mobilebackup2Client, &code, 1, &received);
    if (rc != MOBILEBACKUP2_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), SOURCE_FILE, FUNCTION, __LINE__);
        return;
    }
    if (received != 1) {
        incident.set(-1, "receive code error, receivedBytes[" + std::to_string(received) + "] is not 1", SOURCE_FILE,
                     FUNCTION, __LINE__);
        return;
    }
    incident.reset();
}

unsigned int ImsDeviceBackuper::receiveBlockDataFromDevice(unsigned int length, std::FILE* file, Incident& incident,
                                                           bool reportReceived) {
    static const char* const FUNCTION = "receiveBlockDataFromDevice";
    if (length == 0) return 0;
    DeviceApi& api = DeviceApi::current();
    std::vector<char> buffer(TRANSFER_PIECE);
    unsigned int total = 0;
    while (total < length) {
        uint32_t want = std::min<uint32_t>(length - total, TRANSFER_PIECE);
        uint32_t received = 0;
        mobilebackup2_error_t rc = api.mobilebackup2ReceiveRaw(mobilebackup2Client, buffer.data(), want, &received);
        if (rc != MOBILEBACKUP2_E_SUCCESS) {
            incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), SOURCE_FILE, FUNCTION, __LINE__);
            break;
        }
        if (received == 0) {
            incident.set(-1, "receive data error, realReceivedBytes[0]", SOURCE_FILE, FUNCTION, __LINE__);
            break;
        }
        if (file) std::fwrite(buffer.data(), 1, received, file);
        total += received;
        if (reportReceived) {
            uploadReceived += received;
            progressReceiveFilesCallback(static_cast<unsigned int>(uploadReceived),
                                         static_cast<unsigned int>(uploadTotal));
        }
    }
    return total;
}

std::string ImsDeviceBackuper::readDeviceText(unsigned int length, Incident& incident) {
    // Keeps a bounded prefix of the text; the rest is read off the connection and dropped.
    DeviceApi& api = DeviceApi::current();
    const unsigned int kept = std::min(length, MAX_DEVICE_TEXT);
    std::string text(kept, '\0');
    uint32_t received = 0;
    if (kept > 0) {
        mobilebackup2_error_t rc = api.mobilebackup2ReceiveRaw(mobilebackup2Client, &text[0], kept, &received);
        if (rc != MOBILEBACKUP2_E_SUCCESS) {
            incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), SOURCE_FILE, "receiveStringFromDevice",
                         __LINE__);
            return std::string();
        }
        text.resize(received);
    }
    if (received == kept && length > kept) {
        receiveBlockDataFromDevice(length - kept, nullptr, incident);
    }
    return text;
}

int ImsDeviceBackuper::receiveFilesFromDeviceByMessage(void* messageNode) {
    static const char* const FUNCTION = "receiveFilesFromDeviceByMessage";
    plist_t message = static_cast<plist_t>(messageNode);
    if (!arrayLongerThan(message, 3) || backupRoot.empty()) return 0;
    plist_t totalNode = arrayItem(message, 3);
    uint64_t total = 0;
    if (totalNode && plist_get_node_type(totalNode) == PLIST_UINT) plist_get_uint_val(totalNode, &total);
    uploadTotal = total;
    uploadReceived = 0;

    int files = 0;
    Incident record;
    int answerCode = 0;
    std::string answerDescription;
    unsigned int length = 0;
    char code = 0;
    char previousCode = 0;

    while (!isCancelled()) {
        const std::string devicePath = receiveFilenameFromDevice(record);
        if (devicePath.empty()) break;
        const std::string name = receiveFilenameFromDevice(record);
        if (name.empty()) break;
        receiveDataLengthAndCodeFromDevice(1, length, code, previousCode, record);
        if (!record.succeeded() || length == 0) break;
        if (code != CODE_SUCCESS && code != CODE_ERROR_REMOTE && code != CODE_FILE_DATA)
            locatedLine(FUNCTION, __LINE__, "--WARNING: Received a new code: " + std::to_string(static_cast<int>(code)));

        // Where the blocks go; with no file they are read and dropped, so the stream stays in step.
        std::unique_ptr<std::FILE, FileClose> file;
        std::string local;
        if (!confinePath(name, local)) {
            refusedPath(FUNCTION, __LINE__, name, answerCode, answerDescription);
        } else {
            Incident made;
            Win32Facility::makePathNotExists(local, made);
            if (!made.succeeded()) {
                incidentLine("--ERROR: Make Path[" + name + "] Not Exists", made);
                statusFromIncident(made, answerCode, answerDescription);
            } else {
                file.reset(std::fopen(local.c_str(), "wb"));
                if (!file) {
                    int error = errno;
                    locatedLine(FUNCTION, __LINE__, "--Error: opening [" + name + "] for writing, " + errorText(error));
                    answerCode = errnoToErrorCode(error);
                    answerDescription = errorText(error);
                }
            }
        }

        bool cutOff = false;
        unsigned int missing = 0;
        while (code == CODE_FILE_DATA && length != 0) {
            const unsigned int payload = length - 1;
            const unsigned int got = receiveBlockDataFromDevice(payload, file.get(), record, true);
            if (got < payload) {
                cutOff = true;
                missing = payload - got;
                break;
            }
            if (isCancelled()) break;
            receiveDataLengthAndCodeFromDevice(2, length, code, previousCode, record);
            if (!record.succeeded()) break;
        }
        const bool complete = !cutOff && record.succeeded() && length != 0 && code == CODE_SUCCESS;
        const bool wasOpen = file != nullptr;
        file.reset();
        if (wasOpen) ++files;

        if (cutOff || (isCancelled() && !complete && code == CODE_FILE_DATA)) {
            // The file ends inside its data: read off only what is left of a block that was
            // really cut off, and remove the incomplete file.
            if (missing > 0) {
                locatedLine(FUNCTION, __LINE__, "--WARNING: Discarding current data hunk.: " + std::to_string(missing + 1));
                Incident drained;
                receiveBlockDataFromDevice(missing, nullptr, drained, true);
            }
            if (wasOpen) {
                Incident removedFile;
                Win32Facility::makePathNotExists(local, removedFile);
            }
            break;
        }
        if (!record.succeeded() || length == 0) break;

        if (code == CODE_SUCCESS) {
            if (length > 1) receiveBlockDataFromDevice(length - 1, nullptr, record);
        } else if (code == CODE_ERROR_REMOTE) {
            std::string text = readDeviceText(length - 1, record);
            if (record.succeeded() && previousCode != CODE_FILE_DATA)
                locatedLine(FUNCTION, __LINE__, "--ERROR: Received an error message from device: " + text);
        } else if (code != CODE_FILE_DATA) {
            receiveBlockDataFromDevice(length - 1, nullptr, record);  // payload of an unknown block
        }
        if (!record.succeeded()) break;
    }
    if (!record.succeeded()) incidentLine("--ERROR: Receive files", record);

    PlistPtr empty(plist_new_dict());
    sendStatus(answerCode, answerDescription, static_cast<plist_t>(empty.get()), FUNCTION, __LINE__,
               "--ERROR: Could not send status response: ", true);
    uploadTotal = 0;
    uploadReceived = 0;
    return files;
}

std::string ImsDeviceBackuper::receiveFilenameFromDevice(Incident& incident) {
    static const char* const FUNCTION = "receiveFilenameFromDevice";
    DeviceApi& api = DeviceApi::current();
    uint32_t emptyReceives = 0;
    for (;;) {
        if (isCancelled()) {
            incident.set(-1, "cancelled", SOURCE_FILE, FUNCTION, __LINE__);
            return std::string();
        }
        uint32_t value = 0;
        uint32_t received = 0;
        mobilebackup2_error_t rc =
            api.mobilebackup2ReceiveRaw(mobilebackup2Client, reinterpret_cast<char*>(&value), 4, &received);
        if (rc != MOBILEBACKUP2_E_SUCCESS) {
            incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), SOURCE_FILE, FUNCTION, __LINE__);
            return std::string();
        }
        if (received == 0) {
            // Nothing yet: wait, but not forever; the time-out ends the run like the message loop's.
            waitForDevice(emptyReceives);
            continue;
        }
        if (received != 4) {
            incident.set(-1, "receive filename error, receivedBytes[" + std::to_string(received) + "] is not 4",
                         SOURCE_FILE, FUNCTION, __LINE__);
            return std::string();
        }
        const uint32_t length = CommonFacility::be32toh(value);
        if (length == 0) {
            incident.reset();
            return std::string();
        }
        if (length > MAX_NAME_LENGTH) {
            incident.set(-1, "filename too length[" + std::to_string(length) + "]", SOURCE_FILE, FUNCTION, __LINE__);
            Incident drained;
            receiveBlockDataFromDevice(length, nullptr, drained);
            return std::string();
        }
        std::string name(length, '\0');
        received = 0;
        rc = api.mobilebackup2ReceiveRaw(mobilebackup2Client, &name[0], length, &received);
        if (rc != MOBILEBACKUP2_E_SUCCESS) {
            incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), SOURCE_FILE, FUNCTION, __LINE__);
            return std::string();
        }
        if (received != length) {
            incident.set(-1, "receive filename fail, filenameLength[" + std::to_string(length) + "], receivedBytes[" +
                                 std::to_string(received) + "]",
                         SOURCE_FILE, FUNCTION, __LINE__);
            return std::string();
        }
        incident.reset();
        return name;
    }
}

} // namespace ims
} // namespace tarvo
