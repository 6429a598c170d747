#include "DeviceEmulator.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace emulator {

namespace {

constexpr std::uint16_t lockdownPort = 62078;
constexpr std::uint32_t muxPlistMessage = 8;
constexpr const char* notificationService = "com.apple.mobile.notification_proxy";
constexpr const char* afcService = "com.apple.afc";
constexpr const char* backupService = "com.apple.mobilebackup2";
constexpr const char* emptyParameter = "___EmptyParameterString___";

// AFC operations and results (libimobiledevice's afc.h numbering).
enum : std::uint64_t {
    afcStatus = 0x01, afcData = 0x02, afcReadDir = 0x03, afcRemovePath = 0x08, afcMakeDir = 0x09,
    afcGetFileInfo = 0x0A, afcGetDevInfo = 0x0B, afcFileOpen = 0x0D, afcFileOpenResult = 0x0E,
    afcFileRead = 0x0F, afcFileWrite = 0x10, afcFileClose = 0x14, afcFileLock = 0x1B,
};
enum : std::uint64_t {
    afcOk = 0, afcNotFound = 8, afcNotSupported = 15, afcWouldBlock = 19, afcBadHandle = 7,
};

struct MuxHeader {
    std::uint32_t length;
    std::uint32_t version;
    std::uint32_t message;
    std::uint32_t tag;
};

bool readAll(int fd, void* buffer, std::size_t length) {
    auto* out = static_cast<char*>(buffer);
    while (length > 0) {
        ssize_t got = ::recv(fd, out, length, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

std::string bigEndianBytes(std::uint32_t value) {
    std::string out(4, '\0');
    out[0] = static_cast<char>(value >> 24);
    out[1] = static_cast<char>(value >> 16);
    out[2] = static_cast<char>(value >> 8);
    out[3] = static_cast<char>(value);
    return out;
}

std::string littleEndian64(std::uint64_t value) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

std::uint64_t readLittle64(const std::string& bytes, std::size_t offset) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(offset + i < bytes.size() ? bytes[offset + i] : 0);
    }
    return value;
}

Plist parsePlist(const std::string& bytes) {
    plist_t node = nullptr;
    if (!bytes.empty()) plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
    return Plist(node);
}

std::string serialize(plist_t node, bool binary) {
    char* data = nullptr;
    std::uint32_t length = 0;
    if (binary) plist_to_bin(node, &data, &length); else plist_to_xml(node, &data, &length);
    std::string out(data ? data : "", length);
    std::free(data);
    return out;
}

plist_t item(plist_t node, std::uint32_t index) {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY || index >= plist_array_get_size(node)) return nullptr;
    return plist_array_get_item(node, index);
}

plist_t key(plist_t node, const char* name) {
    if (!node || plist_get_node_type(node) != PLIST_DICT) return nullptr;
    return plist_dict_get_item(node, name);
}

std::uint64_t uintOf(plist_t node) {
    std::uint64_t value = 0;
    if (node && plist_get_node_type(node) == PLIST_UINT) plist_get_uint_val(node, &value);
    return value;
}

double realOf(plist_t node) {
    double value = 0;
    if (node && plist_get_node_type(node) == PLIST_REAL) plist_get_real_val(node, &value);
    return value;
}

plist_t dict(std::initializer_list<std::pair<const char*, plist_t>> items) {
    plist_t out = plist_new_dict();
    for (const auto& entry : items) plist_dict_set_item(out, entry.first, entry.second);
    return out;
}

plist_t array(std::initializer_list<plist_t> items) {
    plist_t out = plist_new_array();
    for (plist_t entry : items) plist_array_append_item(out, entry);
    return out;
}

plist_t dataNode(const std::string& bytes) {
    return plist_new_data(bytes.data(), bytes.size());
}

std::string pairRecord(const std::string& udid) {
    const std::string cert = "-----BEGIN CERTIFICATE-----\nTUlJRW11bGF0b3I=\n-----END CERTIFICATE-----\n";
    const std::string key = "-----BEGIN RSA PRIVATE KEY-----\nTUlJRW11bGF0b3I=\n-----END RSA PRIVATE KEY-----\n";
    Plist record(dict({
        {"DeviceCertificate", dataNode(cert)},
        {"EscrowBag", dataNode(std::string(32, '\x5a'))},
        {"HostCertificate", dataNode(cert)},
        {"HostID", plist_new_string("5A1E0B7C-0F1D-4E6B-9C3A-2B8D7E6F5A4C")},
        {"HostPrivateKey", dataNode(key)},
        {"RootCertificate", dataNode(cert)},
        {"RootPrivateKey", dataNode(key)},
        {"SystemBUID", plist_new_string("0D3F2E1C-4B5A-6978-8796-A5B4C3D2E1F0")},
        {"WiFiMACAddress", plist_new_string("a4:c3:f0:00:00:01")},
        {"UDID", plist_new_string(udid.c_str())},
    }));
    return serialize(record.get(), false);
}

} // namespace

Plist copyOf(plist_t node) { return Plist(node ? plist_copy(node) : nullptr); }

std::string toXml(plist_t node) { return node ? serialize(node, false) : std::string(); }

std::string stringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::string();
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string out(text ? text : "");
    std::free(text);
    return out;
}

// ---- Backup steps ----

