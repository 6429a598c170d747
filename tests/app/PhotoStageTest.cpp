// The photo stage: pictures judged by their header (at least 90 x 90), the extension of each
// kept picture, the three phases with their texts, progress and announcements, the camera roll
// and missing files passed over in the other phase, files too large to be photos refused.

#include "scan/PhotoStage.h"
#include "scan/ScanMerge.h"
#include "scan/ScanReport.h"
#include "scan/ScanStop.h"

#include "FileBytes.h"
#include "MediaFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testkit::ImageFormat;
using testkit::makeImage;

std::string storedName(unsigned i) {
    char text[41];
    std::snprintf(text, sizeof text, "%040x", i);
    return text;
}

TEST(PhotoStage, KeepsPicturesOfNinetyByNinety) {
    testkit::TempDir dir;
    const std::string jpeg = makeImage(300, 200, ImageFormat::Jpeg, 1);
    const struct {
        const char* name;
        std::string content;
        bool kept;
    } cases[] = {
        {"90x90 jpeg", makeImage(90, 90, ImageFormat::Jpeg), true},
        {"90x90 png", makeImage(90, 90, ImageFormat::Png), true},
        {"96x96 gif", makeImage(96, 96, ImageFormat::Gif), true},
        {"89x200", makeImage(89, 200, ImageFormat::Jpeg), false},
        {"200x89", makeImage(200, 89, ImageFormat::Png), false},
        {"64x64 gif", makeImage(64, 64, ImageFormat::Gif), false},
        {"garbage", std::string(5000, 'x'), false},
        {"empty", std::string(), false},
        {"jpeg header only", jpeg.substr(0, 700), true},  // the header holds the size
        {"eight bytes of jpeg", jpeg.substr(0, 8), false},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string path = dir.file("p" + std::to_string(i++));
        testkit::writeFile(path, c.content);
        EXPECT_EQ(PhotoStage::keeps(QString::fromStdString(path)), c.kept) << c.name;
    }
    EXPECT_FALSE(PhotoStage::keeps(QString::fromStdString(dir.file("missing"))));
    EXPECT_FALSE(PhotoStage::keeps(QString()));
    EXPECT_FALSE(PhotoStage::keeps(QString::fromStdString(dir.path())));  // a folder

    // A file beyond the cap is no photo, whatever its first bytes say (sparse: costs no space).
    const std::string large = dir.file("large");
    testkit::writeFile(large, jpeg);
    std::filesystem::resize_file(large, PhotoStage::kMaxFileBytes + 1);
    EXPECT_FALSE(PhotoStage::keeps(QString::fromStdString(large)));
    std::filesystem::resize_file(large, PhotoStage::kMaxFileBytes);
    EXPECT_TRUE(PhotoStage::keeps(QString::fromStdString(large)));
}

