#include "sources/BackupFileIndex.h"
#include "sources/StoredFile.h"

#include "BackupFixture.h"
#include "BackupNames.h"
#include "FileBytes.h"
#include "SampleBackup.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testkit::BackupFixture;
using testkit::BackupLayout;
using testkit::ManifestChoice;

QString q(const std::string& text) { return QString::fromStdString(text); }

// The sets of a folder that holds no file of any set.
BackupFileSets noSets(const QString& folder) {
    BackupFileSets sets;
    sets.backupDir = folder;
    return sets;
}

// Sets an environment variable (or unsets it) for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : variable(name) {
        if (const char* old = std::getenv(name)) previous = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (previous) ::setenv(variable, previous->c_str(), 1);
        else ::unsetenv(variable);
    }

private:
    const char* variable;
    std::optional<std::string> previous;
};

class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) : previous(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(previous); }

private:
    fs::path previous;
};

void makeListedBackup(const std::string& folder, const std::string& deviceName,
                      testkit::InfoPlistForm form = testkit::InfoPlistForm::Xml) {
    BackupFixture backup(folder);
    backup.manifest = ManifestChoice::None;
    backup.infoForm = form;
    backup.info.deviceName = deviceName;
    backup.write();
}

std::vector<std::string> folders(const BackupFileIndex& index) {
    std::vector<std::string> out;
    for (const BackupInfo& info : index.backups) out.push_back(info.folder);
    return out;
}

const BackupFileSet& setByName(const BackupFileSets& sets, const std::string& name) {
    for (const auto& set : sets.named()) {
        if (name == set.first) return *set.second;
    }
    throw std::out_of_range("no set " + name);
}

TEST(BackupFileIndex, ListsItunesThenWorkingDirectoryInNameOrder) {
    testkit::TempDir dir;
    const std::string root = dir.file("AppData/Apple Computer/MobileSync/Backup");
    makeListedBackup(root + "/C", "phone C");
    makeListedBackup(root + "/a", "phone a", testkit::InfoPlistForm::Binary);
    makeListedBackup(root + "/B", "phone B");
    makeListedBackup(root + "/broken", "x", testkit::InfoPlistForm::Malformed);
    makeListedBackup(root + "/noinfo", "x", testkit::InfoPlistForm::Missing);
    fs::create_directories(root + "/plistfolder/Info.plist");  // a folder is no Info.plist
    testkit::writeFile(root + "/stray-file", "not a folder");
    const std::string work = dir.file("work");
    makeListedBackup(work + "/00008030-001A2C3E0E12802E", "device backup");
    fs::create_directories(work + "/res");
    fs::create_directories(work + "/temp");

    ScopedEnv appData("AppData", dir.file("AppData"));
    ScopedCwd cwd(work);
    BackupFileIndex index;
    EXPECT_TRUE(index.listItunesBackups());
    EXPECT_TRUE(index.listLocalBackups());
    const std::string workAbsolute = fs::current_path().string();
    const std::vector<std::string> expected = {root + "/B", root + "/C", root + "/a",
                                               workAbsolute + "/00008030-001A2C3E0E12802E"};
    EXPECT_EQ(folders(index), expected);
    EXPECT_EQ(index.backups[0].deviceName, "phone B");
    EXPECT_EQ(index.backups[2].deviceName, "phone a");
    EXPECT_EQ(index.backups[2].lastBackupDate, "2016-01-05T10:20:30Z");

    // A refresh appends only what is new.
    makeListedBackup(root + "/D", "phone D");
    EXPECT_TRUE(index.listItunesBackups());
    EXPECT_TRUE(index.listLocalBackups());
    std::vector<std::string> refreshed = expected;
    refreshed.push_back(root + "/D");
    EXPECT_EQ(folders(index), refreshed);

    // The worker-thread halves give the same list.
    BackupFileIndex fresh;
    EXPECT_EQ(fresh.addListedBackups(BackupFileIndex::findAllBackups()), 5u);
    EXPECT_EQ(fresh.addListedBackups(BackupFileIndex::findAllBackups()), 0u);
    EXPECT_EQ(folders(fresh), (std::vector<std::string>{root + "/B", root + "/C", root + "/D", root + "/a",
                                                       workAbsolute + "/00008030-001A2C3E0E12802E"}));
}