BackupStep BackupStep::freeDiskSpace() { BackupStep s; s.kind = FreeDiskSpace; return s; }
BackupStep BackupStep::list(const std::string& path) { BackupStep s; s.kind = ListDirectory; s.paths = {path}; return s; }
BackupStep BackupStep::createDirectory(const std::string& path) {
    BackupStep s; s.kind = CreateDirectory; s.paths = {path}; return s;
}
BackupStep BackupStep::download(const std::vector<std::string>& paths, double progress) {
    BackupStep s; s.kind = DownloadFiles; s.paths = paths; s.progress = progress; return s;
}
BackupStep BackupStep::upload(const std::vector<UploadFile>& files, double progress) {
    BackupStep s; s.kind = UploadFiles; s.files = files; s.progress = progress; return s;
}
BackupStep BackupStep::move(const std::vector<std::pair<std::string, std::string>>& moves, double progress) {
    BackupStep s; s.kind = MoveItems; s.moves = moves; s.progress = progress; return s;
}
BackupStep BackupStep::remove(const std::vector<std::string>& paths, double progress) {
    BackupStep s; s.kind = RemoveItems; s.paths = paths; s.progress = progress; return s;
}
BackupStep BackupStep::copy(const std::string& from, const std::string& to) {
    BackupStep s; s.kind = CopyItem; s.paths = {from, to}; return s;
}
BackupStep BackupStep::finish(std::uint64_t errorCode, const std::string& description) {
    BackupStep s; s.kind = Finish; s.errorCode = errorCode; s.errorDescription = description; return s;
}
BackupStep BackupStep::disconnect() { BackupStep s; s.kind = Disconnect; return s; }
BackupStep BackupStep::stall(unsigned milliseconds) { BackupStep s; s.kind = Stall; s.stallMs = milliseconds; return s; }

// ---- Emulated devices ----

EmulatedDevice EmulatedDevice::iphone(const std::string& udid, const std::string& name) {
    EmulatedDevice d;
    d.udid = udid;
    d.values = Plist(plist_new_dict());
    auto str = [&](const char* k, const std::string& v) { d.setValue(k, plist_new_string(v.c_str())); };
    auto flag = [&](const char* k, bool v) { d.setValue(k, plist_new_bool(v ? 1 : 0)); };
    auto number = [&](const char* k, std::uint64_t v) { d.setValue(k, plist_new_uint(v)); };
    str("ActivationState", "Activated");
    str("BluetoothAddress", "a4:c3:f0:00:00:02");
    flag("BrickState", false);
    str("BuildVersion", "18C66");
    str("CPUArchitecture", "arm64");
    number("CertID", 3840149528ULL);
    number("ChipID", 32789);
    str("DeviceClass", "iPhone");
    str("DeviceColor", "1");
    str("DeviceName", name);
    number("DieID", 7394839483926376ULL);
    str("EthernetAddress", "a4:c3:f0:00:00:03");
    str("FirmwareVersion", "iBoot-6723.62.3");
    number("FusingStatus", 3);
    str("HardwareModel", "D22AP");
    str("HardwarePlatform", "t8015");
    flag("HostAttached", true);
    str("IntegratedCircuitCardIdentity", "89860012345678901234");
    str("InternationalMobileEquipmentIdentity", "356789012345678");
    str("MobileSubscriberCountryCode", "460");
    str("MobileSubscriberNetworkCode", "00");
    str("ModelNumber", "MQA82");
    flag("PasswordProtected", true);
    str("PhoneNumber", "+86 138 0013 8000");
    str("ProductName", "iPhone OS");
    str("ProductType", "iPhone10,3");
    str("ProductVersion", "14.3");
    flag("ProductionSOC", true);
    str("ProtocolVersion", "2");
    str("SerialNumber", "F2LTEST0HG7F");
    flag("TelephonyCapability", true);
    str("TimeZone", "Asia/Shanghai");
    d.setValue("TimeZoneOffsetFromUTC", plist_new_real(28800.0));
    flag("TrustedHostAttached", true);
    number("UniqueChipID", 6227853174718510ULL);
    str("UniqueDeviceID", udid);
    flag("Uses24HourClock", true);
    str("WiFiAddress", "a4:c3:f0:00:00:01");
    str("WirelessBoardSerialNumber", "BB1234567890");
    d.setValue("DevicePublicKey", dataNode("-----BEGIN RSA PUBLIC KEY-----\n-----END RSA PUBLIC KEY-----\n"));

    d.domains["com.apple.mobile.backup"] = Plist(dict({{"WillEncrypt", plist_new_bool(0)},
                                                       {"RequiresEncrypt", plist_new_bool(0)}}));
    d.domains["com.apple.iTunes"] = Plist(dict({{"DBVersion", plist_new_uint(5)},
                                                {"MinITunesVersion", plist_new_string("10.0.1")},
                                                {"SupportsAirTraffic", plist_new_bool(1)}}));
    d.domains["com.apple.mobile.iTunes"] = Plist(dict({{"MinITunesVersion", plist_new_string("10.0.1")}}));
    return d;
}

void EmulatedDevice::setValue(const std::string& k, plist_t node) {
    if (!values) values = Plist(plist_new_dict());
    plist_dict_set_item(values.get(), k.c_str(), node);
}

// ---- The emulator ----

struct DeviceEmulator::Device {
    EmulatedDevice profile;
    std::uint32_t id = 0;
    bool plugged = false;
    std::map<std::uint16_t, std::string> ports;
    std::vector<std::string> posted;
    std::vector<std::string> observed;
    std::vector<std::string> requests;
    std::vector<std::string> lockOps;
    std::vector<BackupRecord> backups;
    int backupsRunning = 0;
    std::map<int, std::set<std::string>> notificationClients;  // fd -> observed names
};

