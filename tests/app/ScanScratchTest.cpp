// The scan's private folder in the working directory and the removal of those an earlier run
// left: only folders of exactly the shape the scan makes go, with all they hold; look-alikes
// (other names, files, symbolic links, folders others may enter) and what links lead to stay.
#include "scan/ScanScratch.h"

#include "FileBytes.h"
#include "TestKit.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

void makeFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

TEST(ScanScratch, TheFolderMadeForAScanHasTheShapeThatIsRemoved) {
    testkit::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    const auto scratch = ScanScratch::make(folder);
    ASSERT_TRUE(scratch->isValid());
    const QFileInfo made(scratch->path());
    EXPECT_EQ(made.absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_TRUE(ScanScratch::isScratchName(made.fileName())) << made.fileName().toStdString();
    EXPECT_TRUE(ScanScratch::isScratchFolder(folder, made.fileName()));
    // The folder of a running scan is no left-over, but its shape is: the program removes them
    // only while it alone can run (it holds its single-instance lock).
    scratch->setAutoRemove(false);
    testkit::writeFile(scratch->path().toStdString() + "/sms-result-1.db", "copy");
    const ScanScratch::Removal removal = ScanScratch::removeLeftOvers(folder);
    EXPECT_EQ(removal.removed, QStringList{made.fileName()});
    EXPECT_TRUE(removal.failed.isEmpty());
    EXPECT_FALSE(made.exists());
}

TEST(ScanScratch, NamesOfTheShape) {
    const struct {
        const char* name;
        bool scratch;
    } cases[] = {
        {"scan-AbCdEf", true},   {"scan-abcdef", true},   {"scan-ZZZZZZ", true},
        {"scan-abcde", false},   {"scan-abcdefg", false}, {"scan-abc1ef", false}, {"scan-ab-def", false},
        {"scan-abc.ef", false},  {"Scan-abcdef", false},  {"SCAN-abcdef", false}, {"xscan-abcdef", false},
        {"scan_abcdef", false},  {"scan-", false},        {"", false},            {"export-abcdef", true},
        {"export-AbCdEf", true}, {"export-abcde", false}, {"export-abc1ef", false}, {"exportabcdef", false},
        {"db-abcdef", false},    {"scan-abcdef ", false}, {" scan-abcdef", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ScanScratch::isScratchName(QString::fromUtf8(c.name)), c.scratch) << c.name;
    // Letters beyond ASCII are not QTemporaryDir's.
    EXPECT_FALSE(ScanScratch::isScratchName(QStringLiteral("scan-abcdé") + QLatin1Char('f')));
    EXPECT_FALSE(ScanScratch::isScratchName(QStringLiteral("scan-ａｂｃｄｅｆ")));
}

TEST(ScanScratch, LeftOversGoAndLookAlikesStay) {
    testkit::TempDir dir;
    testkit::TempDir elsewhere;  // what links in the run folder lead to
    const std::string run = dir.path();

    // Two left-over folders with what a scan leaves: copies, result databases, a copy's own
    // folder, and a symbolic link to a folder outside (removed, not followed).
    makeFolder(run + "/scan-AbCdEf", 0700);
    makeFolder(run + "/scan-AbCdEf/db-QwErTy", 0700);
    testkit::writeFile(run + "/scan-AbCdEf/db-QwErTy/sms.db", "a copy of a person's messages");
    testkit::writeFile(run + "/scan-AbCdEf/sms-result-1.db", "results");
    makeFolder(elsewhere.file("kept"), 0755);
    testkit::writeFile(elsewhere.file("kept/file"), "outside");
    ASSERT_EQ(::symlink(elsewhere.file("kept").c_str(), (run + "/scan-AbCdEf/link").c_str()), 0);
    makeFolder(run + "/scan-zzzzzz", 0700);
    makeFolder(run + "/scan-zzzzzz/db-aaaaaa", 0700);
    testkit::writeFile(run + "/scan-zzzzzz/db-aaaaaa/MM.sqlite", "a copy of a person's chats");
    // The staging folder of a raw-database export a killed run left.
    makeFolder(run + "/export-QwErTy", 0700);
    makeFolder(run + "/export-QwErTy/export", 0700);
    testkit::writeFile(run + "/export-QwErTy/export/sms.db", "a copy of a person's messages");

    // Look-alikes.
    const char* const keptFolders[] = {"scan-abcde", "scan-abcdefg", "scan-abc1ef", "Scan-abcdef", "export-abcde",
                                       "scan-", "export-"};
    for (const char* name : keptFolders) makeFolder(run + "/" + name, 0700);
    makeFolder(run + "/scan-OpenTo", 0755);       // of that name, but others may enter: not ours
    makeFolder(run + "/scan-GroupX", 0770);
    testkit::writeFile(run + "/scan-aFile", "a file of that name");
    ::chmod((run + "/scan-aFile").c_str(), 0700);
    makeFolder(elsewhere.file("scan-Target"), 0700);  // a folder of the shape, outside
    testkit::writeFile(elsewhere.file("scan-Target/inside"), "kept");
    ASSERT_EQ(::symlink(elsewhere.file("scan-Target").c_str(), (run + "/scan-LinkTo").c_str()), 0);
    ASSERT_EQ(::symlink((run + "/nowhere").c_str(), (run + "/scan-Broken").c_str()), 0);
    ASSERT_EQ(::mkfifo((run + "/scan-aFifoX").c_str(), 0700), 0);
    testkit::writeFile(run + "/sms.db", "a file of the run folder");
    makeFolder(run + "/SampleBackup", 0700);

    const ScanScratch::Removal removal = ScanScratch::removeLeftOvers(QString::fromStdString(run));
    QStringList removed = removal.removed;
    removed.sort();
    EXPECT_EQ(removed, (QStringList{QStringLiteral("export-QwErTy"), QStringLiteral("scan-AbCdEf"),
                                    QStringLiteral("scan-zzzzzz")}));
    EXPECT_TRUE(removal.failed.isEmpty());
    EXPECT_FALSE(exists(run + "/scan-AbCdEf"));
    EXPECT_FALSE(exists(run + "/scan-zzzzzz"));
    EXPECT_FALSE(exists(run + "/export-QwErTy"));

    for (const char* name : keptFolders) EXPECT_TRUE(exists(run + "/" + name)) << name;
    for (const char* name : {"scan-OpenTo", "scan-GroupX", "scan-aFile", "scan-LinkTo", "scan-Broken", "scan-aFifoX",
                             "sms.db", "SampleBackup"})
        EXPECT_TRUE(exists(run + "/" + name)) << name;
    EXPECT_EQ(testkit::readFile(elsewhere.file("kept/file")), "outside");
    EXPECT_EQ(testkit::readFile(elsewhere.file("scan-Target/inside")), "kept");
    EXPECT_EQ(testkit::readFile(run + "/sms.db"), "a file of the run folder");

    // Nothing left to remove: a second pass changes nothing.
    const ScanScratch::Removal again = ScanScratch::removeLeftOvers(QString::fromStdString(run));
    EXPECT_TRUE(again.removed.isEmpty());
    EXPECT_TRUE(again.failed.isEmpty());
}

TEST(ScanScratch, AMissingFolderHasNothingToRemove) {
    testkit::TempDir dir;
    const ScanScratch::Removal removal = ScanScratch::removeLeftOvers(QString::fromStdString(dir.file("none")));
    EXPECT_TRUE(removal.removed.isEmpty());
    EXPECT_TRUE(removal.failed.isEmpty());
}

} // namespace
