#include <valtrix/device/ImsDeviceBackuper.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "ScriptedDeviceApi.h"
#include "base/Win32Facility.h"
#include "FileBytes.h"
#include "TestKit.h"

using testkit::readFile;
using testkit::writeFile;
using tarvo::common::Incident;
using tarvo::ims::ImsDevice;
using tarvo::ims::ImsDeviceBackuper;
using testkit::bigEndian32;
using testkit::plistArray;
using testkit::plistDict;
using testkit::plistString;
using testkit::rawBlock;
using testkit::rawName;
using testkit::ScriptedDeviceApi;

namespace {

const std::string UDID = "00008030-001a2b3c4d5e802e";

class RecordingLogger : public tarvo::common::Logger {
public:
    void write(const std::string& text) override { pending += text; }
    void writeln(const std::string& text) override { line(text); }
    void writeln(const std::string& a, const std::string& b, const std::string& c, const std::string& t) override {
        line(a + " " + b + " " + c + "\t" + t);
    }
    void writeln(const std::string& file, const std::string& function, int, const std::string& message) override {
        line(message + "\t" + file + "|" + function);
    }
    void writeln(const Incident& incident) override { line(incident.getMessage()); }
    void writeln(const tarvo::common::CommonException& e) override { line(e.getDebugInfo()); }
    void flush() override {}

    bool has(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    void line(const std::string& text) {
        lines.push_back(pending + text);
        pending.clear();
    }
    std::string pending;
};

bool present(const std::string& path) { return testkit::pathPresent(path); }

std::string pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return data;
}

plist_t message(const char* name, std::initializer_list<plist_t> items = {}) {
    plist_t array = plist_new_array();
    plist_array_append_item(array, plist_new_string(name));
    for (plist_t item : items) plist_array_append_item(array, item);
    return array;
}

plist_t stringArray(std::initializer_list<std::string> values) {
    plist_t array = plist_new_array();
    for (const auto& v : values) plist_array_append_item(array, plist_new_string(v.c_str()));
    return array;
}

std::string dictString(plist_t dict, const char* key) {
    plist_t node = dict ? plist_dict_get_item(dict, key) : nullptr;
    if (!node || plist_get_node_type(node) != PLIST_STRING) return "<none>";
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string text = value;
    free(value);
    return text;
}

uint64_t dictUint(plist_t dict, const char* key) {
    plist_t node = dict ? plist_dict_get_item(dict, key) : nullptr;
    uint64_t value = 0;
    if (node && plist_get_node_type(node) == PLIST_UINT) plist_get_uint_val(node, &value);
    return value;
}

std::vector<std::string> dictKeys(plist_t dict) {
    std::vector<std::string> keys;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (!key) break;
        keys.push_back(key);
        free(key);
    }
    free(it);
    return keys;
}

// The bytes the computer sends for one file of the backup folder.
std::string expectedUpload(const std::string& path, const std::string& content) {
    std::string bytes = rawName(path);
    for (size_t offset = 0; offset < content.size(); offset += 32768)
        bytes += rawBlock(0x0C, content.substr(offset, 32768));
    return bytes + rawBlock(0x00, "");
}

struct BackuperTest : ::testing::Test {
    ScriptedDeviceApi fake;
    testkit::TempDir root;
    RecordingLogger logger;
    std::vector<unsigned int> sleeps;
    std::vector<std::string> progress;
    std::vector<double> overall;
    std::vector<std::pair<unsigned int, unsigned int>> received;
    int completed = 0;
    std::unique_ptr<ImsDeviceBackuper> backuper;

    void SetUp() override {
        fake.addDevice(UDID, plistDict({{"BuildVersion", plistString("17A577")},
                                        {"DeviceName", plistString("张三的 iPhone")},
                                        {"ProductType", plistString("iPhone12,1")},
                                        {"ProductVersion", plistString("13.0")},
                                        {"SerialNumber", plistString("F2LZ1234")}}));
        backuper = std::make_unique<ImsDeviceBackuper>(UDID, "backup", root.path());
        backuper->setLog(logger);
        backuper->setSleeper([this](unsigned int ms) { sleeps.push_back(ms); });
        backuper->registerProgressMessageCallback([this](const std::string& m) { progress.push_back(m); });
        backuper->registerProgressOverallCallback([this](double p) { overall.push_back(p); });
        backuper->registerProgressReceiveFilesCallback(
            [this](unsigned int r, unsigned int t) { received.emplace_back(r, t); });
        backuper->registerCompletedCallback([this] { completed++; });
    }
    void TearDown() override {
        backuper.reset();
        auto violations = fake.violations();
        EXPECT_TRUE(violations.empty()) << violations.front();
        EXPECT_EQ(0, fake.openHandles());
    }

    // Connects the backup service, as the run does before the device's instructions.
    void connect() {
        Incident incident;
        backuper->initDevice(incident);
        backuper->connectToLockdowndService(incident);
        backuper->startMobilebackup2ServiceOnDevice(incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    }
    std::string folder() const { return root.path() + "/" + UDID; }
    std::string local(const std::string& relative) const { return folder() + "/" + relative; }
    void makeFolder() { ASSERT_EQ(0, ::mkdir(folder().c_str(), 0777)); }
    // One whole run, as the program makes it; checks what every outcome of a run shows.
    void expectRun(const std::string& name, const std::string& message, bool cancelled, bool didFinish) {
        completed = 0;
        sleeps.clear();
        progress.clear();
        size_t postedBefore = fake.posted().size();
        Incident incident;
        backuper->backup(incident);
        EXPECT_EQ(message, incident.getMessage()) << name;
        EXPECT_EQ(message.empty() ? 0 : -1, incident.getCode()) << name;
        EXPECT_EQ(cancelled, backuper->isCancelled()) << name;
        EXPECT_EQ(1, completed) << name;
        auto posted = fake.posted();
        bool finished = posted.size() > postedBefore && posted.back() == "com.apple.itunes-mobdev.syncDidFinish";
        EXPECT_EQ(didFinish, finished) << name;
        if (!message.empty()) {
            EXPECT_TRUE(logger.has("Backup fail!")) << name;
        }
    }
    // A new object for every backup, as the program does.
    void renewBackuper() {
        backuper.reset();
        backuper = std::make_unique<ImsDeviceBackuper>(UDID, "backup", root.path());
        backuper->setLog(logger);
        backuper->setSleeper([this](unsigned int ms) { sleeps.push_back(ms); });
        backuper->registerProgressMessageCallback([this](const std::string& m) { progress.push_back(m); });
        backuper->registerCompletedCallback([this] { completed++; });
    }
    ScriptedDeviceApi::Status lastStatus() const {
        auto all = fake.statuses();
        return all.empty() ? ScriptedDeviceApi::Status{-999, false, "", nullptr} : all.back();
    }
};

} // namespace

