#include "ManifestDbReader.h"

#include "BackupFileIndex.h"
#include "BackupFixture.h"
#include "BackupNames.h"
#include "FileBytes.h"
#include "ManifestDbWriter.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

using testkit::ManifestDbWriter;
using testkit::Value;

const std::string SMS_ID = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";

TEST(ManifestDbReader, ReadsEveryRowInOrder) {
    testkit::TempDir dir;
    {
        ManifestDbWriter db(dir.file("Manifest.db"));
        db.addFile("HomeDomain", "Library/SMS/sms.db", 100);
        db.addDirectory("HomeDomain", "Library/SMS");
        db.addLink("HomeDomain", "Library/link");
        db.close();
    }
    ManifestReadReport report;
    auto records = ManifestDbReader::read(dir.file("Manifest.db"), &report);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(report.kind, ManifestKind::Db);
    EXPECT_EQ(report.records, 3u);
    EXPECT_TRUE(report.error.empty());
    std::set<std::string> paths;
    for (const ManifestRecord& r : records) {
        EXPECT_EQ(r.fileID, testkit::storedNameOf(r.domain, r.relativePath));
        EXPECT_TRUE(r.linkTarget.empty() && r.dataHash.empty() && r.fixedFields.empty() && r.properties.empty());
        paths.insert(r.relativePath);
    }
    EXPECT_EQ(paths, (std::set<std::string>{"Library/SMS/sms.db", "Library/SMS", "Library/link"}));
}

TEST(ManifestDbReader, ValuesAndFileIds) {
    struct Case {
        const char* name;
        Value fileID, domain, relativePath;
        bool kept;
        std::string expectedId, expectedDomain, expectedPath;
    };
    const std::string upper = "3D0D7E5FB2CE288813306E4D4636395E047A3D28";
    const Case cases[] = {
        {"plain row", SMS_ID, "HomeDomain", "Library/SMS/sms.db", true, SMS_ID, "HomeDomain", "Library/SMS/sms.db"},
        {"upper-case fileID is lower-cased", upper, "HomeDomain", "a", true, SMS_ID, "HomeDomain", "a"},
        {"NULL domain and path stay empty", SMS_ID, nullptr, nullptr, true, SMS_ID, "", ""},
        {"integer and blob values stay empty", SMS_ID, 42, Value::blob("Library"), true, SMS_ID, "", ""},
        {"path traversal", "../../x", "HomeDomain", "a", false, "", "", ""},
        {"traversal padded to 40 characters", "../../../../../../../../../../../etc/pas", "HomeDomain", "a", false, "",
         "", ""},
        {"two-digit folder form", "3d/" + SMS_ID, "HomeDomain", "a", false, "", "", ""},
        {"39 digits", SMS_ID.substr(1), "HomeDomain", "a", false, "", "", ""},
        {"41 digits", SMS_ID + "0", "HomeDomain", "a", false, "", "", ""},
        {"not hex", std::string(39, 'a') + "g", "HomeDomain", "a", false, "", "", ""},
        {"NULL fileID", nullptr, "HomeDomain", "a", false, "", "", ""},
        {"integer fileID", 12345, "HomeDomain", "a", false, "", "", ""},
        {"blob fileID", Value::blob(SMS_ID), "HomeDomain", "a", false, "", "", ""},
        {"empty fileID", "", "HomeDomain", "a", false, "", "", ""},
    };
    for (const Case& c : cases) {
        testkit::TempDir dir;
        {
            // Columns without a declared type keep every storage class as it was written.
            testkit::SqliteFixture db(dir.file("Manifest.db"));
            db.exec("CREATE TABLE Files (fileID, domain, relativePath, flags, file)");
            db.run("INSERT INTO Files VALUES (?, ?, ?, 1, NULL)", {c.fileID, c.domain, c.relativePath});
        }
        ManifestReadReport report;
        auto records = ManifestDbReader::read(dir.file("Manifest.db"), &report);
        ASSERT_EQ(records.size(), c.kept ? 1u : 0u) << c.name;
        EXPECT_EQ(report.skippedRows, c.kept ? 0u : 1u) << c.name;
        if (!c.kept) continue;
        EXPECT_EQ(records[0].fileID, c.expectedId) << c.name;
        EXPECT_EQ(records[0].domain, c.expectedDomain) << c.name;
        EXPECT_EQ(records[0].relativePath, c.expectedPath) << c.name;
    }
}

TEST(ManifestDbReader, UnreadableManifestsGiveNoRecordsAndAnError) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("not-a-database"), std::string(4096, 'x'));
    {
        testkit::SqliteFixture db(dir.file("no-files-table.db"));
        db.exec("CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB)");
    }
    testkit::writeFile(dir.file("empty.db"), "");
    for (const char* name : {"not-a-database", "no-files-table.db", "missing.db", "empty.db"}) {
        ManifestReadReport report;
        EXPECT_TRUE(ManifestDbReader::read(dir.file(name), &report).empty()) << name;
        EXPECT_FALSE(report.error.empty()) << name;
        EXPECT_FALSE(testkit::pathPresent(dir.file(name) + "-journal")) << name;
        EXPECT_FALSE(testkit::pathPresent(dir.file(name) + "-wal")) << name;
    }
    EXPECT_FALSE(testkit::pathPresent(dir.file("missing.db")));  // never created
}

TEST(ManifestDbReader, ReadsPastAHundredThousandRows) {
    testkit::TempDir dir;
    const unsigned rows = 100005;
    {
        ManifestDbWriter db(dir.file("Manifest.db"));
        db.db().exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(rows - 1) +
                     ") INSERT INTO Files (fileID, domain, relativePath, flags) "
                     "SELECT printf('%040x', i), 'AppDomain-com.example', 'Documents/f' || i, 1 FROM n");
        db.addFile("HomeDomain", "Library/SMS/sms.db", 10, false);
        db.close();
    }
    auto records = BackupFileIndex::readManifestDb(dir.file("Manifest.db"));
    ASSERT_EQ(records.size(), rows + 1);
    bool smsFound = false;
    for (const ManifestRecord& r : records) smsFound = smsFound || r.fileID == SMS_ID;
    EXPECT_TRUE(smsFound);
}

TEST(ManifestDbReader, LogBesideIsReadWithoutTouchingTheFolder) {
    testkit::TempDir dir;
    const std::string backup = dir.file("backup");
    testkit::SqliteOptions options;
    options.journalMode = "WAL";
    options.keepWal = true;
    std::filesystem::create_directories(backup);
    {
        ManifestDbWriter db(backup + "/Manifest.db", options);
        db.addFile("HomeDomain", "Library/SMS/sms.db", 1);
        db.close();
    }
    ASSERT_TRUE(testkit::pathPresent(backup + "/Manifest.db-wal"));
    const auto before = testkit::treeDigest(backup);
    auto records = ManifestDbReader::read(backup + "/Manifest.db");
    ASSERT_EQ(records.size(), 1u);  // the row lives in the log only
    EXPECT_EQ(records[0].fileID, SMS_ID);
    EXPECT_EQ(testkit::treeDigest(backup), before);
}

TEST(ManifestDbReader, RelativePathIsReadAsAbsolute) {
    testkit::TempDir dir;
    {
        ManifestDbWriter db(dir.file("file:odd.db"));
        db.addFile("HomeDomain", "Library/SMS/sms.db", 1);
        db.close();
    }
    // A relative name that looks like a URI must still name this file.
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    auto records = ManifestDbReader::read("file:odd.db");
    std::filesystem::current_path(cwd);
    ASSERT_EQ(records.size(), 1u);
}

} // namespace