DeviceEmulator::DeviceEmulator(const std::string& socketFolder) {
    if (socketFolder.empty()) {
        std::string pattern = "/tmp/tesvolo-usbmuxd-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) throw std::runtime_error("emulator: mkdtemp failed");
        folder = buffer.data();
    } else {
        folder = socketFolder;
        ownFolder = false;
    }
    socketFile = folder + "/usbmuxd";
    ::unlink(socketFile.c_str());

    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) throw std::runtime_error("emulator: socket failed");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketFile.size() >= sizeof(address.sun_path)) throw std::runtime_error("emulator: socket path too long");
    std::strcpy(address.sun_path, socketFile.c_str());
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listenFd, 64) != 0) {
        ::close(listenFd);
        throw std::runtime_error("emulator: cannot listen on " + socketFile);
    }
    acceptor = std::thread([this] { acceptLoop(); });
}

DeviceEmulator::~DeviceEmulator() { stop(); }

std::string DeviceEmulator::socketAddress() const { return "UNIX:" + socketFile; }

void DeviceEmulator::useInThisProcess() const { ::setenv("USBMUXD_SOCKET_ADDRESS", socketAddress().c_str(), 1); }

void DeviceEmulator::stop() {
    std::vector<std::thread> toJoin;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return;
        stopping = true;
        for (const auto& entry : openFds) ::shutdown(entry.first, SHUT_RDWR);
    }
    if (acceptor.joinable()) acceptor.join();
    ::close(listenFd);
    listenFd = -1;
    // Workers may still be starting others (none after stopping); join until none is left.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& entry : openFds) ::shutdown(entry.first, SHUT_RDWR);
            toJoin.swap(workers);
        }
        if (toJoin.empty()) break;
        for (auto& worker : toJoin) worker.join();
        toJoin.clear();
    }
    changed.notify_all();
    ::unlink(socketFile.c_str());
    if (ownFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

void DeviceEmulator::acceptLoop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;
        }
        pollfd waiting{listenFd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, 50);
        if (ready <= 0) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) { ::close(fd); return; }
        openFds[fd] = nullptr;
        writeLocks[fd] = std::make_shared<std::mutex>();
        workers.emplace_back([this, fd] {
            serveClient(fd);
            untrackFd(fd);
            ::close(fd);
        });
    }
}

namespace {

// Sends bytes under the connection's write lock (events and relays come from other threads).
bool sendBytes(int fd, const std::shared_ptr<std::mutex>& lock, const std::string& bytes) {
    std::lock_guard<std::mutex> guard(*lock);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t sent = ::send(fd, data, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string muxPacket(std::uint32_t tag, plist_t message) {
    std::string body = serialize(message, false);
    MuxHeader header{static_cast<std::uint32_t>(sizeof(MuxHeader) + body.size()), 1, muxPlistMessage, tag};
    std::string out(reinterpret_cast<const char*>(&header), sizeof header);
    return out + body;
}

std::string servicePacket(plist_t message, bool binary) {
    std::string body = serialize(message, binary);
    return bigEndianBytes(static_cast<std::uint32_t>(body.size())) + body;
}

Plist readServicePlist(int fd) {
    unsigned char length[4];
    if (!readAll(fd, length, 4)) return Plist();
    std::uint32_t size = bigEndian32(length);
    if (size == 0 || size > (16u << 20)) return Plist();
    std::string body(size, '\0');
    if (!readAll(fd, &body[0], size)) return Plist();
    return parsePlist(body);
}

} // namespace

void DeviceEmulator::untrackFd(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    openFds.erase(fd);
    listeners.erase(fd);
    writeLocks.erase(fd);
    for (auto& device : devices) device->notificationClients.erase(fd);
}

void DeviceEmulator::trackFd(int fd, Device* device) {
    std::lock_guard<std::mutex> lock(mutex);
    openFds[fd] = device;
}

DeviceEmulator::Device* DeviceEmulator::findDevice(const std::string& udid) {
    for (auto& device : devices) if (device->profile.udid == udid) return device.get();
    return nullptr;
}

DeviceEmulator::Device* DeviceEmulator::findDeviceById(std::uint32_t id) {
    for (auto& device : devices) if (device->id == id) return device.get();
    return nullptr;
}

namespace {

plist_t deviceProperties(std::uint32_t id, const std::string& udid) {
    return dict({
        {"ConnectionSpeed", plist_new_uint(480000000)},
        {"ConnectionType", plist_new_string("USB")},
        {"DeviceID", plist_new_uint(id)},
        {"LocationID", plist_new_uint(0x14100000u + id)},
        {"ProductID", plist_new_uint(0x12a8)},
        {"SerialNumber", plist_new_string(udid.c_str())},
    });
}

plist_t attachedMessage(std::uint32_t id, const std::string& udid) {
    return dict({{"DeviceID", plist_new_uint(id)},
                 {"MessageType", plist_new_string("Attached")},
                 {"Properties", deviceProperties(id, udid)}});
}

plist_t resultMessage(std::uint64_t number) {
    return dict({{"MessageType", plist_new_string("Result")}, {"Number", plist_new_uint(number)}});
}

} // namespace

void DeviceEmulator::announce(Device& device, bool attached) {
    // Called with `mutex` held.
    Plist message(attached ? attachedMessage(device.id, device.profile.udid)
                           : dict({{"DeviceID", plist_new_uint(device.id)},
                                   {"MessageType", plist_new_string("Detached")}}));
    std::string packet = muxPacket(0, message.get());
    for (int fd : listeners) sendBytes(fd, writeLocks[fd], packet);
}

void DeviceEmulator::addDevice(EmulatedDevice profile, bool plugged) {
    std::lock_guard<std::mutex> lock(mutex);
    auto device = std::make_unique<Device>();
    device->profile = std::move(profile);
    device->id = static_cast<std::uint32_t>(devices.size() + 1);
    devices.push_back(std::move(device));
    if (plugged) {
        devices.back()->plugged = true;
        announce(*devices.back(), true);
    }
}

void DeviceEmulator::plug(const std::string& udid) {
    std::lock_guard<std::mutex> lock(mutex);
    Device* device = findDevice(udid);
    if (!device || device->plugged) return;
    device->plugged = true;
    announce(*device, true);
}

void DeviceEmulator::closeDeviceConnections(Device& device) {
    for (const auto& entry : openFds) {
        if (entry.second == &device) ::shutdown(entry.first, SHUT_RDWR);
    }
}

void DeviceEmulator::unplug(const std::string& udid) {
    std::lock_guard<std::mutex> lock(mutex);
    Device* device = findDevice(udid);
    if (!device || !device->plugged) return;
    device->plugged = false;
    announce(*device, false);
    closeDeviceConnections(*device);
    changed.notify_all();
}

void DeviceEmulator::relayNotification(const std::string& udid, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    Device* device = findDevice(udid);
    if (!device) return;
    Plist message(dict({{"Command", plist_new_string("RelayNotification")}, {"Name", plist_new_string(name.c_str())}}));
    std::string packet = servicePacket(message.get(), false);
    for (const auto& client : device->notificationClients) {
        if (client.second.count(name)) sendBytes(client.first, writeLocks[client.first], packet);
    }
}

std::vector<std::string> DeviceEmulator::listOf(const std::string& udid,
                                               std::vector<std::string> Device::*field) const {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& device : devices) if (device->profile.udid == udid) return (*device).*field;
    return {};
}

std::vector<std::string> DeviceEmulator::postedNotifications(const std::string& udid) const {
    return listOf(udid, &Device::posted);
}

std::vector<std::string> DeviceEmulator::observedNotifications(const std::string& udid) const {
    return listOf(udid, &Device::observed);
}

std::vector<std::string> DeviceEmulator::lockdownRequests(const std::string& udid) const {
    return listOf(udid, &Device::requests);
}

std::vector<std::string> DeviceEmulator::syncLockOperations(const std::string& udid) const {
    return listOf(udid, &Device::lockOps);
}

int DeviceEmulator::listenerCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(listeners.size());
}

