#include "ScriptedDeviceApi.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace testkit {

namespace {
const unsigned long long RECEIVE_TIMEOUT_MS = 30000;  // libimobiledevice's receive time-out

template <typename T>
T as(void* pointer) {
    return reinterpret_cast<T>(pointer);
}
} // namespace

plist_t plistArray(std::initializer_list<plist_t> items) {
    plist_t array = plist_new_array();
    for (plist_t item : items) plist_array_append_item(array, item);
    return array;
}

plist_t plistDict(std::initializer_list<std::pair<const char*, plist_t>> items) {
    plist_t dict = plist_new_dict();
    for (const auto& item : items) plist_dict_set_item(dict, item.first, item.second);
    return dict;
}

plist_t plistString(const std::string& value) { return plist_new_string(value.c_str()); }

std::string bigEndian32(uint32_t value) {
    std::string bytes(4, '\0');
    bytes[0] = static_cast<char>(value >> 24);
    bytes[1] = static_cast<char>(value >> 16);
    bytes[2] = static_cast<char>(value >> 8);
    bytes[3] = static_cast<char>(value);
    return bytes;
}

std::string rawBlock(char code, const std::string& payload) {
    return bigEndian32(static_cast<uint32_t>(payload.size() + 1)) + std::string(1, code) + payload;
}

std::string rawName(const std::string& name) { return bigEndian32(static_cast<uint32_t>(name.size())) + name; }

ScriptedDeviceApi::ScriptedDeviceApi() { tarvo::ims::DeviceApi::install(this); }

ScriptedDeviceApi::~ScriptedDeviceApi() {
    tarvo::ims::DeviceApi::install(nullptr);
    for (Handle* h : live) delete h;
    for (auto descriptor : descriptors) {
        std::free(descriptor->identifier);
        delete descriptor;
    }
    for (Item& item : incoming)
        if (item.message) plist_free(item.message);
    for (auto& device : devices) {
        if (device.second.values) plist_free(device.second.values);
        for (auto& value : device.second.domainValues)
            if (value.second) plist_free(value.second);
    }
    for (Status& status : statusList)
        if (status.plist) plist_free(status.plist);
    if (options) plist_free(options);
}

ScriptedDeviceApi::Device& ScriptedDeviceApi::addDevice(const std::string& udid, plist_t values) {
    deviceList.push_back(udid);
    Device& device = devices[udid];
    if (device.values) plist_free(device.values);
    device.values = values ? values : plist_new_dict();
    return device;
}

void ScriptedDeviceApi::pushMessage(plist_t message) {
    std::lock_guard<std::mutex> lock(mutex);
    Item item;
    item.kind = 1;
    item.message = message;
    incoming.push_back(std::move(item));
}

void ScriptedDeviceApi::pushRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    Item item;
    item.kind = 2;
    item.bytes = bytes;
    incoming.push_back(std::move(item));
}

void ScriptedDeviceApi::pushTimeout(unsigned int count) {
    std::lock_guard<std::mutex> lock(mutex);
    for (unsigned int i = 0; i < count; ++i) {
        Item item;
        item.kind = 3;
        incoming.push_back(std::move(item));
    }
}

void ScriptedDeviceApi::pushAction(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(mutex);
    Item item;
    item.kind = 4;
    item.action = std::move(action);
    incoming.push_back(std::move(item));
}

void ScriptedDeviceApi::pushError(int kind, mobilebackup2_error_t error) {
    std::lock_guard<std::mutex> lock(mutex);
    Item item;
    item.kind = kind;
    item.error = error;
    incoming.push_back(std::move(item));
}

void ScriptedDeviceApi::pushConnectionLost(mobilebackup2_error_t messageError) { pushError(5, messageError); }

void ScriptedDeviceApi::pushReceiveError(mobilebackup2_error_t error) { pushError(6, error); }

size_t ScriptedDeviceApi::pendingItems() const {
    std::lock_guard<std::mutex> lock(mutex);
    return incoming.size();
}

