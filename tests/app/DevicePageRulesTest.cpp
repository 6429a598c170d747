// The device page's rules without widgets: which udids may name a backup folder, and what a
// detection makes of the service check, the device list and the devices' properties.

#include "device/DeviceDetection.h"
#include "device/DeviceUdid.h"
#include "ScriptedDeviceAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Outcome = DeviceDetection::Outcome;
using Device = ScriptedDeviceAccess::Device;

const std::string locked = "密码保护";
const std::string untrusted = "配对对话应答挂起";

TEST(DeviceUdid, OnlyHexDigitsAndDashNameAFolder) {
    struct Case {
        const char* udid;
        bool usable;
    };
    const Case cases[] = {
        {"00008030-001A2B3C0E82002E", true},
        {"0123456789abcdef0123456789ABCDEF01234567", true},
        {"-", true},
        {"", false},
        {"../evil", false},
        {"..", false},
        {"a/b", false},
        {"/etc", false},
        {"00008030 001A", false},
        {"iPhone-of-Zed", false},   // letters past "f"
        {"00008030_001A", false},
        {"0000\n8030", false},
        {"00008030-001A\xef\xbc\x8d", false}, // a full-width dash
    };
    for (const Case& c : cases) EXPECT_EQ(DeviceUdid::usableInPath(c.udid), c.usable) << "[" << c.udid << "]";
    EXPECT_FALSE(DeviceUdid::usableInPath(std::string("00008030\0-..", 12)));
}

struct DetectionCase {
    const char* name;
    DeviceAccess::Service service;
    bool listFails;
    std::vector<Device> devices;
    Outcome outcome;
    std::map<std::string, std::string> found;  // the devices the result holds
    std::string udid;                          // Connected
    std::string deviceName;
    std::string message;                       // DeviceError
    bool versionHint;                          // a retry shows the iOS hint
    std::vector<std::string> calls;
};

TEST(DeviceDetection, OutcomesOfTheServiceTheListAndTheProperties) {
    const std::string a = "00008030-000000000000000A";
    const std::string b = "00008030-000000000000000B";
    const std::string c = "00008030-000000000000000C";
    const auto ok = &Device::ok;
    const auto failing = &Device::failing;
    const DeviceAccess::Service installed = DeviceAccess::Service::Installed;
    const std::vector<DetectionCase> cases = {
        {"service missing: nothing is listed", DeviceAccess::Service::Missing, false, {ok(a, "A")},
         Outcome::ServiceMissing, {}, "", "", "", false, {"service"}},
        {"no service manager: the check is skipped", DeviceAccess::Service::NoManager, false, {ok(a, "A")},
         Outcome::Connected, {{a, "A"}}, a, "A", "", false, {"service", "list", "info " + a}},
        {"installed service, no device", installed, false, {}, Outcome::NoDevice, {}, "", "", "", false,
         {"service", "list"}},
        {"listing fails", installed, true, {ok(a, "A")}, Outcome::NoDevice, {}, "", "", "", false, {"service", "list"}},
        {"one device without a name", installed, false, {Device::unnamed(a)}, Outcome::Connected, {{a, ""}}, a, "",
         "", false, {"service", "list", "info " + a}},
        {"one device with a Chinese name", installed, false, {ok(a, "张三的 iPhone")}, Outcome::Connected,
         {{a, "张三的 iPhone"}}, a, "张三的 iPhone", "", false, {"service", "list", "info " + a}},
        {"one locked device", installed, false, {failing(a, locked)}, Outcome::DeviceError, {}, "", "", locked, false,
         {"service", "list", "info " + a}},
        {"one device waiting for trust", installed, false, {failing(a, untrusted)}, Outcome::DeviceError, {}, "", "",
         untrusted, false, {"service", "list", "info " + a}},
        {"one device failing otherwise", installed, false, {failing(a, "未定义错误")}, Outcome::DeviceError, {}, "", "",
         "未定义错误", true, {"service", "list", "info " + a}},
        {"one device failing without a message", installed, false, {failing(a, "")}, Outcome::DeviceError, {}, "", "",
         "", true, {"service", "list", "info " + a}},
        {"two devices, in udid order", installed, false, {ok(b, "B"), ok(a, "A")}, Outcome::Choose,
         {{a, "A"}, {b, "B"}}, "", "", "", false, {"service", "list", "info " + a, "info " + b}},
        {"two devices, the second failing without a message", installed, false, {ok(a, "A"), failing(b, "")},
         Outcome::Choose, {{a, "A"}, {b, ""}}, "", "", "", false, {"service", "list", "info " + a, "info " + b}},
        {"two devices, the first failing with a message", installed, false, {failing(a, locked), ok(b, "B")},
         Outcome::DeviceError, {}, "", "", locked, false, {"service", "list", "info " + a}},
        {"three devices, the last failing with a message", installed, false,
         {ok(a, "A"), ok(b, "B"), failing(c, "未定义错误")}, Outcome::DeviceError, {{a, "A"}, {b, "B"}}, "", "",
         "未定义错误", false, {"service", "list", "info " + a, "info " + b, "info " + c}},
    };
    for (const DetectionCase& t : cases) {
        SCOPED_TRACE(t.name);
        ScriptedDeviceAccess access;
        access.service = t.service;
        access.listFails = t.listFails;
        access.devices = t.devices;
        std::atomic<bool> stop{false};
        const DeviceDetection result = DeviceDetection::run(access, stop);
        EXPECT_EQ(result.outcome, t.outcome);
        EXPECT_EQ(result.devices, t.found);
        EXPECT_EQ(result.udid, t.udid);
        EXPECT_EQ(result.name, t.deviceName);
        EXPECT_EQ(result.message, t.message);
        EXPECT_EQ(result.retryShowsVersionHint(), t.versionHint);
        EXPECT_EQ(access.calls(), t.calls);
    }
}

TEST(DeviceDetection, RefusalsAreComparedExactly) {
    EXPECT_TRUE(DeviceDetection::isUserRefusal(locked));
    EXPECT_TRUE(DeviceDetection::isUserRefusal(untrusted));
    for (const std::string& other : std::vector<std::string>{"", locked + " ", "密码", untrusted + "!", "PasswordProtected"})
        EXPECT_FALSE(DeviceDetection::isUserRefusal(other)) << other;
}

TEST(DeviceDetection, AStopRequestEndsItBetweenTwoDevices) {
    ScriptedDeviceAccess access;
    access.service = DeviceAccess::Service::Installed;
    access.devices = {Device::ok("0A", "A"), Device::ok("0B", "B"), Device::ok("0C", "C")};
    std::atomic<bool> stop{false};
    access.hold();
    std::thread detection([&] {
        const DeviceDetection result = DeviceDetection::run(access, stop);
        EXPECT_EQ(result.outcome, Outcome::Stopped);
    });
    ASSERT_TRUE(access.waitUntilHeld(5000));
    stop.store(true);
    access.release();
    detection.join();
    EXPECT_EQ(access.calls(), (std::vector<std::string>{"service", "list", "info 0A"}));
}

} // namespace