std::vector<BackupRecord> DeviceEmulator::backups(const std::string& udid) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<BackupRecord> out;
    for (const auto& device : devices) {
        if (device->profile.udid != udid) continue;
        for (const auto& record : device->backups) {
            BackupRecord copy;
            copy.requested = record.requested;
            copy.request = copyOf(record.request.get());
            copy.hostVersionOffered = record.hostVersionOffered;
            for (const auto& answer : record.answers) {
                StatusAnswer a;
                a.message = answer.message;
                a.code = answer.code;
                a.description = answer.description;
                a.status = copyOf(answer.status.get());
                copy.answers.push_back(std::move(a));
            }
            copy.downloads = record.downloads;
            copy.finished = record.finished;
            copy.hostDisconnected = record.hostDisconnected;
            out.push_back(std::move(copy));
        }
    }
    return out;
}

bool DeviceEmulator::waitForBackupEnd(const std::string& udid, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& device : devices) {
            if (device->profile.udid == udid) return !device->backups.empty() && device->backupsRunning == 0;
        }
        return false;
    });
}

void DeviceEmulator::appendBackup(Device& device, BackupRecord record) {
    std::lock_guard<std::mutex> lock(mutex);
    device.backups.push_back(std::move(record));
    --device.backupsRunning;
    changed.notify_all();
}

// ---- usbmuxd ----

void DeviceEmulator::serveClient(int fd) {
    std::shared_ptr<std::mutex> writeLock;
    {
        std::lock_guard<std::mutex> lock(mutex);
        writeLock = writeLocks[fd];
    }
    for (;;) {
        MuxHeader header{};
        if (!readAll(fd, &header, sizeof header)) return;
        if (header.length < sizeof header || header.length > (1u << 20)) return;
        std::string body(header.length - sizeof header, '\0');
        if (!body.empty() && !readAll(fd, &body[0], body.size())) return;
        Plist request = parsePlist(body);
        std::string type = stringOf(key(request.get(), "MessageType"));
        auto reply = [&](plist_t message) {
            Plist owned(message);
            sendBytes(fd, writeLock, muxPacket(header.tag, owned.get()));
        };

        if (type == "ListDevices") {
            plist_t list = plist_new_array();
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& device : devices) {
                    if (device->plugged) plist_array_append_item(list, attachedMessage(device->id, device->profile.udid));
                }
            }
            reply(dict({{"DeviceList", list}}));
        } else if (type == "Listen") {
            std::lock_guard<std::mutex> lock(mutex);
            sendBytes(fd, writeLock, muxPacket(header.tag, Plist(resultMessage(0)).get()));
            listeners.insert(fd);
            for (const auto& device : devices) {
                if (device->plugged) {
                    sendBytes(fd, writeLock, muxPacket(0, Plist(attachedMessage(device->id, device->profile.udid)).get()));
                }
            }
        } else if (type == "Connect") {
            auto id = static_cast<std::uint32_t>(uintOf(key(request.get(), "DeviceID")));
            auto port = ntohs(static_cast<std::uint16_t>(uintOf(key(request.get(), "PortNumber"))));
            Device* device = nullptr;
            std::string service;
            {
                std::lock_guard<std::mutex> lock(mutex);
                device = findDeviceById(id);
                if (device && device->plugged) {
                    if (port == lockdownPort) service = "lockdownd";
                    else if (device->ports.count(port)) service = device->ports[port];
                }
                if (!service.empty()) openFds[fd] = device;
            }
            if (service.empty()) {
                reply(resultMessage(3));  // connection refused
                return;
            }
            reply(resultMessage(0));
            if (service == "lockdownd") serveLockdown(fd, *device);
            else if (service == notificationService) serveNotifications(fd, *device);
            else if (service == afcService) serveAfc(fd, *device);
            else if (service == backupService) serveBackup(fd, *device);
            return;
        } else if (type == "ReadPairRecord") {
            std::string udid = stringOf(key(request.get(), "PairRecordID"));
            bool known = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                known = findDevice(udid) != nullptr;
            }
            if (known) reply(dict({{"PairRecordData", dataNode(pairRecord(udid))}}));
            else reply(resultMessage(2));
        } else if (type == "ReadBUID") {
            reply(dict({{"BUID", plist_new_string("0D3F2E1C-4B5A-6978-8796-A5B4C3D2E1F0")}}));
        } else if (type == "SavePairRecord" || type == "DeletePairRecord") {
            reply(resultMessage(0));
        } else {
            reply(resultMessage(1));
        }
    }
}