void ScriptedDeviceApi::fireEvent(int type, const std::string& udid, int connType) {
    idevice_event_cb_t callback;
    void* user;
    {
        std::lock_guard<std::mutex> lock(mutex);
        callback = eventCallback;
        user = eventUser;
    }
    if (!callback) return;
    std::thread eventThread([&] {
        idevice_event_t event{};
        event.event = static_cast<idevice_event_type>(type);
        event.udid = udid.c_str();
        event.conn_type = static_cast<idevice_connection_type>(connType);
        callback(&event, user);
    });
    eventThread.join();
}

void ScriptedDeviceApi::notify(const std::string& name) {
    std::vector<std::pair<np_notify_cb_t, void*>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (Handle* h : live)
            if (h->kind == 3 && h->callback) targets.emplace_back(h->callback, h->user);
    }
    for (auto& target : targets) target.first(name.c_str(), target.second);
}

std::vector<std::string> ScriptedDeviceApi::violations() const {
    std::lock_guard<std::mutex> lock(mutex);
    return violationList;
}
std::vector<std::string> ScriptedDeviceApi::observed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return observedList;
}
std::vector<std::string> ScriptedDeviceApi::posted() const {
    std::lock_guard<std::mutex> lock(mutex);
    return postedList;
}
std::vector<std::string> ScriptedDeviceApi::calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return callList;
}
std::vector<int> ScriptedDeviceApi::lockOperations() const {
    std::lock_guard<std::mutex> lock(mutex);
    return lockOps;
}
std::string ScriptedDeviceApi::sentRaw() const {
    std::lock_guard<std::mutex> lock(mutex);
    return raw;
}
std::vector<ScriptedDeviceApi::Status> ScriptedDeviceApi::statuses() const {
    std::lock_guard<std::mutex> lock(mutex);
    return statusList;
}
std::string ScriptedDeviceApi::requestName() const {
    std::lock_guard<std::mutex> lock(mutex);
    return request;
}
plist_t ScriptedDeviceApi::requestOptions() const {
    std::lock_guard<std::mutex> lock(mutex);
    return options;
}
unsigned long long ScriptedDeviceApi::simulatedWaitMs() const {
    std::lock_guard<std::mutex> lock(mutex);
    return waitedMs;
}
int ScriptedDeviceApi::openHandles() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(live.size() + descriptors.size());
}
bool ScriptedDeviceApi::subscribed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return eventCallback != nullptr;
}

void* ScriptedDeviceApi::addHandle(int kind, const std::string& udid) {
    Handle* h = new Handle;
    h->kind = kind;
    h->udid = udid;
    live.insert(h);
    return h;
}

bool ScriptedDeviceApi::dropHandle(const void* pointer, int kind, const char* callName) {
    Handle* h = handle(pointer, kind, callName);
    if (!h) return false;
    live.erase(h);
    delete h;
    return true;
}

void ScriptedDeviceApi::violation(const std::string& text) { violationList.push_back(text); }
void ScriptedDeviceApi::call(const char* name) { callList.push_back(name); }

ScriptedDeviceApi::Handle* ScriptedDeviceApi::handle(const void* pointer, int kind, const char* callName) {
    Handle* h = reinterpret_cast<Handle*>(const_cast<void*>(pointer));
    if (!h || !live.count(h) || h->kind != kind) {
        violation(std::string(callName) + ": invalid handle");
        return nullptr;
    }
    return h;
}

idevice_error_t ScriptedDeviceApi::eventSubscribe(idevice_event_cb_t callback, void* user) {
    std::lock_guard<std::mutex> lock(mutex);
    call("idevice_event_subscribe");
    eventCallback = callback;
    eventUser = user;
    return IDEVICE_E_SUCCESS;
}

idevice_error_t ScriptedDeviceApi::getDeviceList(char*** list, int* count) {
    std::lock_guard<std::mutex> lock(mutex);
    call("idevice_get_device_list");
    *list = nullptr;
    *count = 0;
    if (!usbmuxdRunning) return IDEVICE_E_NO_DEVICE;
    char** result = static_cast<char**>(std::calloc(deviceList.size() + 1, sizeof(char*)));
    for (size_t i = 0; i < deviceList.size(); ++i) result[i] = strdup(deviceList[i].c_str());
    *list = result;
    *count = static_cast<int>(deviceList.size());
    return IDEVICE_E_SUCCESS;
}

