#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device/DeviceApi.h"

namespace testkit {

// An in-process stand-in for libimobiledevice 1.3.0 and one or more devices. It installs
// itself as the library's DeviceApi for its lifetime and behaves as 1.3.0 does where the
// library can tell: the device list fails with -3 when usbmuxd is not running and is empty
// when nothing is plugged in; each receive that finds nothing waits (in simulated time) the
// 30 seconds of libimobiledevice's receive time-out; a service descriptor out-pointer must
// start null. Every misuse it can see (out of step reads, double frees, descriptors not
// null) is recorded in `violations`.
class ScriptedDeviceApi : public tarvo::ims::DeviceApi {
public:
    struct Service {
        lockdownd_error_t result = LOCKDOWN_E_SUCCESS;
        uint16_t port = 49152;
        uint8_t ssl = 0;
    };

    struct Device {
        lockdownd_error_t handshake = LOCKDOWN_E_SUCCESS;
        lockdownd_error_t getValueResult = LOCKDOWN_E_SUCCESS;
        plist_t values = nullptr;                   // whole value dictionary (owned)
        std::map<std::string, plist_t> domainValues;  // "domain|key" (key may be empty), owned
        std::map<std::string, std::string> files;     // AFC paths and contents
    };

    struct Status {
        int code = 0;
        bool hasDescription = false;
        std::string description;
        plist_t plist = nullptr;  // owned copy
    };

    ScriptedDeviceApi();
    ~ScriptedDeviceApi() override;
    ScriptedDeviceApi(const ScriptedDeviceApi&) = delete;
    ScriptedDeviceApi& operator=(const ScriptedDeviceApi&) = delete;

    // --- configuration (before the code under test runs) ---
    bool usbmuxdRunning = true;
    std::vector<std::string> deviceList;            // what the device list returns, in order
    std::map<std::string, Device> devices;          // devices that can be opened
    std::map<std::string, Service> services;        // by service identifier; missing = defaults
    np_error_t npNewResult = NP_E_SUCCESS;
    np_error_t npCallbackResult = NP_E_SUCCESS;
    np_error_t npObserveResult = NP_E_SUCCESS;
    np_error_t npPostResult = NP_E_SUCCESS;
    afc_error_t afcNewResult = AFC_E_SUCCESS;
    afc_error_t lockFileOpenResult = AFC_E_SUCCESS;
    std::deque<afc_error_t> lockResults;            // exclusive lock attempts; empty = success
    mobilebackup2_error_t mobilebackup2NewResult = MOBILEBACKUP2_E_SUCCESS;
    mobilebackup2_error_t versionResult = MOBILEBACKUP2_E_SUCCESS;
    double remoteVersion = 2.1;
    mobilebackup2_error_t requestResult = MOBILEBACKUP2_E_SUCCESS;
    mobilebackup2_error_t statusResult = MOBILEBACKUP2_E_SUCCESS;
    long long rawSendBudget = -1;                   // bytes accepted before sends come up short; -1 = no limit

    // Adds a device to the list and the openable devices with a value dictionary.
    Device& addDevice(const std::string& udid, plist_t values = nullptr);

    // --- the device's side of the backup connection, consumed in order ---
    void pushMessage(plist_t message);  // takes ownership
    void pushRaw(const std::string& bytes);
    void pushTimeout(unsigned int count = 1);
    void pushAction(std::function<void()> action);
    // The connection dies here, as when the device closes it: from then on every message
    // receive fails at once with `messageError`, every raw receive and send with a mux error.
    void pushConnectionLost(mobilebackup2_error_t messageError = MOBILEBACKUP2_E_UNKNOWN_ERROR);
    // One message receive fails with `error` (the connection stays).
    void pushReceiveError(mobilebackup2_error_t error);
    size_t pendingItems() const;

    // --- events and notifications ---
    // Calls the subscribed event callback on a thread of its own and waits for it.
    void fireEvent(int type, const std::string& udid, int connType = 1);
    // Delivers a notification to every notification client with a callback.
    void notify(const std::string& name);

    // --- what the computer did ---
    std::vector<std::string> violations() const;
    std::vector<std::string> observed() const;      // names passed to observe, in order
    std::vector<std::string> posted() const;        // notifications posted, in order
    std::vector<std::string> calls() const;         // API calls by name, in order
    std::vector<int> lockOperations() const;
    std::string sentRaw() const;
    std::vector<Status> statuses() const;           // copies; plists stay owned by the fake
    std::string requestName() const;
    plist_t requestOptions() const;                 // owned by the fake
    unsigned long long simulatedWaitMs() const;
    int openHandles() const;                        // devices, clients and descriptors not freed
    bool subscribed() const;