TEST(BackupFileIndex, WithoutAppDataOnlyTheWorkingDirectoryIsListed) {
    testkit::TempDir dir;
    makeListedBackup(dir.file("work/phone"), "phone");
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv appData("AppData", value);
        ScopedCwd cwd(dir.file("work"));
        BackupFileIndex index;
        EXPECT_TRUE(BackupFileIndex::itunesBackupRoot().isEmpty());
        EXPECT_FALSE(index.listItunesBackups());
        EXPECT_TRUE(index.listLocalBackups());
        ASSERT_EQ(index.backups.size(), 1u);
        EXPECT_EQ(index.backups[0].deviceName, "phone");
    }
    ScopedEnv appData("AppData", dir.file("no-such-folder"));
    BackupFileIndex index;
    EXPECT_FALSE(index.listItunesBackups());
    EXPECT_TRUE(index.backups.empty());
}

TEST(BackupFileIndex, AChosenFolderIsListedOnceInEverySpelling) {
    testkit::TempDir dir;
    makeListedBackup(dir.file("x/b"), "phone b");
    makeListedBackup(dir.file("x/bb"), "phone bb");
    makeListedBackup(dir.file("broken"), "x", testkit::InfoPlistForm::Malformed);
    fs::create_directory_symlink("b", dir.file("x/link"));
    fs::create_directory_symlink("x", dir.file("alias"));
    ScopedCwd cwd(dir.file("x"));
    BackupFileIndex index;
    ASSERT_EQ(index.addChosenFolder(q(dir.file("x/b"))), 0);
    const struct {
        std::string folder;
        int row;  // -1: no backup, nothing appended
    } cases[] = {
        {dir.file("x/b"), 0},
        {dir.file("x/b/"), 0},
        {dir.file("x/./b"), 0},
        {dir.file("x/bb/../b"), 0},
        {dir.file("x/link"), 0},
        {dir.file("alias/link/"), 0},
        {"b", 0},
        {"./b/", 0},
        {dir.file("x/bb"), 1},  // a name that begins like a listed one is another folder
        {dir.file("x/bb/"), 1},
        {"../alias/bb", 1},
        {dir.file("broken"), -1},
        {dir.file("missing"), -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index.addChosenFolder(q(c.folder)), c.row) << c.folder;
        EXPECT_EQ(index.readBackupInfo(q(c.folder)), c.row >= 0) << c.folder;
    }
    // Each folder once, in the spelling it was first chosen in, read from its own Info.plist.
    EXPECT_EQ(folders(index), (std::vector<std::string>{dir.file("x/b"), dir.file("x/bb")}));
    EXPECT_EQ(index.backups[1].deviceName, "phone bb");

    // A listing finds nothing new: the link in the working directory is the folder "b".
    EXPECT_TRUE(index.listLocalBackups());
    EXPECT_EQ(folders(index), (std::vector<std::string>{dir.file("x/b"), dir.file("x/bb")}));
    // A folder deleted since it was listed is still found by its spellings.
    fs::remove_all(dir.file("x/bb"));
    EXPECT_EQ(index.rowOfFolder(q(dir.file("x/bb/"))), 1);
    EXPECT_EQ(index.rowOfFolder(q(dir.file("x/b/../bb"))), 1);
}

TEST(BackupFileIndex, AListingAddsNoSecondRowForAFolderListedInAnotherSpelling) {
    testkit::TempDir dir;
    makeListedBackup(dir.file("work/b"), "phone b");
    makeListedBackup(dir.file("work/c"), "phone c");
    fs::create_directory_symlink("b", dir.file("work/link-to-b"));
    ScopedCwd cwd(dir.file("work"));
    const std::string here = fs::current_path().string();

    // Listed first: a link beside the folder is no second backup.
    BackupFileIndex listed;
    EXPECT_EQ(listed.addListedBackups(BackupFileIndex::findAllBackups()), 2u);
    EXPECT_EQ(folders(listed), (std::vector<std::string>{here + "/b", here + "/c"}));
    EXPECT_EQ(listed.addChosenFolder(q(dir.file("work/link-to-b/"))), 0);
    EXPECT_EQ(listed.backups.size(), 2u);

    // Chosen first, in other spellings: the listings that follow add only the other folder.
    BackupFileIndex chosen;
    EXPECT_EQ(chosen.addChosenFolder(q(dir.file("work/./c/"))), 0);
    EXPECT_EQ(chosen.addChosenFolder(q(dir.file("work/link-to-b"))), 1);
    EXPECT_EQ(chosen.addListedBackups(BackupFileIndex::findAllBackups()), 0u);
    EXPECT_TRUE(chosen.listLocalBackups());
    EXPECT_EQ(folders(chosen), (std::vector<std::string>{dir.file("work/./c/"), dir.file("work/link-to-b")}));
}

