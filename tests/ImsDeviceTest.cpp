#include <valtrix/device/ImsDevice.h>

#include <gtest/gtest.h>

#include <atomic>

#include "CommaLocale.h"
#include "ScriptedDeviceApi.h"

using tarvo::common::Incident;
using tarvo::ims::ImsDevice;
using testkit::ScriptedDeviceApi;

namespace {

const std::string UDID = "00008030-001a2b3c4d5e802e";

class Probe : public ImsDevice {
public:
    Probe(const std::string& udid) : ImsDevice(udid, "backup") { deviceReady(); }
    ~Probe() override { unregisterDevice(); }
    void removedCallback() override { removed++; }
    std::atomic<int> removed{0};
};

struct ImsDeviceTest : ::testing::Test {
    ScriptedDeviceApi fake;
    void SetUp() override {
        ImsDevice::clearDeviceEventCallbacks();
        ImsDevice::staticInitializer();
    }
    void TearDown() override {
        ImsDevice::clearDeviceEventCallbacks();
        EXPECT_TRUE(fake.violations().empty()) << fake.violations().front();
        EXPECT_EQ(0, fake.openHandles());
    }
};

plist_t fullValues() {
    return testkit::plistDict({
        {"ActivationState", plist_new_string("Activated")},
        {"DeviceName", plist_new_string("张三的 iPhone")},
        {"HostAttached", plist_new_bool(1)},
        {"PasswordProtected", plist_new_bool(0)},
        {"ChipID", plist_new_uint(32768)},
        {"UniqueChipID", plist_new_uint(18446744073709551615ULL)},
        {"TimeZoneOffsetFromUTC", plist_new_real(28800.5)},
        {"ProductType", plist_new_string("iPhone12,1")},
        {"NotInTheList", plist_new_string("ignored")},
    });
}

} // namespace

TEST_F(ImsDeviceTest, ListDevicesSortedWithoutDuplicates) {
    struct Case {
        std::vector<std::string> list;
        std::set<std::string> expected;
    } cases[] = {
        {{}, {}},
        {{"a1"}, {"a1"}},
        {{"c3", "a1", "b2"}, {"a1", "b2", "c3"}},
        {{"b2", "a1", "b2"}, {"a1", "b2"}},
    };
    for (const auto& c : cases) {
        fake.deviceList = c.list;
        Incident incident(-1, "stale");
        EXPECT_EQ(c.expected, ImsDevice::listDevices(incident));
        EXPECT_TRUE(incident.succeeded());
    }
}

TEST_F(ImsDeviceTest, ListDevicesWithoutUsbmuxdIsEmptyAndSuccessful) {
    fake.usbmuxdRunning = false;
    fake.deviceList = {"a1"};
    Incident incident(-1, "stale");
    EXPECT_TRUE(ImsDevice::listDevices(incident).empty());
    EXPECT_TRUE(incident.succeeded());
}

TEST_F(ImsDeviceTest, DeviceInfoGivesEveryValueTypeAsText) {
    testkit::CommaLocale comma;  // a real is formatted with a dot whatever the locale
    fake.addDevice(UDID, fullValues());
    Incident incident;
    auto info = ImsDevice::listDeviceInfo(UDID, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    std::map<std::string, std::string> expected = {
        {"ActivationState", "Activated"},   {"DeviceName", "张三的 iPhone"},
        {"HostAttached", "1"},              {"PasswordProtected", "0"},
        {"ChipID", "32768"},                {"UniqueChipID", "18446744073709551615"},
        {"TimeZoneOffsetFromUTC", "28800.500000"}, {"ProductType", "iPhone12,1"},
    };
    // Keys the device lacks (no SIM card: no subscriber codes) are left out.
    EXPECT_EQ(expected, info);
    auto calls = fake.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "lockdownd_client_free"), calls.end());
}