    // DeviceApi
    idevice_error_t eventSubscribe(idevice_event_cb_t callback, void* user) override;
    idevice_error_t getDeviceList(char*** devices, int* count) override;
    idevice_error_t deviceListFree(char** devices) override;
    idevice_error_t deviceNew(idevice_t* device, const char* udid) override;
    idevice_error_t deviceFree(idevice_t device) override;
    lockdownd_error_t lockdowndClientNewWithHandshake(idevice_t device, lockdownd_client_t* client,
                                                      const char* label) override;
    lockdownd_error_t lockdowndClientFree(lockdownd_client_t client) override;
    lockdownd_error_t lockdowndGetValue(lockdownd_client_t client, const char* domain, const char* key,
                                        plist_t* value) override;
    lockdownd_error_t lockdowndStartService(lockdownd_client_t client, const char* identifier,
                                            lockdownd_service_descriptor_t* service) override;
    lockdownd_error_t lockdowndStartServiceWithEscrowBag(lockdownd_client_t client, const char* identifier,
                                                         lockdownd_service_descriptor_t* service) override;
    lockdownd_error_t lockdowndServiceDescriptorFree(lockdownd_service_descriptor_t service) override;
    np_error_t npClientNew(idevice_t device, lockdownd_service_descriptor_t service, np_client_t* client) override;
    np_error_t npClientFree(np_client_t client) override;
    np_error_t npSetNotifyCallback(np_client_t client, np_notify_cb_t callback, void* user) override;
    np_error_t npObserveNotifications(np_client_t client, const char** notifications) override;
    np_error_t npPostNotification(np_client_t client, const char* notification) override;
    afc_error_t afcClientNew(idevice_t device, lockdownd_service_descriptor_t service, afc_client_t* client) override;
    afc_error_t afcClientFree(afc_client_t client) override;
    afc_error_t afcGetFileInfo(afc_client_t client, const char* path, char*** info) override;
    afc_error_t afcDictionaryFree(char** dictionary) override;
    afc_error_t afcFileOpen(afc_client_t client, const char* path, afc_file_mode_t mode, uint64_t* handle) override;
    afc_error_t afcFileRead(afc_client_t client, uint64_t handle, char* data, uint32_t length,
                            uint32_t* bytesRead) override;
    afc_error_t afcFileClose(afc_client_t client, uint64_t handle) override;
    afc_error_t afcFileLock(afc_client_t client, uint64_t handle, afc_lock_op_t operation) override;
    mobilebackup2_error_t mobilebackup2ClientNew(idevice_t device, lockdownd_service_descriptor_t service,
                                                 mobilebackup2_client_t* client) override;
    mobilebackup2_error_t mobilebackup2ClientFree(mobilebackup2_client_t client) override;
    mobilebackup2_error_t mobilebackup2VersionExchange(mobilebackup2_client_t client, double localVersions[],
                                                       char count, double* remoteVersion) override;
    mobilebackup2_error_t mobilebackup2SendRequest(mobilebackup2_client_t client, const char* request,
                                                   const char* targetIdentifier, const char* sourceIdentifier,
                                                   plist_t options) override;
    mobilebackup2_error_t mobilebackup2ReceiveMessage(mobilebackup2_client_t client, plist_t* message,
                                                      char** name) override;
    mobilebackup2_error_t mobilebackup2SendStatusResponse(mobilebackup2_client_t client, int code,
                                                          const char* description, plist_t status) override;
    mobilebackup2_error_t mobilebackup2SendRaw(mobilebackup2_client_t client, const char* data, uint32_t length,
                                               uint32_t* sent) override;
    mobilebackup2_error_t mobilebackup2ReceiveRaw(mobilebackup2_client_t client, char* data, uint32_t length,
                                                  uint32_t* received) override;

    std::vector<double> offeredVersions;

private:
    struct Handle {
        int kind = 0;  // 1 device, 2 lockdownd, 3 np, 4 afc, 5 mobilebackup2
        std::string udid;
        np_notify_cb_t callback = nullptr;
        void* user = nullptr;
    };
    struct Item {
        int kind = 0;  // 1 message, 2 raw, 3 time-out, 4 action, 5 connection lost, 6 receive error
        plist_t message = nullptr;
        mobilebackup2_error_t error = MOBILEBACKUP2_E_SUCCESS;
        std::string bytes;
        std::function<void()> action;
    };
    struct OpenFile {
        std::string path;
        size_t offset = 0;
    };

    Handle* handle(const void* pointer, int kind, const char* call);
    void* addHandle(int kind, const std::string& udid);
    bool dropHandle(const void* pointer, int kind, const char* call);
    void violation(const std::string& text);
    void call(const char* name);
    lockdownd_error_t startService(lockdownd_client_t client, const char* identifier,
                                   lockdownd_service_descriptor_t* service);
    bool runLeadingAction(std::unique_lock<std::mutex>& lock);
    void pushError(int kind, mobilebackup2_error_t error);
    // Whether the connection is dead, taking a leading connection-lost item.
    bool connectionDead();

    mutable std::mutex mutex;
    std::set<Handle*> live;
    std::set<lockdownd_service_descriptor_t> descriptors;
    std::deque<Item> incoming;
    std::vector<std::string> violationList, observedList, postedList, callList;
    std::vector<int> lockOps;
    std::map<uint64_t, OpenFile> openFiles;
    uint64_t nextFileHandle = 1;
    std::string raw;
    std::vector<Status> statusList;
    std::string request;
    plist_t options = nullptr;
    unsigned long long waitedMs = 0;
    bool lost = false;
    mobilebackup2_error_t lostMessageError = MOBILEBACKUP2_E_UNKNOWN_ERROR;
    idevice_event_cb_t eventCallback = nullptr;
    void* eventUser = nullptr;
};

// Builders for device messages.
plist_t plistArray(std::initializer_list<plist_t> items);
plist_t plistDict(std::initializer_list<std::pair<const char*, plist_t>> items);
plist_t plistString(const std::string& value);
std::string bigEndian32(uint32_t value);
// A raw block: 4-byte big-endian length (payload + 1), the code, the payload.
std::string rawBlock(char code, const std::string& payload);
// A raw name: 4-byte big-endian length and the bytes.
std::string rawName(const std::string& name);

} // namespace testkit