// The sample backup's content, made once for all layout tests.
const testkit::SampleBackup& sample() {
    static const testkit::SampleBackup made = testkit::makeSampleBackup(testkit::SampleBackupOptions());
    return made;
}

// An entry Manifest.db holds beside the sample, to tell which manifest was read.
const char* const DB_ONLY_PATH = "Library/SMS/Archive/sms.db";

std::string writeSample(const std::string& folder, BackupLayout layout, ManifestChoice manifest) {
    BackupFixture backup(folder);
    backup.layout = layout;
    backup.manifest = manifest;
    backup.addEntries(sample().entries);
    backup.addRawManifestRow({testkit::storedNameOf("HomeDomain", DB_ONLY_PATH), "HomeDomain", DB_ONLY_PATH, 1});
    backup.write();
    return folder;
}

// Content of each entry's file by domain and path.
std::map<std::string, std::string> contentByStoredName() {
    std::map<std::string, std::string> out;
    for (const testkit::BackupEntry& e : sample().entries) {
        if (e.kind == testkit::BackupEntry::File) out[testkit::storedNameOf(e.domain, e.relativePath)] = e.content;
    }
    return out;
}

TEST(BackupFileIndex, SameSetsInEveryLayoutAndManifestKind) {
    const auto contents = contentByStoredName();
    const auto& truth = sample().truth;
    const struct {
        BackupLayout layout;
        ManifestChoice manifest;
        const char* name;
    } cases[] = {
        {BackupLayout::Flat, ManifestChoice::Mbdb, "flat, mbdb"},
        {BackupLayout::Flat, ManifestChoice::Db, "flat, db"},
        {BackupLayout::TwoHex, ManifestChoice::Db, "two-hex, db"},
        {BackupLayout::TwoHex, ManifestChoice::Mbdb, "two-hex, mbdb"},
        {BackupLayout::Mixed, ManifestChoice::Db, "mixed, db"},
        {BackupLayout::Mixed, ManifestChoice::Both, "mixed, both"},
        {BackupLayout::Flat, ManifestChoice::Both, "flat, both"},
    };
    std::optional<BackupFileSets> first;
    for (const auto& c : cases) {
        testkit::TempDir dir;
        const std::string folder = writeSample(dir.file("backup"), c.layout, c.manifest);
        BackupFileIndex index;
        ASSERT_TRUE(index.loadManifest(folder)) << c.name;
        ASSERT_TRUE(index.classifyFiles(folder)) << c.name;
        const bool mbdb = c.manifest != ManifestChoice::Db;
        EXPECT_EQ(index.lastManifestReport.kind, mbdb ? ManifestKind::Mbdb : ManifestKind::Db) << c.name;
        EXPECT_EQ(index.manifests.at(folder).size(), sample().entries.size() + (mbdb ? 0 : 1)) << c.name;
        EXPECT_EQ(index.currentBackupDir, q(folder)) << c.name;

        const BackupFileSets sets = index.fileSets();
        for (const std::string& name : testkit::backupSetNames()) {
            std::set<std::string> expected = truth.sets.at(name);
            if (name == "systemFiles" && !mbdb) expected.insert(DB_ONLY_PATH);
            std::set<std::string> keys;
            for (const auto& entry : setByName(sets, name)) {
                keys.insert(entry.first.toStdString());
                // Every value names a stored file (or a directory row, which has none) in this backup.
                const QString path = index.storedFilePath(entry.second);
                const std::string id = entry.second.right(40).toStdString();
                if (contents.count(id)) {
                    ASSERT_FALSE(path.isEmpty()) << c.name << " " << name << " " << entry.first.toStdString();
                    EXPECT_EQ(testkit::readFile(path.toStdString()), contents.at(id)) << c.name;
                } else {
                    EXPECT_TRUE(path.isEmpty()) << c.name << " " << entry.first.toStdString();
                }
            }
            EXPECT_EQ(keys, expected) << c.name << " " << name;
        }
        // Apart from the WeChat locations, the sets do not depend on the layout or manifest.
        BackupFileSets comparable = sets;
        comparable.backupDir.clear();
        comparable.systemFiles.erase(QString::fromLatin1(DB_ONLY_PATH));
        for (auto& entry : comparable.wchatStoredNames) entry.second = entry.second.right(40);
        if (!first) first = comparable;
        EXPECT_EQ(comparable, *first) << c.name;
    }
}