idevice_error_t ScriptedDeviceApi::deviceListFree(char** list) {
    std::lock_guard<std::mutex> lock(mutex);
    call("idevice_device_list_free");
    if (list) {
        for (char** p = list; *p; ++p) std::free(*p);
        std::free(list);
    }
    return IDEVICE_E_SUCCESS;
}

idevice_error_t ScriptedDeviceApi::deviceNew(idevice_t* device, const char* udid) {
    std::lock_guard<std::mutex> lock(mutex);
    call("idevice_new");
    if (!device || !udid) return IDEVICE_E_INVALID_ARG;
    if (!usbmuxdRunning || !devices.count(udid)) return IDEVICE_E_NO_DEVICE;
    *device = as<idevice_t>(addHandle(1, udid));
    return IDEVICE_E_SUCCESS;
}

idevice_error_t ScriptedDeviceApi::deviceFree(idevice_t device) {
    std::lock_guard<std::mutex> lock(mutex);
    call("idevice_free");
    if (!dropHandle(device, 1, "idevice_free")) return IDEVICE_E_INVALID_ARG;
    return IDEVICE_E_SUCCESS;
}

lockdownd_error_t ScriptedDeviceApi::lockdowndClientNewWithHandshake(idevice_t device, lockdownd_client_t* client,
                                                                     const char* label) {
    std::lock_guard<std::mutex> lock(mutex);
    call("lockdownd_client_new_with_handshake");
    (void)label;
    Handle* d = handle(device, 1, "lockdownd_client_new_with_handshake");
    if (!d || !client) return LOCKDOWN_E_INVALID_ARG;
    lockdownd_error_t result = devices[d->udid].handshake;
    if (result != LOCKDOWN_E_SUCCESS) return result;
    *client = as<lockdownd_client_t>(addHandle(2, d->udid));
    return LOCKDOWN_E_SUCCESS;
}

lockdownd_error_t ScriptedDeviceApi::lockdowndClientFree(lockdownd_client_t client) {
    std::lock_guard<std::mutex> lock(mutex);
    call("lockdownd_client_free");
    if (!dropHandle(client, 2, "lockdownd_client_free")) return LOCKDOWN_E_INVALID_ARG;
    return LOCKDOWN_E_SUCCESS;
}

lockdownd_error_t ScriptedDeviceApi::lockdowndGetValue(lockdownd_client_t client, const char* domain, const char* key,
                                                       plist_t* value) {
    std::lock_guard<std::mutex> lock(mutex);
    call("lockdownd_get_value");
    Handle* h = handle(client, 2, "lockdownd_get_value");
    if (!h || !value) return LOCKDOWN_E_INVALID_ARG;
    *value = nullptr;
    Device& device = devices[h->udid];
    if (!domain && !key) {
        if (device.getValueResult != LOCKDOWN_E_SUCCESS) return device.getValueResult;
        *value = device.values ? plist_copy(device.values) : plist_new_dict();
        return LOCKDOWN_E_SUCCESS;
    }
    std::string name = std::string(domain ? domain : "") + "|" + (key ? key : "");
    auto it = device.domainValues.find(name);
    if (it == device.domainValues.end() || !it->second) return LOCKDOWN_E_MISSING_VALUE;
    *value = plist_copy(it->second);
    return LOCKDOWN_E_SUCCESS;
}

lockdownd_error_t ScriptedDeviceApi::startService(lockdownd_client_t client, const char* identifier,
                                                  lockdownd_service_descriptor_t* service) {
    Handle* h = handle(client, 2, "lockdownd_start_service");
    if (!h || !identifier || !service) return LOCKDOWN_E_INVALID_ARG;
    if (*service) violation(std::string("service descriptor out-pointer not null for ") + identifier);
    Service script = services.count(identifier) ? services[identifier] : Service();
    if (script.result != LOCKDOWN_E_SUCCESS) return script.result;
    auto descriptor = new lockdownd_service_descriptor{};
    descriptor->port = script.port;
    descriptor->ssl_enabled = script.ssl;
    descriptor->identifier = strdup(identifier);
    descriptors.insert(descriptor);
    *service = descriptor;
    return LOCKDOWN_E_SUCCESS;
}

lockdownd_error_t ScriptedDeviceApi::lockdowndStartService(lockdownd_client_t client, const char* identifier,
                                                           lockdownd_service_descriptor_t* service) {
    std::lock_guard<std::mutex> lock(mutex);
    call("lockdownd_start_service");
    return startService(client, identifier, service);
}