// ---- lockdownd ----

void DeviceEmulator::serveLockdown(int fd, Device& device) {
    std::shared_ptr<std::mutex> writeLock;
    {
        std::lock_guard<std::mutex> lock(mutex);
        writeLock = writeLocks[fd];
    }
    bool session = false;
    for (;;) {
        Plist request = readServicePlist(fd);
        if (!request) return;
        std::string name = stringOf(key(request.get(), "Request"));
        std::string domain = stringOf(key(request.get(), "Domain"));
        std::string valueKey = stringOf(key(request.get(), "Key"));
        Plist answer(dict({{"Request", plist_new_string(name.c_str())}}));
        auto fail = [&](const char* error) { plist_dict_set_item(answer.get(), "Error", plist_new_string(error)); };
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::string entry = name;
            if (!domain.empty()) entry += " " + domain;
            if (!valueKey.empty()) entry += " " + valueKey;
            device.requests.push_back(entry);

            if (name == "QueryType") {
                plist_dict_set_item(answer.get(), "Type", plist_new_string("com.apple.mobile.lockdown"));
            } else if (name == "GetValue") {
                plist_t source = domain.empty() ? device.profile.values.get()
                                                : (device.profile.domains.count(domain) ? device.profile.domains[domain].get()
                                                                                     : nullptr);
                plist_t value = nullptr;
                if (source && valueKey.empty()) value = source;
                else if (source) value = key(source, valueKey.c_str());
                if (!domain.empty()) plist_dict_set_item(answer.get(), "Domain", plist_new_string(domain.c_str()));
                if (!valueKey.empty()) plist_dict_set_item(answer.get(), "Key", plist_new_string(valueKey.c_str()));
                if (value) plist_dict_set_item(answer.get(), "Value", plist_copy(value));
                else fail("MissingValue");
            } else if (name == "StartSession") {
                if (device.profile.access == Access::Locked) {
                    fail("PasswordProtected");
                } else if (device.profile.access == Access::Untrusted) {
                    fail("PairingDialogResponsePending");
                } else {
                    session = true;
                    plist_dict_set_item(answer.get(), "SessionID", plist_new_string("6E8D5B4A-3C2F-4A1E-9D0B-7F6E5D4C3B2A"));
                    plist_dict_set_item(answer.get(), "EnableSessionSSL", plist_new_bool(0));
                }
            } else if (name == "StopSession") {
                session = false;
            } else if (name == "StartService") {
                std::string service = stringOf(key(request.get(), "Service"));
                if (!session) {
                    fail("NoRunningSession");
                } else if (service == notificationService || service == afcService || service == backupService) {
                    std::uint16_t port = nextPort++;
                    device.ports[port] = service;
                    plist_dict_set_item(answer.get(), "Service", plist_new_string(service.c_str()));
                    plist_dict_set_item(answer.get(), "Port", plist_new_uint(port));
                    plist_dict_set_item(answer.get(), "EnableServiceSSL", plist_new_bool(0));
                } else {
                    fail("InvalidService");
                }
            } else if (name == "Pair" || name == "ValidatePair") {
                if (device.profile.access == Access::Locked) fail("PasswordProtected");
                else if (device.profile.access == Access::Untrusted) fail("PairingDialogResponsePending");
            } else if (name == "SetValue" || name == "Goodbye") {
                // acknowledged
            } else {
                fail("UnknownRequest");
            }
        }
        if (!sendBytes(fd, writeLock, servicePacket(answer.get(), false))) return;
        if (name == "Goodbye") return;
    }
}

// ---- notification proxy ----

void DeviceEmulator::serveNotifications(int fd, Device& device) {
    std::shared_ptr<std::mutex> writeLock;
    {
        std::lock_guard<std::mutex> lock(mutex);
        writeLock = writeLocks[fd];
        device.notificationClients[fd];
    }
    for (;;) {
        Plist request = readServicePlist(fd);
        if (!request) return;
        std::string command = stringOf(key(request.get(), "Command"));
        std::string name = stringOf(key(request.get(), "Name"));
        if (command == "ObserveNotification") {
            std::lock_guard<std::mutex> lock(mutex);
            device.notificationClients[fd].insert(name);
            device.observed.push_back(name);
        } else if (command == "PostNotification") {
            std::lock_guard<std::mutex> lock(mutex);
            device.posted.push_back(name);
        } else if (command == "Shutdown") {
            Plist death(dict({{"Command", plist_new_string("ProxyDeath")}}));
            sendBytes(fd, writeLock, servicePacket(death.get(), false));
            return;
        }
    }
}

