// A damaged manifest never hides a database without a word. The sample backup's Manifest.db is
// damaged the ways a flipped byte or a lost write damages it, and the headless tool scans the
// backup: it ends with exit 1 and the damaged file list among its failures, and the SMS, the
// contacts and the WeChat chats are read all the same (the manifest's indexes and the files'
// stored names are its other witnesses). The intact sample is a clean scan: no failure, no
// stored file that no row names. The backup stays as it was throughout.

#include "BackupFixture.h"
#include "BackupNames.h"
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "SampleBackup.h"
#include "ScanToolRun.h"
#include "TestKit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

const char* const SMS_PATH = "Library/SMS/sms.db";

using ToolRun = ScanToolRun;

ToolRun scan(const std::string& folder) { return ScanToolRun::of(folder); }

// Runs statements on a Manifest.db of our own (a copy made for the case).
void exec(const std::string& manifest, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(manifest.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << ": " << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

// The relative paths SQLite reads from the table Files itself (no index), and whether the read
// ended without an error.
std::vector<std::string> tablePaths(const std::string& manifest, bool& clean) {
    std::vector<std::string> paths;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int rc = SQLITE_ERROR;
    if (sqlite3_open_v2(manifest.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT relativePath, flags FROM Files NOT INDEXED", -1, &statement, nullptr) ==
            SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            paths.push_back(text ? reinterpret_cast<const char*>(text) : "");
        }
    }
    clean = rc == SQLITE_DONE;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return paths;
}

// The place in the file's bytes of the sms.db row's path in a leaf of the table Files (not of an
// index), and that leaf's first byte; npos when no leaf holds it.
std::size_t smsPathInTable(const std::string& manifest, std::size_t& leaf) {
    const std::string bytes = testkit::readFile(manifest);
    const testkit::TableBtreePages pages = testkit::tableBtreePages(manifest, "Files");
    for (unsigned page : pages.leaves) {
        const std::size_t start = std::size_t(page - 1) * pages.pageSize;
        for (std::size_t at = bytes.find(SMS_PATH, start); at != std::string::npos && at < start + pages.pageSize;
             at = bytes.find(SMS_PATH, at + 1)) {
            if (bytes[at + std::strlen(SMS_PATH)] == '-') continue;  // its log's row
            leaf = start;
            return at;
        }
    }
    return std::string::npos;
}

// What a person sees of the scan: the SMS conversations, the contacts and the WeChat chats.
QJsonObject shown(const QJsonObject& json) {
    QJsonObject out;
    out["sms"] = json["sms"];
    out["contacts"] = json["contacts"];
    QJsonArray chats;
    for (const QJsonValue& account : json["wechat"].toArray())
        chats.append(QJsonObject{{"nick_name", account.toObject()["nick_name"]}, {"chats", account.toObject()["chats"]}});
    out["wechat"] = chats;
    return out;
}

class DamagedManifestScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new testkit::TempDir();
        testkit::SampleBackupOptions options;
        options.wchatAccounts = 1;
        options.qqAccounts = 1;
        options.smsMessages = 60;
        testkit::buildSampleBackup(folder->file("sample"), options);
        intact = new ToolRun(scan(folder->file("sample")));
    }
    static void TearDownTestSuite() {
        delete intact;
        delete folder;
    }
    static testkit::TempDir* folder;
    static ToolRun* intact;
};

testkit::TempDir* DamagedManifestScan::folder = nullptr;
ToolRun* DamagedManifestScan::intact = nullptr;

TEST_F(DamagedManifestScan, TheIntactSampleIsACleanScan) {
    EXPECT_EQ(intact->exitCode, 0) << intact->errors;
    EXPECT_TRUE(intact->json["failures"].toArray().isEmpty());
    const QJsonObject manifest = intact->json["manifest"].toObject();
    EXPECT_FALSE(manifest["damaged"].toBool());
    // Every stored file is named by a row; Info.plist, Status.plist, Manifest.plist and
    // Manifest.db are the backup's own files, not stored ones.
    EXPECT_EQ(manifest["unlisted_files"].toInt(-1), 0);
    EXPECT_EQ(manifest["found_by_stored_name"].toInt(-1), 0);
    EXPECT_EQ(manifest["damaged_rows"].toInt(-1), 0);
    const QJsonObject counts = intact->json["counts"].toObject();
    for (const char* count : {"sms", "contacts", "wechat"}) EXPECT_GT(counts[count].toInt(), 0) << count;
}