lockdownd_error_t ScriptedDeviceApi::lockdowndStartServiceWithEscrowBag(lockdownd_client_t client,
                                                                        const char* identifier,
                                                                        lockdownd_service_descriptor_t* service) {
    std::lock_guard<std::mutex> lock(mutex);
    call("lockdownd_start_service_with_escrow_bag");
    return startService(client, identifier, service);
}

lockdownd_error_t ScriptedDeviceApi::lockdowndServiceDescriptorFree(lockdownd_service_descriptor_t service) {
    std::lock_guard<std::mutex> lock(mutex);
    call("lockdownd_service_descriptor_free");
    if (!service) return LOCKDOWN_E_SUCCESS;
    if (!descriptors.erase(service)) {
        violation("lockdownd_service_descriptor_free: unknown descriptor");
        return LOCKDOWN_E_INVALID_ARG;
    }
    std::free(service->identifier);
    delete service;
    return LOCKDOWN_E_SUCCESS;
}

np_error_t ScriptedDeviceApi::npClientNew(idevice_t device, lockdownd_service_descriptor_t service,
                                          np_client_t* client) {
    std::lock_guard<std::mutex> lock(mutex);
    call("np_client_new");
    Handle* d = handle(device, 1, "np_client_new");
    if (!d || !service || !client) return NP_E_INVALID_ARG;
    if (!descriptors.count(service)) violation("np_client_new: descriptor already freed");
    if (npNewResult != NP_E_SUCCESS) return npNewResult;
    *client = as<np_client_t>(addHandle(3, d->udid));
    return NP_E_SUCCESS;
}

np_error_t ScriptedDeviceApi::npClientFree(np_client_t client) {
    std::lock_guard<std::mutex> lock(mutex);
    call("np_client_free");
    if (!dropHandle(client, 3, "np_client_free")) return NP_E_INVALID_ARG;
    return NP_E_SUCCESS;
}

np_error_t ScriptedDeviceApi::npSetNotifyCallback(np_client_t client, np_notify_cb_t callback, void* user) {
    std::lock_guard<std::mutex> lock(mutex);
    call("np_set_notify_callback");
    Handle* h = handle(client, 3, "np_set_notify_callback");
    if (!h) return NP_E_INVALID_ARG;
    if (npCallbackResult != NP_E_SUCCESS) return npCallbackResult;
    h->callback = callback;
    h->user = user;
    return NP_E_SUCCESS;
}

np_error_t ScriptedDeviceApi::npObserveNotifications(np_client_t client, const char** notifications) {
    std::lock_guard<std::mutex> lock(mutex);
    call("np_observe_notifications");
    if (!handle(client, 3, "np_observe_notifications") || !notifications) return NP_E_INVALID_ARG;
    if (npObserveResult != NP_E_SUCCESS) return npObserveResult;
    for (const char** p = notifications; *p; ++p) observedList.push_back(*p);
    return NP_E_SUCCESS;
}

np_error_t ScriptedDeviceApi::npPostNotification(np_client_t client, const char* notification) {
    std::lock_guard<std::mutex> lock(mutex);
    call("np_post_notification");
    if (!handle(client, 3, "np_post_notification") || !notification) return NP_E_INVALID_ARG;
    if (npPostResult != NP_E_SUCCESS) return npPostResult;
    postedList.push_back(notification);
    return NP_E_SUCCESS;
}

afc_error_t ScriptedDeviceApi::afcClientNew(idevice_t device, lockdownd_service_descriptor_t service,
                                            afc_client_t* client) {
    std::lock_guard<std::mutex> lock(mutex);
    call("afc_client_new");
    Handle* d = handle(device, 1, "afc_client_new");
    if (!d || !service || !client) return AFC_E_INVALID_ARG;
    if (afcNewResult != AFC_E_SUCCESS) return afcNewResult;
    *client = as<afc_client_t>(addHandle(4, d->udid));
    return AFC_E_SUCCESS;
}

afc_error_t ScriptedDeviceApi::afcClientFree(afc_client_t client) {
    std::lock_guard<std::mutex> lock(mutex);
    call("afc_client_free");
    if (!dropHandle(client, 4, "afc_client_free")) return AFC_E_INVALID_ARG;
    return AFC_E_SUCCESS;
}

