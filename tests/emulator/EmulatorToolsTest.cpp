// Debian's idevice tools (the real libimobiledevice, in child processes) against the device
// emulator: it must look like a phone to them before it can judge our own device classes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <filesystem>

#include "DeviceEmulator.h"
#include "EmulatorKit.h"
#include "TestKit.h"

using namespace emulator;

namespace {

const std::string firstUdid = "00008030-001A2B3C4D5E6F70";
const std::string secondUdid = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
constexpr int toolTimeoutMs = 30000;

bool haveTool(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
        if (::access((dir + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

#define REQUIRE_TOOL(name)                                                                  \
    if (!haveTool(name)) GTEST_SKIP() << name << " missing (scripts/setup installs libimobiledevice-utils)"

ProcessResult tool(const DeviceEmulator& emu, const std::vector<std::string>& argv) {
    return runProgram(argv, {{"USBMUXD_SOCKET_ADDRESS", emu.socketAddress()}}, toolTimeoutMs);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') { out.push_back(line); line.clear(); } else { line.push_back(c); }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

} // namespace

TEST(EmulatorTools, ListsPluggedDevicesOnly) {
    REQUIRE_TOOL("idevice_id");
    DeviceEmulator emu;
    emu.addDevice(EmulatedDevice::iphone(firstUdid, "First"));
    emu.addDevice(EmulatedDevice::iphone(secondUdid, "Second"));

    ProcessResult listed = tool(emu, {"idevice_id", "-l"});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    auto udids = lines(listed.output);
    std::sort(udids.begin(), udids.end());
    EXPECT_EQ(udids, (std::vector<std::string>{firstUdid, secondUdid}));

    emu.unplug(firstUdid);
    listed = tool(emu, {"idevice_id", "-l"});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(lines(listed.output), std::vector<std::string>{secondUdid});
}

TEST(EmulatorTools, ReadsPropertiesThroughASession) {
    REQUIRE_TOOL("ideviceinfo");
    DeviceEmulator emu;
    emu.addDevice(EmulatedDevice::iphone(firstUdid, "First"));
    emu.addDevice(EmulatedDevice::iphone(secondUdid, "Second"));

    ProcessResult name = tool(emu, {"ideviceinfo", "-u", secondUdid, "-k", "DeviceName"});
    ASSERT_EQ(name.exitCode, 0) << name.output;
    EXPECT_EQ(name.output, "Second\n");

    ProcessResult all = tool(emu, {"ideviceinfo", "-u", firstUdid});
    ASSERT_EQ(all.exitCode, 0) << all.output;
    EXPECT_NE(all.output.find("DeviceName: First\n"), std::string::npos) << all.output;
    EXPECT_NE(all.output.find("ProductVersion: 14.3\n"), std::string::npos) << all.output;
    EXPECT_NE(all.output.find("UniqueDeviceID: " + firstUdid + "\n"), std::string::npos) << all.output;

    ProcessResult domain = tool(emu, {"ideviceinfo", "-u", firstUdid, "-q", "com.apple.mobile.backup", "-k", "WillEncrypt"});
    ASSERT_EQ(domain.exitCode, 0) << domain.output;
    EXPECT_EQ(domain.output, "false\n");

    auto requests = emu.lockdownRequests(firstUdid);
    EXPECT_NE(std::find(requests.begin(), requests.end(), "StartSession"), requests.end());
}

TEST(EmulatorTools, LockedAndUntrustedDevicesRefuseTheSession) {
    REQUIRE_TOOL("ideviceinfo");
    DeviceEmulator emu;
    EmulatedDevice locked = EmulatedDevice::iphone(firstUdid);
    locked.access = Access::Locked;
    EmulatedDevice untrusted = EmulatedDevice::iphone(secondUdid);
    untrusted.access = Access::Untrusted;
    emu.addDevice(std::move(locked));
    emu.addDevice(std::move(untrusted));

    for (const std::string& udid : {firstUdid, secondUdid}) {
        ProcessResult info = tool(emu, {"ideviceinfo", "-u", udid, "-k", "DeviceName"});
        EXPECT_FALSE(info.timedOut);
        EXPECT_NE(info.exitCode, 0) << info.output;
        EXPECT_EQ(info.output.find("Test iPhone"), std::string::npos) << info.output;
    }
}

TEST(EmulatorTools, Idevicebackup2MakesTheFullBackupTheDeviceSent) {
    REQUIRE_TOOL("idevicebackup2");
    testkit::TempDir work;
    testkit::TempDir backupRoot;
    BackupContent content(work.path(), firstUdid);
    DeviceEmulator emu;
    EmulatedDevice phone = EmulatedDevice::iphone(firstUdid);
    phone.files["/iTunes_Control/iTunes/iTunesPrefs"] = "prefs of the phone";
    phone.backup = content.script();
    emu.addDevice(std::move(phone));

    ProcessResult run = tool(emu, {"idevicebackup2", "-u", firstUdid, "backup", "--full", backupRoot.path()});
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    if (std::getenv("EMU_SHOW")) std::cout << run.output;
    ASSERT_TRUE(emu.waitForBackupEnd(firstUdid, 10000));

    auto tree = readTree(backupRoot.path() + "/" + firstUdid);
    ASSERT_EQ(tree.count("Info.plist"), 1u) << run.output;
    tree.erase("Info.plist");
    EXPECT_EQ(tree.size(), content.expectedTree().size());
    for (const auto& file : content.expectedTree()) {
        ASSERT_EQ(tree.count(file.first), 1u) << file.first << "\n" << run.output;
        EXPECT_TRUE(tree[file.first] == file.second) << file.first;
    }

    auto records = emu.backups(firstUdid);
    ASSERT_EQ(records.size(), 1u);
    const BackupRecord& record = records[0];
    EXPECT_TRUE(record.requested);
    EXPECT_TRUE(record.finished);
    ASSERT_EQ(record.downloads.size(), 1u);
    EXPECT_FALSE(record.downloads[0].ok);
    std::vector<std::pair<std::string, std::int64_t>> answers;
    for (const auto& answer : record.answers) answers.emplace_back(answer.message, answer.code);
    std::vector<std::pair<std::string, std::int64_t>> wanted = {
        {"DLMessageGetFreeDiskSpace", 0}, {"DLContentsOfDirectory", 0}, {"DLMessageDownloadFiles", -13},
        {"DLMessageCreateDirectory", 0}, {"DLMessageCreateDirectory", 0}, {"DLMessageCreateDirectory", 0},
        {"DLMessageCreateDirectory", 0}, {"DLMessageUploadFiles", 0}, {"DLMessageMoveItems", 0},
        {"DLMessageRemoveItems", 0}, {"DLMessageUploadFiles", 0}};
    EXPECT_EQ(answers, wanted);

    auto posted = emu.postedNotifications(firstUdid);
    EXPECT_EQ(posted, (std::vector<std::string>{"com.apple.itunes-mobdev.syncWillStart",
                                                "com.apple.itunes-mobdev.syncLockRequest",
                                                "com.apple.itunes-mobdev.syncDidStart",
                                                "com.apple.itunes-mobdev.syncDidFinish"}));
}