TEST(PhotoStage, Extensions) {
    const std::pair<const char*, const char*> cases[] = {
        {"Documents/a/Img/b/1.pic_thum", ".pic_thum"},
        {"Documents/a/Img/b/2.pic_hd", ".pic_hd"},
        {"Media/DCIM/101APPLE/IMG_0102.JPEG", ".JPEG"},
        {"Documents/x.d/noext", ".d/noext"},
        {"Documents/noext", "Documents/noext"},
        {"name.", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(PhotoStage::extensionOf(c.first), QString(c.second)) << c.first;
}

class PhotoPhases : public ::testing::Test {
protected:
    void SetUp() override { sets.backupDir = QString::fromStdString(dir.path()); }

    // A picture in the backup folder under a new stored name; returns that name.
    QString add(const std::string& content, bool nested = false) {
        const std::string name = storedName(++count);
        std::string path = dir.file(name);
        if (nested) {
            std::filesystem::create_directories(dir.file(name.substr(0, 2)));
            path = dir.file(name.substr(0, 2) + "/" + name);
        }
        testkit::writeFile(path, content);
        return QString::fromStdString(name);
    }
    // A name the backup lists but lacks.
    QString missing() { return QString::fromStdString(storedName(++count)); }

    std::vector<std::string> run() {
        ScanStop stop;
        ScanContext context(sets, report, stop);
        context.timing = ScanTiming::immediate();
        PhotoStage().run(context);
        return report.trace();
    }

    testkit::TempDir dir;
    BackupFileSets sets;
    ScanReport report;
    unsigned count = 0;
};

TEST_F(PhotoPhases, ThreePhasesInOrder) {
    const std::string big = makeImage(120, 100, ImageFormat::Jpeg, 3);
    const std::string small = makeImage(80, 80, ImageFormat::Jpeg, 4);
    sets.mqqPhotos["Documents/1/image_original/a.jpg"] = add(big);
    sets.mqqPhotos["Documents/1/image_original/b.jpg"] = missing();  // counted, not kept, reported
    sets.mqqPhotos["Documents/1/image_original/c.gif"] = add(small);
    sets.mqqPhotos["Documents/1/image_thumbnail/d.png"] = add(big, true);
    sets.wchatPhotos["Documents/h/Img/f/1.pic_thum"] = add(big);

    const auto trace = run();
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "status 正在扫描QQ图片...", "progress 8 0 25  ",
                         "failed qq_photos: Documents/1/image_original/b.jpg: the stored file cannot be read: missing "
                         "from the backup folder",
                         "progress 8 0 50  ", "progress 8 0 75  ",
                         "progress 8 0 100  ", "progress 8 0 100  ", "photos qq",
                         "status 正在扫描微信图片...", "progress 9 0 100  ", "progress 9 0 100  ", "photos wechat",
                         "status 正在扫描其他图片...", "progress 10 0 100  ", "photos other"}));
    ASSERT_EQ(report.session.mqqPhotoPaths.size(), 2u);
    EXPECT_EQ(report.session.mqqPhotoPaths[0], QString::fromStdString(dir.file(storedName(1))));
    EXPECT_EQ(report.session.mqqPhotoPaths[1],
              QString::fromStdString(dir.file(storedName(4).substr(0, 2) + "/" + storedName(4))));
    EXPECT_EQ(report.session.mqqPhotoExtensions.at(report.session.mqqPhotoPaths[1]), ".png");
    ASSERT_EQ(report.session.wchatPhotoPaths.size(), 1u);
    EXPECT_EQ(report.session.wchatPhotoExtensions.at(report.session.wchatPhotoPaths[0]), ".pic_thum");
    EXPECT_TRUE(report.session.otherPhotoPaths.empty());
}

TEST_F(PhotoPhases, OtherPicturesPassOverTheCameraRollAndMissingFiles) {
    const std::string picture = makeImage(100, 100, ImageFormat::Png, 5);
    for (int i = 0; i < 20; ++i) sets.otherPhotos[QStringLiteral("Media/DCIM/100APPLE/IMG_%1.JPG").arg(i)] = add(picture);
    for (int i = 0; i < 100; ++i) sets.otherPhotos[QStringLiteral("Media/DCIM/101APPLE/IMG_%1.JPG").arg(i)] = add(picture);
    sets.otherPhotos["Media/DCIM/102APPLE/gone.JPG"] = missing();
    const auto trace = run();
    std::vector<std::string> other(std::find(trace.begin(), trace.end(), "status 正在扫描其他图片..."), trace.end());
    // 121 entries; 100 counted: 50 x 100 / 121 and 100 x 100 / 121.
    EXPECT_EQ(other, (std::vector<std::string>{"status 正在扫描其他图片...", "progress 10 0 41  ", "progress 10 0 82  ",
                                               "failed other_photos: Media/DCIM/102APPLE/gone.JPG: the stored file "
                                               "cannot be read: missing from the backup folder",
                                               "progress 10 0 100  ", "photos other"}));
    EXPECT_EQ(report.session.otherPhotoPaths.size(), 100u);
    EXPECT_EQ(ScanMerge::shownPhotoCount(report.session.otherPhotoPaths.size()), 100u);
    EXPECT_EQ(ScanMerge::shownPhotoCount(9999), 9999u);
    EXPECT_EQ(ScanMerge::shownPhotoCount(10000), 9999u);
}

TEST_F(PhotoPhases, CameraRollRuleIsCaseSensitive) {
    const std::string picture = makeImage(100, 100, ImageFormat::Png, 6);
    sets.otherPhotos["Media/DCIM/100APPLE/IMG_1.JPG"] = add(picture);
    sets.otherPhotos["Media/DCIM/100apple/IMG_2.JPG"] = add(picture);
    sets.otherPhotos["Media/DCIM/100APPLEX/IMG_3.JPG"] = add(picture);  // begins with the folder's name
    run();
    ASSERT_EQ(report.session.otherPhotoPaths.size(), 1u);
    EXPECT_EQ(report.session.otherPhotoPaths[0], QString::fromStdString(dir.file(storedName(2))));
}

} // namespace
