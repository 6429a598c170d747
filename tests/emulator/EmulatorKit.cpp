#include "EmulatorKit.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <sqlite3.h>
#include <usbmuxd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "SqliteFixture.h"

extern char** environ;

namespace emulator {

namespace {

class SocketFolder {
public:
    SocketFolder() {
        char pattern[] = "/tmp/tesvolo-mux-XXXXXX";
        if (::mkdtemp(pattern)) path = pattern;
        ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + path + "/usbmuxd").c_str(), 1);
        libusbmuxd_set_use_inotify(0);
    }
    ~SocketFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

} // namespace

const std::string& processSocketFolder() {
    static SocketFolder folder;
    return folder.path;
}

std::string sha1Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1) {
        throw std::runtime_error("SHA-1 failed");
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

std::string backupFileName(const std::string& domain, const std::string& relativePath) {
    return sha1Hex(domain + "-" + relativePath);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::map<std::string, std::string> readTree(const std::string& root) {
    std::map<std::string, std::string> out;
    namespace fs = std::filesystem;
    if (!fs::is_directory(root)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        out[fs::relative(entry.path(), root).string()] = readWholeFile(entry.path().string());
    }
    return out;
}

ProcessResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                         int timeoutMs) {
    ProcessResult result;
    char outputTemplate[] = "/tmp/tesvolo-child-XXXXXX";
    int outputFd = mkstemp(outputTemplate);
    if (outputFd < 0) return result;

    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (!environment.count(name)) envStrings.push_back(text);
    }
    for (const auto& entry : environment) envStrings.push_back(entry.first + "=" + entry.second);
    std::vector<char*> envp;
    for (auto& text : envStrings) envp.push_back(&text[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& text : args) argp.push_back(&text[0]);
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outputFd);
    if (rc != 0) {
        result.output = "cannot start " + argv[0];
        ::unlink(outputTemplate);
        return result;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    try {
        result.output = readWholeFile(outputTemplate);
    } catch (const std::exception&) {
    }
    ::unlink(outputTemplate);
    return result;
}

namespace {

std::string binaryPlist(plist_t node) {
    char* data = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &data, &length);
    std::string out(data ? data : "", length);
    std::free(data);
    return out;
}

// 2021-01-01 00:00:00 UTC in seconds since 2001-01-01.
constexpr std::int32_t backupDate = 631152000;

std::string statusPlist(const std::string& snapshotState) {
    Plist status(plist_new_dict());
    plist_dict_set_item(status.get(), "BackupState", plist_new_string("new"));
    plist_dict_set_item(status.get(), "Date", plist_new_date(backupDate, 0));
    plist_dict_set_item(status.get(), "IsFullBackup", plist_new_bool(1));
    plist_dict_set_item(status.get(), "SnapshotState", plist_new_string(snapshotState.c_str()));
    plist_dict_set_item(status.get(), "UUID", plist_new_string("3F1E6A2B-9C8D-4E7F-A1B2-C3D4E5F60718"));
    plist_dict_set_item(status.get(), "Version", plist_new_string("3.3"));
    return binaryPlist(status.get());
}

std::string manifestPlist(const std::string& udid) {
    Plist manifest(plist_new_dict());
    plist_dict_set_item(manifest.get(), "BackupKeyBag", plist_new_data("KEYBAG", 6));
    plist_dict_set_item(manifest.get(), "Date", plist_new_date(backupDate, 0));
    plist_dict_set_item(manifest.get(), "IsEncrypted", plist_new_bool(0));
    plist_t lockdown = plist_new_dict();
    plist_dict_set_item(lockdown, "BuildVersion", plist_new_string("18C66"));
    plist_dict_set_item(lockdown, "DeviceName", plist_new_string("Test iPhone"));
    plist_dict_set_item(lockdown, "ProductType", plist_new_string("iPhone10,3"));
    plist_dict_set_item(lockdown, "ProductVersion", plist_new_string("14.3"));
    plist_dict_set_item(lockdown, "SerialNumber", plist_new_string("F2LTEST0HG7F"));
    plist_dict_set_item(lockdown, "UniqueDeviceID", plist_new_string(udid.c_str()));
    plist_dict_set_item(manifest.get(), "Lockdown", lockdown);
    plist_dict_set_item(manifest.get(), "SystemDomainsVersion", plist_new_string("24.0"));
    plist_dict_set_item(manifest.get(), "Version", plist_new_string("10.0"));
    plist_dict_set_item(manifest.get(), "WasPasscodeSet", plist_new_bool(1));
    plist_dict_set_item(manifest.get(), "Applications", plist_new_dict());
    return binaryPlist(manifest.get());
}

std::string makeSms(const std::string& path) {
    testkit::SqliteFixture db(path);
    db.exec("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, "
            "country TEXT, service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT);"
            "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, "
            "text TEXT, handle_id INTEGER DEFAULT 0, service TEXT, date INTEGER, date_read INTEGER, "
            "is_from_me INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0);");
    db.exec("BEGIN");
    db.insert("handle", {"id", "country", "service"}, {"+8613800138000", "cn", "SMS"});
    db.insert("handle", {"id", "country", "service"}, {"+8613900139000", "cn", "iMessage"});
    for (int i = 1; i <= 180; ++i) {
        std::string text = "Message " + std::to_string(i) + ": " + std::string(120 + i % 40, static_cast<char>('a' + i % 26));
        db.insert("message", {"guid", "text", "handle_id", "service", "date", "date_read", "is_from_me"},
                  {"GUID-" + std::to_string(i), text, 1 + i % 2, "SMS", 631152000000000000LL + i * 1000000000LL,
                   631152000000000000LL + i * 1000000000LL + 5, i % 3 == 0 ? 1 : 0});
    }
    db.exec("COMMIT");
    db.deleteRows("message", "ROWID % 17 = 0");
    db.close();
    return readWholeFile(path);
}

std::string makeAddressBook(const std::string& path) {
    testkit::SqliteFixture db(path);
    db.exec("CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, "
            "Organization TEXT, Note TEXT, CreationDate INTEGER, ModificationDate INTEGER);"
            "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, "
            "identifier INTEGER, label INTEGER, value TEXT);");
    const char* names[][2] = {{"Wei", "Zhang"}, {"Na", "Li"}, {"Fang", "Wang"}, {"Min", "Liu"}, {"Jing", "Chen"},
                              {"Lei", "Yang"}, {"Tao", "Zhao"}, {"Yan", "Huang"}};
    int uid = 1;
    db.exec("BEGIN");
    for (int i = 0; i < 8; ++i) {
        long long person = db.insert("ABPerson", {"First", "Last", "Organization", "CreationDate"},
                                     {names[i][0], names[i][1], "Tesvolo", 631152000 + i});
        db.insert("ABMultiValue", {"UID", "record_id", "property", "identifier", "label", "value"},
                  {uid++, person, 3, 0, 1, "+86 138 0000 000" + std::to_string(i)});
    }
    db.exec("COMMIT");
    db.deleteRows("ABPerson", "ROWID = 4");
    db.close();
    return readWholeFile(path);
}

std::string makeManifestDb(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + path);
    auto exec = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::string message = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error(message);
        }
    };
    exec("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);"
         "CREATE INDEX FilesDomainIdx ON Files(domain);"
         "CREATE INDEX FilesRelativePathIdx ON Files(relativePath);"
         "CREATE INDEX FilesFlagsIdx ON Files(flags);"
         "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);");
    exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Files VALUES (?, ?, ?, 1, ?)", -1, &insert, nullptr);
    for (const auto& row : rows) {
        for (int i = 0; i < 3; ++i) sqlite3_bind_text(insert, i + 1, row[i].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 4, "bplist00", 8, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec("COMMIT");
    sqlite3_close(db);
    return readWholeFile(path);
}

} // namespace

