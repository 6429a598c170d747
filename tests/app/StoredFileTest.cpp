#include "sources/StoredFile.h"

#include "BackupFixture.h"
#include "FileBytes.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const std::string ID = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";

QString q(const std::string& text) { return QString::fromStdString(text); }

TEST(StoredFile, Names) {
    struct Case {
        std::string name;
        bool stored;      // isStoredName as it stands
        bool normalized;  // accepted after lower-casing
    };
    const Case cases[] = {
        {ID, true, true},
        {"3D0D7E5FB2CE288813306E4D4636395E047A3D28", false, true},
        {ID.substr(1), false, false},
        {ID + "0", false, false},
        {std::string(39, 'a') + "g", false, false},
        {"../../x", false, false},
        {"../../../../../../../../../../../etc/pas", false, false},
        {"", false, false},
        {std::string(40, ' '), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoredFile::isStoredName(c.name), c.stored) << c.name;
        std::string copy = c.name;
        EXPECT_EQ(StoredFile::normalizeStoredName(copy), c.normalized) << c.name;
        EXPECT_EQ(copy, c.normalized ? ID : c.name) << c.name;
    }
    EXPECT_TRUE(StoredFile::isStoredLocation(q(ID)));
    EXPECT_TRUE(StoredFile::isStoredLocation(q("3d/" + ID)));
    EXPECT_FALSE(StoredFile::isStoredLocation(q("3e/" + ID)));   // folder of another name
    EXPECT_FALSE(StoredFile::isStoredLocation(q("../" + ID)));
    EXPECT_FALSE(StoredFile::isStoredLocation(q("3d\\" + ID)));
}

TEST(StoredFile, LocationRule) {
    struct Case {
        const char* name;
        bool flat;            // a regular file directly in the folder
        bool nested;          // a regular file in the two-digit sub-folder
        bool flatIsFolder;    // a folder of the stored name directly in the backup folder
        const char* located;  // "flat", "nested" or ""
        const char* location; // the WeChat set's form: "bare" or "folder"
    };
    const Case cases[] = {
        {"flat backup", true, false, false, "flat", "bare"},
        {"two-digit backup", false, true, false, "nested", "folder"},
        {"both: the flat file wins", true, true, false, "flat", "bare"},
        {"neither", false, false, false, "", "folder"},
        {"a folder of that name is no file", false, false, true, "", "folder"},
        {"a folder of that name beside the nested file", false, true, true, "nested", "folder"},
    };
    for (const Case& c : cases) {
        testkit::TempDir dir;
        const std::string backup = dir.path();
        if (c.flat) testkit::writeFile(backup + "/" + ID, "flat");
        if (c.nested) {
            std::filesystem::create_directories(backup + "/3d");
            testkit::writeFile(backup + "/3d/" + ID, "nested");
        }
        if (c.flatIsFolder) std::filesystem::create_directories(backup + "/" + ID);
        const auto before = testkit::treeDigest(backup);

        const std::string expected = std::string(c.located) == "flat"     ? backup + "/" + ID
                                     : std::string(c.located) == "nested" ? backup + "/3d/" + ID
                                                                          : std::string();
        EXPECT_EQ(StoredFile::locate(q(backup), q(ID)).toStdString(), expected) << c.name;
        EXPECT_EQ(StoredFile::locate(q(backup), q("3d/" + ID)).toStdString(), expected) << c.name;
        EXPECT_EQ(StoredFile::location(q(backup), q(ID)).toStdString(),
                  std::string(c.location) == "bare" ? ID : "3d/" + ID)
            << c.name;
        EXPECT_EQ(testkit::treeDigest(backup), before) << c.name;  // nothing created
    }
}

TEST(StoredFile, RefusesNamesThatLeaveTheFolder) {
    testkit::TempDir dir;
    const std::string backup = dir.file("backup");
    std::filesystem::create_directories(backup + "/sub");
    testkit::writeFile(dir.file("secret"), "outside");
    testkit::writeFile(backup + "/sub/x", "inside a sub-folder");
    for (const char* name : {"../secret", "sub/x", "/etc/passwd", "..", ""}) {
        EXPECT_TRUE(StoredFile::locate(q(backup), QString::fromUtf8(name)).isEmpty()) << name;
    }
    EXPECT_TRUE(StoredFile::locate(QString(), q(ID)).isEmpty());
}

} // namespace