afc_error_t ScriptedDeviceApi::afcGetFileInfo(afc_client_t client, const char* path, char*** info) {
    std::lock_guard<std::mutex> lock(mutex);
    call("afc_get_file_info");
    Handle* h = handle(client, 4, "afc_get_file_info");
    if (!h || !path || !info) return AFC_E_INVALID_ARG;
    *info = nullptr;
    auto& files = devices[h->udid].files;
    auto it = files.find(path);
    if (it == files.end()) return AFC_E_OBJECT_NOT_FOUND;
    char** list = static_cast<char**>(std::calloc(5, sizeof(char*)));
    list[0] = strdup("st_size");
    list[1] = strdup(std::to_string(it->second.size()).c_str());
    list[2] = strdup("st_ifmt");
    list[3] = strdup("S_IFREG");
    *info = list;
    return AFC_E_SUCCESS;
}

afc_error_t ScriptedDeviceApi::afcDictionaryFree(char** dictionary) {
    std::lock_guard<std::mutex> lock(mutex);
    call("afc_dictionary_free");
    if (dictionary) {
        for (char** p = dictionary; *p; ++p) std::free(*p);
        std::free(dictionary);
    }
    return AFC_E_SUCCESS;
}

afc_error_t ScriptedDeviceApi::afcFileOpen(afc_client_t client, const char* path, afc_file_mode_t mode,
                                           uint64_t* handleOut) {
    std::lock_guard<std::mutex> lock(mutex);
    call("afc_file_open");
    Handle* h = handle(client, 4, "afc_file_open");
    if (!h || !path || !handleOut) return AFC_E_INVALID_ARG;
    auto& files = devices[h->udid].files;
    if (std::string(path) == "/com.apple.itunes.lock_sync") {
        if (lockFileOpenResult != AFC_E_SUCCESS) return lockFileOpenResult;
        files.emplace(path, std::string());
    } else if (mode == AFC_FOPEN_RDONLY && !files.count(path)) {
        return AFC_E_OBJECT_NOT_FOUND;
    }
    uint64_t id = nextFileHandle++;
    openFiles[id] = OpenFile{path, 0};
    *handleOut = id;
    return AFC_E_SUCCESS;
}

afc_error_t ScriptedDeviceApi::afcFileRead(afc_client_t client, uint64_t fileHandle, char* data, uint32_t length,
                                           uint32_t* bytesRead) {
    std::lock_guard<std::mutex> lock(mutex);
    call("afc_file_read");
    Handle* h = handle(client, 4, "afc_file_read");
    if (!h || !data || !bytesRead) return AFC_E_INVALID_ARG;
    auto it = openFiles.find(fileHandle);
    if (it == openFiles.end()) return AFC_E_INVALID_ARG;
    const std::string& content = devices[h->udid].files[it->second.path];
    size_t available = content.size() > it->second.offset ? content.size() - it->second.offset : 0;
    size_t n = std::min<size_t>(available, length);
    std::memcpy(data, content.data() + it->second.offset, n);
    it->second.offset += n;
    *bytesRead = static_cast<uint32_t>(n);
    return AFC_E_SUCCESS;
}

afc_error_t ScriptedDeviceApi::afcFileClose(afc_client_t client, uint64_t fileHandle) {
    std::lock_guard<std::mutex> lock(mutex);
    call("afc_file_close");
    if (!handle(client, 4, "afc_file_close")) return AFC_E_INVALID_ARG;
    if (!openFiles.erase(fileHandle)) {
        violation("afc_file_close: unknown file handle");
        return AFC_E_INVALID_ARG;
    }
    return AFC_E_SUCCESS;
}

afc_error_t ScriptedDeviceApi::afcFileLock(afc_client_t client, uint64_t fileHandle, afc_lock_op_t operation) {
    std::lock_guard<std::mutex> lock(mutex);
    call("afc_file_lock");
    if (!handle(client, 4, "afc_file_lock")) return AFC_E_INVALID_ARG;
    if (!openFiles.count(fileHandle)) violation("afc_file_lock: unknown file handle");
    lockOps.push_back(static_cast<int>(operation));
    if (operation == AFC_LOCK_EX && !lockResults.empty()) {
        afc_error_t result = lockResults.front();
        lockResults.pop_front();
        return result;
    }
    return AFC_E_SUCCESS;
}