TEST_F(BackuperTest, UdidAndPathConfinement) {
    for (std::string udid : {"00008030-001A2B3C", "abc", "A-1"}) EXPECT_TRUE(ImsDeviceBackuper::isValidUdid(udid));
    for (std::string udid : std::vector<std::string>{"", "..", "a/b", "a b", "a.b", "a\\b", std::string("a\0b", 3), "ü"})
        EXPECT_FALSE(ImsDeviceBackuper::isValidUdid(udid)) << udid;

    struct Case {
        std::string path;
        bool allowed;
    } cases[] = {
        {UDID, true},
        {UDID + "/Manifest.db", true},
        {UDID + "/ab/abcdef", true},
        {"", false},
        {"/" + UDID + "/x", false},
        {"other/x", false},
        {UDID + "x/y", false},
        {UDID + "/../x", false},
        {UDID + "/./x", false},
        {UDID + "/a/..", false},
        {"../" + UDID, false},
        {".", false},
        {UDID + std::string("/a\0b", 4), false},
    };
    for (const auto& c : cases) {
        std::string localPath;
        EXPECT_EQ(c.allowed, backuper->confinePath(c.path, localPath)) << c.path;
        EXPECT_EQ(c.allowed ? root.path() + "/" + c.path : std::string(), localPath);
    }
}