// ---- AFC ----

void DeviceEmulator::serveAfc(int fd, Device& device) {
    std::shared_ptr<std::mutex> writeLock;
    {
        std::lock_guard<std::mutex> lock(mutex);
        writeLock = writeLocks[fd];
    }
    struct OpenFile { std::string path; std::size_t offset = 0; };
    std::map<std::uint64_t, OpenFile> handles;
    std::uint64_t nextHandle = 1;

    auto packet = [](std::uint64_t number, std::uint64_t operation, const std::string& headerData,
                     const std::string& payload) {
        std::uint64_t thisLength = 40 + headerData.size();
        std::string out = "CFA6LPAA" + littleEndian64(thisLength + payload.size()) + littleEndian64(thisLength) +
                          littleEndian64(number) + littleEndian64(operation);
        return out + headerData + payload;
    };

    for (;;) {
        std::string header(40, '\0');
        if (!readAll(fd, &header[0], 40)) return;
        if (header.compare(0, 8, "CFA6LPAA") != 0) return;
        std::uint64_t entire = readLittle64(header, 8);
        std::uint64_t number = readLittle64(header, 24);
        std::uint64_t operation = readLittle64(header, 32);
        if (entire < 40 || entire > (64u << 20)) return;
        std::string data(entire - 40, '\0');
        if (!data.empty() && !readAll(fd, &data[0], data.size())) return;
        auto status = [&](std::uint64_t code) { return packet(number, afcStatus, littleEndian64(code), ""); };
        auto cstring = [&](std::size_t offset) {
            return offset < data.size() ? std::string(data.c_str() + offset) : std::string();
        };

        std::string reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto& files = device.profile.files;
            if (operation == afcGetFileInfo) {
                std::string path = cstring(0);
                bool isDirectory = path == "/";
                for (const auto& file : files) {
                    if (file.first.compare(0, path.size() + 1, path + "/") == 0) isDirectory = true;
                }
                if (files.count(path) || isDirectory) {
                    std::string size = isDirectory ? "0" : std::to_string(files[path].size());
                    std::string info;
                    for (const std::string& part : {std::string("st_size"), size, std::string("st_blocks"), std::string("8"),
                                                     std::string("st_nlink"), std::string("1"), std::string("st_ifmt"),
                                                     std::string(isDirectory ? "S_IFDIR" : "S_IFREG"),
                                                     std::string("st_mtime"), std::string("1609459200000000000"),
                                                     std::string("st_birthtime"), std::string("1609459200000000000")}) {
                        info += part;
                        info.push_back('\0');
                    }
                    reply = packet(number, afcData, "", info);
                } else {
                    reply = status(afcNotFound);
                }
            } else if (operation == afcGetDevInfo) {
                std::string info;
                for (const char* part : {"Model", "iPhone10,3", "FSTotalBytes", "63989469184", "FSFreeBytes",
                                         "41234567168", "FSBlockSize", "4096"}) {
                    info += part;
                    info.push_back('\0');
                }
                reply = packet(number, afcData, "", info);
            } else if (operation == afcReadDir) {
                std::string path = cstring(0);
                std::string prefix = path == "/" ? "/" : path + "/";
                std::set<std::string> names{".", ".."};
                for (const auto& file : files) {
                    if (file.first.compare(0, prefix.size(), prefix) != 0) continue;
                    std::string rest = file.first.substr(prefix.size());
                    names.insert(rest.substr(0, rest.find('/')));
                }
                std::string list;
                for (const auto& name : names) { list += name; list.push_back('\0'); }
                reply = packet(number, afcData, "", list);
            } else if (operation == afcFileOpen) {
                std::uint64_t mode = readLittle64(data, 0);
                std::string path = cstring(8);
                bool isLock = path == "/com.apple.itunes.lock_sync";
                if (isLock) device.lockOps.push_back("open " + std::to_string(mode));
                if (!files.count(path) && mode == 1) {
                    reply = status(afcNotFound);
                } else {
                    if (mode != 1 && (!files.count(path) || mode == 3 || mode == 5)) files[path].clear();
                    std::uint64_t handle = nextHandle++;
                    handles[handle] = OpenFile{path, 0};
                    reply = packet(number, afcFileOpenResult, littleEndian64(handle), "");
                }
            } else if (operation == afcFileRead) {
                std::uint64_t handle = readLittle64(data, 0);
                std::uint64_t length = readLittle64(data, 8);
                auto open = handles.find(handle);
                if (open == handles.end()) {
                    reply = status(afcBadHandle);
                } else {
                    const std::string& content = files[open->second.path];
                    std::size_t from = std::min(open->second.offset, content.size());
                    std::size_t count = std::min<std::size_t>(length, content.size() - from);
                    open->second.offset = from + count;
                    reply = packet(number, afcData, "", content.substr(from, count));
                }
            } else if (operation == afcFileWrite) {
                std::uint64_t handle = readLittle64(data, 0);
                auto open = handles.find(handle);
                if (open == handles.end()) {
                    reply = status(afcBadHandle);
                } else {
                    files[open->second.path] += data.substr(8);
                    reply = status(afcOk);
                }
            } else if (operation == afcFileClose) {
                std::uint64_t handle = readLittle64(data, 0);
                auto open = handles.find(handle);
                if (open != handles.end() && open->second.path == "/com.apple.itunes.lock_sync") {
                    device.lockOps.push_back("close");
                }
                reply = status(open == handles.end() ? afcBadHandle : afcOk);
                if (open != handles.end()) handles.erase(open);
            } else if (operation == afcFileLock) {
                std::uint64_t handle = readLittle64(data, 0);
                std::uint64_t op = readLittle64(data, 8);
                device.lockOps.push_back("lock " + std::to_string(op));
                if (!handles.count(handle)) reply = status(afcBadHandle);
                else if ((op & 2) && device.profile.syncLockBusy) reply = status(afcWouldBlock);
                else reply = status(afcOk);
            } else if (operation == afcMakeDir || operation == afcRemovePath) {
                reply = status(afcOk);
            } else {
                reply = status(afcNotSupported);
            }
        }
        if (!sendBytes(fd, writeLock, reply)) return;
    }
}

