// A manifest row whose fileID is damaged still finds its file: the name recomputed from the
// row's domain and path is tried when the stored one names no file of the folder. A file the
// manifest lists that lies under neither name is counted, named, and reaches the scan's
// failures; directories and links have no stored file and are never counted.

#include "sources/StoredNamePlacement.h"

#include "sources/BackupFileIndex.h"
#include "scan/ScanFailure.h"

#include "BackupFixture.h"
#include "BackupNames.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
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
    };
    const auto setSmsId = [](const std::string& id) {
        return [id](const std::string& folder) {
            changeManifest(folder, std::string("UPDATE Files SET fileID = ?1 WHERE relativePath = '") + SMS + "'", id);
        };
    };
    const Case cases[] = {
        {"intact", testkit::BackupLayout::TwoHex, [](const std::string&) {}, 0},
        {"last digit off, two-digit folders", testkit::BackupLayout::TwoHex, setSmsId(oneDigitOff(smsName, 39)), 1},
        {"first digit off (another folder)", testkit::BackupLayout::TwoHex, setSmsId(oneDigitOff(smsName, 0)), 1},
        {"a digit off, flat", testkit::BackupLayout::Flat, setSmsId(oneDigitOff(smsName, 17)), 1},
        {"a digit off, mixed", testkit::BackupLayout::Mixed, setSmsId(oneDigitOff(smsName, 5)), 1},
        {"a character that is no hex digit", testkit::BackupLayout::TwoHex,
         setSmsId(smsName.substr(0, 20) + "g" + smsName.substr(21)), 0},
        {"a control character", testkit::BackupLayout::TwoHex,
         setSmsId(smsName.substr(0, 20) + "\x01" + smsName.substr(21)), 0},
        {"cut short", testkit::BackupLayout::TwoHex, setSmsId(smsName.substr(0, 39)), 0},
        {"upper case is the same name", testkit::BackupLayout::TwoHex,
         setSmsId("3D0D7E5FB2CE288813306E4D4636395E047A3D28"), 0},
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
        EXPECT_TRUE(ScanFailure::beforeScan(snapshot.report, {}).empty());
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
        const std::vector<ScanFailure> failures = ScanFailure::beforeScan(snapshot.report, {});
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].file.toStdString(), db ? "Manifest.db" : "Manifest.mbdb");
        const std::string reason = failures[0].reason.toStdString();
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