TEST_F(BackuperTest, FullRunWritesTheBackupAndAnswersTheDevice) {
    fake.devices[UDID].files["/Books/iBooksData2.plist"] = "books";
    const std::string one = pattern(40000);
    fake.pushMessage(message("DLMessageGetFreeDiskSpace"));
    fake.pushMessage(message("DLMessageCreateDirectory", {plistString(UDID + "/Snapshot")}));
    fake.pushMessage(message("DLMessageUploadFiles", {plist_new_dict(), plist_new_real(12.5), plist_new_uint(40003)}));
    fake.pushRaw(rawName("/var/mobile/a") + rawName(UDID + "/Snapshot/one") + rawBlock(0x0C, one.substr(0, 32768)) +
                 rawBlock(0x0C, one.substr(32768)) + rawBlock(0x00, "") + rawName("/var/mobile/b") +
                 rawName(UDID + "/Snapshot/two") + rawBlock(0x0C, "two") + rawBlock(0x00, "") + bigEndian32(0));
    fake.pushMessage(message("DLMessageMoveItems",
                             {plistDict({{(UDID + "/Snapshot/two").c_str(), plistString(UDID + "/two")}}),
                              plist_new_dict(), plist_new_real(50.0)}));
    fake.pushMessage(message("DLMessageRemoveItems", {stringArray({UDID + "/Snapshot"}), plist_new_dict(),
                                                      plist_new_real(-1.0)}));
    fake.pushMessage(message("DLMessageDownloadFiles", {stringArray({UDID + "/two"}), plist_new_dict(),
                                                        plist_new_real(0.0)}));
    fake.pushMessage(message("DLMessageSomethingNew"));
    fake.pushMessage(message("DLMessageProcessMessage", {plistDict({{"ErrorCode", plist_new_uint(0)},
                                                                    {"Content", plistString("done")}})}));
    writeFile(root.file("unrelated"), "kept");

    Incident incident;
    backuper->backup(incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_FALSE(backuper->isCancelled());
    EXPECT_EQ(1, completed);
    EXPECT_EQ(0u, fake.pendingItems());

    EXPECT_TRUE(present(local("Info.plist")));
    EXPECT_FALSE(present(local("Snapshot")));
    EXPECT_EQ("two", readFile(local("two")));
    EXPECT_EQ("kept", readFile(root.file("unrelated")));

    EXPECT_EQ((std::vector<std::string>{"com.apple.itunes-mobdev.syncWillStart",
                                        "com.apple.itunes-mobdev.syncLockRequest",
                                        "com.apple.itunes-mobdev.syncDidStart",
                                        "com.apple.itunes-mobdev.syncDidFinish"}),
              fake.posted());
    EXPECT_EQ((std::vector<int>{AFC_LOCK_EX, AFC_LOCK_UN}), fake.lockOperations());
    EXPECT_EQ("Backup|" + UDID + "|" + UDID, fake.requestName());
    plist_t force = plist_dict_get_item(fake.requestOptions(), "ForceFullBackup");
    uint8_t forced = 0;
    ASSERT_NE(nullptr, force);
    plist_get_bool_val(force, &forced);
    EXPECT_EQ(1, forced);
    EXPECT_EQ((std::vector<double>{2.0, 2.1}), fake.offeredVersions);

    auto statuses = fake.statuses();
    ASSERT_EQ(6u, statuses.size());
    EXPECT_EQ(0, statuses[0].code);  // free space
    uint64_t freeSpace = 0;
    plist_get_uint_val(statuses[0].plist, &freeSpace);
    EXPECT_GT(freeSpace, 0u);
    for (const auto& s : statuses) EXPECT_EQ(0, s.code) << s.description;

    EXPECT_EQ(expectedUpload(UDID + "/two", "two") + bigEndian32(0), fake.sentRaw());
    EXPECT_EQ((std::vector<double>{12.5, 50.0, 50.0, 50.0}), overall);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(std::make_pair(40003u, 40003u), received.back());

    for (const char* step : {"Connect to lockdownd service on device successful!",
                             "Setup notifications service on device successful!", "Start AFC service on device successful!",
                             "Start mobilebackup2 service on device successful!",
                             "Lock 'com.apple.itunes.lock_sync' on device successful!",
                             "Determine backup encryption successful!", "Check local backup path successful!",
                             "Create 'info.plist' file successful!", "Send backup request to device successful!",
                             "Start backup ...", "-Received 'DLMessageProcessMessage' instruction.", "--Content:", "done"})
        EXPECT_TRUE(logger.has(step)) << step;
    EXPECT_FALSE(logger.has("DLMessageSomethingNew"));
    for (const char* text : {"Init Device: 00008030-001a2b3c4d5e802e",
                             "Started \"com.apple.mobilebackup2\": port 49152, SSL: DISABLE",
                             "Negotiated Protocol Version: 2.1", "Backup Encryption: Unencrypted", "Create Info.plist file"})
        EXPECT_NE(std::find(progress.begin(), progress.end(), text), progress.end()) << text;

    // A second run on the same object opens the device again and runs from the start.
    fake.pushMessage(message("DLMessageProcessMessage", {plistDict({{"ErrorCode", plist_new_uint(0)}})}));
    Incident again;
    backuper->backup(again);
    EXPECT_TRUE(again.succeeded()) << again.getMessage();
    EXPECT_EQ(2, completed);
    EXPECT_FALSE(present(local("two")));  // every run starts from an empty folder
}

TEST_F(BackuperTest, InfoPlistKeysInOrder) {
    auto& device = fake.devices[UDID];
    plist_dict_set_item(device.values, "IntegratedCircuitCardIdentity", plistString("8986"));
    plist_dict_set_item(device.values, "InternationalMobileEquipmentIdentity", plistString("3566"));
    plist_dict_set_item(device.values, "PhoneNumber", plistString("+86 138"));
    device.domainValues["com.apple.iTunes|"] = plistDict({{"MinITunesVersion", plistString("10.5")}});
    device.files["/Books/iBooksData2.plist"] = "books";
    device.files["/iTunes_Control/iTunes/iTunesPrefs"] = pattern(70000);
    device.files["/iTunes_Control/iTunes/IC-Info.sidb"] = "sidb";
    device.files["/iTunes_Control/iTunes/PhotosFolderName"] = "";
    connect();
    Incident incident;
    backuper->checkBackupPath(incident);
    ASSERT_TRUE(incident.succeeded());
    Incident afc;
    backuper->startAfcServiceOnDevice(afc);
    backuper->createInfoPListFile(incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();

    std::string xml = readFile(local("Info.plist"));
    plist_t info = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &info);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ((std::vector<std::string>{"Build Version", "Device Name", "Display Name", "GUID", "ICCID", "IMEI",
                                        "Last Backup Date", "Phone Number", "Product Type", "Product Version",
                                        "Serial Number", "Target Identifier", "Target Type", "Unique Identifier",
                                        "iBooks Data 2", "iTunes Files", "iTunes Settings", "iTunes Version"}),
              dictKeys(info));
    EXPECT_EQ("张三的 iPhone", dictString(info, "Display Name"));
    EXPECT_EQ("---", dictString(info, "GUID"));
    EXPECT_EQ(UDID, dictString(info, "Target Identifier"));
    EXPECT_EQ("00008030-001A2B3C4D5E802E", dictString(info, "Unique Identifier"));
    EXPECT_EQ("Device", dictString(info, "Target Type"));
    EXPECT_EQ("10.0.1", dictString(info, "iTunes Version"));
    int32_t seconds = 0, micro = 0;
    plist_get_date_val(plist_dict_get_item(info, "Last Backup Date"), &seconds, &micro);
    EXPECT_NEAR(static_cast<double>(time(nullptr) - 978307200), static_cast<double>(seconds), 5.0);

    plist_t files = plist_dict_get_item(info, "iTunes Files");
    EXPECT_EQ((std::vector<std::string>{"IC-Info.sidb", "iTunesPrefs"}), dictKeys(files));
    char* data = nullptr;
    uint64_t length = 0;
    plist_get_data_val(plist_dict_get_item(files, "iTunesPrefs"), &data, &length);
    EXPECT_EQ(pattern(70000), std::string(data, length));
    free(data);
    EXPECT_EQ("10.5", dictString(plist_dict_get_item(info, "iTunes Settings"), "MinITunesVersion"));
    plist_free(info);
    backuper->reset(incident);
}

TEST_F(BackuperTest, InfoPlistWithoutOptionalValues) {
    plist_dict_set_item(fake.devices[UDID].values, "PhoneNumber", plist_new_uint(5));
    connect();
    Incident incident;
    backuper->checkBackupPath(incident);
    backuper->startAfcServiceOnDevice(incident);
    backuper->createInfoPListFile(incident);
    ASSERT_TRUE(incident.succeeded());
    std::string xml = readFile(local("Info.plist"));
    plist_t info = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &info);
    auto keys = dictKeys(info);
    for (const char* absent : {"ICCID", "IMEI", "Phone Number", "iBooks Data 2"})
        EXPECT_EQ(keys.end(), std::find(keys.begin(), keys.end(), absent)) << absent;
    EXPECT_EQ(0u, plist_dict_get_size(plist_dict_get_item(info, "iTunes Settings")));
    EXPECT_EQ(0u, plist_dict_get_size(plist_dict_get_item(info, "iTunes Files")));
    plist_free(info);
    backuper->reset(incident);
}

