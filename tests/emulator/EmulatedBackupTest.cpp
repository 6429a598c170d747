// The library's device classes over the real libimobiledevice, against the device emulator:
// device list, properties, arrival and removal events, and full backups compared with what
// the device sent and with Debian's idevicebackup2 run against the same emulator.

#include <gtest/gtest.h>

#include <unistd.h>
#include <usbmuxd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "DeviceEmulator.h"
#include "EmulatorKit.h"
#include <valtrix/base/Incident.h>
#include <valtrix/base/Logger.h>
#include <valtrix/device/ImsDevice.h>
#include <valtrix/device/ImsDeviceBackuper.h>
#include "TestKit.h"

using namespace emulator;
using tarvo::common::Incident;
using tarvo::ims::ImsDevice;
using tarvo::ims::ImsDeviceBackuper;

namespace {

constexpr int backupTimeoutMs = 60000;

// One socket folder for the whole test process: libusbmuxd's event thread, once started,
// reconnects to the same address when the next test's emulator comes up.
class SocketFolder {
public:
    SocketFolder() {
        char pattern[] = "/tmp/tesvolo-mux-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
        ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + path + "/usbmuxd").c_str(), 1);
        // Wait for a vanished socket by polling it, not by watching /var/run.
        libusbmuxd_set_use_inotify(0);
    }
    ~SocketFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

const std::string& socketFolder() {
    static SocketFolder folder;
    return folder.path;
}

struct Event {
    int event;
    std::string udid;
};

// Device events as the listener registered with ImsDevice receives them.
struct EventLog {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Event> events;

    bool waitFor(int event, const std::string& udid, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& e : events) if (e.event == event && e.udid == udid) return true;
            return false;
        });
    }
};

EventLog& eventLog() {
    static EventLog* log = new EventLog;
    return *log;
}

void subscribeOnce() {
    static bool done = [] {
        ImsDevice::staticInitializer();
        return true;
    }();
    (void)done;
}

// A step log kept in memory.
class RecordingLogger : public tarvo::common::Logger {
public:
    void write(const std::string& text) override { add(text); }
    void writeln(const std::string& text) override { add(text + "\n"); }
    void writeln(const std::string& a, const std::string& b, const std::string& c, const std::string& text) override {
        add(a + " " + b + " " + c + " " + text + "\n");
    }
    void writeln(const std::string& file, const std::string& function, int line, const std::string& text) override {
        add(file + ":" + function + ":" + std::to_string(line) + " " + text + "\n");
    }
    void writeln(const Incident& incident) override { add(incident.toString("; ") + "\n"); }
    void writeln(const tarvo::common::CommonException&) override { add("exception\n"); }
    void flush() override {}

    std::string text() {
        std::lock_guard<std::mutex> lock(mutex);
        return all;
    }

private:
    void add(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        all += text;
    }
    std::mutex mutex;
    std::string all;
};

// What one run of ImsDeviceBackuper::backup reported.
struct BackupRun {
    Incident incident;
    bool ended = false;
    bool cancelled = false;
    int completed = 0;
    double lastProgress = -1;
    unsigned lastReceived = 0;
    std::vector<unsigned int> sleeps;  // every pause the run asked for, in milliseconds
    std::vector<std::string> messages;
    std::string log;
};

Plist readPlistFile(const std::string& path) {
    plist_t node = nullptr;
    std::string bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const std::exception&) {
        return Plist();
    }
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
    return Plist(node);
}

std::string xmlOf(plist_t dict, const char* name) {
    plist_t node = dict ? plist_dict_get_item(dict, name) : nullptr;
    return node ? toXml(node) : std::string("<missing>");
}

// Every regular file below `root` outside `inside` (a folder below root): path -> content.
std::map<std::string, std::string> filesOutside(const std::string& root, const std::string& inside) {
    std::map<std::string, std::string> out;
    for (const auto& file : readTree(root)) {
        if (file.first.compare(0, inside.size() + 1, inside + "/") != 0) out.insert(file);
    }
    return out;
}

