#include "sources/InfoPlistReader.h"

#include "FileBytes.h"
#include "InfoPlistFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string plist(const std::string& dictBody) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           dictBody + "</dict>\n</plist>\n";
}

// The text without its closing "</dict></plist>".
std::string withoutEnd(const std::string& text) { return text.substr(0, text.size() - 17); }

struct Case {
    const char* name;
    std::string content;
    bool ok;
    const char* deviceName;
    const char* lastBackupDate;
    const char* serialNumber;
};

TEST(InfoPlistReader, Rule) {
    testkit::InfoPlistValues missingKeys;
    missingKeys.deviceName.reset();
    missingKeys.serialNumber.reset();
    testkit::InfoPlistValues withComment;
    withComment.commentBeforeDeviceName = true;
    testkit::InfoPlistValues chinese;
    chinese.deviceName = "张伟的 iPhone & <Pad>";

    const Case cases[] = {
        {"iTunes form with a nested Device Name", testkit::infoPlistXml(testkit::InfoPlistValues()), true, "iPhone",
         "2016-01-05T10:20:30Z", "C39PQ0ABHG7F"},
        {"missing keys leave fields empty", testkit::infoPlistXml(missingKeys), true, "", "2016-01-05T10:20:30Z", ""},
        {"comment between key and value gives empty", testkit::infoPlistXml(withComment), true, "",
         "2016-01-05T10:20:30Z", "C39PQ0ABHG7F"},
        {"escaped and Chinese text", testkit::infoPlistXml(chinese), true, "张伟的 iPhone & <Pad>",
         "2016-01-05T10:20:30Z", "C39PQ0ABHG7F"},
        {"empty string element", plist("<key>Device Name</key><string/>\n<key>Serial Number</key><string>S</string>"),
         true, "", "", "S"},
        {"later key wins",
         plist("<key>Device Name</key><string>first</string><key>Device Name</key><string>second</string>"), true,
         "second", "", ""},
        {"key as the last node has no value", plist("<key>Serial Number</key>"), true, "", "", ""},
        {"any element whose text is a key name counts",
         plist("<key>Note</key><string>Serial Number</string><string>from a string</string>"), true, "", "",
         "from a string"},
        {"key names compare case-sensitively", plist("<key>device name</key><string>x</string>"), true, "", "", ""},
        {"nested array keys are not seen",
         plist("<key>List</key><array><key>Device Name</key><string>x</string></array>"), true, "", "", ""},
        {"value taken from a non-string element", plist("<key>Last Backup Date</key><date>2020-02-02T02:02:02Z</date>"),
         true, "", "2020-02-02T02:02:02Z", ""},
        {"not well-formed (cut before its end)",
         withoutEnd(plist("<key>Device Name</key><string>x</string>")), false, "", "", ""},
        {"empty file", "", false, "", "", ""},
        {"not XML at all", "Device Name = iPhone", false, "", "", ""},
    };
    for (const Case& c : cases) {
        BackupInfo info;
        info.folder = "kept";
        EXPECT_EQ(InfoPlistReader::parse(QByteArray::fromStdString(c.content), info), c.ok) << c.name;
        EXPECT_EQ(info.folder, "kept") << c.name;
        EXPECT_EQ(info.deviceName, c.deviceName) << c.name;
        EXPECT_EQ(info.lastBackupDate, c.lastBackupDate) << c.name;
        EXPECT_EQ(info.serialNumber, c.serialNumber) << c.name;
    }
}

TEST(InfoPlistReader, BinaryFormGivesTheSameValuesAsXml) {
    for (const char* date : {"2016-01-05T10:20:30Z", "2021-12-03T19:33:13Z", "2001-01-01T00:00:00Z"}) {
        testkit::InfoPlistValues values;
        values.deviceName = "Wei 的 iPhone";
        values.lastBackupDate = std::string(date);
        BackupInfo fromXml, fromBinary;
        ASSERT_TRUE(InfoPlistReader::parse(QByteArray::fromStdString(testkit::infoPlistXml(values)), fromXml));
        ASSERT_TRUE(InfoPlistReader::parse(QByteArray::fromStdString(testkit::infoPlistBinary(values)), fromBinary));
        EXPECT_EQ(fromBinary.deviceName, fromXml.deviceName);
        EXPECT_EQ(fromBinary.lastBackupDate, fromXml.lastBackupDate);
        EXPECT_EQ(fromBinary.serialNumber, fromXml.serialNumber);
        EXPECT_EQ(fromBinary.lastBackupDate, date);
    }
}

TEST(InfoPlistReader, DamagedBinaryIsRefused) {
    const std::string binary = testkit::infoPlistBinary(testkit::InfoPlistValues());
    for (std::size_t length : {std::size_t(8), std::size_t(20), binary.size() / 2, binary.size() - 1}) {
        BackupInfo info;
        EXPECT_FALSE(InfoPlistReader::parse(QByteArray::fromStdString(binary.substr(0, length)), info))
            << "cut at " << length;
    }
    std::string scrambled = binary;
    for (std::size_t i = 8; i < scrambled.size(); i += 3) scrambled[i] = static_cast<char>(0xEE);
    BackupInfo info;
    EXPECT_FALSE(InfoPlistReader::parse(QByteArray::fromStdString(scrambled), info));
}

TEST(InfoPlistReader, ReadsFilesAndRefusesMissingOnes) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("Info.plist"), testkit::infoPlistXml(testkit::InfoPlistValues()));
    BackupInfo info;
    EXPECT_TRUE(InfoPlistReader::read(QString::fromStdString(dir.file("Info.plist")), info));
    EXPECT_EQ(info.deviceName, "iPhone");
    EXPECT_FALSE(InfoPlistReader::read(QString::fromStdString(dir.file("missing.plist")), info));
    EXPECT_FALSE(InfoPlistReader::read(QString::fromStdString(dir.path()), info));  // a folder
}

} // namespace