// ---- DeviceLink / mobilebackup2 ----

namespace {

// A DeviceLink message: a binary property list on the service connection.
bool sendLink(int fd, const std::shared_ptr<std::mutex>& lock, plist_t message) {
    return sendBytes(fd, lock, servicePacket(message, true));
}

std::string messageName(plist_t message) { return stringOf(item(message, 0)); }

} // namespace

void DeviceEmulator::serveBackup(int fd, Device& device) {
    std::shared_ptr<std::mutex> writeLock;
    {
        std::lock_guard<std::mutex> lock(mutex);
        writeLock = writeLocks[fd];
        ++device.backupsRunning;
    }
    BackupRecord record;
    auto done = [&] { appendBackup(device, std::move(record)); };

    // Version exchange of the DeviceLink layer.
    Plist hello(array({plist_new_string("DLMessageVersionExchange"), plist_new_uint(300), plist_new_uint(0)}));
    if (!sendLink(fd, writeLock, hello.get())) return done();
    Plist versions = readServicePlist(fd);
    if (messageName(versions.get()) != "DLMessageVersionExchange" || stringOf(item(versions.get(), 1)) != "DLVersionsOk") {
        return done();
    }
    Plist ready(array({plist_new_string("DLMessageDeviceReady")}));
    if (!sendLink(fd, writeLock, ready.get())) return done();

    // mobilebackup2's own version exchange, then the request.
    for (;;) {
        Plist message = readServicePlist(fd);
        std::string name = messageName(message.get());
        if (name != "DLMessageProcessMessage") {
            record.hostDisconnected = true;
            return done();
        }
        plist_t body = item(message.get(), 1);
        std::string what = stringOf(key(body, "MessageName"));
        if (what == "Hello") {
            plist_t offered = key(body, "SupportedProtocolVersions");
            if (offered && plist_get_node_type(offered) == PLIST_ARRAY) {
                for (std::uint32_t i = 0; i < plist_array_get_size(offered); ++i) {
                    record.hostVersionOffered = std::max(record.hostVersionOffered, realOf(plist_array_get_item(offered, i)));
                }
            }
            Plist response(array({plist_new_string("DLMessageProcessMessage"),
                                  dict({{"ErrorCode", plist_new_uint(0)},
                                        {"MessageName", plist_new_string("Response")},
                                        {"ProtocolVersion", plist_new_real(2.1)}})}));
            if (!sendLink(fd, writeLock, response.get())) return done();
        } else if (what == "Backup") {
            record.requested = true;
            record.request = copyOf(body);
            break;
        } else {
            return done();
        }
    }

    std::vector<BackupStep> script;
    {
        std::lock_guard<std::mutex> lock(mutex);
        script = device.profile.backup;
    }
    for (const BackupStep& step : script) {
        if (!playStep(fd, device, step, record)) return done();
    }
    record.finished = true;
    // The computer closes the DeviceLink connection with DLMessageDisconnect (or just closes it).
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) <= 0) break;
        Plist message = readServicePlist(fd);
        if (!message || messageName(message.get()) == "DLMessageDisconnect") {
            record.hostDisconnected = true;
            break;
        }
    }
    done();
}

bool DeviceEmulator::readAnswer(int fd, const std::string& message, BackupRecord& record) {
    Plist answer = readServicePlist(fd);
    std::string name = messageName(answer.get());
    if (name != "DLMessageStatusResponse") {
        record.hostDisconnected = true;
        return false;
    }
    StatusAnswer status;
    status.message = message;
    status.code = static_cast<std::int64_t>(uintOf(item(answer.get(), 1)));
    status.description = stringOf(item(answer.get(), 2));
    if (status.description == emptyParameter) status.description.clear();
    plist_t extra = item(answer.get(), 3);
    if (extra && stringOf(extra) != emptyParameter) status.status = copyOf(extra);
    record.answers.push_back(std::move(status));
    return true;
}