TEST_F(ImsDeviceTest, DeviceInfoRefusesAnUnsupportedType) {
    struct Case {
        plist_t value;
        int type;
    } cases[] = {
        {plist_new_data("ab", 2), PLIST_DATA},
        {plist_new_array(), PLIST_ARRAY},
        {plist_new_dict(), PLIST_DICT},
        {plist_new_date(0, 0), PLIST_DATE},
    };
    for (const auto& c : cases) {
        ScriptedDeviceApi local;
        local.addDevice(UDID, testkit::plistDict({{"BuildVersion", plist_new_string("17A577")},
                                                  {"DeviceName", plist_new_string("phone")},
                                                  {"MobileSubscriberCountryCode", c.value},
                                                  {"ProductType", plist_new_string("iPhone12,1")}}));
        Incident incident;
        auto info = ImsDevice::listDeviceInfo(UDID, incident);
        EXPECT_EQ(-1, incident.getCode());
        EXPECT_EQ("MobileSubscriberCountryCode: type[" + std::to_string(c.type) + "] not supported!",
                  incident.getMessage());
        // The pairs before the key stay; the walk stops there.
        std::map<std::string, std::string> before = {{"BuildVersion", "17A577"}, {"DeviceName", "phone"}};
        EXPECT_EQ(before, info);
        EXPECT_EQ(0, local.openHandles());
    }
    tarvo::ims::DeviceApi::install(&fake);
}

TEST_F(ImsDeviceTest, DeviceInfoHandshakeAndOpenFailures) {
    struct Case {
        lockdownd_error_t handshake;
        std::string message;
    } cases[] = {
        {LOCKDOWN_E_PASSWORD_PROTECTED, "密码保护"},
        {LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING, "配对对话应答挂起"},
        {LOCKDOWN_E_PLIST_ERROR, "PLIST错误"},
        {LOCKDOWN_E_USER_DENIED_PAIRING, "拒绝配对"},
    };
    fake.addDevice(UDID, fullValues());
    for (const auto& c : cases) {
        fake.devices[UDID].handshake = c.handshake;
        Incident incident;
        EXPECT_TRUE(ImsDevice::listDeviceInfo(UDID, incident).empty());
        EXPECT_EQ(-1, incident.getCode());
        EXPECT_EQ(c.message, incident.getMessage());
        EXPECT_EQ("listDeviceInfo", incident.getFunctionName());
        EXPECT_EQ(0, fake.openHandles());
    }
    fake.devices[UDID].handshake = LOCKDOWN_E_SUCCESS;
    fake.devices[UDID].getValueResult = LOCKDOWN_E_GET_PROHIBITED;
    Incident incident;
    EXPECT_TRUE(ImsDevice::listDeviceInfo(UDID, incident).empty());
    EXPECT_EQ("GET被禁止", incident.getMessage());

    EXPECT_TRUE(ImsDevice::listDeviceInfo("unplugged", incident).empty());
    EXPECT_EQ("未发现设备", incident.getMessage());
}

TEST_F(ImsDeviceTest, EventsReachListenersWithTheirUserPointer) {
    struct Seen {
        int event;
        std::string udid;
        int connType;
        void* user;
    };
    std::vector<Seen> seen;
    std::mutex seenMutex;
    int first = 1, second = 2;
    {
        // The caller's function object goes away right after registering.
        tarvo::ims::DeviceEventCallback temporary = [&](int e, const std::string& u, int c, void* user) {
            std::lock_guard<std::mutex> lock(seenMutex);
            seen.push_back({e, u, c, user});
        };
        ImsDevice::registerDeviceEventCallback(temporary, &first);
        ImsDevice::registerDeviceEventCallback(temporary, &second);
    }
    fake.fireEvent(1, "a1", 1);
    fake.fireEvent(3, "a1", 2);
    fake.fireEvent(2, "nobody", 1);
    ASSERT_EQ(6u, seen.size());
    EXPECT_EQ(1, seen[0].event);
    EXPECT_EQ(&first, seen[0].user);
    EXPECT_EQ(&second, seen[1].user);
    EXPECT_EQ(3, seen[2].event);
    EXPECT_EQ(2, seen[2].connType);
    EXPECT_EQ("nobody", seen[5].udid);

    ImsDevice::clearDeviceEventCallbacks();
    fake.fireEvent(1, "a1");
    EXPECT_EQ(6u, seen.size());
}

