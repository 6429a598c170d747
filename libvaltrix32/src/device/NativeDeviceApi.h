#pragma once

#include "device/DeviceApi.h"

namespace tarvo {
namespace ims {

// DeviceApi over the linked libimobiledevice.
class NativeDeviceApi : public DeviceApi {
public:
    static NativeDeviceApi& instance();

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
};

} // namespace ims
} // namespace tarvo
