#pragma once

// A loopback iPhone for tests: a fake usbmuxd on a Unix socket in a private temporary folder,
// and behind it, per emulated device, lockdownd (sessions without SSL), the notification
// proxy, AFC and the DeviceLink/mobilebackup2 service. The real libimobiledevice (our library,
// or Debian's idevice tools in a child process) talks to it once USBMUXD_SOCKET_ADDRESS names
// its socket.
//
// A backup is a script of device messages (BackupStep): listings, directory creation, file
// downloads and uploads, moves, removals, the final status. The emulator records what the
// computer answered, so tests can compare both sides. It can misbehave on request: locked or
// untrusted devices, a busy sync lock, a stream cut inside a file, an unplug inside a file.
//
//     emulator::DeviceEmulator emu;
//     emulator::EmulatedDevice phone = emulator::EmulatedDevice::iphone("0123...");
//     phone.backup = content.script(phone.udid);
//     emu.addDevice(phone);
//     emu.useInThisProcess();        // setenv USBMUXD_SOCKET_ADDRESS
//
// Everything stops (sockets closed, threads joined, folder removed) in the destructor.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <plist/plist.h>

namespace emulator {

struct PlistFree {
    void operator()(void* node) const { if (node) plist_free(static_cast<plist_t>(node)); }
};
// An owned property-list node.
using Plist = std::unique_ptr<void, PlistFree>;

Plist copyOf(plist_t node);
std::string toXml(plist_t node);
// The value of a string node, or "" for anything else.
std::string stringOf(plist_t node);

// One file the device sends with "DLMessageUploadFiles".
struct UploadFile {
    std::string deviceName;  // the device's own name for it (the computer ignores it)
    std::string backupPath;  // path relative to the backup root, e.g. "<udid>/3d/3d0d..."
    std::string content;
};

// How an upload misbehaves.
enum class UploadFault {
    None,
    CutStream,         // inside file `faultFile`: announce a block, send part of it, close the connection
    UnplugMidFile,     // inside file `faultFile`: send part of it, then unplug the device
    CutBeforeFile,     // the files before `faultFile` whole, then close the connection before its names
};

struct BackupStep {
    enum Kind {
        FreeDiskSpace,     // DLMessageGetFreeDiskSpace
        ListDirectory,     // DLContentsOfDirectory paths[0]
        CreateDirectory,   // DLMessageCreateDirectory paths[0]
        DownloadFiles,     // DLMessageDownloadFiles paths
        UploadFiles,       // DLMessageUploadFiles files
        MoveItems,         // DLMessageMoveItems moves
        RemoveItems,       // DLMessageRemoveItems paths
        CopyItem,          // DLMessageCopyItem paths[0] -> paths[1]
        Finish,            // DLMessageProcessMessage with errorCode / errorDescription
        Disconnect,        // DLMessageDisconnect
        Stall,             // send nothing for stallMs milliseconds
    };

    Kind kind = Finish;
    std::vector<std::string> paths;
    std::vector<std::pair<std::string, std::string>> moves;
    std::vector<UploadFile> files;
    double progress = 0;
    std::uint32_t blockSize = 16384;   // payload bytes per data block of an upload
    std::uint64_t errorCode = 0;
    std::string errorDescription;
    unsigned stallMs = 0;
    UploadFault fault = UploadFault::None;
    std::size_t faultFile = 0;

    static BackupStep freeDiskSpace();
    static BackupStep list(const std::string& path);
    static BackupStep createDirectory(const std::string& path);
    static BackupStep download(const std::vector<std::string>& paths, double progress = 0);
    static BackupStep upload(const std::vector<UploadFile>& files, double progress = 0);
    static BackupStep move(const std::vector<std::pair<std::string, std::string>>& moves, double progress = 0);
    static BackupStep remove(const std::vector<std::string>& paths, double progress = 0);
    static BackupStep copy(const std::string& from, const std::string& to);
    static BackupStep finish(std::uint64_t errorCode = 0, const std::string& description = "");
    static BackupStep disconnect();
    static BackupStep stall(unsigned milliseconds);
};

enum class Access {
    Trusted,     // paired, sessions open
    Locked,      // session refused: "PasswordProtected"
    Untrusted,   // session refused: "PairingDialogResponsePending"
};

struct EmulatedDevice {
    std::string udid;
    Plist values;                              // lockdownd's value dictionary (no domain)
    std::map<std::string, Plist> domains;      // domain -> value dictionary
    std::map<std::string, std::string> files;  // the device's file system over AFC
    Access access = Access::Trusted;
    bool syncLockBusy = false;                 // every lock attempt answers "would block"
    std::vector<BackupStep> backup;            // played after a "Backup" request