mobilebackup2_error_t ScriptedDeviceApi::mobilebackup2ClientNew(idevice_t device,
                                                                lockdownd_service_descriptor_t service,
                                                                mobilebackup2_client_t* client) {
    std::lock_guard<std::mutex> lock(mutex);
    call("mobilebackup2_client_new");
    Handle* d = handle(device, 1, "mobilebackup2_client_new");
    if (!d || !service || !client) return MOBILEBACKUP2_E_INVALID_ARG;
    if (mobilebackup2NewResult != MOBILEBACKUP2_E_SUCCESS) return mobilebackup2NewResult;
    *client = as<mobilebackup2_client_t>(addHandle(5, d->udid));
    lost = false;  // a new connection
    return MOBILEBACKUP2_E_SUCCESS;
}

mobilebackup2_error_t ScriptedDeviceApi::mobilebackup2ClientFree(mobilebackup2_client_t client) {
    std::lock_guard<std::mutex> lock(mutex);
    call("mobilebackup2_client_free");
    if (!dropHandle(client, 5, "mobilebackup2_client_free")) return MOBILEBACKUP2_E_INVALID_ARG;
    return MOBILEBACKUP2_E_SUCCESS;
}

mobilebackup2_error_t ScriptedDeviceApi::mobilebackup2VersionExchange(mobilebackup2_client_t client,
                                                                      double localVersions[], char count,
                                                                      double* remote) {
    std::lock_guard<std::mutex> lock(mutex);
    call("mobilebackup2_version_exchange");
    if (!handle(client, 5, "mobilebackup2_version_exchange")) return MOBILEBACKUP2_E_INVALID_ARG;
    offeredVersions.assign(localVersions, localVersions + count);
    if (versionResult != MOBILEBACKUP2_E_SUCCESS) return versionResult;
    *remote = remoteVersion;
    return MOBILEBACKUP2_E_SUCCESS;
}

mobilebackup2_error_t ScriptedDeviceApi::mobilebackup2SendRequest(mobilebackup2_client_t client,
                                                                  const char* requestText,
                                                                  const char* targetIdentifier,
                                                                  const char* sourceIdentifier, plist_t opts) {
    std::lock_guard<std::mutex> lock(mutex);
    call("mobilebackup2_send_request");
    if (!handle(client, 5, "mobilebackup2_send_request") || !requestText || !targetIdentifier)
        return MOBILEBACKUP2_E_INVALID_ARG;
    request = std::string(requestText) + "|" + targetIdentifier + "|" + (sourceIdentifier ? sourceIdentifier : "");
    if (options) plist_free(options);
    options = opts ? plist_copy(opts) : nullptr;
    return requestResult;
}

bool ScriptedDeviceApi::runLeadingAction(std::unique_lock<std::mutex>& lock) {
    if (incoming.empty() || incoming.front().kind != 4) return false;
    std::function<void()> action = std::move(incoming.front().action);
    incoming.pop_front();
    lock.unlock();
    action();
    lock.lock();
    return true;
}

bool ScriptedDeviceApi::connectionDead() {
    if (!lost && !incoming.empty() && incoming.front().kind == 5) {
        lost = true;
        lostMessageError = incoming.front().error;
        incoming.pop_front();
    }
    return lost;
}

mobilebackup2_error_t ScriptedDeviceApi::mobilebackup2ReceiveMessage(mobilebackup2_client_t client,
                                                                     plist_t* message, char** name) {
    std::unique_lock<std::mutex> lock(mutex);
    call("mobilebackup2_receive_message");
    if (!handle(client, 5, "mobilebackup2_receive_message")) return MOBILEBACKUP2_E_INVALID_ARG;
    *message = nullptr;
    if (name) *name = nullptr;
    while (runLeadingAction(lock)) {
    }
    // A dead connection fails at once, without waiting for the time-out.
    if (connectionDead()) return lostMessageError;
    if (!incoming.empty() && incoming.front().kind == 6) {
        mobilebackup2_error_t error = incoming.front().error;
        incoming.pop_front();
        return error;
    }
    if (incoming.empty() || incoming.front().kind == 3) {
        if (!incoming.empty()) incoming.pop_front();
        waitedMs += RECEIVE_TIMEOUT_MS;
        return MOBILEBACKUP2_E_RECEIVE_TIMEOUT;
    }
    Item item = std::move(incoming.front());
    incoming.pop_front();
    if (item.kind != 1) {
        violation("message read while raw bytes were pending");
        return MOBILEBACKUP2_E_PLIST_ERROR;
    }
    *message = item.message;
    plist_t first = plist_get_node_type(item.message) == PLIST_ARRAY ? plist_array_get_item(item.message, 0) : nullptr;
    if (first && plist_get_node_type(first) == PLIST_STRING && name) {
        char* text = nullptr;
        plist_get_string_val(first, &text);
        *name = text;
    }
    return MOBILEBACKUP2_E_SUCCESS;
}