// The device's side of a full backup whose big upload (six files) misbehaves inside its
// second file, sms.db.
std::vector<BackupStep> scriptWithFault(const BackupContent& content, UploadFault fault) {
    std::vector<BackupStep> script = content.script();
    for (auto& step : script) {
        if (step.kind == BackupStep::UploadFiles && step.files.size() > 2) {
            step.fault = fault;
            step.faultFile = 1;
        }
    }
    return script;
}

class EmulatedBackup : public ::testing::Test {
protected:
    void SetUp() override {
        emu = std::make_unique<DeviceEmulator>(socketFolder());
        subscribeOnce();
    }

    void TearDown() override {
        ImsDevice::clearDeviceEventCallbacks();
        emu.reset();
    }

    // Runs a backup on its own thread with a time limit; on time-out it cancels the run,
    // stops the emulator (which ends every connection) and waits for the run to return.
    BackupRun backup(ImsDeviceBackuper& backuper) {
        BackupRun run;
        RecordingLogger logger;
        backuper.setLog(logger);
        // Called on the backup thread only; read once the run has returned.
        backuper.setSleeper([&run](unsigned int ms) {
            run.sleeps.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20u)));
        });
        backuper.registerProgressMessageCallback([&run](const std::string& text) { run.messages.push_back(text); });
        backuper.registerProgressOverallCallback([&run](double percent) { run.lastProgress = percent; });
        backuper.registerProgressReceiveFilesCallback([&run](unsigned int received, unsigned int) { run.lastReceived = received; });
        backuper.registerCompletedCallback([&run] { ++run.completed; });
        auto future = std::async(std::launch::async, [&backuper] {
            Incident incident;
            backuper.backup(incident);
            return incident;
        });
        if (future.wait_for(std::chrono::milliseconds(backupTimeoutMs)) != std::future_status::ready) {
            ADD_FAILURE() << "the backup did not end within " << backupTimeoutMs << " ms";
            backuper.cancel();
            emu->stop();
        }
        run.incident = future.get();
        run.ended = true;
        run.cancelled = backuper.isCancelled();
        run.log = logger.text();
        return run;
    }

    ProcessResult referenceBackup(const std::string& udid, const std::string& root) {
        return runProgram({"idevicebackup2", "-u", udid, "backup", "--full", root},
                          {{"USBMUXD_SOCKET_ADDRESS", emu->socketAddress()}}, 30000);
    }

    std::unique_ptr<DeviceEmulator> emu;
};

const std::string udidA = "00008030-001A2B3C4D5E6F70";
const std::string udidB = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";

} // namespace

