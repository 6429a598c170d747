// The raw databases of one backup packed into exportdb.7z on the desktop: what is staged and
// under which names, the archiver's exact command line, a fresh staging folder per run (nothing
// of an earlier backup archived again), a missing, failing or hanging archiver, and real runs of
// Debian's 7z whose listing holds exactly the chosen backup's databases.

#include "export/RawDatabaseArchive.h"

#include "sources/BackupFileIndex.h"
#include "services/HelperProcess.h"
#include "sources/StoredFile.h"

#include "BackupFixture.h"
#include "FakeHelpers.h"
#include "FileBytes.h"
#include "MmSettingArchive.h"
#include "TestKit.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const WECHAT = "AppDomain-com.tencent.xin";
const char* const HOME = "HomeDomain";
const char* const CAMERA = "CameraRollDomain";

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string account(char c) { return "Documents/" + std::string(32, c); }

// A backup with an address book, an SMS database (and its log), two thumbnail caches and four
// WeChat accounts: a and b with readable settings archives, c with a damaged one, d without.
// Every content names its backup (`tag`), so two backups never stage the same bytes.
struct ArchiveBackup {
    std::string folder;
    std::string tag;
    std::map<std::string, std::string> staged;  // name in the staging folder -> content

    ArchiveBackup(const std::string& folder, const std::string& tag, bool twoAccounts = true,
                  testkit::BackupLayout layout = testkit::BackupLayout::TwoHex)
        : folder(folder), tag(tag) {
        testkit::BackupFixture backup(folder);
        backup.layout = layout;
        backup.addFile(HOME, "Library/AddressBook/AddressBook.sqlitedb", tag + " address book");
        backup.addFile(HOME, "Library/AddressBook/AddressBookImages.sqlitedb", tag + " images");
        backup.addFile(HOME, "Library/SMS/sms.db", tag + " sms");
        backup.addFile(HOME, "Library/SMS/sms.db-wal", tag + " sms log");
        backup.addFile(CAMERA, "Media/PhotoData/Thumbnails/3303.ithmb", tag + " 3303");
        backup.addFile(CAMERA, "Media/PhotoData/Thumbnails/4031.ithmb", tag + " 4031");
        staged["AddressBook.sqlitedb"] = tag + " address book";
        staged["sms.db"] = tag + " sms";
        staged["photo.ithmb"] = tag + " 4031";  // the cache whose path sorts last
        for (char c : twoAccounts ? std::string("abcd") : std::string("a")) {
            testkit::MmSettingAccount who;
            who.userName = "wxid_" + tag + c;
            if (c == 'a' || c == 'b') backup.addFile(WECHAT, account(c) + "/mmsetting.archive", testkit::makeMmSettingArchive(who));
            if (c == 'c') backup.addFile(WECHAT, account(c) + "/mmsetting.archive", "not a property list");
            const std::string db = account(c) + "/DB/MM.sqlite";
            backup.addFile(WECHAT, db, tag + " MM " + c);
            backup.addFile(WECHAT, db + "-wal", tag + " MM log " + c);
            if (c == 'a' || c == 'b') staged[testkit::BackupFixture::storedName(WECHAT, db)] = tag + " MM " + c;
        }
        backup.write();
    }
};

// A fake 7z: logs its arguments, whether the archive existed when it started, and the staged
// folder's files with their contents; then writes an archive stand-in (or does what `body` says).
struct FakeArchiver {
    testkit::TempDir dir;
    std::string log = dir.file("7z.log");
    std::string seen = dir.file("seen.log");

