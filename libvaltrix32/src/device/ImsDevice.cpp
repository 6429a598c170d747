#include <valtrix/device/ImsDevice.h>

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "device/DeviceApi.h"
#include "device/ImsErrata.h"

namespace tarvo {
namespace ims {

using tarvo::common::Incident;

namespace {

// Created once and never destroyed, so the event thread may still use it at exit.
struct Registry {
    std::mutex mutex;
    std::map<std::string, ImsDevice*> devices;
    std::vector<std::pair<DeviceEventCallback, void*>> listeners;
};

Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

const Registry& registryAtLoad = registry();

const char* const NOTIFICATIONS[] = {
    "com.apple.itunes-client.syncCancelRequest",
    "com.apple.itunes-client.syncSuspendRequest",
    "com.apple.itunes-client.syncResumeRequest",
    "com.apple.mobile.lockdown.phone_number_changed",
    "com.apple.mobile.lockdown.device_name_changed",
    "com.apple.mobile.lockdown.timezone_changed",
    "com.apple.mobile.lockdown.trusted_host_attached",
    "com.apple.mobile.lockdown.host_detached",
    "com.apple.mobile.lockdown.host_attached",
    "com.apple.mobile.lockdown.registration_failed",
    "com.apple.mobile.lockdown.activation_state",
    "com.apple.mobile.lockdown.brick_state",
    "com.apple.mobile.lockdown.disk_usage_changed",
    "com.apple.mobile.data_sync.domain_changed",
    "com.apple.mobile.backup.domain_changed",
    "com.apple.mobile.application_installed",
    "com.apple.mobile.application_uninstalled",
    "com.apple.mobile.developer_image_mounted",
    "com.apple.springboard.attemptactivation",
    "com.apple.itdbprep.notification.didEnd",
    "com.apple.language.changed",
    "com.apple.AddressBook.PreferenceChanged",
};
const unsigned int NOTIFICATION_COUNT = sizeof NOTIFICATIONS / sizeof NOTIFICATIONS[0];

const char* const SYNC_CANCEL_REQUEST = "com.apple.itunes-client.syncCancelRequest";

const std::vector<std::string>& propertyKeys() {
    static const std::vector<std::string> keys = {
        "ActivationState", "BluetoothAddress", "BrickState", "BuildVersion", "CPUArchitecture", "CertID",
        "ChipID", "DeviceClass", "DeviceColor", "DeviceName", "DieID", "EthernetAddress", "FirmwareVersion",
        "FusingStatus", "HardwareModel", "HardwarePlatform", "HostAttached", "MobileSubscriberCountryCode",
        "MobileSubscriberNetworkCode", "ModelNumber", "PasswordProtected", "ProductName", "ProductType",
        "ProductVersion", "ProductionSOC", "ProtocolVersion", "SerialNumber", "TelephonyCapability", "TimeZone",
        "TimeZoneOffsetFromUTC", "TrustedHostAttached", "UniqueChipID", "UniqueDeviceID", "Uses24HourClock",
        "WiFiAddress", "WirelessBoardSerialNumber",
    };
    return keys;
}

// printf "%f" without the process locale: six decimals and a dot.
std::string fixedSix(double value) {
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

// Text of one property value; false when its type has no text form.
bool propertyText(plist_t node, std::string& text) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        text = value ? "1" : "0";
        return true;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        text = std::to_string(static_cast<unsigned long long>(value));
        return true;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        text = fixedSix(value);
        return true;
    }
    case PLIST_STRING: {
        char* value = nullptr;
        plist_get_string_val(node, &value);
        text = value ? value : "";
        std::free(value);
        return true;
    }
    default: return false;
    }
}

void onDeviceEvent(const idevice_event_t* event, void*) {
    if (event) ImsDevice::dispatchDeviceEvent(event->event, event->udid, event->conn_type);
}

} // namespace

int ImsDevice::staticInitializer() {
    return DeviceApi::current().eventSubscribe(&onDeviceEvent, nullptr);
}

void ImsDevice::registerDeviceEventCallback(DeviceEventCallback callback, void* user) {
    if (!callback) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.listeners.emplace_back(std::move(callback), user);
}

void ImsDevice::clearDeviceEventCallbacks() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.listeners.clear();
}

void ImsDevice::dispatchDeviceEvent(int event, const char* eventUdid, int connType) {
    Registry& r = registry();
    std::vector<std::pair<DeviceEventCallback, void*>> listeners;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (event == IDEVICE_DEVICE_REMOVE && eventUdid) {
            auto it = r.devices.find(eventUdid);
            // Under the mutex: the object cannot leave the registry (and so be destroyed) meanwhile.
            if (it != r.devices.end() && it->second->ready) it->second->removedCallback();
        }
        listeners = r.listeners;
    }
    const std::string udid = eventUdid ? eventUdid : "";
    for (auto& listener : listeners) listener.first(event, udid, connType, listener.second);
}