TEST(BackupFileIndex, WechatLocationsHaveTheLayoutsForm) {
    for (BackupLayout layout : {BackupLayout::Flat, BackupLayout::TwoHex}) {
        testkit::TempDir dir;
        const std::string folder = writeSample(dir.file("backup"), layout, ManifestChoice::Db);
        BackupFileIndex index;
        index.adopt(BackupFileIndex::readBackup(folder));
        ASSERT_FALSE(index.wchatStoredNames.empty());
        for (const auto& entry : index.wchatStoredNames) {
            const bool isFile = !index.storedFilePath(entry.second).isEmpty();
            if (layout == BackupLayout::TwoHex || !isFile) {
                EXPECT_EQ(entry.second.size(), 43) << entry.second.toStdString();
                EXPECT_EQ(entry.second.left(2) + "/", entry.second.mid(3, 2) + "/");
            } else {
                EXPECT_EQ(entry.second.size(), 40) << entry.second.toStdString();
            }
        }
    }
}

TEST(BackupFileIndex, ManifestLoadingRules) {
    testkit::TempDir dir;
    const std::string none = dir.file("none");
    makeListedBackup(none, "no manifest");
    const std::string folder = writeSample(dir.file("backup"), BackupLayout::TwoHex, ManifestChoice::Db);

    BackupFileIndex index;
    EXPECT_FALSE(index.loadManifest(none));
    EXPECT_TRUE(index.manifests.empty());
    EXPECT_TRUE(index.classifyFiles(none));
    EXPECT_EQ(index.fileSets(), noSets(q(none)));

    ASSERT_TRUE(index.loadManifest(folder));
    ASSERT_TRUE(index.classifyFiles(folder));
    EXPECT_FALSE(index.systemFiles.empty());
    // Keyed by the exact string: another spelling of the folder has no records.
    ASSERT_TRUE(index.classifyFiles(folder + "/"));
    EXPECT_EQ(index.fileSets(), noSets(q(folder + "/")));

    // Classifying B after A leaves nothing of A.
    ASSERT_TRUE(index.classifyFiles(folder));
    EXPECT_TRUE(index.classifyFiles(none));
    EXPECT_EQ(index.fileSets(), noSets(q(none)));

    // An empty folder string.
    ASSERT_TRUE(index.classifyFiles(folder));
    EXPECT_FALSE(index.classifyFiles(""));
    EXPECT_EQ(index.fileSets(), BackupFileSets());
    EXPECT_FALSE(index.loadManifest(""));

    // A reload replaces the list; the account map is never touched.
    index.wchatAccounts[QStringLiteral("Documents/x/mmsetting.archive")] = WchatAccountInfo();
    index.manifests[folder].clear();
    ASSERT_TRUE(index.loadManifest(folder));
    EXPECT_EQ(index.manifests[folder].size(), sample().entries.size() + 1);
    index.classifyFiles(folder);
    EXPECT_EQ(index.wchatAccounts.size(), 1u);
}

TEST(BackupFileIndex, SnapshotEqualsLoadAndClassify) {
    testkit::TempDir dir;
    const std::string folder = writeSample(dir.file("backup"), BackupLayout::Mixed, ManifestChoice::Mbdb);
    BackupFileIndex direct;
    direct.loadManifest(folder);
    direct.classifyFiles(folder);

    BackupSnapshot snapshot = BackupFileIndex::readBackup(folder);
    EXPECT_TRUE(snapshot.manifestFound());
    EXPECT_EQ(snapshot.sets, direct.fileSets());
    BackupFileIndex adopted;
    adopted.adopt(std::move(snapshot));
    EXPECT_EQ(adopted.fileSets(), direct.fileSets());
    EXPECT_EQ(adopted.manifests.at(folder).size(), direct.manifests.at(folder).size());

    // A folder without a manifest: empty sets, and no entry in manifests.
    makeListedBackup(dir.file("none"), "x");
    adopted.adopt(BackupFileIndex::readBackup(dir.file("none")));
    EXPECT_EQ(adopted.fileSets(), noSets(q(dir.file("none"))));
    EXPECT_EQ(adopted.manifests.count(dir.file("none")), 0u);
}

