#pragma once

#include <valtrix/ValtrixExport.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <valtrix/base/Incident.h>

// libimobiledevice's handles, which only the library's own device classes use.
struct afc_client_private;
struct idevice_private;
struct lockdownd_client_private;
struct lockdownd_service_descriptor;
struct np_client_private;

namespace tarvo {
namespace ims {

// event: 1 added, 2 removed, 3 paired; connType as libimobiledevice gives it.
using DeviceEventCallback = std::function<void(int event, const std::string& udid, int connType, void* user)>;

// Base of the classes that talk to one connected device: the device list, property
// queries and device events (static part), and the connections to one device (instances).
class VALTRIX_EXPORT ImsDevice {
public:
    // Subscribes the event dispatcher with libimobiledevice; returns its result code.
    static int staticInitializer();
    static void registerDeviceEventCallback(DeviceEventCallback callback, void* user);
    static void clearDeviceEventCallbacks();
    static std::set<std::string> listDevices(tarvo::common::Incident& incident);
    static std::map<std::string, std::string> listDeviceInfo(const std::string& udid,
                                                             tarvo::common::Incident& incident);

    ImsDevice(const std::string& udid, const std::string& label);
    ImsDevice(const ImsDevice&) = delete;
    ImsDevice& operator=(const ImsDevice&) = delete;
    virtual ~ImsDevice();

    // Called on the device-event thread when this object's device is removed; only sets flags.
    virtual void removedCallback() = 0;

    void cancel() { cancelled.store(true); }
    bool isCancelled() const { return cancelled.load(); }

    void initDevice(tarvo::common::Incident& incident);
    void connectToLockdowndService(tarvo::common::Incident& incident);
    void setupNotificationsServiceOnDevice(unsigned int mask, tarvo::common::Incident& incident);
    void startAfcServiceOnDevice(tarvo::common::Incident& incident);
    void reset(tarvo::common::Incident& incident);

    static void notifyCallback(const char* notification, void* user);

    // What the event dispatcher that staticInitializer subscribes does with one event (event
    // and connType as libimobiledevice gives them; udid may be null).
    static void dispatchDeviceEvent(int event, const char* udid, int connType);

protected:
    // Takes this object out of the device registry (only when it is the registered one) and
    // detaches it from notifications. The most-derived destructor calls it first, so that no
    // removal event reaches an object whose derived part is being destroyed.
    void unregisterDevice();
    // Lets removal events reach this object. The most-derived constructor calls it last: an
    // event that arrives while the object is still being built finds nothing to call.
    void deviceReady();

    // Starts a lockdownd service over client; null (and the record set) when it failed or
    // has no usable port.
    static lockdownd_service_descriptor* startServiceOnDevice(lockdownd_client_private* client, const char* identifier,
                                                               bool withEscrowBag, const char* noPortText,
                                                               const char* file, const char* function, unsigned line,
                                                               tarvo::common::Incident& incident);

    std::string udid;
    std::string label;
    idevice_private* device = nullptr;
    lockdownd_client_private* lockdownClient = nullptr;
    np_client_private* notificationClient = nullptr;
    afc_client_private* afcClient = nullptr;
    std::atomic<bool> cancelled{false};

private:
    bool ready = false;  // guarded by the registry's mutex
};

} // namespace ims
} // namespace tarvo