std::set<std::string> ImsDevice::listDevices(Incident& incident) {
    std::set<std::string> udids;
    incident.reset();
    DeviceApi& api = DeviceApi::current();
    char** list = nullptr;
    int count = 0;
    idevice_error_t rc = api.getDeviceList(&list, &count);
    if (rc == IDEVICE_E_NO_DEVICE) return udids;
    if (rc != IDEVICE_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::IDEVICE, rc), VALTRIX_PLACE);
        return udids;
    }
    if (list) {
        for (int i = 0; i < count && list[i]; ++i) udids.insert(list[i]);
        api.deviceListFree(list);
    }
    return udids;
}

std::map<std::string, std::string> ImsDevice::listDeviceInfo(const std::string& udid, Incident& incident) {
    std::map<std::string, std::string> info;
    DeviceApi& api = DeviceApi::current();

    idevice_t handle = nullptr;
    idevice_error_t deviceRc = api.deviceNew(&handle, udid.c_str());
    if (deviceRc != IDEVICE_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::IDEVICE, deviceRc), VALTRIX_PLACE);
        return info;
    }
    lockdownd_client_t client = nullptr;
    lockdownd_error_t rc = api.lockdowndClientNewWithHandshake(handle, &client, "list_device");
    if (rc != LOCKDOWN_E_SUCCESS) {
        if (client) api.lockdowndClientFree(client);
        api.deviceFree(handle);
        incident.set(-1, ImsErrata::translate(ImsErrata::LOCKDOWND, rc), VALTRIX_PLACE);
        return info;
    }
    plist_t values = nullptr;
    rc = api.lockdowndGetValue(client, nullptr, nullptr, &values);
    api.lockdowndClientFree(client);
    api.deviceFree(handle);
    if (rc != LOCKDOWN_E_SUCCESS) {
        if (values) plist_free(values);
        incident.set(-1, ImsErrata::translate(ImsErrata::LOCKDOWND, rc), VALTRIX_PLACE);
        return info;
    }
    if (!values || plist_get_node_type(values) != PLIST_DICT) {
        if (values) plist_free(values);
        incident.set(-1, ImsErrata::translate(ImsErrata::LOCKDOWND, LOCKDOWN_E_DICT_ERROR), VALTRIX_PLACE);
        return info;
    }
    for (const std::string& key : propertyKeys()) {
        plist_t node = plist_dict_get_item(values, key.c_str());
        // A key the device does not have (no SIM card, Wi-Fi only) is left out.
        if (!node) continue;
        std::string text;
        if (!propertyText(node, text)) {
            incident.set(-1, key + ": type[" + std::to_string(static_cast<int>(plist_get_node_type(node))) +
                                 "] not supported!",
                         VALTRIX_PLACE);
            break;
        }
        info[key] = text;
    }
    plist_free(values);
    return info;
}

ImsDevice::ImsDevice(const std::string& udid, const std::string& label) : udid(udid), label(label) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.devices.emplace(udid, this);  // an earlier object of the same udid keeps the entry
}

ImsDevice::~ImsDevice() {
    unregisterDevice();
    Incident ignored;
    reset(ignored);
}

void ImsDevice::deviceReady() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ready = true;
}

void ImsDevice::unregisterDevice() {
    if (notificationClient) DeviceApi::current().npSetNotifyCallback(notificationClient, &ImsDevice::notifyCallback, nullptr);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.devices.find(udid);
    if (it != r.devices.end() && it->second == this) r.devices.erase(it);
    ready = false;
}

lockdownd_service_descriptor_t ImsDevice::startServiceOnDevice(lockdownd_client_t client, const char* identifier,
                                                               bool withEscrowBag, const char* noPortText,
                                                               const char* file, const char* function, unsigned line,
                                                               Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    lockdownd_service_descriptor_t service = nullptr;
    lockdownd_error_t rc = withEscrowBag ? api.lockdowndStartServiceWithEscrowBag(client, identifier, &service)
                                         : api.lockdowndStartService(client, identifier, &service);
    if (rc != LOCKDOWN_E_SUCCESS) {
        if (service) api.lockdowndServiceDescriptorFree(service);
        incident.set(-1, ImsErrata::translate(ImsErrata::LOCKDOWND, rc), file, function, line);
        return nullptr;
    }
    if (!service || service->port == 0) {
        if (service) api.lockdowndServiceDescriptorFree(service);
        incident.set(-1, noPortText, file, function, line);
        return nullptr;
    }
    return service;
}

