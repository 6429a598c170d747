// The device page's backup run against the loopback device emulator: the folder and the log it
// makes, the outcomes, and the guarded backuper that the watchdog and the window's end cancel
// from other threads.

#include "device/DeviceBackupRun.h"
#include "device/DeviceUdid.h"

#include "DeviceEmulator.h"
#include "EmulatorKit.h"
#include <valtrix/device/ImsDeviceBackuper.h>
#include "FileBytes.h"
#include "TestKit.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace emulator;
using Outcome = DeviceBackupRun::Outcome;

const std::string udid = "00008030-001A2B3C4D5E6F70";

// Every backup of these tests ends well within this.
constexpr auto runLimit = std::chrono::seconds(60);

class DeviceBackupRunTest : public ::testing::Test {
protected:
    void SetUp() override { emu = std::make_unique<DeviceEmulator>(processSocketFolder()); }
    void TearDown() override { emu.reset(); }

    // Runs the backup with a time limit; the library's pauses are kept short.
    Outcome runBackup(DeviceBackupRun& run, const std::string& id, const std::string& root,
                      const DeviceBackupRun::Callbacks& callbacks = {}) {
        run.prepare = [](tarvo::ims::ImsDeviceBackuper& backuper) {
            backuper.setSleeper([](unsigned int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20u))); });
        };
        Outcome outcome = Outcome::Failed;
        testkit::finishWithin(runLimit, "device backup run", [&] { outcome = run.run(id, root, callbacks); });
        return outcome;
    }

    // Plugs in the phone udid, which plays the script when it is backed up.
    void plugPhone(std::vector<BackupStep> script) {
        EmulatedDevice phone = EmulatedDevice::iphone(udid);
        phone.backup = std::move(script);
        emu->addDevice(std::move(phone));
    }

    std::unique_ptr<DeviceEmulator> emu;
};

TEST_F(DeviceBackupRunTest, AFullBackupMakesTheFolderAndTheLog) {
    testkit::TempDir work, root;
    BackupContent content(work.path(), udid);
    plugPhone(content.script());
    // A log of an earlier run is made anew.
    testkit::writeFile(DeviceBackupRun::logPath(root.path(), udid), "an earlier run\n");

    DeviceBackupRun run;
    std::vector<double> overall;
    std::atomic<int> blocks{0};
    DeviceBackupRun::Callbacks callbacks;
    callbacks.overall = [&overall](double percent) { overall.push_back(percent); };
    callbacks.receivedData = [&blocks] { ++blocks; };
    EXPECT_EQ(runBackup(run, udid, root.path(), callbacks), Outcome::Finished);
    EXPECT_FALSE(run.active());

    std::map<std::string, std::string> tree = readTree(DeviceBackupRun::folderPath(root.path(), udid));
    ASSERT_EQ(tree.count("Info.plist"), 1u);
    tree.erase("Info.plist");
    EXPECT_EQ(tree, content.expectedTree());
    const std::string log = testkit::readFile(DeviceBackupRun::logPath(root.path(), udid));
    EXPECT_EQ(log.find("an earlier run"), std::string::npos);
    EXPECT_NE(log.find("Start backup ..."), std::string::npos) << log;
    ASSERT_FALSE(overall.empty());
    EXPECT_EQ(overall.back(), 95.0);
    EXPECT_TRUE(std::is_sorted(overall.begin(), overall.end()));
    EXPECT_GT(blocks.load(), 0);
    // Nothing beside the folder and its log.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), std::filesystem::directory_iterator()), 2);
}

TEST_F(DeviceBackupRunTest, AUdidThatCannotNameAFolderIsRefused) {
    testkit::TempDir parent;
    const std::string root = parent.file("root");
    std::filesystem::create_directory(root);
    for (const std::string bad : {"../evil", "", "..", "a/b", "00008030 001A", "iPhone"}) {
        DeviceBackupRun run;
        EXPECT_EQ(runBackup(run, bad, root), Outcome::Failed) << bad;
    }
    EXPECT_TRUE(std::filesystem::is_empty(root));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(parent.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(DeviceBackupRunTest, TheWatchdogCancelsAStalledBackup) {
    testkit::TempDir work, root;
    BackupContent content(work.path(), udid);
    // The device goes silent after the first files; only the cancel can end the run early.
    std::vector<BackupStep> script = content.script();
    const auto upload = std::find_if(script.begin(), script.end(), [](const BackupStep& s) { return s.kind == BackupStep::UploadFiles; });
    script.insert(upload + 1, BackupStep::stall(1500));
    plugPhone(std::move(script));

    DeviceBackupRun run;
    std::atomic<double> progress{0};
    DeviceBackupRun::Callbacks callbacks;
    callbacks.overall = [&progress](double percent) { progress.store(percent); };
    EXPECT_FALSE(run.cancelStalled()); // nothing runs yet
    std::thread watchdog([&] {
        for (int i = 0; i < 2000 && progress.load() < 40.0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(run.cancelStalled());
    });
    EXPECT_EQ(runBackup(run, udid, root.path(), callbacks), Outcome::Cancelled);
    watchdog.join();
    EXPECT_FALSE(run.cancelStalled());
    // The files before the stall are there, the last upload never came, and the device was told
    // nothing more (it counts as gone).
    std::map<std::string, std::string> tree = readTree(DeviceBackupRun::folderPath(root.path(), udid));
    EXPECT_EQ(tree[content.smsPath], content.sms);
    EXPECT_EQ(tree.count("Manifest.plist"), 0u);
    const auto posted = emu->postedNotifications(udid);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), "com.apple.itunes-mobdev.syncDidFinish"), 0);
}

TEST_F(DeviceBackupRunTest, AStopBeforeTheBackuperExistsCancelsIt) {
    testkit::TempDir work, root;
    BackupContent content(work.path(), udid);
    plugPhone(content.script());
    DeviceBackupRun run;
    run.stop();
    EXPECT_EQ(runBackup(run, udid, root.path()), Outcome::Cancelled);
    EXPECT_EQ(readTree(DeviceBackupRun::folderPath(root.path(), udid)).count(content.smsPath), 0u);
}

TEST_F(DeviceBackupRunTest, CancelsFromOtherThreadsNeverMeetADestroyedBackuper) {
    // Runs of a device that is not there start and end at once, while two threads cancel
    // whatever runs; under the address sanitizer a cancel that reached a destroyed backuper
    // would end the test.
    testkit::TempDir root;
    DeviceBackupRun run;
    std::atomic<bool> done{false};
    std::atomic<int> hits{0};
    const auto hammer = [&] {
        while (!done.load()) {
            if (run.cancelStalled()) ++hits;
            run.active();
        }
    };
    std::thread first(hammer), second(hammer);
    for (int i = 0; i < 40; ++i) {
        const Outcome outcome = runBackup(run, "0000000000000000000000000000000000000" + std::to_string(100 + i), root.path());
        EXPECT_TRUE(outcome == Outcome::Failed || outcome == Outcome::Cancelled);
    }
    done.store(true);
    first.join();
    second.join();
    EXPECT_FALSE(run.active());
}

} // namespace