TEST_F(DamagedManifestScan, EveryDamageIsReportedAndTheDatabasesAreStillRead) {
    ASSERT_EQ(intact->exitCode, 0) << intact->errors;
    const std::string smsName = testkit::storedNameOf("HomeDomain", SMS_PATH);
    struct Case {
        const char* name;
        std::function<void(const std::string& manifest)> damage;
        const char* reason;  // in the failure's technical reason
    };
    const Case cases[] = {
        // The table's read ends early without an error: the leaf that holds the sms.db row
        // says it holds one cell. The indexes still list the rows.
        {"a leaf of Files counts one cell",
         [](const std::string& manifest) {
             std::size_t leaf = 0;
             ASSERT_NE(smsPathInTable(manifest, leaf), std::string::npos);
             std::string bytes = testkit::readFile(manifest);
             bytes[leaf + 3] = 0;
             bytes[leaf + 4] = 1;
             testkit::writeFile(manifest, bytes);
             bool clean = false;
             const std::vector<std::string> paths = tablePaths(manifest, clean);
             EXPECT_TRUE(clean);
             EXPECT_EQ(std::count(paths.begin(), paths.end(), SMS_PATH), 0);
         },
         "rows taken from its indexes"},
        // One byte of the sms.db row's path changed in the table: its fileID is still the stored
        // name of sms.db, and its index entries still hold the path.
        {"the sms.db row's path, one byte in the table",
         [](const std::string& manifest) {
             std::size_t leaf = 0;
             const std::size_t at = smsPathInTable(manifest, leaf);
             ASSERT_NE(at, std::string::npos);
             std::string bytes = testkit::readFile(manifest);
             bytes[at + std::strlen("Library/SMS/s")] = '\n';
             testkit::writeFile(manifest, bytes);
         },
         "damaged rows set right from the indexes"},
        // The same damage written through SQL: the indexes say the damaged path too, and the
        // file is found by the stored name its row carries.
        {"the sms.db row's path, indexes alike",
         [](const std::string& manifest) {
             exec(manifest, "UPDATE Files SET relativePath = 'Library/SMS/s' || char(10) || 's.db' WHERE relativePath = '" +
                                std::string(SMS_PATH) + "'");
         },
         "files the scan reads found by their stored name alone (HomeDomain Library/SMS/sms.db)"},
        {"the rows of sms.db and its logs gone",
         [](const std::string& manifest) {
             exec(manifest, "DELETE FROM Files WHERE relativePath LIKE 'Library/SMS/sms.db%'");
         },
         "3 files the scan reads found by their stored name alone (HomeDomain Library/SMS/sms.db, HomeDomain "
         "Library/SMS/sms.db-wal, HomeDomain Library/SMS/sms.db-shm)"},
        // A row whose path and stored name disagree, of a file the scan does not look for by name.
        {"a row whose path is not its stored name's",
         [](const std::string& manifest) {
             exec(manifest, "UPDATE Files SET relativePath = 'Media/DCIM/101APPLE/IMG_0199.JPG' WHERE relativePath = "
                            "'Media/DCIM/101APPLE/IMG_0101.JPG'");
         },
         "1 rows whose domain and path do not give their fileID (CameraRollDomain Media/DCIM/101APPLE/IMG_0199.JPG "
         "(fileID "},
        // A stored file that no row names.
        {"a file no row names",
         [](const std::string& manifest) {
             exec(manifest, "DELETE FROM Files WHERE relativePath = 'Media/DCIM/101APPLE/IMG_0101.JPG'");
         },
         "1 stored files of the backup folder that no row names"},
        // A header SQLite refuses: the file is read through a copy mended from its pages.
        {"the file's header",
         [](const std::string& manifest) {
             std::string bytes = testkit::readFile(manifest);
             bytes.replace(0, 16, std::string(16, 'x'));
             testkit::writeFile(manifest, bytes);
         },
         "Manifest.db header damaged (magic): mended from the pages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const std::string backup = dir.file("backup");
        std::filesystem::copy(folder->file("sample"), backup, std::filesystem::copy_options::recursive);
        c.damage(backup + "/Manifest.db");
        const auto before = testkit::treeDigest(backup);

        const ToolRun run = scan(backup);
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        bool listed = false;
        for (const QJsonValue& value : run.json["failures"].toArray()) {
            const QJsonObject failure = value.toObject();
            if (failure["kind"].toString() != QLatin1String("manifest_damaged")) continue;
            listed = true;
            EXPECT_EQ(failure["file"].toString().toStdString(), "Manifest.db");
            EXPECT_NE(failure["reason"].toString().toStdString().find(c.reason), std::string::npos)
                << failure["reason"].toString().toStdString();
        }
        EXPECT_TRUE(listed) << QJsonDocument(run.json["failures"].toArray()).toJson().toStdString();
        EXPECT_TRUE(run.json["manifest"].toObject()["damaged"].toBool());
        const QJsonObject seen = shown(run.json), expected = shown(intact->json);
        for (const QString& part : expected.keys())
            EXPECT_TRUE(seen[part] == expected[part]) << part.toStdString() << " differ from the intact scan's";
        EXPECT_EQ(testkit::treeDigest(backup), before);
    }
    EXPECT_EQ(smsName, "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
}

// A backup folder without any manifest: the stored names alone still find the SMS and the
// contacts, and the scan says that the file list is missing.
TEST_F(DamagedManifestScan, WithoutAManifestTheFilesAtKnownPathsAreStillRead) {
    ASSERT_EQ(intact->exitCode, 0) << intact->errors;
    testkit::TempDir dir;
    const std::string backup = dir.file("backup");
    std::filesystem::copy(folder->file("sample"), backup, std::filesystem::copy_options::recursive);
    std::filesystem::remove(backup + "/Manifest.db");
    const auto before = testkit::treeDigest(backup);

    const ToolRun run = scan(backup);
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    std::vector<std::string> kinds;
    for (const QJsonValue& value : run.json["failures"].toArray())
        kinds.push_back(value.toObject()["kind"].toString().toStdString());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "manifest_missing"), kinds.end());
    EXPECT_EQ(std::find(kinds.begin(), kinds.end(), "manifest_damaged"), kinds.end());
    EXPECT_TRUE(run.json["manifest"].toObject()["missing"].toBool());
    for (const char* part : {"sms", "contacts"})
        EXPECT_TRUE(run.json[part] == intact->json[part]) << part << " differ from the intact scan's";
    EXPECT_EQ(testkit::treeDigest(backup), before);
}

} // namespace
