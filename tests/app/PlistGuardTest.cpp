// Property lists from a backup nested or shared beyond what a recursive reader survives: the
// guard refuses them with a reason before any reader sees them, lets real ones through, and the
// readers built on it (Info.plist, the backup listing, WeChat settings archives) go on without
// the refused file.

#include "sources/PlistGuard.h"

#include "sources/BackupFileIndex.h"
#include "sources/InfoPlistReader.h"
#include "sources/WchatAccountArchive.h"

#include "FileBytes.h"
#include "HostilePlist.h"
#include "InfoPlistFixture.h"
#include "MmSettingArchive.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <string>

namespace {

QByteArray bytes(const std::string& text) { return QByteArray::fromStdString(text); }

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string nestedXmlWithin(int depth) { return testkit::nestedXmlPlist(depth - 1); }  // <plist> is one more

TEST(PlistGuard, RefusesWhatARecursiveReaderCannotTakeAndPassesRealLists) {
    const std::string real = testkit::infoPlistBinary(testkit::InfoPlistValues());
    const std::string archive = testkit::makeMmSettingArchive(testkit::MmSettingAccount());
    struct Case {
        const char* name;
        std::string content;
        const char* refusal;  // null: accepted
    };
    const Case cases[] = {
        {"real Info.plist, XML", testkit::infoPlistXml(testkit::InfoPlistValues()), nullptr},
        {"real Info.plist, binary", real, nullptr},
        {"real settings archive", archive, nullptr},
        {"XML at the depth bound", nestedXmlWithin(PlistGuard::MAX_DEPTH), nullptr},
        {"XML one level deeper", nestedXmlWithin(PlistGuard::MAX_DEPTH + 1), "deeper than 256"},
        {"XML 30,000 deep", testkit::nestedXmlPlist(30000), "deeper than 256"},
        {"empty elements do not nest", "<plist><array>" + repeated("<array/>", 5000) + "</array></plist>", nullptr},
        {"markup in comments, CDATA and quotes does not nest",
         "<plist a=\"<<<<\"><!-- <a><a><a> --><![CDATA[<b><b>]]><?pi <c> ?></plist>", nullptr},
        {"document type subset", "<!DOCTYPE plist [<!ENTITY a \"<array>\">]><plist>&a;</plist>", "subset"},
        {"binary at the depth bound", testkit::nestedBinaryPlist(PlistGuard::MAX_DEPTH), nullptr},
        {"binary one level deeper", testkit::nestedBinaryPlist(PlistGuard::MAX_DEPTH + 1), "deeper than 256"},
        {"binary 50,000 deep", testkit::nestedBinaryPlist(50000), "deeper than 256"},
        {"binary of shared references", testkit::sharedBinaryPlist(40), "more than 500000 objects"},
        {"binary holding itself", testkit::cyclicBinaryPlist(), "deeper than 256"},
        {"binary data object shared within the bound", testkit::sharedDataBinaryPlist(1000, 1024), nullptr},
        {"binary 1 KB data object shared 500,000 times", testkit::sharedDataBinaryPlist(499999, 1024),
         "expanding to more than"},
        {"binary 10 KB data object shared 10,000 times", testkit::sharedDataBinaryPlist(10000, 10240),
         "expanding to more than"},
        {"XML at the element bound", testkit::wideXmlPlist(PlistGuard::MAX_NODES), nullptr},
        {"XML one element more", testkit::wideXmlPlist(PlistGuard::MAX_NODES + 1), "more than 500000"},
        {"binary cut short", real.substr(0, real.size() - 5), "damaged"},
        {"binary magic only", "bplist00", "damaged"},
    };
    for (const Case& c : cases) {
        QString why;
        const bool accepted = PlistGuard::check(bytes(c.content), InfoPlistReader::MAX_BYTES, &why);
        if (!c.refusal) {
            EXPECT_TRUE(accepted) << c.name << ": " << why.toStdString();
        } else {
            EXPECT_FALSE(accepted) << c.name;
            EXPECT_TRUE(why.contains(QLatin1String(c.refusal))) << c.name << ": " << why.toStdString();
        }
    }
    QString why;
    EXPECT_FALSE(PlistGuard::check(bytes(real), static_cast<long long>(real.size()) - 1, &why));
    EXPECT_TRUE(why.contains(QLatin1String("larger than"))) << why.toStdString();
}

// The readers that used to overflow the stack: each refuses the file with the guard's reason.
TEST(PlistGuard, ReadersRefuseHostileListsWithAReason) {
    const std::pair<const char*, std::string> infoPlists[] = {
        {"XML 30,000 deep", testkit::nestedXmlPlist(30000)},
        {"binary 50,000 deep", testkit::nestedBinaryPlist(50000)},
        {"binary of shared references", testkit::sharedBinaryPlist(40)},
        {"binary data object shared 500,000 times", testkit::sharedDataBinaryPlist(499999, 1024)},
        {"XML of 4.7 million elements", testkit::wideXmlPlist(4700000)},
    };
    for (const auto& c : infoPlists) {
        BackupInfo info;
        info.deviceName = "unchanged";
        QString why;
        EXPECT_FALSE(InfoPlistReader::parse(bytes(c.second), info, &why)) << c.first;
        EXPECT_FALSE(why.isEmpty()) << c.first;
        EXPECT_EQ(info.deviceName, "unchanged") << c.first;
    }
    for (const std::string& archive : {testkit::nestedBinaryPlist(30000), testkit::sharedBinaryPlist(40)}) {
        WchatAccountInfo account;
        QString why;
        EXPECT_FALSE(WchatAccountArchive::parse(bytes(archive), account, &why));
        EXPECT_TRUE(why.startsWith(QLatin1String("property list"))) << why.toStdString();
    }
}

// A folder of the listing whose Info.plist is refused is left out; the folders beside it are listed.
TEST(PlistGuard, ListingGoesOnPastARefusedInfoPlist) {
    testkit::TempDir dir;
    const std::string root = dir.file("list");
    for (const char* folder : {"/a-deep-xml", "/b-deep-binary", "/c-good"})
        std::filesystem::create_directories(root + folder);
    testkit::writeFile(root + "/a-deep-xml/Info.plist", testkit::nestedXmlPlist(30000));
    testkit::writeFile(root + "/b-deep-binary/Info.plist", testkit::nestedBinaryPlist(50000));
    testkit::InfoPlistValues values;
    values.deviceName = "readable";
    testkit::writeFile(root + "/c-good/Info.plist", testkit::infoPlistXml(values));
    const std::vector<BackupInfo> found = BackupFileIndex::findBackups(QString::fromStdString(root));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].deviceName, "readable");

    BackupFileIndex index;
    EXPECT_FALSE(index.readBackupInfo(QString::fromStdString(root + "/a-deep-xml")));
    EXPECT_TRUE(index.readBackupInfo(QString::fromStdString(root + "/c-good")));
    EXPECT_EQ(index.backups.size(), 1u);
}

} // namespace