TEST_F(EmulatedBackup, ListsDevicesAndReadsTheirProperties) {
    Incident incident;
    EXPECT_TRUE(ImsDevice::listDevices(incident).empty());
    EXPECT_TRUE(incident.succeeded()) << incident.toString("; ");

    emu->addDevice(EmulatedDevice::iphone(udidA, "First"));
    emu->addDevice(EmulatedDevice::iphone(udidB, "Second"));
    EXPECT_EQ(ImsDevice::listDevices(incident), (std::set<std::string>{udidA, udidB}));
    EXPECT_TRUE(incident.succeeded()) << incident.toString("; ");

    auto info = ImsDevice::listDeviceInfo(udidB, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
    EXPECT_EQ(info.size(), 36u);
    EXPECT_EQ(info["DeviceName"], "Second");
    EXPECT_EQ(info["UniqueDeviceID"], udidB);
    EXPECT_EQ(info["ProductVersion"], "14.3");
    EXPECT_EQ(info["PasswordProtected"], "1");
    EXPECT_EQ(info["BrickState"], "0");
    EXPECT_EQ(info["CertID"], "3840149528");
    EXPECT_EQ(info["TimeZoneOffsetFromUTC"], "28800.000000");
    auto requests = emu->lockdownRequests(udidB);
    EXPECT_NE(std::find(requests.begin(), requests.end(), "StartSession"), requests.end());

    emu->unplug(udidA);
    EXPECT_EQ(ImsDevice::listDevices(incident), (std::set<std::string>{udidB}));
    info = ImsDevice::listDeviceInfo(udidA, incident);
    EXPECT_FALSE(incident.succeeded());
    EXPECT_TRUE(info.empty());
}

TEST_F(EmulatedBackup, LockedAndUntrustedDevicesGiveTheirTexts) {
    EmulatedDevice locked = EmulatedDevice::iphone(udidA);
    locked.access = Access::Locked;
    EmulatedDevice untrusted = EmulatedDevice::iphone(udidB);
    untrusted.access = Access::Untrusted;
    emu->addDevice(std::move(locked));
    emu->addDevice(std::move(untrusted));

    Incident incident;
    EXPECT_TRUE(ImsDevice::listDeviceInfo(udidA, incident).empty());
    EXPECT_EQ(incident.getMessage(), "密码保护") << incident.toString("; ");
    EXPECT_TRUE(ImsDevice::listDeviceInfo(udidB, incident).empty());
    EXPECT_EQ(incident.getMessage(), "配对对话应答挂起") << incident.toString("; ");

    // A backup of the locked device stops at its first step with the same text.
    testkit::TempDir root;
    ImsDeviceBackuper backuper(udidA, "backup", root.path());
    BackupRun run = backup(backuper);
    EXPECT_EQ(run.incident.getMessage(), "密码保护") << run.incident.toString("; ");
    EXPECT_EQ(run.completed, 1);
    EXPECT_NE(run.log.find("Connect to lockdownd service on device fail!"), std::string::npos) << run.log;
    EXPECT_FALSE(std::filesystem::exists(root.path() + "/" + udidA));
}

TEST_F(EmulatedBackup, ArrivalAndRemovalReachListenersAndTheBackuper) {
    EventLog& events = eventLog();
    ImsDevice::registerDeviceEventCallback(
        [&events](int event, const std::string& udid, int, void*) {
            std::lock_guard<std::mutex> lock(events.mutex);
            events.events.push_back({event, udid});
            events.arrived.notify_all();
        },
        nullptr);
    // libusbmuxd's event thread connects within a second or so of the emulator starting.
    for (int i = 0; i < 100 && emu->listenerCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(emu->listenerCount(), 0);

    const std::string udid = "00008101-000E1D2C3B4A5968";
    emu->addDevice(EmulatedDevice::iphone(udid));
    EXPECT_TRUE(events.waitFor(1, udid, 5000));

    testkit::TempDir root;
    ImsDeviceBackuper backuper(udid, "backup", root.path());
    EXPECT_FALSE(backuper.isCancelled());
    emu->unplug(udid);
    EXPECT_TRUE(events.waitFor(2, udid, 5000));
    EXPECT_TRUE(backuper.isCancelled());

    emu->plug(udid);
    EXPECT_TRUE(events.waitFor(1, udid, 5000));
}

TEST_F(EmulatedBackup, FullBackupMatchesTheDeviceAndIdevicebackup2) {
    testkit::TempDir work, ours, theirs;
    BackupContent content(work.path(), udidA);
    EmulatedDevice phone = EmulatedDevice::iphone(udidA);
    phone.files["/iTunes_Control/iTunes/iTunesPrefs"] = "prefs of the phone";
    phone.files["/iTunes_Control/iTunes/IC-Info.sidb"] = std::string(40000, '\x17');
    phone.files["/Books/iBooksData2.plist"] = "<plist>books</plist>";
    phone.backup = content.script();
    emu->addDevice(std::move(phone));

    ImsDeviceBackuper backuper(udidA, "backup", ours.path());
    BackupRun run = backup(backuper);
    EXPECT_TRUE(run.incident.succeeded()) << run.incident.toString("; ") << "\n" << run.log;
    EXPECT_FALSE(run.cancelled);
    EXPECT_EQ(run.completed, 1);
    EXPECT_EQ(run.lastProgress, 95.0);
    ASSERT_TRUE(emu->waitForBackupEnd(udidA, 10000));

    // Our backup holds exactly what the device sent.
    auto tree = readTree(ours.path() + "/" + udidA);
    ASSERT_EQ(tree.count("Info.plist"), 1u);
    tree.erase("Info.plist");
    EXPECT_EQ(tree.size(), content.expectedTree().size());
    for (const auto& file : content.expectedTree()) {
        ASSERT_EQ(tree.count(file.first), 1u) << file.first << "\n" << run.log;
        EXPECT_TRUE(tree[file.first] == file.second) << file.first;
    }

    Plist info = readPlistFile(ours.path() + "/" + udidA + "/Info.plist");
    ASSERT_TRUE(info);
    EXPECT_EQ(stringOf(plist_dict_get_item(info.get(), "Device Name")), "Test iPhone");
    EXPECT_EQ(stringOf(plist_dict_get_item(info.get(), "Target Identifier")), udidA);
    EXPECT_EQ(stringOf(plist_dict_get_item(info.get(), "Unique Identifier")), "00008030-001A2B3C4D5E6F70");
    EXPECT_EQ(stringOf(plist_dict_get_item(info.get(), "Phone Number")), "+86 138 0013 8000");
    EXPECT_EQ(stringOf(plist_dict_get_item(info.get(), "iTunes Version")), "10.0.1");

    // The device side: notifications, the sync lock, the answers.
    EXPECT_EQ(emu->postedNotifications(udidA),
              (std::vector<std::string>{"com.apple.itunes-mobdev.syncWillStart", "com.apple.itunes-mobdev.syncLockRequest",
                                        "com.apple.itunes-mobdev.syncDidStart", "com.apple.itunes-mobdev.syncDidFinish"}));
    EXPECT_EQ(emu->syncLockOperations(udidA), (std::vector<std::string>{"open 2", "lock 6", "lock 12", "close"}));
    auto observed = emu->observedNotifications(udidA);
    std::sort(observed.begin(), observed.end());
    EXPECT_EQ(observed, (std::vector<std::string>{"com.apple.itunes-client.syncCancelRequest",
                                                  "com.apple.itunes-client.syncResumeRequest",
                                                  "com.apple.itunes-client.syncSuspendRequest",
                                                  "com.apple.mobile.backup.domain_changed"}));

    // The reference tool against the same emulator, into another folder.
    if (::access("/usr/bin/idevicebackup2", X_OK) != 0) GTEST_SKIP() << "idevicebackup2 missing";
    ProcessResult reference = referenceBackup(udidA, theirs.path());
    ASSERT_FALSE(reference.timedOut) << reference.output;
    EXPECT_EQ(reference.exitCode, 0) << reference.output;
    ASSERT_TRUE(emu->waitForBackupEnd(udidA, 10000));

    auto theirTree = readTree(theirs.path() + "/" + udidA);
    ASSERT_EQ(theirTree.count("Info.plist"), 1u) << reference.output;
    theirTree.erase("Info.plist");  // written by each tool itself; compared key by key below
    EXPECT_TRUE(theirTree == tree) << reference.output;

    Plist theirInfo = readPlistFile(theirs.path() + "/" + udidA + "/Info.plist");
    ASSERT_TRUE(theirInfo);
    // Info.plist is written by each tool itself: "Last Backup Date" is the time of each run,
    // "GUID" is "---" in ours and random in idevicebackup2's, which also lists installed
    // applications; every other key must agree.
    for (const char* key : {"Build Version", "Device Name", "Display Name", "ICCID", "IMEI", "Phone Number",
                            "Product Type", "Product Version", "Serial Number", "Target Identifier", "Target Type",
                            "Unique Identifier", "iBooks Data 2", "iTunes Files", "iTunes Settings", "iTunes Version"}) {
        EXPECT_EQ(xmlOf(info.get(), key), xmlOf(theirInfo.get(), key)) << key;
    }

    // Both answered every device message with the same codes.
    auto records = emu->backups(udidA);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0].answers.size(), records[1].answers.size());
    for (std::size_t i = 0; i < records[0].answers.size(); ++i) {
        EXPECT_EQ(records[0].answers[i].message, records[1].answers[i].message);
        EXPECT_EQ(records[0].answers[i].code, records[1].answers[i].code) << records[0].answers[i].message;
    }
    EXPECT_TRUE(records[0].finished && records[1].finished);
    ASSERT_EQ(records[0].downloads.size(), 1u);
    ASSERT_EQ(records[1].downloads.size(), 1u);
    EXPECT_EQ(records[0].downloads[0].errorText, records[1].downloads[0].errorText);
}