TEST_F(BackuperTest, SyncLockRetriesThenGivesUp) {
    for (int i = 0; i < 50; ++i) fake.lockResults.push_back(AFC_E_OP_WOULD_BLOCK);
    Incident incident;
    backuper->backup(incident);
    EXPECT_EQ("attempting to lock [/com.apple.itunes.lock_sync] 50 times, fail", incident.getMessage());
    EXPECT_EQ("lockItunesForSyncOnDevice", incident.getFunctionName());
    EXPECT_EQ(std::vector<unsigned int>(50, 200), sleeps);
    EXPECT_EQ(1, completed);
    EXPECT_TRUE(logger.has("Lock 'com.apple.itunes.lock_sync' on device fail!"));
    // The lock file was closed and never unlocked; no backup was requested.
    EXPECT_EQ(std::vector<int>(50, AFC_LOCK_EX), fake.lockOperations());
    EXPECT_EQ("", fake.requestName());
}

TEST_F(BackuperTest, SyncLockOutcomes) {
    struct Case {
        std::vector<afc_error_t> results;
        std::string message;
        size_t sleeps;
    } cases[] = {
        {{AFC_E_OP_WOULD_BLOCK, AFC_E_OP_WOULD_BLOCK, AFC_E_SUCCESS}, "", 2},
        {{AFC_E_PERM_DENIED}, "权限拒绝", 0},
    };
    for (const auto& c : cases) {
        fake.lockResults.assign(c.results.begin(), c.results.end());
        sleeps.clear();
        connect();
        Incident afc;
        backuper->startAfcServiceOnDevice(afc);
        Incident incident;
        backuper->lockItunesForSyncOnDevice(incident);
        EXPECT_EQ(c.message, incident.getMessage());
        EXPECT_EQ(c.sleeps, sleeps.size());
        backuper->reset(incident);
    }
    fake.lockFileOpenResult = AFC_E_PERM_DENIED;
    connect();
    Incident afc;
    backuper->startAfcServiceOnDevice(afc);
    Incident incident;
    backuper->lockItunesForSyncOnDevice(incident);
    EXPECT_EQ("权限拒绝", incident.getMessage());
    backuper->reset(incident);
}

TEST_F(BackuperTest, CheckBackupPath) {
    Incident incident;
    // An earlier backup is removed; the rest of the root is left alone.
    makeFolder();
    writeFile(local("old"), "old");
    writeFile(root.file("beside"), "beside");
    backuper->checkBackupPath(incident);
    EXPECT_TRUE(incident.succeeded());
    EXPECT_FALSE(present(local("old")));
    EXPECT_TRUE(present(folder()));
    EXPECT_EQ("beside", readFile(root.file("beside")));

    ImsDeviceBackuper onFile(UDID, "backup", root.file("beside"));
    onFile.checkBackupPath(incident);
    EXPECT_EQ("backup root[" + root.file("beside") + "] not exist", incident.getMessage());
    ImsDeviceBackuper noRoot(UDID, "backup", "");
    noRoot.checkBackupPath(incident);
    EXPECT_EQ("backup root unspecified", incident.getMessage());

    for (std::string udid : std::vector<std::string>{"..", "", "x/..", "../" + UDID}) {
        ImsDeviceBackuper bad(udid, "backup", root.file("sub"));
        Incident refused;
        bad.checkBackupPath(refused);
        EXPECT_EQ("udid[" + udid + "] invalid", refused.getMessage());
    }
    EXPECT_EQ("beside", readFile(root.file("beside")));
    EXPECT_TRUE(present(folder()));
}

TEST_F(BackuperTest, DirectoryHandlers) {
    connect();
    makeFolder();
    struct Case {
        std::string path;
        int code;
        bool created;
    } creates[] = {
        {UDID + "/Snapshot", 0, true},
        {UDID + "/a/b/c", 0, true},
        {"other/x", -1, false},
        {UDID + "/../escape", -1, false},
        {"/tmp/abs", -1, false},
    };
    for (const auto& c : creates) {
        plist_t m = message("DLMessageCreateDirectory", {plistString(c.path)});
        backuper->makeDirectoryByMessage(m);
        plist_free(m);
        EXPECT_EQ(c.code, lastStatus().code) << c.path;
        EXPECT_EQ(c.created, present(root.path() + "/" + c.path)) << c.path;
    }
    EXPECT_FALSE(present(root.file("escape")));
    writeFile(local("file"), "f");
    plist_t m = message("DLMessageCreateDirectory", {plistString(UDID + "/file/sub")});
    backuper->makeDirectoryByMessage(m);
    plist_free(m);
    EXPECT_EQ(-1, lastStatus().code);

    // Malformed messages get no answer.
    size_t before = fake.statuses().size();
    m = message("DLMessageCreateDirectory", {plist_new_uint(1)});
    backuper->makeDirectoryByMessage(m);
    plist_free(m);
    EXPECT_EQ(before, fake.statuses().size());

    // Listing with types, sizes and dates on the Apple epoch.
    writeFile(local("Snapshot/f"), "12345");
    struct stat s {};
    ASSERT_EQ(0, ::stat(local("Snapshot/f").c_str(), &s));
    Incident run(-1, "free space failed earlier");
    m = message("DLContentsOfDirectory", {plistString(UDID + "/Snapshot")});
    backuper->sendDirectoryContentToDeviceByMessage(m, run);
    plist_free(m);
    EXPECT_TRUE(run.succeeded());
    auto status = lastStatus();
    EXPECT_EQ(0, status.code);
    plist_t entry = plist_dict_get_item(status.plist, "f");
    EXPECT_EQ("DLFileTypeRegular", dictString(entry, "DLFileType"));
    EXPECT_EQ(5u, dictUint(entry, "DLFileSize"));
    int32_t seconds = 0, micro = 0;
    plist_get_date_val(plist_dict_get_item(entry, "DLFileModificationDate"), &seconds, &micro);
    EXPECT_EQ(static_cast<long long>(s.st_mtime) - 978307200, seconds);

    m = message("DLContentsOfDirectory", {plistString(UDID)});
    backuper->sendDirectoryContentToDeviceByMessage(m, run);
    plist_free(m);
    EXPECT_EQ("DLFileTypeDirectory", dictString(plist_dict_get_item(lastStatus().plist, "Snapshot"), "DLFileType"));

    m = message("DLContentsOfDirectory", {plistString(UDID + "/missing")});
    backuper->sendDirectoryContentToDeviceByMessage(m, run);
    plist_free(m);
    EXPECT_EQ(0, lastStatus().code);
    EXPECT_EQ(0u, plist_dict_get_size(lastStatus().plist));

    m = message("DLContentsOfDirectory", {plistString("..")});
    backuper->sendDirectoryContentToDeviceByMessage(m, run);
    plist_free(m);
    EXPECT_EQ(-1, lastStatus().code);
    EXPECT_EQ(0u, plist_dict_get_size(lastStatus().plist));
    EXPECT_TRUE(logger.has("--ERROR: Refused path[..]"));
    Incident ignored;
    backuper->reset(ignored);
}

