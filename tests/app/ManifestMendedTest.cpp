// Manifest.db SQLite will not open whole: a damaged header, a copy cut short, page 1 lost. The
// reader reads it through a copy mended from its pages, lists the files its surviving pages
// hold, and reports the manifest damaged in the mend's words.

#include "sources/ManifestDbReader.h"

#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LoggedTables.h"
#include "ManifestDbWriter.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using testkit::FileDamage;

namespace {

std::set<std::string> fileIDs(const std::vector<ManifestRecord>& records) {
    std::set<std::string> ids;
    for (const ManifestRecord& record : records) ids.insert(record.fileID);
    return ids;
}

class ManifestMended : public ::testing::TestWithParam<FileDamage> {};

TEST_P(ManifestMended, ListsTheFilesOfItsPages) {
    const FileDamage damage = GetParam();
    testkit::TempDir folder;
    {
        // 1024-byte pages: the rows take many pages, each cut loses some.
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::ManifestDbWriter db(folder.file("intact.db"), options);
        for (int i = 0; i < 400; ++i)
            db.addFile(i % 2 ? "CameraRollDomain" : "HomeDomain", "Media/DCIM/100APPLE/IMG_" + std::to_string(1000 + i) + ".JPG",
                       1000 + i);
        db.close();
    }
    ManifestReadReport intactReport;
    const std::set<std::string> intact = fileIDs(ManifestDbReader::read(folder.file("intact.db"), &intactReport));
    ASSERT_EQ(intact.size(), 400u);
    ASSERT_FALSE(intactReport.damaged);

    std::mt19937_64 random(5);
    std::string what;
    testkit::writeFile(folder.file("Manifest.db"),
                       testkit::damageFile(testkit::readFile(folder.file("intact.db")), damage, random, what));
    const std::string before = testkit::readFile(folder.file("Manifest.db"));
    ManifestReadReport report;
    const std::set<std::string> read = fileIDs(ManifestDbReader::read(folder.file("Manifest.db"), &report));

    // Reported as a damaged manifest, in the mend's words.
    EXPECT_TRUE(report.damaged) << what;
    EXPECT_TRUE(report.manifestDamaged());
    const bool cut = damage == FileDamage::CutMidPage || damage == FileDamage::CutAtHalf;
    const std::string expected = cut ? "Manifest.db cut short: "
                                 : damage == FileDamage::PageOneZeroed ? "Manifest.db page 1 lost"
                                                                         : "Manifest.db header damaged";
    EXPECT_EQ(report.error.compare(0, expected.size(), expected), 0) << report.error;
    // Nothing made up; every file there when every page is.
    for (const std::string& id : read) EXPECT_EQ(intact.count(id), 1u) << id;
    if (cut) {
        EXPECT_GT(read.size(), 100u) << report.error;
        EXPECT_LT(read.size(), intact.size());
    } else {
        EXPECT_EQ(read, intact) << report.error;
    }
    EXPECT_EQ(testkit::readFile(folder.file("Manifest.db")), before);
}

INSTANTIATE_TEST_SUITE_P(Damages, ManifestMended, ::testing::ValuesIn(testkit::everyFileDamage()),
                         [](const ::testing::TestParamInfo<FileDamage>& info) {
                             return testkit::fileDamageTestName(info.param);
                         });

} // namespace

// Manifest.db kept with its log (its Files table written again there, and files only the log
// lists): a log whose header was written over, or the file cut short beside it, still gives
// every file the log's last committed image of Files lists, and the manifest is reported
// damaged in the mend's words.
TEST(ManifestMendedLog, ListsTheFilesOfTheLogsPages) {
    testkit::TempDir folder;
    const std::string intactFile = folder.file("intact.db");
    {
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::ManifestDbWriter db(intactFile, options);
        for (int i = 0; i < 300; ++i)
            db.addFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_" + std::to_string(1000 + i) + ".JPG", 1000 + i);
        db.close();
    }
    testkit::spreadSchema(intactFile, "Files", 30);
    testkit::rewriteTablesInLog(intactFile, {"INSERT INTO Files (fileID, domain, relativePath, flags) SELECT "
                                             "substr(fileID, 2) || 'f', domain, relativePath || '.log', flags FROM Files "
                                             "WHERE rowid % 10 = 0"});
    const std::set<std::string> intact = fileIDs(ManifestDbReader::read(intactFile));
    ASSERT_EQ(intact.size(), 330u);
    const std::string bytes = testkit::readFile(intactFile), log = testkit::readFile(intactFile + "-wal");
    const struct {
        const char* name;
        std::string file, log, said;
    } cases[] = {
        {"the log's header written over", bytes, std::string(32, '\0') + log.substr(32),
         "Manifest.db the log beside Manifest.db was damaged; its committed changes read from its frames"},
        {"cut at a third", bytes.substr(0, bytes.size() / 3 / 1024 * 1024), log, "Manifest.db cut short: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::writeFile(folder.file("Manifest.db"), c.file);
        testkit::writeFile(folder.file("Manifest.db-wal"), c.log);
        ManifestReadReport report;
        EXPECT_EQ(fileIDs(ManifestDbReader::read(folder.file("Manifest.db"), &report)), intact) << report.error;
        EXPECT_TRUE(report.manifestDamaged());
        EXPECT_EQ(report.error.compare(0, c.said.size(), c.said), 0) << report.error;
        EXPECT_EQ(testkit::readFile(folder.file("Manifest.db")), c.file);
        EXPECT_EQ(testkit::readFile(folder.file("Manifest.db-wal")), c.log);
    }
}
