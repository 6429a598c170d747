// A manifest row whose fileID is damaged still finds its file: the name recomputed from the
// row's domain and path is tried when the stored one names no file of the folder; the row is
// damaged all the same, and the damaged manifest is a failure of the scan. A file the manifest
// lists that lies under neither name is counted, named, and reaches the scan's failures;
// directories and links have no stored file and are never counted.

#include "sources/StoredNamePlacement.h"

#include "sources/BackupFileIndex.h"
#include "scan/ScanFailure.h"

#include "BackupFixture.h"
#include "BackupNames.h"
#include "FileBytes.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const HOME = "HomeDomain";
const char* const SMS = "Library/SMS/sms.db";
const char* const NOTE = "Library/Notes/notes.sqlite";

// Runs one statement on the (finished) Manifest.db of `folder`, binding `value` as ?1.
void changeManifest(const std::string& folder, const std::string& sql, const std::string& value) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "/Manifest.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_bind_text(statement, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// The name with one character changed to another hex digit.
std::string oneDigitOff(std::string name, std::size_t at) {
    name[at] = name[at] == '0' ? '1' : '0';
    return name;
}

const ManifestRecord* recordOf(const std::vector<ManifestRecord>& records, const std::string& path) {
    for (const ManifestRecord& record : records)
        if (record.relativePath == path) return &record;
    return nullptr;
}

