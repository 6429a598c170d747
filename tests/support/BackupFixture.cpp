#include "BackupFixture.h"

#include "BackupNames.h"
#include "FileBytes.h"
#include "ManifestDbWriter.h"
#include "MbdbWriter.h"

#include "PlistBytes.h"

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace testkit {

namespace fs = std::filesystem;

namespace {

void writeOrThrow(const std::string& path, const std::string& content) {
    writeFile(path, content);
    if (readFile(path).size() != content.size()) throw std::runtime_error("BackupFixture: cannot write " + path);
}

} // namespace

BackupFixture::BackupFixture(const std::string& folder) : dir(folder) { fs::create_directories(dir); }

void BackupFixture::addFile(const std::string& domain, const std::string& relativePath, const std::string& content) {
    list.push_back(BackupEntry::make(BackupEntry::File, domain, relativePath, content));
}

void BackupFixture::addFileFrom(const std::string& domain, const std::string& relativePath,
                                const std::string& sourcePath) {
    if (!fs::is_regular_file(sourcePath)) throw std::runtime_error("BackupFixture: no file " + sourcePath);
    addFile(domain, relativePath, readFile(sourcePath));
}

bool BackupFixture::addDatabaseFrom(const std::string& domain, const std::string& relativePath,
                                    const std::string& sourcePath) {
    addFileFrom(domain, relativePath, sourcePath);
    const std::string log = sourcePath + "-wal";
    if (!fs::is_regular_file(log)) return false;
    addFile(domain, relativePath + "-wal", readFile(log));
    return true;
}

void BackupFixture::addDirectory(const std::string& domain, const std::string& relativePath) {
    list.push_back(BackupEntry::make(BackupEntry::Directory, domain, relativePath));
}

void BackupFixture::addLink(const std::string& domain, const std::string& relativePath, const std::string& target) {
    list.push_back(BackupEntry::make(BackupEntry::Link, domain, relativePath, std::string(), target));
}

void BackupFixture::addMissingFile(const std::string& domain, const std::string& relativePath) {
    list.push_back(BackupEntry::make(BackupEntry::MissingFile, domain, relativePath));
}

void BackupFixture::addRawManifestRow(const RawManifestRow& row) { rawRows.push_back(row); }

void BackupFixture::addEntries(const std::vector<BackupEntry>& entries) {
    list.insert(list.end(), entries.begin(), entries.end());
}

std::string BackupFixture::storedName(const std::string& domain, const std::string& relativePath) {
    return storedNameOf(domain, relativePath);
}

bool BackupFixture::storedFlat(const std::string& name) const {
    switch (layout) {
    case BackupLayout::Flat: return true;
    case BackupLayout::TwoHex: return false;
    case BackupLayout::Mixed: break;
    }
    // Mixed: names whose first digit is even lie flat, the others in their sub-folder.
    const char c = name.empty() ? '0' : name[0];
    const int digit = c <= '9' ? c - '0' : c - 'a' + 10;
    return digit % 2 == 0;
}

std::string BackupFixture::storedPath(const std::string& domain, const std::string& relativePath) const {
    const std::string name = storedName(domain, relativePath);
    return storedFlat(name) ? dir + "/" + name : dir + "/" + name.substr(0, 2) + "/" + name;
}

void BackupFixture::writeInfoPlist() const {
    const std::string path = dir + "/Info.plist";
    switch (infoForm) {
    case InfoPlistForm::Xml: writeOrThrow(path, infoPlistXml(info)); break;
    case InfoPlistForm::Binary: writeOrThrow(path, infoPlistBinary(info)); break;
    case InfoPlistForm::Missing: break;
    case InfoPlistForm::Malformed: {
        std::string xml = infoPlistXml(info);
        writeOrThrow(path, xml.substr(0, xml.size() / 2));  // cut inside the dictionary
        break;
    }
    }
}

void BackupFixture::writeMbdb() const {
    std::vector<MbdbEntry> entries;
    std::uint64_t inode = 1000;
    for (const BackupEntry& e : list) {
        MbdbEntry m;
        switch (e.kind) {
        case BackupEntry::File: m = MbdbEntry::file(e.domain, e.relativePath, e.content); break;
        case BackupEntry::MissingFile: m = MbdbEntry::file(e.domain, e.relativePath, std::string()); break;
        case BackupEntry::Directory: m = MbdbEntry::directory(e.domain, e.relativePath); break;
        case BackupEntry::Link: m = MbdbEntry::link(e.domain, e.relativePath, e.linkTarget); break;
        }
        m.inode = inode++;
        entries.push_back(std::move(m));
    }
    writeOrThrow(dir + "/Manifest.mbdb", encodeMbdb(entries));
}

void BackupFixture::writeManifestDb() const {
    ManifestDbWriter db(dir + "/Manifest.db");
    db.begin();
    for (const BackupEntry& e : list) {
        switch (e.kind) {
        case BackupEntry::File: db.addFile(e.domain, e.relativePath, e.content.size(), fileBlobs); break;
        case BackupEntry::MissingFile: db.addFile(e.domain, e.relativePath, 0, fileBlobs); break;
        case BackupEntry::Directory: db.addDirectory(e.domain, e.relativePath); break;
        case BackupEntry::Link: db.addLink(e.domain, e.relativePath); break;
        }
    }
    for (const RawManifestRow& row : rawRows) db.addRow(row.fileID, row.domain, row.relativePath, row.flags);
    db.commit();
    db.close();
}

void BackupFixture::write() {
    if (written) throw std::runtime_error("BackupFixture: written twice");
    written = true;
    writeInfoPlist();

    const bool newer = manifest == ManifestChoice::Db || manifest == ManifestChoice::Both;
    plist_t manifestPlist = plist_new_dict();
    plist_dict_set_item(manifestPlist, "IsEncrypted", plist_new_bool(0));
    plist_dict_set_item(manifestPlist, "Version", plist_new_string(newer ? "10.0" : "9.1"));
    plist_dict_set_item(manifestPlist, "WasPasscodeSet", plist_new_bool(1));
    writeOrThrow(dir + "/Manifest.plist", binaryPlistBytes(manifestPlist));
    plist_t status = plist_new_dict();
    plist_dict_set_item(status, "IsFullBackup", plist_new_bool(0));
    plist_dict_set_item(status, "SnapshotState", plist_new_string("finished"));
    plist_dict_set_item(status, "UUID", plist_new_string("0E3B6C4A-5D1F-4C2B-9A8E-7F6D5C4B3A21"));
    plist_dict_set_item(status, "Version", plist_new_string(newer ? "3.3" : "2.4"));
    writeOrThrow(dir + "/Status.plist", binaryPlistBytes(status));

    if (manifest == ManifestChoice::Mbdb || manifest == ManifestChoice::Both) writeMbdb();
    if (newer) writeManifestDb();

    for (const BackupEntry& e : list) {
        if (e.kind != BackupEntry::File) continue;
        const std::string path = storedPath(e.domain, e.relativePath);
        fs::create_directories(fs::path(path).parent_path());
        writeOrThrow(path, e.content);
    }
}

std::map<std::string, std::string> treeDigest(const std::string& root) {
    std::map<std::string, std::string> digest;
    auto describe = [](const std::string& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("treeDigest: cannot stat " + path);
        std::string line = std::to_string(status.st_mode) + " " + std::to_string(status.st_size) + " " +
                           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
        // A file nobody may read is known by its mode, size and time alone.
        if (S_ISREG(status.st_mode) && ::access(path.c_str(), R_OK) == 0) line += " " + sha1Hex(readFile(path));
        return line;
    };
    digest["."] = describe(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: a link that loops must not be followed.
        digest[it->path().lexically_relative(root).string()] = describe(it->path().string());
    }
    return digest;
}

} // namespace testkit
