// Device events from the library's dispatcher reach the device page's target: arrival and
// removal only, and nothing once the page is detached.
#include "device/DeviceEventRelay.h"

#include <valtrix/device/ImsDevice.h>

#include <libimobiledevice/libimobiledevice.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct Seen {
    int event;
    std::string udid;
    bool operator==(const Seen& o) const { return event == o.event && udid == o.udid; }
};

void dispatch(idevice_event_type type, const char* udid, int connType = 1) {
    tarvo::ims::ImsDevice::dispatchDeviceEvent(type, udid, connType);
}

class DeviceEventRelayTest : public ::testing::Test {
protected:
    void TearDown() override { tarvo::ims::ImsDevice::clearDeviceEventCallbacks(); }
};

TEST_F(DeviceEventRelayTest, ForwardsArrivalAndRemovalThroughTheLibrary) {
    DeviceEventRelay relay;
    std::vector<Seen> seen;
    relay.attach([&](int event, const std::string& udid) { seen.push_back({event, udid}); });
    tarvo::ims::ImsDevice::registerDeviceEventCallback(&DeviceEventRelay::onDeviceEvent, &relay);
    dispatch(IDEVICE_DEVICE_ADD, "00008030-001A");
    dispatch(IDEVICE_DEVICE_PAIRED, "00008030-001A");
    dispatch(IDEVICE_DEVICE_REMOVE, "00008030-001A", 2);
    const std::vector<Seen> expected = {{1, "00008030-001A"}, {2, "00008030-001A"}};
    EXPECT_EQ(seen, expected);
}

TEST_F(DeviceEventRelayTest, NothingReachesADetachedTarget) {
    DeviceEventRelay relay;
    int calls = 0;
    relay.attach([&](int, const std::string&) { ++calls; });
    tarvo::ims::ImsDevice::registerDeviceEventCallback(&DeviceEventRelay::onDeviceEvent, &relay);
    relay.detach();
    dispatch(IDEVICE_DEVICE_ADD, "a");
    EXPECT_EQ(calls, 0);
    DeviceEventRelay::onDeviceEvent(1, "a", 1, nullptr);
}

TEST_F(DeviceEventRelayTest, DetachWaitsForADeliveryUnderWay) {
    DeviceEventRelay relay;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    relay.attach([&](int, const std::string&) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    std::thread events([&] { DeviceEventRelay::onDeviceEvent(2, "u", 1, &relay); });
    while (!inside.load()) std::this_thread::yield();
    relay.detach();
    EXPECT_TRUE(finished.load());
    events.join();
}

} // namespace