TEST_F(BackuperTest, MoveRemoveAndCopyHandlers) {
    connect();
    makeFolder();
    writeFile(local("a"), "a");
    writeFile(local("b"), "old b");
    writeFile(root.file("outside"), "outside");

    struct Case {
        const char* name;
        std::function<plist_t()> build;
        int code;
        std::function<void()> check;
    } cases[] = {
        {"move replaces the destination",
         [&] { return message("DLMessageMoveFiles", {plistDict({{(UDID + "/a").c_str(), plistString(UDID + "/b")}})}); }, 0,
         [&] {
             EXPECT_EQ("a", readFile(local("b")));
             EXPECT_FALSE(present(local("a")));
         }},
        {"move of a missing source",
         [&] { return message("DLMessageMoveFiles", {plistDict({{(UDID + "/none").c_str(), plistString(UDID + "/c")}})}); },
         -6, [] {}},
        {"move onto itself keeps the file",
         [&] { return message("DLMessageMoveFiles", {plistDict({{(UDID + "/b").c_str(), plistString(UDID + "/b")}})}); }, 0,
         [&] { EXPECT_EQ("a", readFile(local("b"))); }},
        {"move out of the folder",
         [&] { return message("DLMessageMoveFiles", {plistDict({{(UDID + "/b").c_str(), plistString("outside")}})}); }, -1,
         [&] {
             EXPECT_EQ("outside", readFile(root.file("outside")));
             EXPECT_TRUE(present(local("b")));
         }},
        {"move without a dictionary", [&] { return message("DLMessageMoveFiles", {plist_new_uint(3)}); }, -1, [] {}},
        {"copy", [&] { return message("DLMessageCopyItem", {plistString(UDID + "/b"), plistString(UDID + "/copy")}); }, 0,
         [&] { EXPECT_EQ("a", readFile(local("copy"))); }},
        {"copy from outside",
         [&] { return message("DLMessageCopyItem", {plistString("outside"), plistString(UDID + "/stolen")}); }, -1,
         [&] { EXPECT_FALSE(present(local("stolen"))); }},
        {"copy of a missing source",
         [&] { return message("DLMessageCopyItem", {plistString(UDID + "/none"), plistString(UDID + "/x")}); }, -6, [] {}},
        {"remove with one refused path",
         [&] { return message("DLMessageRemoveFiles", {stringArray({UDID + "/copy", "outside", UDID + "/none"})}); }, -1,
         [&] {
             EXPECT_FALSE(present(local("copy")));
             EXPECT_EQ("outside", readFile(root.file("outside")));
         }},
        {"remove", [&] { return message("DLMessageRemoveItems", {stringArray({UDID + "/b"})}); }, 0,
         [&] { EXPECT_FALSE(present(local("b"))); }},
    };
    for (const auto& c : cases) {
        plist_t m = c.build();
        char* name = nullptr;
        plist_get_string_val(plist_array_get_item(m, 0), &name);
        std::string command = name;
        free(name);
        if (command == "DLMessageCopyItem") backuper->copyPathByMessage(m);
        else if (command.find("Move") != std::string::npos) backuper->moveFilesByMessage(m);
        else backuper->removeFilesByMessage(m);
        plist_free(m);
        EXPECT_EQ(c.code, lastStatus().code) << c.name;
        if (c.code == 0) {
            EXPECT_FALSE(lastStatus().hasDescription) << c.name;
        }
        c.check();
    }
    Incident ignored;
    backuper->reset(ignored);
}

TEST_F(BackuperTest, DownloadFramingForEverySize) {
    connect();
    makeFolder();
    const size_t sizes[] = {0, 1, 32767, 32768, 32769, 100000};
    std::string expected;
    std::vector<std::string> paths;
    for (size_t size : sizes) {
        std::string path = UDID + "/f" + std::to_string(size);
        writeFile(local("f" + std::to_string(size)), pattern(size));
        expected += expectedUpload(path, pattern(size));
        paths.push_back(path);
    }
    plist_t list = plist_new_array();
    for (const auto& p : paths) plist_array_append_item(list, plistString(p));
    plist_t m = message("DLMessageDownloadFiles", {list});
    backuper->sendFilesToDeviceByMessage(m);
    plist_free(m);
    EXPECT_EQ(expected + bigEndian32(0), fake.sentRaw());
    EXPECT_EQ(0, lastStatus().code);
    EXPECT_FALSE(lastStatus().hasDescription);
    // 32768 bytes: one block of length 32769; 32769 bytes: blocks of 32768 and 1.
    EXPECT_NE(std::string::npos, expected.find(bigEndian32(32769) + "\x0C"));
    Incident ignored;
    backuper->reset(ignored);
}