    EmulatedDevice() = default;
    EmulatedDevice(EmulatedDevice&&) = default;
    EmulatedDevice& operator=(EmulatedDevice&&) = default;

    // An iPhone with the usual lockdownd values, a "com.apple.iTunes" domain and
    // "WillEncrypt" false; name, product version and so on as given by `name`.
    static EmulatedDevice iphone(const std::string& udid, const std::string& name = "Test iPhone");
    void setValue(const std::string& key, plist_t node);  // takes ownership
};

// The computer's answer to one device message.
struct StatusAnswer {
    std::string message;      // the device message it answers
    std::int64_t code = 0;
    std::string description;  // "" for "___EmptyParameterString___"
    Plist status;             // the property list sent along (may be null)
};

// A file the computer sent for "DLMessageDownloadFiles".
struct DownloadedFile {
    std::string path;
    bool ok = false;          // ended with the success block
    std::string content;
    std::string errorText;    // payload of a local-error block
};

// What one backup session on the device saw.
struct BackupRecord {
    bool requested = false;
    Plist request;                       // the "Backup" request dictionary
    double hostVersionOffered = 0;
    std::vector<StatusAnswer> answers;
    std::vector<DownloadedFile> downloads;
    bool finished = false;               // the script ran to its end
    bool hostDisconnected = false;       // the computer said DLMessageDisconnect or closed
};

class DeviceEmulator {
public:
    // Listens on "usbmuxd" in a new private folder below /tmp, or in `socketFolder` when
    // given (an existing folder the caller owns; only the socket is removed at the end).
    explicit DeviceEmulator(const std::string& socketFolder = std::string());
    ~DeviceEmulator();
    DeviceEmulator(const DeviceEmulator&) = delete;
    DeviceEmulator& operator=(const DeviceEmulator&) = delete;

    // "UNIX:<socket path>", the value of USBMUXD_SOCKET_ADDRESS.
    std::string socketAddress() const;
    const std::string& socketPath() const { return socketFile; }
    // Points this process's libusbmuxd at the emulator.
    void useInThisProcess() const;

    // Adds a device; plugged in now (announced to listeners) unless `plugged` is false.
    void addDevice(EmulatedDevice device, bool plugged = true);
    void plug(const std::string& udid);
    // Unplugs: listeners get "Detached", every open connection of the device is closed.
    void unplug(const std::string& udid);
    // Sends "RelayNotification" to every notification client of the device observing it.
    void relayNotification(const std::string& udid, const std::string& name);

    // Observations (copies, safe from any thread).
    std::vector<std::string> postedNotifications(const std::string& udid) const;
    std::vector<std::string> observedNotifications(const std::string& udid) const;
    std::vector<std::string> lockdownRequests(const std::string& udid) const;
    std::vector<std::string> syncLockOperations(const std::string& udid) const;  // "open", "lock 6", "close", ...
    int listenerCount() const;
    std::vector<BackupRecord> backups(const std::string& udid) const;
    // Waits until a backup session of the device is over (script done, or host gone).
    bool waitForBackupEnd(const std::string& udid, int timeoutMs) const;

    // Stops listening, closes every connection, joins every thread. Done by the destructor.
    void stop();

private:
    struct Device;
    struct Connection;

    void acceptLoop();
    void serveClient(int fd);
    void serveLockdown(int fd, Device& device);
    void serveNotifications(int fd, Device& device);
    void serveAfc(int fd, Device& device);
    void serveBackup(int fd, Device& device);
    bool playStep(int fd, Device& device, const BackupStep& step, BackupRecord& record);
    bool readAnswer(int fd, const std::string& message, BackupRecord& record);
    void announce(Device& device, bool attached);
    Device* findDevice(const std::string& udid);
    Device* findDeviceById(std::uint32_t id);
    void trackFd(int fd, Device* device);
    void untrackFd(int fd);
    void closeDeviceConnections(Device& device);
    void appendBackup(Device& device, BackupRecord record);
    std::vector<std::string> listOf(const std::string& udid, std::vector<std::string> Device::*field) const;

    std::string folder;
    bool ownFolder = true;
    std::string socketFile;
    int listenFd = -1;
    std::thread acceptor;
    std::vector<std::thread> workers;
    bool stopping = false;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::unique_ptr<Device>> devices;
    std::map<int, Device*> openFds;              // every connection, with its device once known
    std::set<int> listeners;                     // usbmuxd "Listen" connections
    std::map<int, std::shared_ptr<std::mutex>> writeLocks;
    std::uint16_t nextPort = 49200;
};

} // namespace emulator