TEST_F(EmulatedBackup, PathsOutsideTheBackupFolderAreRefused) {
    testkit::TempDir work, root;
    BackupContent content(work.path(), udidA);
    std::filesystem::create_directories(root.path() + "/other");
    {
        std::ofstream(root.path() + "/victim.txt") << "keep me";
        std::ofstream(root.path() + "/other/victim.txt") << "keep me too";
    }
    EmulatedDevice phone = EmulatedDevice::iphone(udidA);
    const std::string u = udidA + "/";
    phone.backup = {
        BackupStep::createDirectory("../escaped-dir"),
        BackupStep::createDirectory(u + "../other/made"),
        BackupStep::upload({{"a", u + "../escaped.txt", "outside 1"},
                            {"b", "../../escaped.txt", "outside 2"},
                            {"c", "/tmp/tesvolo-escaped.txt", "outside 3"},
                            {"d", u + "Status.plist", content.statusFinished}}),
        BackupStep::move({{u + "Status.plist", u + "../moved.txt"}}),
        BackupStep::remove({u + "../victim.txt", "other/victim.txt"}),
        BackupStep::copy(u + "Status.plist", "../copied.txt"),
        BackupStep::list(u + "../other"),
        BackupStep::download({u + "../victim.txt"}),
        BackupStep::finish(),
    };
    emu->addDevice(std::move(phone));
    auto before = filesOutside(root.path(), udidA);

    ImsDeviceBackuper backuper(udidA, "backup", root.path());
    BackupRun run = backup(backuper);
    ASSERT_TRUE(emu->waitForBackupEnd(udidA, 10000));

    EXPECT_EQ(filesOutside(root.path(), udidA), before) << run.log;
    EXPECT_FALSE(std::filesystem::exists(root.path() + "/../escaped-dir"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/tesvolo-escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root.path()).parent_path() / "escaped.txt"));
    // The confined file arrived and stayed; the refused requests were answered with failures.
    EXPECT_EQ(readTree(root.path() + "/" + udidA).count("Status.plist"), 1u);
    auto records = emu->backups(udidA);
    ASSERT_EQ(records.size(), 1u);
    for (const auto& answer : records[0].answers) {
        if (answer.message == "DLMessageCreateDirectory" || answer.message == "DLMessageMoveItems" ||
            answer.message == "DLMessageRemoveItems" || answer.message == "DLMessageCopyItem") {
            EXPECT_NE(answer.code, 0) << answer.message;
        }
    }
    ASSERT_EQ(records[0].downloads.size(), 1u);
    EXPECT_FALSE(records[0].downloads[0].ok);
    EXPECT_TRUE(records[0].downloads[0].content.empty());
}