BackupContent::BackupContent(const std::string& workDir, const std::string& udidValue) : udid(udidValue) {
    const std::string smsRelative = "Library/SMS/sms.db";
    const std::string abRelative = "Library/AddressBook/AddressBook.sqlitedb";
    const std::string emptyRelative = "Library/Preferences/com.apple.tesvolo.empty.plist";
    std::string smsName = backupFileName("HomeDomain", smsRelative);
    std::string abName = backupFileName("HomeDomain", abRelative);
    std::string emptyName = backupFileName("HomeDomain", emptyRelative);
    std::string scratchName = backupFileName("HomeDomain", "tmp/scratch");
    smsPath = smsName.substr(0, 2) + "/" + smsName;
    addressBookPath = abName.substr(0, 2) + "/" + abName;
    emptyPath = emptyName.substr(0, 2) + "/" + emptyName;
    scratchPath = scratchName.substr(0, 2) + "/" + scratchName;

    sms = makeSms(workDir + "/sms.db");
    addressBook = makeAddressBook(workDir + "/AddressBook.sqlitedb");
    manifestDb = makeManifestDb(workDir + "/Manifest.db", {{smsName, "HomeDomain", smsRelative},
                                                           {abName, "HomeDomain", abRelative},
                                                           {emptyName, "HomeDomain", emptyRelative}});
    manifestPlist = emulator::manifestPlist(udid);
    statusNew = statusPlist("new");
    statusFinished = statusPlist("finished");

    expected = {{smsPath, sms},
                {addressBookPath, addressBook},
                {emptyPath, std::string()},
                {"Manifest.db", manifestDb},
                {"Manifest.plist", manifestPlist},
                {"Status.plist", statusFinished}};
}

std::vector<BackupStep> BackupContent::script() const {
    const std::string u = udid + "/";
    std::vector<BackupStep> steps;
    steps.push_back(BackupStep::freeDiskSpace());
    steps.push_back(BackupStep::list(udid));
    steps.push_back(BackupStep::download({u + "Status.plist"}, 1.0));
    for (const std::string* path : {&smsPath, &addressBookPath, &emptyPath, &scratchPath}) {
        steps.push_back(BackupStep::createDirectory(u + path->substr(0, 2)));
    }
    steps.push_back(BackupStep::upload({{"Status.plist", u + "Status.plist", statusNew},
                                        {"/var/mobile/Library/SMS/sms.db", u + smsPath, sms},
                                        {"/var/mobile/Library/AddressBook/AddressBook.sqlitedb", u + addressBookPath,
                                         addressBook},
                                        {"/var/mobile/Library/Preferences/empty.plist", u + emptyPath, ""},
                                        {"/var/mobile/tmp/scratch", u + scratchPath, "scratch data"},
                                        {"Manifest.db", u + "Manifest.db.new", manifestDb}},
                                       40.0));
    steps.push_back(BackupStep::move({{u + "Manifest.db.new", u + "Manifest.db"}}, 80.0));
    steps.push_back(BackupStep::remove({u + scratchPath}, 85.0));
    steps.push_back(BackupStep::upload({{"Manifest.plist", u + "Manifest.plist", manifestPlist},
                                        {"Status.plist", u + "Status.plist", statusFinished}},
                                       95.0));
    steps.push_back(BackupStep::finish());
    return steps;
}

} // namespace emulator