TEST_F(ImsDeviceTest, ListenerMayCallBackIntoTheRegistry) {
    std::atomic<int> calls{0};
    ImsDevice::registerDeviceEventCallback(
        [&](int, const std::string&, int, void*) {
            calls++;
            ImsDevice::registerDeviceEventCallback([&](int, const std::string&, int, void*) { calls += 10; }, nullptr);
            Incident incident;
            ImsDevice::listDevices(incident);
            Probe inside("listener-made");
        },
        nullptr);
    fake.fireEvent(2, UDID);
    EXPECT_EQ(1, calls.load());
    fake.fireEvent(1, UDID);
    EXPECT_EQ(12, calls.load());
}

TEST_F(ImsDeviceTest, RemovalReachesTheRegisteredObjectThenListeners) {
    std::vector<std::string> order;
    Probe probe(UDID);
    ImsDevice::registerDeviceEventCallback(
        [&](int e, const std::string&, int, void*) { order.push_back("listener " + std::to_string(e) + " " +
                                                                    std::to_string(probe.removed.load())); },
        nullptr);
    fake.fireEvent(1, UDID);
    EXPECT_EQ(0, probe.removed.load());
    fake.fireEvent(2, UDID);
    EXPECT_EQ(1, probe.removed.load());
    fake.fireEvent(2, "other");
    EXPECT_EQ(1, probe.removed.load());
    EXPECT_EQ((std::vector<std::string>{"listener 1 0", "listener 2 1", "listener 2 1"}), order);
}

TEST_F(ImsDeviceTest, SecondObjectOfAUdidNeverTakesOrErasesTheEntry) {
    Probe first(UDID);
    {
        Probe second(UDID);
        fake.fireEvent(2, UDID);
        EXPECT_EQ(1, first.removed.load());
        EXPECT_EQ(0, second.removed.load());
    }
    fake.fireEvent(2, UDID);
    EXPECT_EQ(2, first.removed.load());
}

TEST_F(ImsDeviceTest, RemovalDuringDestructionDoesNotReachTheObject) {
    struct Dying : ImsDevice {
        ScriptedDeviceApi& api;
        int& lateCalls;
        bool destroying = false;
        Dying(ScriptedDeviceApi& api, int& lateCalls) : ImsDevice(UDID, "backup"), api(api), lateCalls(lateCalls) {
            deviceReady();
        }
        ~Dying() override {
            unregisterDevice();
            destroying = true;
            api.fireEvent(2, UDID);  // the device goes away while the object is being destroyed
        }
        void removedCallback() override {
            if (destroying) lateCalls++;
        }
    };
    int lateCalls = 0;
    std::atomic<int> listenerCalls{0};
    ImsDevice::registerDeviceEventCallback([&](int, const std::string&, int, void*) { listenerCalls++; }, nullptr);
    auto dying = std::make_unique<Dying>(fake, lateCalls);
    dying.reset();
    EXPECT_EQ(0, lateCalls);
    EXPECT_EQ(1, listenerCalls.load());
}

TEST_F(ImsDeviceTest, RemovalDuringConstructionDoesNotReachTheObject) {
    struct Building : ImsDevice {
        int calls = 0;
        Building(ScriptedDeviceApi& api) : ImsDevice(UDID, "backup") {
            api.fireEvent(2, UDID);  // unplugged before the object is complete
            deviceReady();
        }
        void removedCallback() override { calls++; }
    };
    Building building(fake);
    EXPECT_EQ(0, building.calls);
    fake.fireEvent(2, UDID);
    EXPECT_EQ(1, building.calls);
}