bool DeviceEmulator::playStep(int fd, Device& device, const BackupStep& step, BackupRecord& record) {
    std::shared_ptr<std::mutex> writeLock;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return false;
        writeLock = writeLocks[fd];
    }
    auto raw = [&](const std::string& bytes) { return sendBytes(fd, writeLock, bytes); };
    auto strings = [](const std::vector<std::string>& values) {
        plist_t out = plist_new_array();
        for (const auto& value : values) plist_array_append_item(out, plist_new_string(value.c_str()));
        return out;
    };

    switch (step.kind) {
    case BackupStep::FreeDiskSpace: {
        Plist message(array({plist_new_string("DLMessageGetFreeDiskSpace")}));
        return sendLink(fd, writeLock, message.get()) && readAnswer(fd, "DLMessageGetFreeDiskSpace", record);
    }
    case BackupStep::ListDirectory: {
        Plist message(array({plist_new_string("DLContentsOfDirectory"), plist_new_string(step.paths[0].c_str())}));
        return sendLink(fd, writeLock, message.get()) && readAnswer(fd, "DLContentsOfDirectory", record);
    }
    case BackupStep::CreateDirectory: {
        Plist message(array({plist_new_string("DLMessageCreateDirectory"), plist_new_string(step.paths[0].c_str())}));
        return sendLink(fd, writeLock, message.get()) && readAnswer(fd, "DLMessageCreateDirectory", record);
    }
    case BackupStep::DownloadFiles: {
        Plist message(array({plist_new_string("DLMessageDownloadFiles"), strings(step.paths), plist_new_dict(),
                             plist_new_real(step.progress)}));
        if (!sendLink(fd, writeLock, message.get())) return false;
        for (;;) {
            unsigned char length[4];
            if (!readAll(fd, length, 4)) return false;
            std::uint32_t nameLength = bigEndian32(length);
            if (nameLength == 0) break;
            if (nameLength > 4096) return false;
            DownloadedFile file;
            file.path.resize(nameLength);
            if (!readAll(fd, &file.path[0], nameLength)) return false;
            for (;;) {
                if (!readAll(fd, length, 4)) return false;
                std::uint32_t blockLength = bigEndian32(length);
                if (blockLength == 0 || blockLength > (1u << 24)) return false;
                char code = 0;
                if (!readAll(fd, &code, 1)) return false;
                std::string payload(blockLength - 1, '\0');
                if (!payload.empty() && !readAll(fd, &payload[0], payload.size())) return false;
                if (code == 0x0C) { file.content += payload; continue; }
                if (code == 0x00) file.ok = true;
                else file.errorText = payload;
                break;
            }
            record.downloads.push_back(std::move(file));
        }
        return readAnswer(fd, "DLMessageDownloadFiles", record);
    }
    case BackupStep::UploadFiles: {
        std::uint64_t total = 0;
        for (const auto& file : step.files) total += file.content.size();
        Plist message(array({plist_new_string("DLMessageUploadFiles"), plist_new_dict(), plist_new_real(step.progress),
                             plist_new_uint(total)}));
        if (!sendLink(fd, writeLock, message.get())) return false;
        for (std::size_t index = 0; index < step.files.size(); ++index) {
            const UploadFile& file = step.files[index];
            bool faulty = step.fault != UploadFault::None && index == step.faultFile;
            if (faulty && step.fault == UploadFault::CutBeforeFile) {
                ::shutdown(fd, SHUT_RDWR);
                return false;
            }
            if (!raw(bigEndianBytes(static_cast<std::uint32_t>(file.deviceName.size())) + file.deviceName +
                     bigEndianBytes(static_cast<std::uint32_t>(file.backupPath.size())) + file.backupPath)) {
                return false;
            }
            std::size_t offset = 0;
            const std::uint32_t blockSize = std::max<std::uint32_t>(1, step.blockSize);
            while (offset < file.content.size()) {
                std::size_t piece = std::min<std::size_t>(blockSize, file.content.size() - offset);
                std::string block = bigEndianBytes(static_cast<std::uint32_t>(piece + 1)) + '\x0C';
                if (faulty && step.fault == UploadFault::CutStream) {
                    // The block is announced whole, but only half of it ever comes.
                    raw(block + file.content.substr(offset, piece / 2));
                    ::shutdown(fd, SHUT_RDWR);
                    return false;
                }
                if (!raw(block + file.content.substr(offset, piece))) return false;
                offset += piece;
                if (faulty && step.fault == UploadFault::UnplugMidFile && offset < file.content.size()) {
                    unplug(device.profile.udid);
                    return false;
                }
            }
            if (!raw(bigEndianBytes(1) + std::string(1, '\0'))) return false;
        }
        if (!raw(bigEndianBytes(0))) return false;
        return readAnswer(fd, "DLMessageUploadFiles", record);
    }
    case BackupStep::MoveItems: {
        plist_t moves = plist_new_dict();
        for (const auto& entry : step.moves) plist_dict_set_item(moves, entry.first.c_str(), plist_new_string(entry.second.c_str()));
        Plist message(array({plist_new_string("DLMessageMoveItems"), moves, plist_new_dict(), plist_new_real(step.progress)}));
        return sendLink(fd, writeLock, message.get()) && readAnswer(fd, "DLMessageMoveItems", record);
    }
    case BackupStep::RemoveItems: {
        Plist message(array({plist_new_string("DLMessageRemoveItems"), strings(step.paths), plist_new_dict(),
                             plist_new_real(step.progress)}));
        return sendLink(fd, writeLock, message.get()) && readAnswer(fd, "DLMessageRemoveItems", record);
    }
    case BackupStep::CopyItem: {
        Plist message(array({plist_new_string("DLMessageCopyItem"), plist_new_string(step.paths[0].c_str()),
                             plist_new_string(step.paths[1].c_str())}));
        return sendLink(fd, writeLock, message.get()) && readAnswer(fd, "DLMessageCopyItem", record);
    }
    case BackupStep::Finish: {
        plist_t status = dict({{"ErrorCode", plist_new_uint(step.errorCode)}});
        if (!step.errorDescription.empty()) {
            plist_dict_set_item(status, "ErrorDescription", plist_new_string(step.errorDescription.c_str()));
        }
        Plist message(array({plist_new_string("DLMessageProcessMessage"), status}));
        return sendLink(fd, writeLock, message.get());
    }
    case BackupStep::Disconnect: {
        Plist message(array({plist_new_string("DLMessageDisconnect"), plist_new_string(emptyParameter)}));
        return sendLink(fd, writeLock, message.get());
    }
    case BackupStep::Stall: {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.stallMs);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping) return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    }
    return false;
}

} // namespace emulator