TEST(BackupFileIndex, DamagedManifestsGiveEmptySets) {
    struct Case {
        const char* name;
        const char* file;
        std::string content;
    };
    const Case cases[] = {
        {"mbdb with a wrong header", "Manifest.mbdb", std::string("mbdb\x05\x01", 6)},
        {"mbdb cut in its first record", "Manifest.mbdb", std::string("mbdb\x05\x00\x00\x0aHomeDo", 14)},
        {"Manifest.db that is no database", "Manifest.db", std::string(2048, 'z')},
        {"encrypted-looking Manifest.db", "Manifest.db", std::string(8192, '\x9c')},
    };
    for (const Case& c : cases) {
        testkit::TempDir dir;
        makeListedBackup(dir.file("b"), "x");
        testkit::writeFile(dir.file("b/") + c.file, c.content);
        BackupFileIndex index;
        EXPECT_TRUE(index.loadManifest(dir.file("b"))) << c.name;
        EXPECT_TRUE(index.manifests.at(dir.file("b")).empty()) << c.name;
        EXPECT_FALSE(index.lastManifestReport.error.empty()) << c.name;
        EXPECT_TRUE(index.classifyFiles(dir.file("b"))) << c.name;
        EXPECT_EQ(index.fileSets(), noSets(q(dir.file("b")))) << c.name;
    }
}

// Watches a folder for opens and reads of the files directly inside it.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& folder) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0) watch = inotify_add_watch(fd, folder.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CREATE);
    }
    ~OpenWatch() {
        if (fd >= 0) ::close(fd);
    }
    bool active() const { return fd >= 0 && watch >= 0; }
    // Names of the files touched since the watch began.
    std::vector<std::string> touched() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got <= 0) break;
            for (char* p = buffer; p < buffer + got;) {
                inotify_event* event = reinterpret_cast<inotify_event*>(p);
                names.push_back(event->len ? event->name : "<folder>");
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int fd = -1;
    int watch = -1;
};

TEST(BackupFileIndex, ManifestRowsCannotLeadOutsideTheBackup) {
    testkit::TempDir dir;
    // outside/x is what "../../x" names from outside/in/backup.
    const std::string outside = dir.file("outside");
    const std::string folder = outside + "/in/backup";
    BackupFixture backup(folder);
    backup.manifest = ManifestChoice::Db;
    backup.addFile("HomeDomain", "Library/Preferences/a.plist", "inside");
    // fileID is the table's key: each row's spelling differs a little.
    for (const std::string id : {"../../x", "../../../outside/x", "/etc/passwd", "3d/../../../x"}) {
        backup.addRawManifestRow({id, "HomeDomain", "Library/SMS/sms.db", 1});
        backup.addRawManifestRow({id + "/.", "AppDomain-com.tencent.xin", "Documents/0123/DB/MM.sqlite", 1});
        backup.addRawManifestRow({"./" + id, "AppDomain-com.tencent.mqq", "Documents/contents/1/QQ.db", 1});
    }
    backup.write();
    testkit::writeFile(outside + "/x", "SQLite format 3");

    OpenWatch watch(outside);
    ASSERT_TRUE(watch.active());
    BackupFileIndex index;
    ASSERT_TRUE(index.loadManifest(folder));
    ASSERT_TRUE(index.classifyFiles(folder));
    // Each such row takes the name recomputed from its domain and path, which the folder lacks.
    EXPECT_EQ(index.lastManifestReport.skippedRows, 0u);
    EXPECT_EQ(index.lastManifestReport.unplaced, 12u);
    EXPECT_EQ(index.manifests.at(folder).size(), 13u);
    for (const ManifestRecord& record : index.manifests.at(folder))
        EXPECT_TRUE(StoredFile::isStoredName(record.fileID)) << record.fileID;
    for (const BackupFileSet* set : {&index.systemFiles, &index.wchatMessageDbs, &index.wchatStoredNames,
                                     &index.mqqDatabases}) {
        for (const auto& entry : *set)
            EXPECT_TRUE(StoredFile::isStoredLocation(entry.second)) << entry.second.toStdString();
        for (const auto& entry : *set) EXPECT_TRUE(index.storedFilePath(entry.second).isEmpty());
    }
    for (const char* id : {"../../x", "../../../outside/x", "3d/../../../x"}) {
        EXPECT_TRUE(index.storedFilePath(QString::fromLatin1(id)).isEmpty()) << id;
    }
    EXPECT_EQ(watch.touched(), std::vector<std::string>());
}

} // namespace