TEST_F(ImsDeviceTest, ConnectionsNotificationsAndReset) {
    fake.addDevice(UDID);
    Probe probe(UDID);
    Incident incident;
    probe.initDevice(incident);
    ASSERT_TRUE(incident.succeeded());
    probe.connectToLockdowndService(incident);
    ASSERT_TRUE(incident.succeeded());
    incident = -1;
    probe.setupNotificationsServiceOnDevice(16391, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ((std::vector<std::string>{"com.apple.itunes-client.syncCancelRequest",
                                        "com.apple.itunes-client.syncSuspendRequest",
                                        "com.apple.itunes-client.syncResumeRequest",
                                        "com.apple.mobile.backup.domain_changed"}),
              fake.observed());
    probe.startAfcServiceOnDevice(incident);
    ASSERT_TRUE(incident.succeeded());

    fake.notify("com.apple.mobile.backup.domain_changed");
    EXPECT_FALSE(probe.isCancelled());
    fake.notify("com.apple.itunes-client.syncCancelRequest");
    EXPECT_TRUE(probe.isCancelled());

    probe.reset(incident);
    EXPECT_TRUE(incident.succeeded());
    EXPECT_FALSE(probe.isCancelled());
    EXPECT_EQ(0, fake.openHandles());
    probe.reset(incident);  // nothing open: still a success
    EXPECT_TRUE(incident.succeeded());
}

TEST_F(ImsDeviceTest, NotificationMaskIgnoresHighBits) {
    fake.addDevice(UDID);
    Probe probe(UDID);
    Incident incident;
    probe.initDevice(incident);
    probe.connectToLockdowndService(incident);
    probe.setupNotificationsServiceOnDevice(0xFFFFFFFFu, incident);
    ASSERT_TRUE(incident.succeeded());
    auto names = fake.observed();
    ASSERT_EQ(22u, names.size());
    EXPECT_EQ("com.apple.AddressBook.PreferenceChanged", names.back());
    probe.reset(incident);
}

TEST_F(ImsDeviceTest, ServiceFailures) {
    struct Case {
        std::function<void(ScriptedDeviceApi&)> script;
        bool afc;
        std::string message;
    } cases[] = {
        {[](ScriptedDeviceApi& f) { f.services["com.apple.mobile.notification_proxy"].result = LOCKDOWN_E_MISSING_SERVICE; },
         false, "缺乏服务"},
        {[](ScriptedDeviceApi& f) { f.services["com.apple.mobile.notification_proxy"].port = 0; }, false,
         "提醒服务启动失败"},
        {[](ScriptedDeviceApi& f) { f.npNewResult = NP_E_CONN_FAILED; }, false, "连接失败"},
        {[](ScriptedDeviceApi& f) { f.npObserveResult = NP_E_PLIST_ERROR; }, false, "PLIST错误"},
        {[](ScriptedDeviceApi& f) { f.services["com.apple.afc"].port = 0; }, true, "AFC服务启动失败"},
        {[](ScriptedDeviceApi& f) { f.services["com.apple.afc"].result = LOCKDOWN_E_SERVICE_PROHIBITED; }, true,
         "服务被禁止"},
        {[](ScriptedDeviceApi& f) { f.afcNewResult = AFC_E_MUX_ERROR; }, true, "多工错误"},
    };
    for (const auto& c : cases) {
        ScriptedDeviceApi local;
        local.addDevice(UDID);
        c.script(local);
        {
            Probe probe(UDID);
            Incident incident;
            probe.initDevice(incident);
            probe.connectToLockdowndService(incident);
            if (c.afc) probe.startAfcServiceOnDevice(incident);
            else probe.setupNotificationsServiceOnDevice(16391, incident);
            EXPECT_EQ(c.message, incident.getMessage());
            EXPECT_EQ(c.afc ? "startAfcServiceOnDevice" : "setupNotificationsServiceOnDevice",
                      incident.getFunctionName());
        }
        EXPECT_EQ(0, local.openHandles()) << c.message;
        EXPECT_TRUE(local.violations().empty());
    }
    tarvo::ims::DeviceApi::install(&fake);
}

TEST_F(ImsDeviceTest, InitAndHandshakeFailuresOfAnObject) {
    Probe probe(UDID);
    Incident incident;
    probe.initDevice(incident);
    EXPECT_EQ("未发现设备", incident.getMessage());
    EXPECT_EQ("initDevice", incident.getFunctionName());

    fake.addDevice(UDID).handshake = LOCKDOWN_E_PASSWORD_PROTECTED;
    incident.reset();
    probe.initDevice(incident);
    EXPECT_TRUE(incident.succeeded());
    probe.connectToLockdowndService(incident);
    EXPECT_EQ("密码保护", incident.getMessage());
    EXPECT_EQ("connectToLockdowndService", incident.getFunctionName());
    probe.reset(incident);
}
