#pragma once
// A machine for the device page's detection as a test writes it: the service check's answer,
// whether the device list works, and each device's name or failure. Every question is recorded;
// a hold keeps property reads waiting until the test releases them, so that a test can act while
// a detection is under way.

#include "device/DeviceAccess.h"

#include <valtrix/base/Incident.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ScriptedDeviceAccess : public DeviceAccess {
public:
    struct Device {
        std::string udid;
        std::string name;      // its "DeviceName"
        bool named = true;     // false: the properties have no "DeviceName"
        bool fails = false;    // the property read fails...
        std::string failure;   // ...with this message

        static Device ok(std::string udid, std::string name) { return {std::move(udid), std::move(name), true, false, {}}; }
        static Device unnamed(std::string udid) { return {std::move(udid), {}, false, false, {}}; }
        static Device failing(std::string udid, std::string message) {
            return {std::move(udid), {}, true, true, std::move(message)};
        }
    };

    // The script (set before the detection starts).
    Service service = Service::NoManager;
    bool listFails = false;
    std::vector<Device> devices;

    Service appleService(const std::atomic<bool>*) override {
        record("service");
        return service;
    }

    std::set<std::string> listDevices(tarvo::common::Incident& incident) override {
        record("list");
        incident.reset();
        std::set<std::string> udids;
        if (listFails) {
            incident.set(-1, "无法连接usbmuxd", "test", "listDevices", __LINE__);
            return udids;
        }
        for (const Device& device : devices) udids.insert(device.udid);
        return udids;
    }

    std::map<std::string, std::string> listDeviceInfo(const std::string& udid,
                                                      tarvo::common::Incident& incident) override {
        record("info " + udid);
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++waiting;
            changed.notify_all();
            changed.wait(lock, [this] { return !held; });
            --waiting;
        }
        incident.reset();
        std::map<std::string, std::string> info;
        for (const Device& device : devices) {
            if (device.udid != udid) continue;
            if (device.fails) {
                incident.set(-1, device.failure, "test", "listDeviceInfo", __LINE__);
                return info;
            }
            info["UniqueDeviceID"] = udid;
            if (device.named) info["DeviceName"] = device.name;
        }
        return info;
    }

    // Property reads wait from now on until release().
    void hold() {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        held = false;
        changed.notify_all();
    }
    // Waits until a property read is waiting on the hold.
    bool waitUntilHeld(int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return waiting > 0; });
    }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }
    void clearCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        asked.clear();
    }

private:
    void record(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(call);
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0;
    std::vector<std::string> asked;
};
