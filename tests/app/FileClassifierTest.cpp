#include "sources/FileClassifier.h"

#include "sources/BackupFileIndex.h"
#include "BackupNames.h"
#include "FileBytes.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const QQ = "AppDomain-com.tencent.mqq";
const char* const WX = "AppDomain-com.tencent.xin";
const std::string ACCOUNT = "Documents/0123456789abcdef0123456789abcdef";

// The sets of a folder that holds no file of any set.
BackupFileSets noSets(const QString& folder) {
    BackupFileSets sets;
    sets.backupDir = folder;
    return sets;
}

ManifestRecord record(const std::string& domain, const std::string& path) {
    ManifestRecord r;
    r.domain = domain;
    r.relativePath = path;
    r.fileID = testkit::storedNameOf(domain, path);
    return r;
}

// The sets (by name) that hold `path`.
std::set<std::string> setsOf(const BackupFileSets& sets, const std::string& path) {
    const QString key = QString::fromStdString(path);
    std::set<std::string> found;
    for (const auto& set : sets.named()) {
        if (set.second->count(key)) found.insert(set.first);
    }
    return found;
}

struct Row {
    const char* domain;
    std::string path;
    std::set<std::string> sets;
};

TEST(FileClassifier, Table) {
    const std::set<std::string> none;
    const std::set<std::string> stored = {"wchatStoredNames"};
    const Row rows[] = {
        // QQ
        {QQ, "Documents/contents/123456789/QQ.db", {"mqqDatabases"}},
        {QQ, "Documents/contents/123456789/QQ.db-wal", none},
        {QQ, "Documents/contents/123456789/QQ.db-shm", none},
        {QQ, "Documents/QQ.db/cache.jpg", none},  // contains QQ.db: no set, not even photos
        {QQ, "Documents/contents/123456789/qq.db", none},
        {QQ, "Documents/123456789/image_original/a1.jpg", {"mqqPhotos"}},
        {QQ, "Documents/123456789/image_thumbnail/a1.png", {"mqqPhotos"}},
        {QQ, "Documents/123456789/face.gif", {"mqqPhotos"}},
        {QQ, "Documents/123456789/big.jpeg", none},
        {QQ, "Documents/123456789/IMG.JPG", {"mqqPhotos"}},  // extensions in any letter case
        {QQ, "Documents/123456789/face.Gif", {"mqqPhotos"}},
        {QQ, "Documents/contents/123456789/MM.sqlite", none},
        // WeChat
        {WX, ACCOUNT + "/DB/MM.sqlite", {"wchatMessageDbs", "wchatStoredNames"}},
        {WX, ACCOUNT + "/DB/MM.sqlite-wal", stored},
        {WX, ACCOUNT + "/DB/mm.sqlite", stored},
        {WX, ACCOUNT + "/mmsetting.archive", {"wchatSettingArchives", "wchatStoredNames"}},
        {WX, ACCOUNT + "/mmsetting.archive.bak", {"wchatSettingArchives", "wchatStoredNames"}},
        {WX, ACCOUNT + "/Audio/abc/1.aud", {"wchatAudioFiles", "wchatStoredNames"}},
        {WX, ACCOUNT + "/Audio", {"wchatAudioFiles", "wchatStoredNames"}},
        {WX, ACCOUNT + "/Audio/abc/2.pic", {"wchatAudioFiles", "wchatStoredNames"}},
        {WX, ACCOUNT + "/audio/abc/3.pic", {"wchatPhotos", "wchatStoredNames"}},
        {WX, ACCOUNT + "/Img/abc/1.pic", {"wchatPhotos", "wchatStoredNames"}},
        {WX, ACCOUNT + "/Img/abc/1.pic_hd", {"wchatPhotos", "wchatStoredNames"}},
        {WX, ACCOUNT + "/Img/abc/1.pic_thum", {"wchatPhotos", "wchatStoredNames"}},
        {WX, ACCOUNT + "/Img/abc/1.PIC", {"wchatPhotos", "wchatStoredNames"}},
        {WX, ACCOUNT + "/Img/abc/1.Pic_HD", {"wchatPhotos", "wchatStoredNames"}},
        {WX, ACCOUNT + "/Img/abc/1.jpg", stored},
        {WX, ACCOUNT + "/Video/abc/1.mp4", stored},
        {WX, ACCOUNT + "/Video/abc/1.video_thum", stored},
        {WX, ACCOUNT + "/Audio/MM.sqlite", {"wchatMessageDbs", "wchatAudioFiles", "wchatStoredNames"}},
        // Other domains
        {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", {"otherPhotos"}},
        {"CameraRollDomain", "Media/DCIM/101APPLE/IMG_0101.JPEG", {"otherPhotos"}},
        {"CameraRollDomain", "Media/DCIM/101APPLE/IMG_0102.jpeg", {"otherPhotos"}},
        {"CameraRollDomain", "Media/DCIM/101APPLE/IMG_0103.PNG", {"otherPhotos"}},
        {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.PNG", {"otherPhotos"}},
        {"CameraRollDomain", "Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.PNG/5003.JPG", {"otherPhotos"}},
        {"CameraRollDomain", "Media/DCIM/101APPLE/IMG_0107.JpeG", {"otherPhotos"}},
        {"CameraRollDomain", "Media/DCIM/101APPLE/IMG_0104.GIF", {"otherPhotos"}},
        {"CameraRollDomain", "Media/DCIM/101APPLE/IMG_0105.png", {"otherPhotos"}},
        {"CameraRollDomain", "Media/DCIM/101APPLE/IMG_0106.gif", {"otherPhotos"}},
        {"AppDomain-com.example", "Documents/pic.jpg", {"otherPhotos"}},
        {"HomeDomain", "Library/SMS/sms.db", {"systemFiles"}},
        {"HomeDomain", "Library/SMS/sms.db-wal", none},
        {"HomeDomain", "Library/SMS/xsms.db", {"systemFiles"}},  // a suffix test on the whole path
        {"HomeDomain", "Library/SMS/SMS.db", none},
        {"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", {"systemFiles"}},
        {"HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb", none},
        {"CameraRollDomain", "Media/PhotoData/Thumbnails/4031.ithmb", {"systemFiles"}},
        {"CameraRollDomain", "Media/PhotoData/Thumbnails/3303.ithmb", {"systemFiles"}},
        {"CameraRollDomain", "Media/PhotoData/Thumbnails/3304.ITHMB", {"systemFiles"}},
        {"CameraRollDomain", "Media/DCIM/101APPLE/IMG_0108.PNG.MOV", none},
        {"CameraRollDomain", "Media/PhotoData/Thumbnails/V2/x.ithmb.jpg", {"otherPhotos"}},
        {"AppDomain-com.example", "Documents/QQ.db", none},       // QQ names count only in QQ's domain
        {"AppDomain-com.example", "Documents/MM.sqlite", none},
        {"AppDomain-com.tencent.mqqi", "Documents/QQ.db", none},  // the domain compares exactly
        {"appdomain-com.tencent.xin", "Documents/x/DB/MM.sqlite", none},
    };
    std::vector<ManifestRecord> records;
    for (const Row& row : rows) records.push_back(record(row.domain, row.path));
    const BackupFileSets sets = FileClassifier::classify(QStringLiteral("/nowhere"), records);
    for (const Row& row : rows) {
        EXPECT_EQ(setsOf(sets, row.path), row.sets) << row.domain << " " << row.path;
        // Every set but the WeChat locations holds the stored name itself.
        for (const auto& set : sets.named()) {
            if (!row.sets.count(set.first) || std::string(set.first) == "wchatStoredNames") continue;
            EXPECT_EQ(set.second->at(QString::fromStdString(row.path)).toStdString(),
                      testkit::storedNameOf(row.domain, row.path))
                << set.first << " " << row.path;
        }
    }
    EXPECT_EQ(sets.backupDir, QStringLiteral("/nowhere"));
}

TEST(FileClassifier, FirstRecordOfAPathWins) {
    const std::string path = "Documents/shared.jpg";
    const BackupFileSets sets = FileClassifier::classify(
        QStringLiteral("/nowhere"), {record("AppDomain-com.first", path), record("AppDomain-com.second", path),
                                     record(WX, ACCOUNT + "/Audio/1.aud"), record(WX, ACCOUNT + "/Audio/1.aud")});
    EXPECT_EQ(sets.otherPhotos.size(), 1u);
    EXPECT_EQ(sets.otherPhotos.at(QString::fromStdString(path)).toStdString(),
              testkit::storedNameOf("AppDomain-com.first", path));
    EXPECT_EQ(sets.wchatAudioFiles.size(), 1u);
}

TEST(FileClassifier, WechatLocationFollowsTheLayout) {
    testkit::TempDir dir;
    const ManifestRecord flat = record(WX, ACCOUNT + "/Img/a/1.pic");
    const ManifestRecord nested = record(WX, ACCOUNT + "/Img/a/2.pic");
    const ManifestRecord missing = record(WX, ACCOUNT + "/Img/a/3.pic");
    testkit::writeFile(dir.file(flat.fileID), "flat");
    std::filesystem::create_directories(dir.file(nested.fileID.substr(0, 2)));
    testkit::writeFile(dir.file(nested.fileID.substr(0, 2) + "/" + nested.fileID), "nested");

    const BackupFileSets sets =
        FileClassifier::classify(QString::fromStdString(dir.path()), {flat, nested, missing});
    auto value = [&sets](const ManifestRecord& r) {
        return sets.wchatStoredNames.at(QString::fromStdString(r.relativePath)).toStdString();
    };
    EXPECT_EQ(value(flat), flat.fileID);
    EXPECT_EQ(value(nested), nested.fileID.substr(0, 2) + "/" + nested.fileID);
    EXPECT_EQ(value(missing), missing.fileID.substr(0, 2) + "/" + missing.fileID);
    EXPECT_EQ(sets.wchatPhotos.at(QString::fromStdString(flat.relativePath)).toStdString(), flat.fileID);
}

TEST(FileClassifier, RecordsWithoutAStoredNameEnterNoSet) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("outside.pic"), "x");
    ManifestRecord bad = record(WX, ACCOUNT + "/Img/a/1.pic");
    bad.fileID = "../outside.pic";
    ManifestRecord upper = record("HomeDomain", "Library/SMS/sms.db");
    upper.fileID = "3D0D7E5FB2CE288813306E4D4636395E047A3D28";
    ManifestRecord empty = record("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG");
    empty.fileID.clear();
    const BackupFileSets sets =
        FileClassifier::classify(QString::fromStdString(dir.file("backup")), {bad, upper, empty});
    EXPECT_EQ(sets, noSets(QString::fromStdString(dir.file("backup"))));
}

} // namespace
