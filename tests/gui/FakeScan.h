#pragma once
// A stand-in for the scan stages that drives the main window exactly as a scan does: the scan
// entry's steps on the GUI thread, then a chain on the window's scan worker that reports
// progress through the window's real signals (updateIndicatorState, updateIndicator), hands its
// lists to the GUI thread and announces each category with its real signal (showAddress,
// showPhotos, showSms, showMqq, the photo signals, completeAllCovery, completeDBCovery), with
// chosen counts and pauses. On request it holds real resources as a scan does: an SMS seeker
// run over an sms.db, WeChat seekers over account databases and QQ database handles, all made
// by the fixture kit, so that the return to the start page can be checked for what it releases.

#include "FakeViewHost.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class MainWindow;

namespace GuiTest {

struct FakeScanPlan {
    std::size_t contacts = 3;
    std::size_t thumbnails = 2;
    std::size_t conversations = 4;
    std::size_t messagesPerConversation = 2;
    std::size_t qqAccounts = 0;  // each a real read-only handle of a QQ.db
    std::size_t qqPhotos = 0;
    std::size_t wchatPhotos = 0;
    std::size_t otherPhotos = 0;
    int wchatAccounts = 0;       // the scan's WeChat account count
    bool wchatSeekers = false;   // a real WeChat seeker per account, run over an account database
    bool smsSeeker = false;      // a real SMS seeker, run over an sms.db
    int reportsPerStep = 3;      // progress reports of every carving step
    std::chrono::milliseconds pause{0};
    int voiceReports = 3;        // reports of the voice conversion after the scan's end; 0: none
    std::chrono::milliseconds voicePause{0};
    // BackupVanished: the scan's entry cannot read the backup and reports scanFailed before any
    // chain runs. ChainEnds: the chain reports scanFailed after the contacts and ends without
    // its results. StageFails: the contacts' address book is reported as failed, and 150
    // stored photos as missing (their paths with markup, to be shown as plain text), and the
    // chain goes on to its results, as the pipeline does.
    enum class Failure { None, BackupVanished, ChainEnds, StageFails } failure = Failure::None;
    // The chain waits after this stage until FakeScan::release() (or a stop request).
    enum class Stage { None, Contacts, Sms, Qq } holdAfter = Stage::None;
};

// One WeChat database file scan.
struct FakeDatabasePlan {
    std::size_t friends = 70;
    std::size_t unknownGroups = 40;
    int deletedChats = 12;
    bool seeker = false;         // a real WeChat seeker over an account database
    int reportsPerStep = 3;
    std::chrono::milliseconds pause{0};
};

// What the chain did, for the tests to compare with the window.
struct FakeScanLog {
    std::atomic<int> reports{0};          // updateIndicator emissions
    std::atomic<bool> voiceStarted{false};
    std::atomic<bool> voiceStopped{false}; // the voice conversion ended at the stop flag
    std::atomic<bool> chainEnded{false};
    std::atomic<bool> held{false};     // the chain waits at its hold point
    std::atomic<bool> released{false};
};

class FakeScan {
public:
    // Builds its fixture databases (sms.db, QQ.db, a WeChat account) under folder, unless they
    // are there already.
    FakeScan(MainWindow& window, const std::string& folder);
    ~FakeScan();

    // The scan of a listed backup: what the scan entry and its thread do, then the chain.
    void startBackupScan(const FakeScanPlan& plan, const std::string& deviceName = "测试的 iPhone");
    // The scan of one WeChat database file.
    void startDatabaseScan(const FakeDatabasePlan& plan, const QString& path = QStringLiteral("/tmp/MM.sqlite"));

    const std::shared_ptr<FakeScanLog>& log() const { return chainLog; }
    // The notices the views asked for (the contacts' colour tip): recorded, not shown, so that
    // a flow runs on as the user's OK would let it.
    const RecordingPrompts& viewNotices() const { return prompts; }
    // Lets a chain waiting at its hold point go on.
    void release() { chainLog->released = true; }

    std::string smsDbPath;
    std::string qqDbPath;
    std::string wchatDbPath;

private:
    MainWindow& window;
    RecordingPrompts prompts;
    std::shared_ptr<FakeScanLog> chainLog;
};

// The number of files the process holds open. Sockets, pipes and devices are not counted: the
// window's network and event threads open and close those at their own pace. Nor are the views'
// pages (temp/*.html) and the system's files under /usr/: a web view opens and closes them as it
// loads a page, at its own pace, on a loaded machine after the count it would have preceded.
int openDescriptors();

} // namespace GuiTest
