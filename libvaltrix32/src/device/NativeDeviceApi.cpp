#include "device/NativeDeviceApi.h"

#include "device/DeviceApi.h"

#include <chrono>

namespace tarvo {
namespace ims {

namespace {

// libimobiledevice 1.3.0 waits up to 30 seconds for raw data on a live backup connection.
// A receive that comes back empty well before that found the connection closed.
const std::chrono::milliseconds EMPTY_RAW_RECEIVE_LIMIT(2000);

} // namespace

NativeDeviceApi& NativeDeviceApi::instance() {
    static NativeDeviceApi api;
    return api;
}

idevice_error_t NativeDeviceApi::eventSubscribe(idevice_event_cb_t callback, void* user) {
    return idevice_event_subscribe(callback, user);
}

idevice_error_t NativeDeviceApi::getDeviceList(char*** devices, int* count) {
    return idevice_get_device_list(devices, count);
}

idevice_error_t NativeDeviceApi::deviceListFree(char** devices) {
    return idevice_device_list_free(devices);
}

idevice_error_t NativeDeviceApi::deviceNew(idevice_t* device, const char* udid) {
    return idevice_new(device, udid);
}

idevice_error_t NativeDeviceApi::deviceFree(idevice_t device) {
    return idevice_free(device);
}

lockdownd_error_t NativeDeviceApi::lockdowndClientNewWithHandshake(idevice_t device, lockdownd_client_t* client, const char* label) {
    return lockdownd_client_new_with_handshake(device, client, label);
}

lockdownd_error_t NativeDeviceApi::lockdowndClientFree(lockdownd_client_t client) {
    return lockdownd_client_free(client);
}

lockdownd_error_t NativeDeviceApi::lockdowndGetValue(lockdownd_client_t client, const char* domain, const char* key, plist_t* value) {
    return lockdownd_get_value(client, domain, key, value);
}

lockdownd_error_t NativeDeviceApi::lockdowndStartService(lockdownd_client_t client, const char* identifier, lockdownd_service_descriptor_t* service) {
    return lockdownd_start_service(client, identifier, service);
}

lockdownd_error_t NativeDeviceApi::lockdowndStartServiceWithEscrowBag(lockdownd_client_t client, const char* identifier, lockdownd_service_descriptor_t* service) {
    return lockdownd_start_service_with_escrow_bag(client, identifier, service);
}

lockdownd_error_t NativeDeviceApi::lockdowndServiceDescriptorFree(lockdownd_service_descriptor_t service) {
    return lockdownd_service_descriptor_free(service);
}

np_error_t NativeDeviceApi::npClientNew(idevice_t device, lockdownd_service_descriptor_t service, np_client_t* client) {
    return np_client_new(device, service, client);
}

np_error_t NativeDeviceApi::npClientFree(np_client_t client) {
    return np_client_free(client);
}

np_error_t NativeDeviceApi::npSetNotifyCallback(np_client_t client, np_notify_cb_t callback, void* user) {
    return np_set_notify_callback(client, callback, user);
}

np_error_t NativeDeviceApi::npObserveNotifications(np_client_t client, const char** notifications) {
    return np_observe_notifications(client, notifications);
}

np_error_t NativeDeviceApi::npPostNotification(np_client_t client, const char* notification) {
    return np_post_notification(client, notification);
}

afc_error_t NativeDeviceApi::afcClientNew(idevice_t device, lockdownd_service_descriptor_t service, afc_client_t* client) {
    return afc_client_new(device, service, client);
}

afc_error_t NativeDeviceApi::afcClientFree(afc_client_t client) {
    return afc_client_free(client);
}

afc_error_t NativeDeviceApi::afcGetFileInfo(afc_client_t client, const char* path, char*** info) {
    return afc_get_file_info(client, path, info);
}

afc_error_t NativeDeviceApi::afcDictionaryFree(char** dictionary) {
    return afc_dictionary_free(dictionary);
}

afc_error_t NativeDeviceApi::afcFileOpen(afc_client_t client, const char* path, afc_file_mode_t mode, uint64_t* handle) {
    return afc_file_open(client, path, mode, handle);
}

afc_error_t NativeDeviceApi::afcFileRead(afc_client_t client, uint64_t handle, char* data, uint32_t length, uint32_t* bytesRead) {
    return afc_file_read(client, handle, data, length, bytesRead);
}

afc_error_t NativeDeviceApi::afcFileClose(afc_client_t client, uint64_t handle) {
    return afc_file_close(client, handle);
}

afc_error_t NativeDeviceApi::afcFileLock(afc_client_t client, uint64_t handle, afc_lock_op_t operation) {
    return afc_file_lock(client, handle, operation);
}

mobilebackup2_error_t NativeDeviceApi::mobilebackup2ClientNew(idevice_t device, lockdownd_service_descriptor_t service, mobilebackup2_client_t* client) {
    return mobilebackup2_client_new(device, service, client);
}

mobilebackup2_error_t NativeDeviceApi::mobilebackup2ClientFree(mobilebackup2_client_t client) {
    return mobilebackup2_client_free(client);
}

mobilebackup2_error_t NativeDeviceApi::mobilebackup2VersionExchange(mobilebackup2_client_t client, double localVersions[], char count, double* remoteVersion) {
    return mobilebackup2_version_exchange(client, localVersions, count, remoteVersion);
}

mobilebackup2_error_t NativeDeviceApi::mobilebackup2SendRequest(mobilebackup2_client_t client, const char* request, const char* targetIdentifier, const char* sourceIdentifier, plist_t options) {
    return mobilebackup2_send_request(client, request, targetIdentifier, sourceIdentifier, options);
}

mobilebackup2_error_t NativeDeviceApi::mobilebackup2ReceiveMessage(mobilebackup2_client_t client, plist_t* message, char** name) {
    return mobilebackup2_receive_message(client, message, name);
}

mobilebackup2_error_t NativeDeviceApi::mobilebackup2SendStatusResponse(mobilebackup2_client_t client, int code, const char* description, plist_t status) {
    return mobilebackup2_send_status_response(client, code, description, status);
}

mobilebackup2_error_t NativeDeviceApi::mobilebackup2SendRaw(mobilebackup2_client_t client, const char* data, uint32_t length, uint32_t* sent) {
    return mobilebackup2_send_raw(client, data, length, sent);
}

mobilebackup2_error_t NativeDeviceApi::mobilebackup2ReceiveRaw(mobilebackup2_client_t client, char* data, uint32_t length, uint32_t* received) {
    // 1.3.0 drops the connection's own error here and reports a closed connection as a
    // success with no bytes, exactly like a time-out. The header promises a mux error for a
    // failed receive: give it, so that callers do not wait for data that can never come.
    const auto started = std::chrono::steady_clock::now();
    mobilebackup2_error_t rc = mobilebackup2_receive_raw(client, data, length, received);
    if (rc == MOBILEBACKUP2_E_SUCCESS && received && *received == 0 &&
        std::chrono::steady_clock::now() - started < EMPTY_RAW_RECEIVE_LIMIT)
        return MOBILEBACKUP2_E_MUX_ERROR;
    return rc;
}

} // namespace ims
} // namespace tarvo