// The device closes the backup connection but stays plugged in: every later receive fails at
// once. The run must end there, failing with the lost connection, instead of waiting out the
// 31 pauses of the receive time-out and calling itself cancelled.
TEST_F(EmulatedBackup, StreamCutEndsTheRunAsALostConnection) {
    struct Case {
        const char* name;
        UploadFault fault;
    } cases[] = {
        {"inside a file", UploadFault::CutStream},
        {"before a file's names", UploadFault::CutBeforeFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu.reset();  // a fresh device for every case, on the same socket
        emu = std::make_unique<DeviceEmulator>(socketFolder());
        testkit::TempDir work, root;
        BackupContent content(work.path(), udidA);
        EmulatedDevice phone = EmulatedDevice::iphone(udidA);
        phone.backup = scriptWithFault(content, c.fault);
        emu->addDevice(std::move(phone));

        ImsDeviceBackuper backuper(udidA, "backup", root.path());
        BackupRun run = backup(backuper);
        EXPECT_EQ(run.incident.getCode(), -1);
        EXPECT_EQ(run.incident.getMessage().rfind("mobilebackup2 connection lost: ", 0), 0u)
            << run.incident.toString("; ") << "\n" << run.log;
        EXPECT_FALSE(run.cancelled);
        // No waiting for a device that can no longer send anything. (A receive on the dead
        // connection that came back unusually slowly may cost one pause, never the 31.)
        EXPECT_LE(std::count(run.sleeps.begin(), run.sleeps.end(), 2000u), 1) << run.log;
        EXPECT_EQ(std::count(run.messages.begin(), run.messages.end(), "Device[" + udidA + "]: receive message timeout!"),
                  0);
        EXPECT_EQ(run.completed, 1);
        // The device is still there: its sync lock is released and the end of the sync posted.
        auto posted = emu->postedNotifications(udidA);
        EXPECT_EQ(std::count(posted.begin(), posted.end(), "com.apple.itunes-mobdev.syncDidFinish"), 1);
        auto tree = readTree(root.path() + "/" + udidA);
        EXPECT_EQ(tree["Status.plist"], content.statusNew);  // the file before the cut is kept whole
        EXPECT_FALSE(tree.count(content.smsPath) && tree[content.smsPath] == content.sms);
        EXPECT_TRUE(filesOutside(root.path(), udidA).empty());
    }
}

TEST_F(EmulatedBackup, UnplugInsideAFileEndsAsDisconnected) {
    testkit::TempDir work, root;
    BackupContent content(work.path(), udidA);
    EmulatedDevice phone = EmulatedDevice::iphone(udidA);
    phone.backup = scriptWithFault(content, UploadFault::UnplugMidFile);
    emu->addDevice(std::move(phone));
    for (int i = 0; i < 100 && emu->listenerCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

    ImsDeviceBackuper backuper(udidA, "backup", root.path());
    BackupRun run = backup(backuper);
    EXPECT_EQ(run.incident.getMessage(), "设备断开") << run.incident.toString("; ") << "\n" << run.log;
    EXPECT_TRUE(run.cancelled);
    EXPECT_EQ(run.completed, 1);
    auto posted = emu->postedNotifications(udidA);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), "com.apple.itunes-mobdev.syncDidFinish"), 0);
    auto tree = readTree(root.path() + "/" + udidA);
    EXPECT_FALSE(tree.count(content.smsPath) && tree[content.smsPath] == content.sms);
}