TEST_F(BackuperTest, DownloadFailuresEndTheList) {
    connect();
    makeFolder();
    writeFile(local("later"), "later");
    struct Case {
        std::string path;
        std::string text;
        uint64_t code;
    } cases[] = {
        {UDID + "/missing", "No such file or directory", 0xFFFFFFFFFFFFFFFAULL},
        {"../outside", "Operation not permitted", 0xFFFFFFFFFFFFFFFFULL},
    };
    for (const auto& c : cases) {
        ScriptedDeviceApi::Status before = lastStatus();
        std::string sentBefore = fake.sentRaw();
        plist_t m = message("DLMessageDownloadFiles", {stringArray({c.path, UDID + "/later"})});
        backuper->sendFilesToDeviceByMessage(m);
        plist_free(m);
        std::string sent = fake.sentRaw().substr(sentBefore.size());
        EXPECT_EQ(rawName(c.path) + rawBlock(0x06, c.text) + bigEndian32(0), sent) << c.path;
        auto status = lastStatus();
        EXPECT_EQ(-13, status.code);
        EXPECT_EQ("Multi status", status.description);
        plist_t entry = plist_dict_get_item(status.plist, c.path.c_str());
        EXPECT_EQ(c.text, dictString(entry, "DLFileErrorString"));
        EXPECT_EQ(c.code, dictUint(entry, "DLFileErrorCode"));
    }
    // The failed file's text becomes the record's message, which ends the list.
    std::string longName = UDID + "/" + std::string(200, 'n');
    Incident incident;
    plist_t errors = nullptr;
    backuper->sendFileToDevice(longName.c_str(), reinterpret_cast<void**>(&errors), incident);
    EXPECT_EQ("No such file or directory", incident.getMessage());
    plist_free(errors);
    Incident ignored;
    backuper->reset(ignored);
}

TEST_F(BackuperTest, UploadsInBlocksWithEndMarkersUnknownCodesAndErrors) {
    connect();
    makeFolder();
    const std::string big = pattern(70000);
    std::string stream;
    // A file in three blocks.
    stream += rawName("d1") + rawName(UDID + "/big") + rawBlock(0x0C, big.substr(0, 32768)) +
              rawBlock(0x0C, big.substr(32768, 32768)) + rawBlock(0x0C, big.substr(65536)) + rawBlock(0x00, "");
    // A block with an unknown code: its payload is read off, the next file still arrives.
    stream += rawName("d2") + rawName(UDID + "/odd") + rawBlock(0x42, "zzzz");
    // A device error for a file without data, and one after data (not logged).
    stream += rawName("d3") + rawName(UDID + "/err") + rawBlock(0x0B, "device says no");
    stream += rawName("d4") + rawName(UDID + "/half") + rawBlock(0x0C, "half") + rawBlock(0x0B, "stopped");
    // A path outside the folder: refused, its blocks drained.
    stream += rawName("d5") + rawName("../evil") + rawBlock(0x0C, "evil") + rawBlock(0x00, "");
    // A file whose folder does not exist: cannot be opened, drained, answered with an error.
    stream += rawName("d6") + rawName(UDID + "/nodir/x") + rawBlock(0x0C, "x") + rawBlock(0x00, "");
    // A file that replaces an existing one.
    writeFile(local("again"), "previous content");
    stream += rawName("d7") + rawName(UDID + "/again") + rawBlock(0x0C, "new") + rawBlock(0x00, "");
    stream += bigEndian32(0);
    fake.pushRaw(stream);
    fake.pushMessage(message("DLMessageDisconnect"));

    plist_t m = message("DLMessageUploadFiles", {plist_new_dict(), plist_new_real(3.0), plist_new_uint(70000)});
    int files = backuper->receiveFilesFromDeviceByMessage(m);
    plist_free(m);
    EXPECT_EQ(5, files);
    EXPECT_EQ(big, readFile(local("big")));
    EXPECT_EQ("", readFile(local("odd")));
    EXPECT_EQ("half", readFile(local("half")));
    EXPECT_EQ("new", readFile(local("again")));
    EXPECT_FALSE(present(root.file("evil")));
    EXPECT_FALSE(present(local("nodir")));
    EXPECT_TRUE(logger.has("--WARNING: Received a new code: 66"));
    EXPECT_TRUE(logger.has("--ERROR: Received an error message from device: device says no"));
    EXPECT_FALSE(logger.has("stopped"));
    auto status = lastStatus();
    EXPECT_EQ(-6, status.code);  // the last failure: a file that could not be opened
    EXPECT_EQ("No such file or directory", status.description);
    // The stream is in step: the next thing read is the message.
    EXPECT_EQ(1u, fake.pendingItems());
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(70000u + 4 + 4 + 1 + 3, received.back().first);
    EXPECT_EQ(70000u, received.back().second);
    Incident ignored;
    backuper->reset(ignored);
}

