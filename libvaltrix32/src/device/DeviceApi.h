#pragma once

#include <cstdint>

#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/mobilebackup2.h>
#include <libimobiledevice/notification_proxy.h>
#include <plist/plist.h>

namespace tarvo {
namespace ims {

// The libimobiledevice calls of the device classes, one virtual per C function with the
// C signature. The library talks to devices only through `current()`, which is the native
// implementation unless another one is installed (tests install a scripted device).
// Property lists are built and read with libplist directly; they are plain data.
class DeviceApi {
public:
    virtual ~DeviceApi();

    // Device list, handles and events.
    virtual idevice_error_t eventSubscribe(idevice_event_cb_t callback, void* user) = 0;
    virtual idevice_error_t getDeviceList(char*** devices, int* count) = 0;
    virtual idevice_error_t deviceListFree(char** devices) = 0;
    virtual idevice_error_t deviceNew(idevice_t* device, const char* udid) = 0;
    virtual idevice_error_t deviceFree(idevice_t device) = 0;

    // lockdownd.
    virtual lockdownd_error_t lockdowndClientNewWithHandshake(idevice_t device, lockdownd_client_t* client,
                                                              const char* label) = 0;
    virtual lockdownd_error_t lockdowndClientFree(lockdownd_client_t client) = 0;
    virtual lockdownd_error_t lockdowndGetValue(lockdownd_client_t client, const char* domain, const char* key,
                                                plist_t* value) = 0;
    virtual lockdownd_error_t lockdowndStartService(lockdownd_client_t client, const char* identifier,
                                                    lockdownd_service_descriptor_t* service) = 0;
    virtual lockdownd_error_t lockdowndStartServiceWithEscrowBag(lockdownd_client_t client, const char* identifier,
                                                                 lockdownd_service_descriptor_t* service) = 0;
    virtual lockdownd_error_t lockdowndServiceDescriptorFree(lockdownd_service_descriptor_t service) = 0;

    // Notification proxy.
    virtual np_error_t npClientNew(idevice_t device, lockdownd_service_descriptor_t service, np_client_t* client) = 0;
    virtual np_error_t npClientFree(np_client_t client) = 0;
    virtual np_error_t npSetNotifyCallback(np_client_t client, np_notify_cb_t callback, void* user) = 0;
    virtual np_error_t npObserveNotifications(np_client_t client, const char** notifications) = 0;
    virtual np_error_t npPostNotification(np_client_t client, const char* notification) = 0;

    // AFC (device file access).
    virtual afc_error_t afcClientNew(idevice_t device, lockdownd_service_descriptor_t service, afc_client_t* client) = 0;
    virtual afc_error_t afcClientFree(afc_client_t client) = 0;
    virtual afc_error_t afcGetFileInfo(afc_client_t client, const char* path, char*** info) = 0;
    virtual afc_error_t afcDictionaryFree(char** dictionary) = 0;
    virtual afc_error_t afcFileOpen(afc_client_t client, const char* path, afc_file_mode_t mode,
                                    uint64_t* handle) = 0;
    virtual afc_error_t afcFileRead(afc_client_t client, uint64_t handle, char* data, uint32_t length,
                                    uint32_t* bytesRead) = 0;
    virtual afc_error_t afcFileClose(afc_client_t client, uint64_t handle) = 0;
    virtual afc_error_t afcFileLock(afc_client_t client, uint64_t handle, afc_lock_op_t operation) = 0;

    // mobilebackup2. A received message name is released with free(), a message with plist_free().
    // A raw receive on a closed connection fails with MOBILEBACKUP2_E_MUX_ERROR (never an
    // empty success, which means that nothing arrived within the time-out).
    virtual mobilebackup2_error_t mobilebackup2ClientNew(idevice_t device, lockdownd_service_descriptor_t service,
                                                         mobilebackup2_client_t* client) = 0;
    virtual mobilebackup2_error_t mobilebackup2ClientFree(mobilebackup2_client_t client) = 0;
    virtual mobilebackup2_error_t mobilebackup2VersionExchange(mobilebackup2_client_t client, double localVersions[],
                                                               char count, double* remoteVersion) = 0;
    virtual mobilebackup2_error_t mobilebackup2SendRequest(mobilebackup2_client_t client, const char* request,
                                                           const char* targetIdentifier,
                                                           const char* sourceIdentifier, plist_t options) = 0;
    virtual mobilebackup2_error_t mobilebackup2ReceiveMessage(mobilebackup2_client_t client, plist_t* message,
                                                              char** name) = 0;
    virtual mobilebackup2_error_t mobilebackup2SendStatusResponse(mobilebackup2_client_t client, int code,
                                                                  const char* description, plist_t status) = 0;
    virtual mobilebackup2_error_t mobilebackup2SendRaw(mobilebackup2_client_t client, const char* data,
                                                       uint32_t length, uint32_t* sent) = 0;
    virtual mobilebackup2_error_t mobilebackup2ReceiveRaw(mobilebackup2_client_t client, char* data, uint32_t length,
                                                          uint32_t* received) = 0;

    // The implementation in use. install(nullptr) goes back to the native one. Install
    // before any device object exists and while no device thread runs.
    static DeviceApi& current();
    static void install(DeviceApi* api);
};

} // namespace ims
} // namespace tarvo