TEST(StoredNamePlacement, ADamagedFileIdFindsItsFileByTheRecomputedName) {
    const std::string smsName = testkit::storedNameOf(HOME, SMS);
    struct Case {
        const char* name;
        testkit::BackupLayout layout;
        std::function<void(const std::string& folder)> damage;
        std::size_t renamed;
        bool damaged;  // the row's fileID is not the name of its domain and path
    };
    const auto setSmsId = [](const std::string& id) {
        return [id](const std::string& folder) {
            changeManifest(folder, std::string("UPDATE Files SET fileID = ?1 WHERE relativePath = '") + SMS + "'", id);
        };
    };
    const Case cases[] = {
        {"intact", testkit::BackupLayout::TwoHex, [](const std::string&) {}, 0, false},
        {"last digit off, two-digit folders", testkit::BackupLayout::TwoHex, setSmsId(oneDigitOff(smsName, 39)), 1,
         true},
        {"first digit off (another folder)", testkit::BackupLayout::TwoHex, setSmsId(oneDigitOff(smsName, 0)), 1,
         true},
        {"a digit off, flat", testkit::BackupLayout::Flat, setSmsId(oneDigitOff(smsName, 17)), 1, true},
        {"a digit off, mixed", testkit::BackupLayout::Mixed, setSmsId(oneDigitOff(smsName, 5)), 1, true},
        {"a character that is no hex digit", testkit::BackupLayout::TwoHex,
         setSmsId(smsName.substr(0, 20) + "g" + smsName.substr(21)), 0, true},
        {"a control character", testkit::BackupLayout::TwoHex,
         setSmsId(smsName.substr(0, 20) + "\x01" + smsName.substr(21)), 0, true},
        {"cut short", testkit::BackupLayout::TwoHex, setSmsId(smsName.substr(0, 39)), 0, true},
        // Capitals name the same file, but no backup writes them: a damaged row all the same.
        {"upper case is the same name", testkit::BackupLayout::TwoHex,
         setSmsId("3D0D7E5FB2CE288813306E4D4636395E047A3D28"), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        testkit::BackupFixture backup(dir.file("backup"));
        backup.layout = c.layout;
        backup.addFile(HOME, SMS, "sms");
        backup.addFile(HOME, NOTE, "notes");
        backup.addDirectory(HOME, "Library/SMS");
        backup.write();
        c.damage(backup.folder());
        const auto before = testkit::treeDigest(backup.folder());

        const BackupSnapshot snapshot = BackupFileIndex::readBackup(backup.folder());
        EXPECT_EQ(snapshot.report.renamed, c.renamed);
        EXPECT_EQ(snapshot.report.unplaced, 0u);
        EXPECT_EQ(snapshot.report.skippedRows, 0u);
        const ManifestRecord* sms = recordOf(snapshot.records, SMS);
        ASSERT_NE(sms, nullptr);
        EXPECT_EQ(sms->fileID, smsName);
        bool classified = false;
        for (const auto& entry : snapshot.sets.systemFiles) classified = classified || entry.second.endsWith(QString::fromStdString(smsName));
        EXPECT_TRUE(classified);
        EXPECT_EQ(snapshot.report.damagedRows, c.damaged ? 1u : 0u);
        EXPECT_EQ(snapshot.report.unlisted, 0u);
        const std::vector<ScanFailure> failures = ScanFailure::beforeScan(snapshot.report, {});
        ASSERT_EQ(failures.size(), c.damaged ? 1u : 0u);
        if (c.damaged) {
            EXPECT_EQ(failures[0].kind, ScanFailureKind::ManifestDamaged);
            EXPECT_NE(failures[0].reason.toStdString().find(std::string("1 rows whose domain and path do not give their "
                                                                        "fileID (HomeDomain ") + SMS),
                      std::string::npos)
                << failures[0].reason.toStdString();
        }
        EXPECT_EQ(testkit::treeDigest(backup.folder()), before);
    }
}

// A file found under neither name is one failure naming it, for either manifest; a directory or
// a link whose row is damaged is not; a row with no fileID and nothing to recompute it from is
// counted as lost too.
TEST(StoredNamePlacement, FilesFoundUnderNeitherNameAreAFailure) {
    for (testkit::ManifestChoice manifest : {testkit::ManifestChoice::Db, testkit::ManifestChoice::Mbdb}) {
        const bool db = manifest == testkit::ManifestChoice::Db;
        SCOPED_TRACE(db ? "Manifest.db" : "Manifest.mbdb");
        testkit::TempDir dir;
        testkit::BackupFixture backup(dir.file("backup"));
        backup.manifest = manifest;
        backup.addFile(HOME, SMS, "sms");
        backup.addMissingFile(HOME, NOTE);
        backup.addDirectory(HOME, "Library/Notes");
        backup.addLink(HOME, "Library/link", "/var/mobile");
        backup.write();
        if (db) {
            // The sms.db row's path damaged too: its file can be found by neither name.
            changeManifest(backup.folder(), std::string("UPDATE Files SET fileID = ?1, relativePath = 'Library/SMS/smz.db' "
                                                        "WHERE relativePath = '") + SMS + "'",
                           oneDigitOff(testkit::storedNameOf(HOME, SMS), 3));
            changeManifest(backup.folder(), "UPDATE Files SET fileID = substr(?1, 1, 39) || (rowid % 10) WHERE flags != 1",
                           std::string(40, 'e'));
            changeManifest(backup.folder(), "INSERT INTO Files (fileID, domain, relativePath, flags) VALUES (?1, NULL, NULL, 1)",
                           "not a name");
        }
        const BackupSnapshot snapshot = BackupFileIndex::readBackup(backup.folder());
        EXPECT_EQ(snapshot.report.unplaced, db ? 2u : 1u);
        EXPECT_EQ(snapshot.report.skippedRows, db ? 1u : 0u);
        // The damaged rows of Manifest.db make it a damaged manifest besides; files missing from
        // the folder alone do not.
        const std::vector<ScanFailure> failures = ScanFailure::beforeScan(snapshot.report, {});
        ASSERT_EQ(failures.size(), db ? 2u : 1u);
        if (db) {
            EXPECT_EQ(failures[0].kind, ScanFailureKind::ManifestDamaged);
        }
        EXPECT_EQ(failures.back().kind, ScanFailureKind::ManifestRowUnplaced);
        EXPECT_EQ(failures.back().file.toStdString(), db ? "Manifest.db" : "Manifest.mbdb");
        const std::string reason = failures.back().reason.toStdString();
        EXPECT_NE(reason.find(db ? "2 files it lists are missing from the backup folder"
                                 : "1 files it lists are missing from the backup folder"),
                  std::string::npos)
            << reason;
        EXPECT_NE(reason.find(std::string("HomeDomain ") + NOTE), std::string::npos) << reason;
        EXPECT_EQ(reason.find("Library/link"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("Library/Notes,"), std::string::npos) << reason;
        if (db) {
            EXPECT_NE(reason.find("1 rows name no stored file"), std::string::npos) << reason;
        }
    }
}

} // namespace

namespace {

const char* const WECHAT = "AppDomain-com.tencent.xin";
const char* const QQ_DOMAIN = "AppDomain-com.tencent.mqq";
const char* const ACCOUNT = "Documents/0123456789abcdef0123456789abcdef";

struct Entry {
    const char* domain;
    std::string path;
};

// Files of the backup the scan finds by their path alone ...
const std::vector<Entry>& otherFiles() {
    static const std::vector<Entry> files = {
        {WECHAT, std::string(ACCOUNT) + "/Audio/a1/1.aud"},
        {QQ_DOMAIN, "Documents/10001/image_original/a.jpg"},
        {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG"},
    };
    return files;
}

// ... and those it reads at a path it knows, each with the set that takes it.
struct FixedEntry {
    Entry entry;
    const char* set;
};
const std::vector<FixedEntry>& fixedFiles() {
    static const std::vector<FixedEntry> files = {
        {{HOME, SMS}, "systemFiles"},
        {{HOME, "Library/SMS/sms.db-wal"}, "databaseLogs"},
        {{HOME, "Library/AddressBook/AddressBook.sqlitedb"}, "systemFiles"},
        {{"CameraRollDomain", "Media/PhotoData/Thumbnails/4031.ithmb"}, "systemFiles"},
        {{WECHAT, std::string(ACCOUNT) + "/DB/MM.sqlite"}, "wchatMessageDbs"},
        {{WECHAT, std::string(ACCOUNT) + "/mmsetting.archive"}, "wchatSettingArchives"},
        {{QQ_DOMAIN, "Documents/contents/10001/QQ.db"}, "mqqDatabases"},
    };
    return files;
}

const BackupFileSet& setNamed(const BackupFileSets& sets, const std::string& name) {
    if (name == "databaseLogs") return sets.databaseLogs;
    for (const auto& named : sets.named())
        if (name == named.first) return *named.second;
    throw std::runtime_error("no set " + name);
}

// A backup of the files above, the fixed ones listed last.
void writeBackup(testkit::BackupFixture& backup) {
    for (const Entry& e : otherFiles()) backup.addFile(e.domain, e.path, "other " + e.path);
    for (const FixedEntry& f : fixedFiles()) backup.addFile(f.entry.domain, f.entry.path, "fixed " + f.entry.path);
    backup.write();
}

// Every file the scan reads at a known domain and path lies in the folder under its stored name,
// which witnesses it when the manifest does not name it (its row gone, cut off, or naming another
// path): the file is read under the path the scan needs, and the damaged manifest is a failure.
// The account folders come from the records that remain (a WeChat voice, a QQ picture).
TEST(StoredNamePlacement, FilesTheScanReadsAtKnownPathsAreFoundByTheirStoredName) {
    struct Case {
        const char* name;
        testkit::ManifestChoice manifest;
        testkit::BackupLayout layout;
        std::function<void(const std::string& folder)> damage;
        std::size_t found;  // files found by their stored name
    };
    const auto deleteFixedRows = [](const std::string& folder) {
        for (const FixedEntry& f : fixedFiles())
            changeManifest(folder, "DELETE FROM Files WHERE relativePath = ?1", f.entry.path);
    };
    const Case cases[] = {
        {"Manifest.db without their rows, two-digit folders", testkit::ManifestChoice::Db,
         testkit::BackupLayout::TwoHex, deleteFixedRows, fixedFiles().size()},
        {"Manifest.db without their rows, flat", testkit::ManifestChoice::Db, testkit::BackupLayout::Flat,
         deleteFixedRows, fixedFiles().size()},
        {"Manifest.mbdb cut inside the first of their records", testkit::ManifestChoice::Mbdb,
         testkit::BackupLayout::Flat,
         [](const std::string& folder) {
             const std::string mbdb = testkit::readFile(folder + "/Manifest.mbdb");
             const std::size_t at = mbdb.find(SMS);
             ASSERT_NE(at, std::string::npos);
             testkit::writeFile(folder + "/Manifest.mbdb", mbdb.substr(0, at + 4));
         },
         fixedFiles().size()},
        {"the sms.db row's path damaged", testkit::ManifestChoice::Db, testkit::BackupLayout::TwoHex,
         [](const std::string& folder) {
             changeManifest(folder, std::string("UPDATE Files SET relativePath = ?1 WHERE relativePath = '") + SMS + "'",
                            "Library/SMS/s\ns.db");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        testkit::BackupFixture backup(dir.file("backup"));
        backup.manifest = c.manifest;
        backup.layout = c.layout;
        writeBackup(backup);
        c.damage(backup.folder());
        const auto before = testkit::treeDigest(backup.folder());

        const BackupSnapshot snapshot = BackupFileIndex::readBackup(backup.folder());
        EXPECT_EQ(snapshot.report.foundByStoredName, c.found);
        EXPECT_EQ(snapshot.report.unlisted, 0u);
        EXPECT_EQ(snapshot.report.unplaced, 0u);
        EXPECT_EQ(snapshot.report.records, snapshot.records.size());
        for (const FixedEntry& f : fixedFiles()) {
            const BackupFileSet& set = setNamed(snapshot.sets, f.set);
            const auto found = set.find(QString::fromStdString(f.entry.path));
            ASSERT_NE(found, set.end()) << f.entry.path;
            EXPECT_TRUE(found->second.endsWith(QString::fromStdString(testkit::storedNameOf(f.entry.domain, f.entry.path))));
        }
        // The damaged path is gone: the row took the path the scan reads.
        EXPECT_EQ(recordOf(snapshot.records, "Library/SMS/s\ns.db"), nullptr);
        const std::vector<ScanFailure> failures = ScanFailure::beforeScan(snapshot.report, {});
        ASSERT_FALSE(failures.empty());
        EXPECT_EQ(failures[0].kind, ScanFailureKind::ManifestDamaged);
        EXPECT_NE(failures[0].reason.toStdString().find(std::to_string(c.found) +
                                                        " files the scan reads found by their stored name alone ("),
                  std::string::npos)
            << failures[0].reason.toStdString();
        EXPECT_EQ(testkit::treeDigest(backup.folder()), before);
    }
}

// A stored file that no row names is counted and is a failure, in a flat place or its two-digit
// folder; the backup's own files and names that are no stored name (or lie in another digit's
// folder) are not stored files.
TEST(StoredNamePlacement, StoredFilesThatNoRowNamesAreCounted) {
    for (testkit::ManifestChoice manifest : {testkit::ManifestChoice::Db, testkit::ManifestChoice::Mbdb}) {
        SCOPED_TRACE(manifest == testkit::ManifestChoice::Db ? "Manifest.db" : "Manifest.mbdb");
        testkit::TempDir dir;
        testkit::BackupFixture backup(dir.file("backup"));
        backup.manifest = manifest;
        writeBackup(backup);
        const std::string folder = backup.folder();
        EXPECT_EQ(BackupFileIndex::readBackup(folder).report.unlisted, 0u);
        const std::string flat(40, 'e');
        const std::string nested = "0a" + std::string(38, '1');
        std::filesystem::create_directories(folder + "/0a");
        std::filesystem::create_directories(folder + "/0b");
        std::filesystem::create_directories(folder + "/Snapshot");
        for (const std::string& name :
             {flat, "0a/" + nested, "0b/" + nested, std::string(39, 'e'), std::string(40, 'E'),
              "Snapshot/" + std::string(40, 'f'), std::string("Manifest.plist.tmp")})
            testkit::writeFile(folder + "/" + name, "stray");

        const BackupSnapshot snapshot = BackupFileIndex::readBackup(folder);
        EXPECT_EQ(snapshot.report.unlisted, 2u);
        EXPECT_EQ(snapshot.report.unlistedExamples, (std::vector<std::string>{nested, flat}));
        EXPECT_EQ(snapshot.report.foundByStoredName, 0u);
        const std::vector<ScanFailure> failures = ScanFailure::beforeScan(snapshot.report, {});
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].kind, ScanFailureKind::ManifestDamaged);
        EXPECT_EQ(failures[0].reason.toStdString(),
                  "2 stored files of the backup folder that no row names (" + nested + ", " + flat + ")");
    }
}

// A Manifest.db that gives no record at all (its header damaged) still holds its paths as they
// were written: the WeChat and QQ accounts its bytes name give their databases, which the folder
// stores under the names those paths give. An account folder named in the bytes whose files the
// folder lacks adds nothing.
TEST(StoredNamePlacement, AManifestThatGivesNoRecordStillNamesItsAccounts) {
    testkit::TempDir dir;
    testkit::BackupFixture backup(dir.file("backup"));
    backup.addMissingFile(WECHAT, "Documents/fedcba9876543210fedcba9876543210/DB/MM.sqlite");
    writeBackup(backup);
    std::string bytes = testkit::readFile(backup.folder() + "/Manifest.db");
    // The header and every page's head zeroed: no page reads as a database page, so nothing mends
    // it (a damaged header alone is mended from the pages), while the cells' paths are still there.
    bytes.replace(0, 112, std::string(112, '\0'));
    for (std::size_t page = 4096; page + 12 <= bytes.size(); page += 4096) bytes.replace(page, 12, std::string(12, '\0'));
    testkit::writeFile(backup.folder() + "/Manifest.db", bytes);

    const BackupSnapshot snapshot = BackupFileIndex::readBackup(backup.folder());
    EXPECT_TRUE(snapshot.report.damaged);
    EXPECT_EQ(snapshot.report.foundByStoredName, fixedFiles().size());
    ASSERT_EQ(snapshot.records.size(), fixedFiles().size());
    for (const FixedEntry& f : fixedFiles()) {
        const BackupFileSet& set = setNamed(snapshot.sets, f.set);
        EXPECT_EQ(set.count(QString::fromStdString(f.entry.path)), 1u) << f.entry.path;
    }
    // The voice, the QQ picture and the photo have no path but in the damaged file.
    EXPECT_EQ(snapshot.report.unlisted, otherFiles().size());
}

} // namespace
