// Writes a realistic sample iPhone backup (iTunes layout) into a new folder, to try the program
// without a phone: SMS, contacts, thumbnail caches, photos, WeChat and QQ accounts, with deleted
// records to recover. Put the folder in the program's working directory, or under
// "$AppData/Apple Computer/MobileSync/Backup", and it appears in the backup list.
//
//   mkbackup [--layout twohex|flat|mixed] [--manifest db|mbdb|both|none] [--info xml|binary]
//            [--wechat-accounts N] [--wechat-messages N] [--qq-accounts N] [--sms-messages N]
//            [--qq-messages N] [--no-deletions] [--with-logs] [--device-name NAME] FOLDER
//   mkbackup --help
//
// FOLDER must not exist yet (or be empty). Prints what it wrote. The same options give the same
// bytes. The WeChat chats show pictures and voices (one SILK, one AMR): the SILK voice is speech
// encoded by the silk-wasm package when scripts/setup has installed it in the source tree's
// resources/decoder/node_modules, else a second of frames the decoder takes as lost packets.
// --with-logs leaves each database (sms.db, the address book, MM.sqlite, QQ.db) with a log of four
// committed transactions beside it, as a phone does between checkpoints.

#include "BackupFixture.h"
#include "SampleBackup.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

const char* const USAGE =
    "usage: mkbackup [--layout twohex|flat|mixed] [--manifest db|mbdb|both|none] "
    "[--info xml|binary] [--wechat-accounts N] [--wechat-messages N] [--qq-accounts N] [--sms-messages N] "
    "[--qq-messages N] [--no-deletions] [--with-logs] [--device-name NAME] FOLDER\n";

int usage() {
    std::cerr << USAGE;
    return 2;
}

// The silk-wasm package where scripts/setup installs it, when it is there.
std::string silkCodecDir() {
#ifdef TESVOLO_SOURCE_DIR
    const std::string dir = std::string(TESVOLO_SOURCE_DIR) + "/resources/decoder/node_modules/silk-wasm";
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir + "/package.json", ec)) return dir;
#endif
    return std::string();
}

bool parseNumber(const std::string& text, unsigned max, unsigned& value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || parsed > max) return false;
    value = static_cast<unsigned>(parsed);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    testkit::SampleBackupOptions options;
    testkit::BackupLayout layout = testkit::BackupLayout::TwoHex;
    testkit::ManifestChoice manifest = testkit::ManifestChoice::Db;
    testkit::InfoPlistForm infoForm = testkit::InfoPlistForm::Xml;
    testkit::InfoPlistValues info;
    info.deviceName = "Sample iPhone";
    info.lastBackupDate = "2021-12-03T19:33:13Z";
    std::string folder;

    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << USAGE
                  << "Writes a sample iPhone backup into FOLDER (new or empty); the same options give the same "
                     "bytes.\n";
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--layout" && hasValue) {
            const std::string v = argv[++i];
            if (v == "twohex") layout = testkit::BackupLayout::TwoHex;
            else if (v == "flat") layout = testkit::BackupLayout::Flat;
            else if (v == "mixed") layout = testkit::BackupLayout::Mixed;
            else return usage();
        } else if (arg == "--manifest" && hasValue) {
            const std::string v = argv[++i];
            if (v == "db") manifest = testkit::ManifestChoice::Db;
            else if (v == "mbdb") manifest = testkit::ManifestChoice::Mbdb;
            else if (v == "both") manifest = testkit::ManifestChoice::Both;
            else if (v == "none") manifest = testkit::ManifestChoice::None;
            else return usage();
        } else if (arg == "--info" && hasValue) {
            const std::string v = argv[++i];
            if (v == "xml") infoForm = testkit::InfoPlistForm::Xml;
            else if (v == "binary") infoForm = testkit::InfoPlistForm::Binary;
            else return usage();
        } else if (arg == "--wechat-accounts" && hasValue) {
            if (!parseNumber(argv[++i], 8, options.wchatAccounts)) return usage();
        } else if (arg == "--wechat-messages" && hasValue) {
            if (!parseNumber(argv[++i], 1000000, options.wchatExtraMessages)) return usage();
        } else if (arg == "--qq-accounts" && hasValue) {
            if (!parseNumber(argv[++i], 8, options.qqAccounts)) return usage();
        } else if (arg == "--sms-messages" && hasValue) {
            if (!parseNumber(argv[++i], 100000, options.smsMessages) || options.smsMessages < 20) return usage();
        } else if (arg == "--qq-messages" && hasValue) {
            // A long chat: further messages in each QQ account's first friend's chat.
            if (!parseNumber(argv[++i], 1000000, options.qqMessages)) return usage();
        } else if (arg == "--no-deletions") {
            options.withDeletions = false;
        } else if (arg == "--with-logs") {
            options.withLogs = true;
        } else if (arg == "--device-name" && hasValue) {
            info.deviceName = std::string(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
            folder = arg;
        } else {
            return usage();
        }
    }
    if (folder.empty()) return usage();

    std::error_code ec;
    if (std::filesystem::exists(folder, ec) &&
        (!std::filesystem::is_directory(folder, ec) || !std::filesystem::is_empty(folder, ec))) {
        std::cerr << "mkbackup: " << folder << " exists and is not an empty folder\n";
        return usage();
    }

    try {
        options.silkCodecDir = silkCodecDir();
        testkit::SampleBackup sample = testkit::makeSampleBackup(options);
        testkit::BackupFixture backup(folder);
        backup.layout = layout;
        backup.manifest = manifest;
        backup.infoForm = infoForm;
        backup.info = info;
        backup.addEntries(sample.entries);
        backup.write();

        std::cout << "backup written to " << folder << " (" << sample.entries.size() << " manifest entries)\n";
        for (const std::string& name : testkit::backupSetNames()) {
            std::cout << "  " << name << ": " << sample.truth.sets[name].size() << "\n";
        }
        for (const std::string& key : sample.truth.wchatAccountKeys) std::cout << "  WeChat account " << key << "\n";
        for (long long uin : sample.truth.qqUins) std::cout << "  QQ account " << uin << "\n";
    } catch (const std::exception& e) {
        std::cerr << "mkbackup: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