TEST_F(BackuperTest, UploadBoundsNamesAndErrorTexts) {
    connect();
    makeFolder();
    // A name of 1023 bytes (in folders, as no single name may be that long).
    std::string name1023 = UDID;
    while (name1023.size() + 201 < 1023) {
        name1023 += "/" + std::string(200, 'd');
        ASSERT_EQ(0, ::mkdir((root.path() + "/" + name1023).c_str(), 0777));
    }
    name1023 += "/" + std::string(1023 - name1023.size() - 1, 'n');
    ASSERT_EQ(1023u, name1023.size());
    const std::string longText(5000, 'e');
    fake.pushRaw(rawName("d") + rawName(name1023) + rawBlock(0x0C, "ok") + rawBlock(0x00, "") + rawName("d") +
                 rawName(UDID + "/t") + rawBlock(0x0B, longText) + rawName(std::string(1024, 'x')) + "more");
    fake.pushMessage(message("DLMessageDisconnect"));
    plist_t m = message("DLMessageUploadFiles", {plist_new_dict(), plist_new_real(3.0), plist_new_uint(0x100000005ULL)});
    backuper->receiveFilesFromDeviceByMessage(m);
    plist_free(m);
    EXPECT_EQ("ok", readFile(root.path() + "/" + name1023));
    EXPECT_TRUE(logger.has("Received an error message from device: " + std::string(1024, 'e')));
    EXPECT_FALSE(logger.has(std::string(1025, 'e')));
    EXPECT_TRUE(logger.has("filename too length[1024]"));
    // Totals above 4 GiB reach the callback cut to 32 bits.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(5u, received.front().second);
    EXPECT_EQ(0, lastStatus().code);
    Incident ignored;
    backuper->reset(ignored);
}

TEST_F(BackuperTest, UploadCancelledMidFileRemovesOnlyTheIncompleteFile) {
    connect();
    makeFolder();
    fake.pushRaw(rawName("d1") + rawName(UDID + "/done") + rawBlock(0x0C, "complete") + rawBlock(0x00, "") +
                 rawName("d2") + rawName(UDID + "/partial") + rawBlock(0x0C, "first"));
    fake.pushAction([this] { backuper->cancel(); });
    fake.pushRaw(rawBlock(0x0C, "second") + rawBlock(0x00, ""));
    plist_t m = message("DLMessageUploadFiles", {plist_new_dict(), plist_new_real(3.0), plist_new_uint(100)});
    backuper->receiveFilesFromDeviceByMessage(m);
    plist_free(m);
    EXPECT_TRUE(backuper->isCancelled());
    EXPECT_EQ("complete", readFile(local("done")));
    EXPECT_FALSE(present(local("partial")));
    // Nothing beyond the cut was drained: the next block is still there.
    EXPECT_EQ(1u, fake.pendingItems());
    EXPECT_EQ(0, lastStatus().code);

    // Cancelled before the first name: nothing is read.
    plist_t again = message("DLMessageUploadFiles", {plist_new_dict(), plist_new_real(3.0), plist_new_uint(100)});
    EXPECT_EQ(0, backuper->receiveFilesFromDeviceByMessage(again));
    plist_free(again);
    EXPECT_EQ(1u, fake.pendingItems());
    Incident ignored;
    backuper->reset(ignored);
}

TEST_F(BackuperTest, UploadNameTimeoutEndsLikeTheMessageLoop) {
    connect();
    makeFolder();
    fake.pushTimeout(40);
    plist_t m = message("DLMessageUploadFiles", {plist_new_dict(), plist_new_real(3.0), plist_new_uint(100)});
    backuper->receiveFilesFromDeviceByMessage(m);
    plist_free(m);
    EXPECT_TRUE(backuper->isCancelled());
    EXPECT_EQ(std::vector<unsigned int>(31, 2000), sleeps);
    EXPECT_NE(std::find(progress.begin(), progress.end(), "Device[" + UDID + "]: receive message timeout!"),
              progress.end());
    Incident ignored;
    backuper->reset(ignored);
}

TEST_F(BackuperTest, RunOutcomes) {
    struct Case {
        const char* name;
        std::function<void()> script;
        std::string message;
        bool cancelled;
        bool didFinish;
    } cases[] = {
        {"device final error",
         [&] {
             fake.pushMessage(message("DLMessageProcessMessage",
                                      {plistDict({{"ErrorCode", plist_new_uint(105)},
                                                  {"ErrorDescription", plistString("Insufficient free disk space")}})}));
         },
         "Insufficient free disk space", false, true},
        {"final status without a code",
         [&] { fake.pushMessage(message("DLMessageProcessMessage", {plist_new_dict()})); }, "Unknown", false, true},
        {"disconnect", [&] { fake.pushMessage(message("DLMessageDisconnect")); }, "", false, true},
        {"cancel", [&] { fake.pushAction([&] { backuper->cancel(); }); }, "备份取消", true, true},
        {"phone cancel request",
         [&] { fake.pushAction([&] { fake.notify("com.apple.itunes-client.syncCancelRequest"); }); }, "备份取消", true,
         true},
        {"device removed", [&] { fake.pushAction([&] { fake.fireEvent(2, UDID); }); }, "设备断开", true, false},
        {"message time-out", [&] { fake.pushTimeout(31); }, "备份取消", true, true},
    };
    ImsDevice::staticInitializer();
    for (const auto& c : cases) {
        c.script();
        expectRun(c.name, c.message, c.cancelled, c.didFinish);
        if (std::string(c.name) == "message time-out") {
            EXPECT_EQ(std::vector<unsigned int>(31, 2000), sleeps);
            EXPECT_NE(std::find(progress.begin(), progress.end(), "Device[" + UDID + "]: receive message timeout!"),
                      progress.end());
        }
        renewBackuper();
        EXPECT_EQ(0u, fake.pendingItems()) << c.name;
    }
}

