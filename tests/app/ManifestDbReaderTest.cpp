#include "sources/ManifestDbReader.h"

#include "sources/BackupFileIndex.h"
#include "BackupFixture.h"
#include "BackupNames.h"
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "ManifestDbWriter.h"
#include "TestKit.h"
#include "Watchdog.h"

#include <valtrix/sql/SqliteWorkBound.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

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
        // The fileID is the name of the domain and path; every other row kept is a damaged one.
        bool sound = false;
    };
    const std::string upper = "3D0D7E5FB2CE288813306E4D4636395E047A3D28";
    const std::string A_ID = testkit::storedNameOf("HomeDomain", "a");
    const Case cases[] = {
        {"plain row", SMS_ID, "HomeDomain", "Library/SMS/sms.db", true, SMS_ID, "HomeDomain", "Library/SMS/sms.db",
         true},
        // No backup writes capitals: the file is still found, but the row is a damaged one.
        {"upper-case fileID is lower-cased", upper, "HomeDomain", "Library/SMS/sms.db", true, SMS_ID, "HomeDomain",
         "Library/SMS/sms.db"},
        {"one capital in the fileID", "3D" + SMS_ID.substr(2), "HomeDomain", "Library/SMS/sms.db", true, SMS_ID,
         "HomeDomain", "Library/SMS/sms.db"},
        {"a stored name of another path", SMS_ID, "HomeDomain", "a", true, SMS_ID, "HomeDomain", "a"},
        {"NULL domain and path stay empty", SMS_ID, nullptr, nullptr, true, SMS_ID, "", ""},
        {"integer and blob values stay empty", SMS_ID, 42, Value::blob("Library"), true, SMS_ID, "", ""},
        // A fileID that is no stored name gives way to the name recomputed from domain and path.
        {"path traversal", "../../x", "HomeDomain", "a", true, A_ID, "HomeDomain", "a"},
        {"traversal padded to 40 characters", "../../../../../../../../../../../etc/pas", "HomeDomain", "a", true, A_ID,
         "HomeDomain", "a"},
        {"two-digit folder form", "3d/" + SMS_ID, "HomeDomain", "a", true, A_ID, "HomeDomain", "a"},
        {"39 digits", SMS_ID.substr(1), "HomeDomain", "a", true, A_ID, "HomeDomain", "a"},
        {"41 digits", SMS_ID + "0", "HomeDomain", "a", true, A_ID, "HomeDomain", "a"},
        {"not hex", std::string(39, 'a') + "g", "HomeDomain", "a", true, A_ID, "HomeDomain", "a"},
        {"NULL fileID", nullptr, "HomeDomain", "a", true, A_ID, "HomeDomain", "a"},
        {"integer fileID", 12345, "HomeDomain", "a", true, A_ID, "HomeDomain", "a"},
        {"blob fileID", Value::blob(SMS_ID), "HomeDomain", "a", true, A_ID, "HomeDomain", "a"},
        {"empty fileID", "", "HomeDomain", "a", true, A_ID, "HomeDomain", "a"},
        {"empty domain and path still name a file", "", "", "", true, testkit::storedNameOf("", ""), "", ""},
        // Nothing to recompute it from: the row is skipped.
        {"bad fileID, NULL domain", "../../x", nullptr, "a", false, "", "", ""},
        {"bad fileID, blob path", "../../x", "HomeDomain", Value::blob("a"), false, "", "", ""},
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
        EXPECT_EQ(report.damagedRows, c.kept && !c.sound ? 1u : 0u) << c.name;
        EXPECT_EQ(report.damagedRowExamples.size(), report.damagedRows) << c.name;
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

namespace {

// A manifest of `rows` files spread over several leaves and an interior page; without
// `indexes`, Files has none but the one of its key.
std::map<std::string, std::pair<std::string, std::string>> writeManifest(const std::string& path, int rows,
                                                                         bool indexes = true) {
    std::map<std::string, std::pair<std::string, std::string>> expected;
    ManifestDbWriter db(path);
    if (!indexes) db.db().exec("DROP INDEX FilesDomainIdx; DROP INDEX FilesRelativePathIdx; DROP INDEX FilesFlagsIdx");
    db.begin();
    for (int i = 0; i < rows; ++i) {
        const std::string relativePath = "Documents/file-" + std::to_string(i) + ".dat";
        db.addFile("AppDomain-com.example", relativePath, 100 + i);
        expected[testkit::storedNameOf("AppDomain-com.example", relativePath)] = {"AppDomain-com.example",
                                                                                  relativePath};
    }
    db.commit();
    db.close();
    return expected;
}

// One damaged page of Files: the rows SQL cannot read come from the entries the table's indexes
// keep of them or, without indexes, from the table's pages, each once, and the report says the
// manifest was damaged.
TEST(ManifestDbReader, ADamagedFilesTableIsReadFromItsIndexesOrCarved) {
    testkit::TempDir dir;
    const auto expected = writeManifest(dir.file("intact.db"), 2000);
    EXPECT_EQ(writeManifest(dir.file("no-indexes.db"), 2000, false), expected);
    // (A freeblock loop does not stop SQL, and a cycle is made by rewriting a leaf, whose rows are
    // then gone.)
    for (const bool indexes : {true, false}) {
        for (testkit::DbDamage damage : {testkit::DbDamage::InteriorSelfLoop, testkit::DbDamage::CellCountPastEnd}) {
            const std::string name = testkit::dbDamageName(damage) + (indexes ? "" : ", no indexes");
            const testkit::DamagedCopy copy = testkit::makeDamagedCopy(
                dir.file(indexes ? "intact.db" : "no-indexes.db"), dir.file(name + ".db"), "Files", damage);
            ManifestReadReport report;
            std::vector<ManifestRecord> records;
            testkit::finishWithin(std::chrono::seconds(120), "reading a damaged manifest",
                                  [&] { records = ManifestDbReader::read(copy.path, &report); });
            EXPECT_TRUE(report.damaged) << name;
            // The fileID's own index stays (it keeps the table's key): without the others it
            // names no path, and the pages give the rows.
            if (indexes) {
                EXPECT_GT(report.indexRows, 0u) << name;
            } else {
                EXPECT_EQ(report.indexRows, 0u) << name;
                EXPECT_GT(report.carved, 0u) << name;
            }
            EXPECT_EQ(report.records, records.size()) << name;
            EXPECT_NE(report.error.find("Manifest.db damaged"), std::string::npos) << name << ": " << report.error;
            std::map<std::string, std::pair<std::string, std::string>> found;
            for (const ManifestRecord& r : records) {
                EXPECT_TRUE(found.emplace(r.fileID, std::make_pair(r.domain, r.relativePath)).second)
                    << name << ": " << r.fileID << " twice";
            }
            EXPECT_EQ(found, expected) << name << ": " << copy.what;
        }
    }
}

// Files that is no table, or a read the scan's stop ends: the read ends at once (the stop is
// seen within a thousand steps: the first rows may come) and, stopped, carves nothing.
TEST(ManifestDbReader, HostileOrStoppedReadsEnd) {
    testkit::TempDir dir;
    {
        testkit::SqliteFixture db(dir.file("view.db"));
        db.exec("CREATE VIEW Files AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) "
                "SELECT printf('%040x', x) AS fileID, 'd' AS domain, 'p' AS relativePath FROM r WHERE x < 0");
    }
    const auto expected = writeManifest(dir.file("intact.db"), 2000);
    const testkit::DamagedCopy damaged = testkit::makeDamagedCopy(dir.file("intact.db"), dir.file("damaged.db"),
                                                                  "Files", testkit::DbDamage::InteriorSelfLoop);
    struct Case {
        const char* name;
        std::string path;
        bool stopped;
        const char* error;
        std::size_t maxRecords;
    };
    const Case cases[] = {
        {"recursive view", dir.file("view.db"), false, "Files is a view, not a table", 0},
        {"damaged, stopped", damaged.path, true, "the scan was stopped", 1000},
        {"intact, stopped before the read", dir.file("intact.db"), true, "the scan was stopped", 1000},
    };
    for (const Case& c : cases) {
        std::atomic<bool> stop{c.stopped};
        ManifestReadReport report;
        std::vector<ManifestRecord> records;
        testkit::finishWithin(std::chrono::seconds(120), c.name, [&] {
            const tarvo::sqlite::baseapi::SqliteWorkBound::StopScope scope(&stop);
            records = ManifestDbReader::read(c.path, &report);
        });
        EXPECT_LE(records.size(), c.maxRecords) << c.name;
        EXPECT_EQ(report.carved, 0u) << c.name;
        EXPECT_NE(report.error.find(c.error), std::string::npos) << c.name << ": " << report.error;
    }
    EXPECT_EQ(expected.size(), 2000u);
}

// A Files whose columns are generated is refused before any row is read: its expressions
// would run on every read (here one builds 900 MB of text a row). The read says why and ends
// at once; the damaged-manifest failure reaches the scan.
TEST(ManifestDbReader, AFilesTableWithGeneratedColumnsIsRefused) {
    testkit::TempDir dir;
    // The costly expression is written into the schema after the row (SQLite would evaluate it
    // on insert), as a crafted file holds it.
    const char* const definitions[] = {
        "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT GENERATED ALWAYS AS "
        "(printf('%.*c', flags, 'x')) VIRTUAL, flags INTEGER, file BLOB)",
        "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB, "
        "upperDomain TEXT GENERATED ALWAYS AS (upper(domain)) STORED)",
    };
    const char* const named[] = {"(relativePath)", "(upperDomain)"};
    for (int i = 0; i < 2; ++i) {
        const std::string path = dir.file("generated-" + std::to_string(i) + ".db");
        {
            testkit::SqliteFixture db(path);
            db.exec(definitions[i]);
            db.exec("INSERT INTO Files (fileID, domain, flags) VALUES ('" + SMS_ID + "', 'HomeDomain', 1)");
            db.exec("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, '%.*c'', flags', "
                    "'%.*c'', 900000000') WHERE name = 'Files'; PRAGMA writable_schema = OFF");
        }
        ManifestReadReport report;
        testkit::finishWithin(std::chrono::seconds(60), definitions[i],
                              [&] { ManifestDbReader::read(path, &report); });
        EXPECT_TRUE(report.damaged) << definitions[i];
        EXPECT_NE(report.error.find(std::string("generated columns ") + named[i]), std::string::npos)
            << report.error;
    }
}

} // namespace

namespace {

// The first byte of each leaf page of Files.
std::vector<std::size_t> filesLeaves(const std::string& path) {
    const testkit::TableBtreePages pages = testkit::tableBtreePages(path, "Files");
    std::vector<std::size_t> leaves;
    for (unsigned page : pages.leaves) leaves.push_back(std::size_t(page - 1) * pages.pageSize);
    return leaves;
}

unsigned cellCount(const std::string& bytes, std::size_t leaf) {
    return (unsigned(static_cast<unsigned char>(bytes[leaf + 3])) << 8) | static_cast<unsigned char>(bytes[leaf + 4]);
}

// The rows SQLite reads from the table Files itself, and whether it read them without an error.
std::size_t tableRows(const std::string& path, bool& clean) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::size_t rows = 0;
    int rc = SQLITE_ERROR;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT domain FROM Files NOT INDEXED", -1, &statement, nullptr) == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) ++rows;
    }
    clean = rc == SQLITE_DONE;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// A leaf of Files that says it holds one cell: SQLite's read of the table ends early without an
// error (the rows of the leaf's other cells are simply not there), while the indexes still list
// every row. The reader sees the shortfall against count(*) and takes the missing rows from the
// indexes the file's schema names, whatever they are called and however many columns they have;
// with no index but the key's, from the table's pages.
TEST(ManifestDbReader, ATableReadEndingShortWithoutAnErrorIsCompletedFromTheIndexes) {
    struct Case {
        const char* name;
        const char* indexes;  // the statements that replace iOS's indexes ("" keeps them)
        bool fromIndexes;     // the missing rows come from the indexes (else from the pages)
    };
    const Case cases[] = {
        {"the indexes iOS writes", "", true},
        {"indexes named otherwise, one of two columns",
         "DROP INDEX FilesDomainIdx; DROP INDEX FilesRelativePathIdx; DROP INDEX FilesFlagsIdx;"
         "CREATE INDEX \"where \"\"it\"\" lies\" ON Files(domain, relativePath); CREATE INDEX kind ON Files(flags)",
         true},
        {"only the key's index",
         "DROP INDEX FilesDomainIdx; DROP INDEX FilesRelativePathIdx; DROP INDEX FilesFlagsIdx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const std::string path = dir.file("Manifest.db");
        std::map<std::string, std::pair<std::string, std::string>> expected;
        {
            ManifestDbWriter db(path);
            if (*c.indexes) db.db().exec(c.indexes);
            db.begin();
            for (int i = 0; i < 300; ++i) {
                const std::string relativePath = "Library/Notes/note-" + std::to_string(i) + ".txt";
                db.addFile("HomeDomain", relativePath, 10);
                expected[testkit::storedNameOf("HomeDomain", relativePath)] = {"HomeDomain", relativePath};
            }
            db.commit();
            db.close();
        }
        std::string bytes = testkit::readFile(path);
        const std::vector<std::size_t> leaves = filesLeaves(path);
        ASSERT_GT(leaves.size(), 2u);
        const std::size_t leaf = leaves[1];
        const unsigned cells = cellCount(bytes, leaf);
        ASSERT_GT(cells, 1u);
        bytes[leaf + 3] = 0;
        bytes[leaf + 4] = 1;
        testkit::writeFile(path, bytes);
        bool clean = false;
        ASSERT_EQ(tableRows(path, clean), 300u - (cells - 1));
        ASSERT_TRUE(clean);

        ManifestReadReport report;
        const std::vector<ManifestRecord> records = ManifestDbReader::read(path, &report);
        EXPECT_TRUE(report.damaged);
        EXPECT_TRUE(report.manifestDamaged());
        EXPECT_EQ(report.indexRows, c.fromIndexes ? cells - 1 : 0u);
        if (!c.fromIndexes) {
            EXPECT_GE(report.carved, cells - 1);
        }
        EXPECT_NE(report.error.find("reading Files gave " + std::to_string(300 - (cells - 1)) +
                                    " rows where count(*) finds 300"),
                  std::string::npos)
            << report.error;
        std::map<std::string, std::pair<std::string, std::string>> found;
        for (const ManifestRecord& r : records) {
            EXPECT_TRUE(found.emplace(r.fileID, std::make_pair(r.domain, r.relativePath)).second) << r.fileID;
            EXPECT_TRUE(r.listedAsFile) << r.relativePath;
        }
        EXPECT_EQ(found, expected);
    }
}

// One byte of a row's path changed in the table's page alone: the row is damaged (its fileID is
// not the name of its path); its index entries agree with its fileID, and the row takes their
// path. The same damage written through SQL (the indexes then say it too) stays as it reads,
// counted and named.
TEST(ManifestDbReader, ADamagedRowIsSetRightFromItsIndexEntriesWhereTheyAgree) {
    for (const bool inTable : {true, false}) {
        SCOPED_TRACE(inTable ? "in the table's page" : "through SQL");
        testkit::TempDir dir;
        const std::string path = dir.file("Manifest.db");
        {
            ManifestDbWriter db(path);
            db.addDirectory("HomeDomain", "Library/SMS");
            db.addFile("HomeDomain", "Library/SMS/sms.db", 100);
            db.addFile("HomeDomain", "Library/SMS/sms.db-wal", 100);
            if (!inTable) db.db().exec("UPDATE Files SET relativePath = 'Library/SMS/s' || char(10) || 's.db' "
                                       "WHERE relativePath = 'Library/SMS/sms.db'");
            db.close();
        }
        if (inTable) {
            std::string bytes = testkit::readFile(path);
            const std::size_t leaf = filesLeaves(path).at(0);
            const std::size_t at = bytes.find("Library/SMS/sms.dbbplist", leaf);
            ASSERT_LT(at, leaf + 4096);
            bytes[at + 13] = '\n';
            testkit::writeFile(path, bytes);
        }
        ManifestReadReport report;
        const std::vector<ManifestRecord> records = ManifestDbReader::read(path, &report);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(report.damagedRows, 1u);
        ASSERT_EQ(report.damagedRowExamples.size(), 1u);
        EXPECT_EQ(report.damagedRowExamples[0], "HomeDomain Library/SMS/s\\x0As.db (fileID " + SMS_ID + ")");
        EXPECT_EQ(report.repairedRows, inTable ? 1u : 0u);
        EXPECT_FALSE(report.damaged);  // the table and its indexes list the same rows
        EXPECT_TRUE(report.manifestDamaged());
        EXPECT_EQ(records[1].fileID, SMS_ID);
        EXPECT_EQ(records[1].relativePath, inTable ? "Library/SMS/sms.db" : "Library/SMS/s\ns.db");
    }
}

} // namespace