void ImsDevice::initDevice(Incident& incident) {
    idevice_error_t rc = DeviceApi::current().deviceNew(&device, udid.c_str());
    if (rc != IDEVICE_E_SUCCESS) {
        device = nullptr;
        incident.set(-1, ImsErrata::translate(ImsErrata::IDEVICE, rc), VALTRIX_PLACE);
    }
}

void ImsDevice::connectToLockdowndService(Incident& incident) {
    lockdownd_error_t rc = DeviceApi::current().lockdowndClientNewWithHandshake(device, &lockdownClient, label.c_str());
    if (rc != LOCKDOWN_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::LOCKDOWND, rc), VALTRIX_PLACE);
        return;
    }
    incident.reset();
}

void ImsDevice::setupNotificationsServiceOnDevice(unsigned int mask, Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    lockdownd_service_descriptor_t service = startServiceOnDevice(
        lockdownClient, "com.apple.mobile.notification_proxy", false, "提醒服务启动失败", VALTRIX_PLACE, incident);
    if (!service) return;
    np_error_t npRc = api.npClientNew(device, service, &notificationClient);
    api.lockdowndServiceDescriptorFree(service);
    if (npRc != NP_E_SUCCESS) {
        notificationClient = nullptr;
        incident.set(-1, ImsErrata::translate(ImsErrata::NOTIFICATION_PROXY, npRc), VALTRIX_PLACE);
        return;
    }
    npRc = api.npSetNotifyCallback(notificationClient, &ImsDevice::notifyCallback, this);
    if (npRc != NP_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::NOTIFICATION_PROXY, npRc), VALTRIX_PLACE);
        return;
    }
    std::vector<const char*> names;
    for (unsigned int bit = 0; bit < NOTIFICATION_COUNT; ++bit) {
        if (mask & (1u << bit)) names.push_back(NOTIFICATIONS[bit]);
    }
    names.push_back(nullptr);
    npRc = api.npObserveNotifications(notificationClient, names.data());
    if (npRc != NP_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::NOTIFICATION_PROXY, npRc), VALTRIX_PLACE);
        return;
    }
    incident.reset();
}

void ImsDevice::notifyCallback(const char* notification, void* user) {
    if (!user || !notification) return;
    if (std::string(notification) == SYNC_CANCEL_REQUEST) static_cast<ImsDevice*>(user)->cancel();
}

void ImsDevice::startAfcServiceOnDevice(Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    lockdownd_service_descriptor_t service =
        startServiceOnDevice(lockdownClient, "com.apple.afc", false, "AFC服务启动失败", VALTRIX_PLACE, incident);
    if (!service) return;
    afc_error_t afcRc = api.afcClientNew(device, service, &afcClient);
    api.lockdowndServiceDescriptorFree(service);
    if (afcRc != AFC_E_SUCCESS) {
        afcClient = nullptr;
        incident.set(-1, ImsErrata::translate(ImsErrata::AFC, afcRc), VALTRIX_PLACE);
        return;
    }
    incident.reset();
}

void ImsDevice::reset(Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    incident.reset();
    if (afcClient) {
        afc_error_t rc = api.afcClientFree(afcClient);
        if (rc != AFC_E_SUCCESS && incident.succeeded())
            incident.set(-1, ImsErrata::translate(ImsErrata::AFC, rc), VALTRIX_PLACE);
        afcClient = nullptr;
    }
    if (notificationClient) {
        np_error_t rc = api.npClientFree(notificationClient);
        if (rc != NP_E_SUCCESS)
            incident.set(-1, ImsErrata::translate(ImsErrata::NOTIFICATION_PROXY, rc), VALTRIX_PLACE);
        notificationClient = nullptr;
    }
    if (lockdownClient) {
        lockdownd_error_t rc = api.lockdowndClientFree(lockdownClient);
        if (rc != LOCKDOWN_E_SUCCESS && incident.succeeded())
            incident.set(-1, ImsErrata::translate(ImsErrata::LOCKDOWND, rc), VALTRIX_PLACE);
        lockdownClient = nullptr;
    }
    if (device) {
        idevice_error_t rc = api.deviceFree(device);
        if (rc != IDEVICE_E_SUCCESS && incident.succeeded())
            incident.set(-1, ImsErrata::translate(ImsErrata::IDEVICE, rc), VALTRIX_PLACE);
        device = nullptr;
    }
    cancelled.store(false);
}

} // namespace ims
} // namespace tarvo
