#pragma once
// Carries device arrival and removal from the device library's event thread to the device page.
// The library calls every registered listener until the process ends; the relay lets the
// program detach its page before the window goes away, and waits for a delivery under way.

#include <functional>
#include <mutex>
#include <string>

class DeviceEventRelay {
public:
    using Target = std::function<void(int event, const std::string& udid)>;

    void attach(Target target);
    // After detach() returns, no delivery is running and none will reach the old target.
    void detach();

    // The listener registered with the library (user = the relay): forwards the codes 1 (added)
    // and 2 (removed) with the udid and ignores every other code and the connection type.
    static void onDeviceEvent(int event, const std::string& udid, int connType, void* user);

private:
    void deliver(int event, const std::string& udid);

    std::mutex mutex;
    Target target;
};