// A connection that dies without the device leaving fails every receive at once: the run
// must end there as a failure naming the lost connection, not wait out the time-out and
// report a cancellation. A device that is no longer attached ends as removed.
TEST_F(BackuperTest, LostConnectionEndsTheRunAtOnce) {
    auto upload = [&] {
        fake.pushMessage(message("DLMessageUploadFiles", {plist_new_dict(), plist_new_real(3.0), plist_new_uint(100)}));
    };
    const std::string complete = rawName("d1") + rawName(UDID + "/done") + rawBlock(0x0C, "complete") +
                                 rawBlock(0x00, "");
    struct Case {
        const char* name;
        std::function<void()> script;
        std::string message;
        bool cancelled;
        bool didFinish;
        std::vector<unsigned int> sleeps;
    } cases[] = {
        {"unknown error between messages", [&] { fake.pushConnectionLost(MOBILEBACKUP2_E_UNKNOWN_ERROR); },
         "mobilebackup2 connection lost: 未知错误", false, true, {}},
        {"mux error", [&] { fake.pushConnectionLost(MOBILEBACKUP2_E_MUX_ERROR); },
         "mobilebackup2 connection lost: 多工错误", false, true, {}},
        {"ssl error", [&] { fake.pushConnectionLost(MOBILEBACKUP2_E_SSL_ERROR); },
         "mobilebackup2 connection lost: SSL错误", false, true, {}},
        {"inside an uploaded file",
         [&] {
             upload();
             fake.pushRaw(complete + rawName("d2") + rawName(UDID + "/partial") + rawBlock(0x0C, "first").substr(0, 7));
             fake.pushConnectionLost();
         },
         "mobilebackup2 connection lost: 未知错误", false, true, {}},
        {"before a file name",
         [&] {
             upload();
             fake.pushRaw(complete);
             fake.pushConnectionLost();
         },
         "mobilebackup2 connection lost: 未知错误", false, true, {}},
        {"device no longer attached",
         [&] {
             fake.pushAction([&] { fake.deviceList.clear(); });
             fake.pushConnectionLost();
         },
         "设备断开", true, false, {}},
        // An unreadable message on a live connection is not a lost connection.
        {"unreadable message",
         [&] {
             fake.pushReceiveError(MOBILEBACKUP2_E_PLIST_ERROR);
             fake.pushMessage(message("DLMessageDisconnect"));
         },
         "", false, true, {2000}},
    };
    ImsDevice::staticInitializer();
    for (const auto& c : cases) {
        c.script();
        expectRun(c.name, c.message, c.cancelled, c.didFinish);
        EXPECT_EQ(c.sleeps, sleeps) << c.name;
        if (std::string(c.name) == "inside an uploaded file" || std::string(c.name) == "before a file name") {
            EXPECT_EQ("complete", readFile(local("done"))) << c.name;
            EXPECT_FALSE(present(local("partial"))) << c.name;
        }
        EXPECT_EQ(0u, fake.pendingItems()) << c.name;
        fake.deviceList = {UDID};
        renewBackuper();
    }
}

TEST_F(BackuperTest, FailedOpenEndsWithoutCompletion) {
    ImsDeviceBackuper unplugged("0000-unplugged", "backup", root.path());
    int done = 0;
    unplugged.registerCompletedCallback([&] { done++; });
    Incident incident;
    unplugged.backup(incident);
    EXPECT_EQ("未发现设备", incident.getMessage());
    EXPECT_EQ(0, done);
}

TEST_F(BackuperTest, HandshakeFailureIsLoggedAndEndsTheRun) {
    fake.devices[UDID].handshake = LOCKDOWN_E_PASSWORD_PROTECTED;
    Incident incident;
    backuper->backup(incident);
    EXPECT_EQ("密码保护", incident.getMessage());
    EXPECT_EQ(1, completed);
    ASSERT_GE(logger.lines.size(), 1u);
    EXPECT_EQ(0u, logger.lines[0].rfind("Connect to lockdownd service on device fail!\r\n\tFileName: ", 0))
        << logger.lines[0];
    EXPECT_NE(std::string::npos,
              logger.lines[0].find("; Code: " + Incident::codeText(-1) + "; Message: 密码保护"))
        << logger.lines[0];
}

TEST_F(BackuperTest, EndMarkerInsideAFileEndsTheList) {
    connect();
    makeFolder();
    fake.pushRaw(rawName("d1") + rawName(UDID + "/cut") + rawBlock(0x0C, "part") + bigEndian32(0));
    fake.pushMessage(message("DLMessageDisconnect"));
    plist_t m = message("DLMessageUploadFiles", {plist_new_dict(), plist_new_real(3.0), plist_new_uint(10)});
    EXPECT_EQ(1, backuper->receiveFilesFromDeviceByMessage(m));
    plist_free(m);
    EXPECT_EQ("part", readFile(local("cut")));
    EXPECT_EQ(0, lastStatus().code);
    EXPECT_EQ(1u, fake.pendingItems());  // no code byte was read after the zero length
    Incident ignored;
    backuper->reset(ignored);
}

TEST_F(BackuperTest, FreeSpaceAnswers) {
    ImsDeviceBackuper missingRoot(UDID, "backup", root.file("missing"));
    Incident incident;
    fake.pushMessage(message("DLMessageGetFreeDiskSpace"));
    missingRoot.initDevice(incident);
    missingRoot.connectToLockdowndService(incident);
    missingRoot.startMobilebackup2ServiceOnDevice(incident);
    missingRoot.cancel();  // the loop ends after the first message
    missingRoot.processBackupInstructionsFromDevice(incident);
    EXPECT_EQ(1u, fake.pendingItems());  // cancelled before reading
    Incident reset;
    missingRoot.reset(reset);

    missingRoot.initDevice(incident);
    missingRoot.connectToLockdowndService(incident);
    missingRoot.startMobilebackup2ServiceOnDevice(incident);
    fake.pushMessage(message("DLMessageDisconnect"));
    Incident run;
    missingRoot.processBackupInstructionsFromDevice(run);
    auto status = lastStatus();
    EXPECT_EQ(-1, status.code);
    uint64_t value = 99;
    plist_get_uint_val(status.plist, &value);
    EXPECT_EQ(0u, value);
    EXPECT_EQ(-1, run.getCode());  // the run's record keeps the failure
    EXPECT_EQ("2", run.get(tarvo::common::Win32Facility::WIN32_ERROR));
    missingRoot.reset(reset);
}
