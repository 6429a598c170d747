// The backup is evidence: listing it, indexing it and reading every file the scan reads (with
// the library's read-only opens, and its SMS and WeChat seekers) leave every name, size, time
// and byte of its tree as they were, WAL-mode stored databases included.

#include "sources/BackupFileIndex.h"

#include "BackupFixture.h"
#include "FileBytes.h"
#include "SampleBackup.h"
#include "TestKit.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/thumbs/IthmbExtractor.h>
#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;

std::string located(const BackupFileIndex& index, const QString& storedName) {
    return index.storedFilePath(storedName).toStdString();
}

bool walHeader(const std::string& path) {
    const std::string bytes = testkit::readFile(path);
    return bytes.size() > 19 && bytes[18] == 2 && bytes[19] == 2;
}

// Opens a stored database read-only and runs one query on it.
void queryReadOnly(const std::string& path, const std::string& sql) {
    Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
    EXPECT_TRUE(incident.succeeded()) << path << ": " << incident.getMessage();
    ResultSet rows;
    SqliteAssistant::query(db, 0, sql, rows, incident);
    EXPECT_TRUE(incident.succeeded()) << sql << ": " << incident.getMessage();
    EXPECT_GT(rows.getRowsNum(), 0u) << sql;
    SqliteAssistant::closeDatabase(db);
}

// Reads what the scan reads, the way it reads it; returns the number of databases read. The
// seekers (slow under the sanitizers) run on the SMS database and the first WeChat account only
// when `seekers` is set; the other databases are queried through the read-only open.
unsigned readLikeAScan(const BackupFileIndex& index, bool seekers) {
    unsigned databases = 0;
    for (const auto& entry : index.systemFiles) {
        const std::string path = located(index, entry.second);
        if (path.empty()) continue;
        const std::string key = entry.first.toStdString();
        Incident incident;
        if (entry.first.endsWith(QLatin1String("sms.db"))) {
            if (seekers) {
                tarvo::sqlite::isms::SmsSeeker seeker(path, std::string(), nullptr);
                seeker.seek(1, incident);
            } else {
                queryReadOnly(path, "SELECT ROWID, text FROM message");
            }
            ++databases;
        } else if (entry.first.endsWith(QLatin1String("AddressBook.sqlitedb"))) {
            queryReadOnly(path, "SELECT docid, c0First, c15Phone FROM ABPersonFullTextSearch_content");
            ++databases;
        } else if (entry.first.endsWith(QLatin1String("4031.ithmb"))) {
            tarvo::ithmb::IthmbExtractor extractor;
            extractor.open(path, tarvo::ithmb::IthmbExtractor::ITHMBCODE_4031, incident);
            std::vector<char> bmp(extractor.getBmpFileSize());
            for (unsigned i = 0; i < extractor.getBmpFileNum() && incident.succeeded(); ++i) {
                extractor.extractBmpFileContent(i, bmp.data(), incident);
            }
        }
        EXPECT_TRUE(incident.succeeded()) << key << ": " << incident.getMessage();
    }
    bool firstAccount = true;
    for (const auto& entry : index.wchatMessageDbs) {
        const std::string path = located(index, entry.second);
        if (seekers && firstAccount) {
            Incident incident;
            tarvo::sqlite::wchat::WchatChatToDbSeeker seeker(path, std::string(), nullptr);
            seeker.seek(1, 3, incident);
            EXPECT_TRUE(incident.succeeded()) << entry.first.toStdString() << ": " << incident.getMessage();
        } else {
            queryReadOnly(path, "SELECT UsrName, NickName FROM Friend");
        }
        firstAccount = false;
        ++databases;
    }
    for (const auto& entry : index.mqqDatabases) {
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(located(index, entry.second), incident);
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
        if (!db) continue;
        for (const char* sql : {"select  uin, nick, remark, gender, mobileNum, contactName, latestPicUrl1 from tb_userSummary",
                                "select uin from tb_c2cTables", "select  groupid, groupcode, GroupName from tb_troop"}) {
            ResultSet rows;
            SqliteAssistant::query(db, 10000, sql, rows, incident);
            EXPECT_TRUE(incident.succeeded()) << sql << ": " << incident.getMessage();
            EXPECT_GT(rows.getRowsNum(), 0u) << sql;
        }
        SqliteAssistant::closeDatabase(db);
        ++databases;
    }
    for (const BackupFileSet* photos : {&index.mqqPhotos, &index.wchatPhotos, &index.otherPhotos}) {
        for (const auto& entry : *photos) {
            const QString path = index.storedFilePath(entry.second);
            if (!path.isEmpty()) {
                EXPECT_FALSE(QImage(path).isNull()) << entry.first.toStdString();
            }
        }
    }
    for (const auto& entry : index.wchatStoredNames) {
        const std::string path = located(index, entry.second);
        if (!path.empty()) testkit::readFile(path);
    }
    return databases;
}

TEST(BackupEvidence, IndexingAndReadingLeaveTheTreeAsItWas) {
    const testkit::SampleBackup sample = testkit::makeSampleBackup(testkit::SampleBackupOptions());
    const struct {
        testkit::BackupLayout layout;
        testkit::ManifestChoice manifest;
    } cases[] = {{testkit::BackupLayout::TwoHex, testkit::ManifestChoice::Db},
                 {testkit::BackupLayout::Flat, testkit::ManifestChoice::Mbdb}};
    bool seekers = true;
    for (const auto& c : cases) {
        testkit::TempDir dir;
        const std::string root = dir.file("AppData/Apple Computer/MobileSync/Backup");
        const std::string folder = root + "/00008030-001A2C3E0E12802E";
        testkit::BackupFixture backup(folder);
        backup.layout = c.layout;
        backup.manifest = c.manifest;
        backup.addEntries(sample.entries);
        backup.write();
        const auto before = testkit::treeDigest(root);

        ::setenv("AppData", dir.file("AppData").c_str(), 1);
        BackupFileIndex index;
        EXPECT_TRUE(index.listItunesBackups());
        ::unsetenv("AppData");
        ASSERT_EQ(index.backups.size(), 1u);
        ASSERT_TRUE(index.loadManifest(index.backups[0].folder));
        ASSERT_TRUE(index.classifyFiles(index.backups[0].folder));

        // The WAL-mode databases of the sample are among what is read.
        unsigned walDatabases = 0;
        for (const BackupFileSet* set : {&index.systemFiles, &index.wchatMessageDbs, &index.mqqDatabases}) {
            for (const auto& entry : *set) {
                if (sample.truth.walModeDatabases.count(entry.first.toStdString())) {
                    EXPECT_TRUE(walHeader(located(index, entry.second))) << entry.first.toStdString();
                    ++walDatabases;
                }
            }
        }
        EXPECT_EQ(walDatabases, sample.truth.walModeDatabases.size());

        EXPECT_EQ(readLikeAScan(index, seekers), 5u);
        seekers = false;
        EXPECT_EQ(testkit::treeDigest(root), before);
    }
}

} // namespace