    std::string program(const std::string& body = "printf 7z > \"$3\"") {
        return fakes::writeScript(
            dir.path(), "7z",
            fakes::logArguments(log) + "{ [ -e \"$3\" ] && echo archive-existed\n"
                                       "  for f in \"$4\"/*; do [ -e \"$f\" ] && printf '%s=%s\\n' \"${f##*/}\" \"$(cat \"$f\")\"; done\n"
                                       "  echo --end; } >> '" + seen + "'\n" + body);
    }
    // The staged files of each run, name -> content.
    std::vector<std::map<std::string, std::string>> stagedRuns() const {
        std::vector<std::map<std::string, std::string>> runs;
        std::map<std::string, std::string> current;
        std::istringstream lines(testkit::readFile(seen));
        std::string line;
        while (std::getline(lines, line)) {
            if (line == "--end") {
                runs.push_back(current);
                current.clear();
            } else if (line != "archive-existed") {
                const std::size_t eq = line.find('=');
                current[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        return runs;
    }
    bool archiveExistedAtStart() const { return testkit::readFile(seen).find("archive-existed") != std::string::npos; }
};

struct Workplace {
    testkit::TempDir dir;
    std::string working = dir.file("run");
    std::string desktop = dir.file("home/Desktop");  // missing until the first archive
    Workplace() { ::mkdir(working.c_str(), 0755); }
    RawDatabaseArchive::Settings settings(const std::string& archiver) const {
        RawDatabaseArchive::Settings s;
        s.archiver = q(archiver);
        s.desktopDir = q(desktop);
        s.workingDir = q(working);
        s.archiverTimeoutMs = 10000;
        return s;
    }
    std::string archive() const { return desktop + "/exportdb.7z"; }
    std::vector<std::string> workingEntries() const {
        std::vector<std::string> names;
        for (const QString& n : QDir(q(working)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            names.push_back(n.toStdString());
        return names;
    }
};

TEST(RawDatabaseArchivePlan, AddressBookSmsLastThumbnailCacheAndTheReadableAccountsDatabases) {
    testkit::TempDir dir;
    for (auto layout : {testkit::BackupLayout::Flat, testkit::BackupLayout::TwoHex, testkit::BackupLayout::Mixed}) {
        const std::string folder = dir.file("backup" + std::to_string(static_cast<int>(layout)));
        ArchiveBackup backup(folder, "one", true, layout);
        const BackupFileSets sets = BackupFileIndex::readBackup(folder).sets;

        const std::vector<QString> accounts = RawDatabaseArchive::readableAccounts(sets);
        EXPECT_EQ(accounts, (std::vector<QString>{q(account('a') + "/mmsetting.archive"),
                                                  q(account('b') + "/mmsetting.archive")}));

        std::map<std::string, std::string> planned;
        std::vector<std::string> order;
        for (const RawDatabaseArchive::StagedFile& f : RawDatabaseArchive::plan(sets, accounts)) {
            planned[f.name.toStdString()] = testkit::readFile(f.source.toStdString());
            order.push_back(f.name.toStdString());
        }
        EXPECT_EQ(planned, backup.staged);
        ASSERT_EQ(order.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
                  (std::vector<std::string>{"AddressBook.sqlitedb", "sms.db", "photo.ithmb"}));
    }
}

TEST(RawDatabaseArchivePlan, FilesMissingFromTheBackupAreLeftOut) {
    testkit::TempDir dir;
    const std::string folder = dir.file("backup");
    testkit::BackupFixture backup(folder);
    backup.addFile(CAMERA, "Media/PhotoData/Thumbnails/3303.ithmb", "3303");
    backup.addMissingFile(CAMERA, "Media/PhotoData/Thumbnails/4031.ithmb");
    backup.addMissingFile(HOME, "Library/SMS/sms.db");
    backup.addFile(WECHAT, account('a') + "/mmsetting.archive", testkit::makeMmSettingArchive(testkit::MmSettingAccount()));
    backup.addMissingFile(WECHAT, account('a') + "/DB/MM.sqlite");
    backup.addDirectory(WECHAT, account('a') + "/DB");
    backup.write();
    const BackupFileSets sets = BackupFileIndex::readBackup(folder).sets;
    const auto plan = RawDatabaseArchive::plan(sets, RawDatabaseArchive::readableAccounts(sets));
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].name.toStdString(), "photo.ithmb");
    EXPECT_EQ(testkit::readFile(plan[0].source.toStdString()), "3303") << "the last cache present counts";
}

TEST(RawDatabaseArchiveRun, StagesFreshlyRunsTheArchiverAndLeavesNothingBehind) {
    testkit::TempDir dir;
    ArchiveBackup first(dir.file("first"), "first");
    ArchiveBackup second(dir.file("second"), "second", false);
    const auto firstDigest = testkit::treeDigest(first.folder);
    const auto secondDigest = testkit::treeDigest(second.folder);
    Workplace place;
    FakeArchiver fake;
    RawDatabaseArchive archive(place.settings(fake.program()));
    std::atomic<bool> stop{false};

    RawDatabaseArchive::Result one = archive.exportAllDbThread(first.folder, stop);
    ASSERT_TRUE(one.succeeded) << one.detail;
    EXPECT_EQ(one.archivePath.toStdString(), place.archive());
    EXPECT_EQ(testkit::readFile(place.archive()), "7z");
    EXPECT_EQ(one.staged.size(), 5);

    RawDatabaseArchive::Result two = archive.exportAllDbThread(second.folder, stop);
    ASSERT_TRUE(two.succeeded) << two.detail;
    EXPECT_TRUE(fake.archiveExistedAtStart() == false) << "the earlier archive was updated, not replaced";

    const auto runs = fakes::loggedRuns(fake.log);
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& argv : runs) {
        ASSERT_EQ(argv.size(), 4u);
        EXPECT_EQ(argv[0], "a");
        EXPECT_EQ(argv[1], "--");
        EXPECT_EQ(argv[2], place.archive());
        // <working>/export-XXXXXX/export
        EXPECT_EQ(argv[3].rfind(place.working + "/export-", 0), 0u) << argv[3];
        EXPECT_EQ(argv[3].substr(argv[3].size() - 7), "/export") << argv[3];
    }
    EXPECT_NE(runs[0][3], runs[1][3]) << "both runs staged in the same folder";

    const auto staged = fake.stagedRuns();
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(staged[0], first.staged);
    EXPECT_EQ(staged[1], second.staged) << "files of the first backup were archived again";
    EXPECT_TRUE(place.workingEntries().empty()) << "the staging folder stays";
    EXPECT_EQ(testkit::treeDigest(first.folder), firstDigest);
    EXPECT_EQ(testkit::treeDigest(second.folder), secondDigest);
}

TEST(RawDatabaseArchiveRun, AMissingFailingOrHangingArchiverLeavesNoArchive) {
    testkit::TempDir dir;
    ArchiveBackup backup(dir.file("backup"), "b", false);
    struct Case {
        const char* what;
        bool missing;
        std::string body;
        bool oldArchiveKept;
    } cases[] = {
        {"missing", true, "", true},
        {"fails", false, "printf partial > \"$3\"; exit 2", false},
        {"warns", false, "printf partial > \"$3\"; exit 1", false},
        {"crashes", false, "printf partial > \"$3\"; kill -SEGV $$", false},
        {"hangs", false, "printf partial > \"$3\"; exec sleep 30", false},
    };
    for (const Case& c : cases) {
        Workplace place;
        FakeArchiver fake;
        RawDatabaseArchive::Settings settings = place.settings(c.missing ? std::string() : fake.program(c.body));
        settings.archiverTimeoutMs = 300;
        RawDatabaseArchive archive(settings);
        ASSERT_TRUE(QDir().mkpath(q(place.desktop)));
        testkit::writeFile(place.archive(), "an earlier archive");
        std::atomic<bool> stop{false};
        RawDatabaseArchive::Result r = archive.exportAllDbThread(backup.folder, stop);
        EXPECT_FALSE(r.succeeded) << c.what;
        EXPECT_FALSE(r.detail.empty()) << c.what;
        EXPECT_LT(r.archiver.elapsedMs, 5000u) << c.what;
        if (c.oldArchiveKept) {
            EXPECT_EQ(testkit::readFile(place.archive()), "an earlier archive") << c.what;
        } else {
            EXPECT_FALSE(testkit::pathPresent(place.archive())) << c.what << ": a partial archive stays";
        }
        EXPECT_TRUE(place.workingEntries().empty()) << c.what << ": the staging folder stays";
    }
}

TEST(RawDatabaseArchiveRun, AStopRequestEndsTheRunAndRemovesTheStaging) {
    testkit::TempDir dir;
    ArchiveBackup backup(dir.file("backup"), "b", false);
    Workplace place;
    FakeArchiver fake;
    RawDatabaseArchive archive(place.settings(fake.program()));
    std::atomic<bool> stop{true};
    RawDatabaseArchive::Result r = archive.exportAllDbThread(backup.folder, stop);
    EXPECT_FALSE(r.succeeded);
    EXPECT_TRUE(fakes::loggedRuns(fake.log).empty());
    EXPECT_FALSE(testkit::pathPresent(place.archive()));
    EXPECT_TRUE(place.workingEntries().empty());
}

// ---- real runs of Debian's 7z ----

std::vector<std::string> sevenZipListing(const std::string& sevenZip, const std::string& archive) {
    HelperCall call;
    call.program = q(sevenZip);
    call.arguments = QStringList{QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), q(archive)};
    call.timeoutMs = 30000;
    HelperResult r = HelperProcess::run(call);
    EXPECT_TRUE(r.succeeded()) << r.describe();
    std::vector<std::string> paths;
    std::istringstream lines(r.output);
    std::string line;
    bool entries = false;  // the first "Path = " names the archive itself
    while (std::getline(lines, line)) {
        if (line.rfind("----------", 0) == 0) entries = true;
        if (entries && line.rfind("Path = ", 0) == 0) paths.push_back(line.substr(7));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(RawDatabaseArchiveReal, TheArchiveHoldsExactlyTheChosenBackupsDatabases) {
    const QString sevenZip = HelperProcess::locate(QStringLiteral("7z"), QString());
    if (sevenZip.isEmpty()) GTEST_SKIP() << "7z is not installed";
    testkit::TempDir dir;
    ArchiveBackup first(dir.file("first"), "first");
    ArchiveBackup second(dir.file("second"), "second", false);
    Workplace place;
    RawDatabaseArchive archive(place.settings(sevenZip.toStdString()));
    std::atomic<bool> stop{false};

    for (const ArchiveBackup* backup : {&first, &second}) {
        RawDatabaseArchive::Result r = archive.exportAllDbThread(backup->folder, stop);
        ASSERT_TRUE(r.succeeded) << r.detail;
        std::vector<std::string> expected = {"export"};
        for (const auto& entry : backup->staged) expected.push_back("export/" + entry.first);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sevenZipListing(sevenZip.toStdString(), place.archive()), expected) << backup->tag;

        // The archived bytes are the backup's.
        const std::string out = dir.file("x-" + backup->tag);
        HelperCall extract;
        extract.program = sevenZip;
        extract.arguments = QStringList{QStringLiteral("x"), q("-o" + out), QStringLiteral("--"), q(place.archive())};
        ASSERT_TRUE(HelperProcess::run(extract).succeeded());
        for (const auto& entry : backup->staged)
            EXPECT_EQ(testkit::readFile(out + "/export/" + entry.first), entry.second) << entry.first;
    }
    EXPECT_TRUE(place.workingEntries().empty());
}

} // namespace