mobilebackup2_error_t ScriptedDeviceApi::mobilebackup2SendStatusResponse(mobilebackup2_client_t client, int code,
                                                                         const char* description, plist_t status) {
    std::lock_guard<std::mutex> lock(mutex);
    call("mobilebackup2_send_status_response");
    if (!handle(client, 5, "mobilebackup2_send_status_response")) return MOBILEBACKUP2_E_INVALID_ARG;
    if (lost) return MOBILEBACKUP2_E_MUX_ERROR;
    Status s;
    s.code = code;
    s.hasDescription = description != nullptr;
    s.description = description ? description : "";
    s.plist = status ? plist_copy(status) : nullptr;
    statusList.push_back(s);
    return statusResult;
}

mobilebackup2_error_t ScriptedDeviceApi::mobilebackup2SendRaw(mobilebackup2_client_t client, const char* data,
                                                              uint32_t length, uint32_t* sent) {
    std::lock_guard<std::mutex> lock(mutex);
    call("mobilebackup2_send_raw");
    if (!handle(client, 5, "mobilebackup2_send_raw") || !data || length == 0 || !sent)
        return MOBILEBACKUP2_E_INVALID_ARG;
    *sent = 0;
    if (lost) return MOBILEBACKUP2_E_MUX_ERROR;
    uint32_t n = length;
    if (rawSendBudget >= 0) {
        n = static_cast<uint32_t>(std::min<long long>(rawSendBudget, length));
        rawSendBudget -= n;
    }
    raw.append(data, n);
    *sent = n;
    return n > 0 ? MOBILEBACKUP2_E_SUCCESS : MOBILEBACKUP2_E_MUX_ERROR;
}

mobilebackup2_error_t ScriptedDeviceApi::mobilebackup2ReceiveRaw(mobilebackup2_client_t client, char* data,
                                                                 uint32_t length, uint32_t* received) {
    std::unique_lock<std::mutex> lock(mutex);
    call("mobilebackup2_receive_raw");
    if (!handle(client, 5, "mobilebackup2_receive_raw") || !data || length == 0 || !received)
        return MOBILEBACKUP2_E_INVALID_ARG;
    *received = 0;
    if (lost) return MOBILEBACKUP2_E_MUX_ERROR;
    uint32_t got = 0;
    while (got < length) {
        if (got == 0 && runLeadingAction(lock)) continue;
        if (incoming.empty() || incoming.front().kind != 2) break;
        Item& item = incoming.front();
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(item.bytes.size(), length - got));
        std::memcpy(data + got, item.bytes.data(), n);
        item.bytes.erase(0, n);
        got += n;
        if (item.bytes.empty()) incoming.pop_front();
    }
    // Bytes that came before the connection closed are delivered; the next receive fails.
    const bool closing = !incoming.empty() && incoming.front().kind == 5;
    if (got == 0 && closing) {
        connectionDead();
        return MOBILEBACKUP2_E_MUX_ERROR;
    }
    if (got < length && !closing) {
        // Whatever comes next did not arrive within the receive time-out.
        if (!incoming.empty() && incoming.front().kind == 3) incoming.pop_front();
        else if (!incoming.empty() && (incoming.front().kind == 1 || incoming.front().kind == 6))
            violation("raw read while a message was pending");
        waitedMs += RECEIVE_TIMEOUT_MS;
    }
    *received = got;
    return MOBILEBACKUP2_E_SUCCESS;
}

} // namespace testkit