TEST_F(EmulatedBackup, CancelFromThePhoneEndsTheBackup) {
    EmulatedDevice phone = EmulatedDevice::iphone(udidA);
    // The phone's cancel request comes while the device is silent; the device then ends
    // normally, but the run must still end as cancelled.
    phone.backup = {BackupStep::freeDiskSpace(), BackupStep::stall(3000), BackupStep::finish()};
    emu->addDevice(std::move(phone));

    testkit::TempDir root;
    ImsDeviceBackuper backuper(udidA, "backup", root.path());
    std::thread phoneUser([this] {
        for (int i = 0; i < 200; ++i) {
            auto observed = emu->observedNotifications(udidA);
            if (!observed.empty() && !emu->postedNotifications(udidA).empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                emu->relayNotification(udidA, "com.apple.itunes-client.syncCancelRequest");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    BackupRun run = backup(backuper);
    phoneUser.join();
    EXPECT_EQ(run.incident.getMessage(), "备份取消") << run.incident.toString("; ") << "\n" << run.log;
    EXPECT_TRUE(run.cancelled);
}

TEST_F(EmulatedBackup, BusySyncLockGivesUpAfterFiftyAttempts) {
    EmulatedDevice phone = EmulatedDevice::iphone(udidA);
    phone.syncLockBusy = true;
    emu->addDevice(std::move(phone));

    testkit::TempDir root;
    ImsDeviceBackuper backuper(udidA, "backup", root.path());
    BackupRun run = backup(backuper);
    EXPECT_EQ(run.incident.getMessage(), "attempting to lock [/com.apple.itunes.lock_sync] 50 times, fail");
    auto ops = emu->syncLockOperations(udidA);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "lock 6"), 50);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back(), "close");
}

TEST_F(EmulatedBackup, FinalErrorOfTheDeviceFailsTheRun) {
    testkit::TempDir work, root;
    BackupContent content(work.path(), udidA);
    EmulatedDevice phone = EmulatedDevice::iphone(udidA);
    std::vector<BackupStep> script = content.script();
    script.back() = BackupStep::finish(105, "Insufficient free disk space on drive to back up");
    phone.backup = script;
    emu->addDevice(std::move(phone));

    ImsDeviceBackuper backuper(udidA, "backup", root.path());
    BackupRun run = backup(backuper);
    EXPECT_FALSE(run.incident.succeeded()) << run.log;
    EXPECT_NE(run.log.find("Insufficient free disk space"), std::string::npos) << run.log;
}
