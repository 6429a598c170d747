// The image manifest's lines: what each field means, and the lines the generator refuses.
#include "images/ImageManifest.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageManifestTest, FieldsOfALine) {
    ImageItem item;
    QString error;
    ASSERT_TRUE(ImageManifest::parseLine(
        QStringLiteral("res/btn-dcxuanzhong-02.png 120 36 button hover caption=导出选中|导出 tone=plain"), &item, &error))
        << error.toStdString();
    EXPECT_EQ(item.path, QStringLiteral("res/btn-dcxuanzhong-02.png"));
    EXPECT_EQ(item.width, 120);
    EXPECT_EQ(item.height, 36);
    EXPECT_EQ(item.role, ImageItem::Role::Button);
    EXPECT_EQ(item.state, ImageItem::State::Hover);
    EXPECT_EQ(item.captions, (QStringList{QStringLiteral("导出选中"), QStringLiteral("导出")}));
    EXPECT_EQ(item.tone, QStringLiteral("plain"));

    ASSERT_TRUE(ImageManifest::parseLine(QStringLiteral("res/jiaza3.png 18 18 icon glyph=spinner frame=3"), &item, &error));
    EXPECT_EQ(item.role, ImageItem::Role::Icon);
    EXPECT_EQ(item.state, ImageItem::State::Normal);
    EXPECT_EQ(item.glyph, QStringLiteral("spinner"));
    EXPECT_EQ(item.frame, 3);
    EXPECT_TRUE(item.captions.isEmpty());
}

TEST(ImageManifestTest, BadLinesAreRefusedWithTheirReason) {
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"res/a.png 10 10", "expected"},
        {"res/a.png ten 10 icon glyph=person", "bad size"},
        {"res/a.png 0 10 icon glyph=person", "bad size"},
        {"res/a.png 10 5000 icon glyph=person", "bad size"},
        {"../a.png 10 10 icon glyph=person", "leaves the run folder"},
        {"/tmp/a.png 10 10 icon glyph=person", "leaves the run folder"},
        {"res/../../a.png 10 10 icon glyph=person", "leaves the run folder"},
        {"res/a.png 10 10 sticker glyph=person", "unknown role"},
        {"res/a.png 10 10 button glowing caption=确定", "unknown state"},
        {"res/a.png 10 10 button colour=red caption=确定", "unknown key"},
        {"res/a.png 10 10 button", "needs a caption"},
        {"res/a.png 10 10 button caption=", "empty value"},
        {"res/a.png 10 10 button caption=确定||取消", "empty caption word"},
        {"res/a.png 10 10 icon", "glyph is needed"},
        {"res/a.png 10 10 picture glyph=logo frame=-1", "bad frame"},
    };
    for (const auto& c : cases) {
        ImageItem item;
        QString error;
        EXPECT_FALSE(ImageManifest::parseLine(QString::fromUtf8(c.line), &item, &error)) << c.line;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.line << ": " << error.toStdString();
    }
}

TEST(ImageManifestTest, TheShippedManifestReadsWhole) {
    std::vector<ImageItem> items;
    QString error;
    ASSERT_TRUE(ImageManifest::read(QStringLiteral(TESVOLO_SOURCE_DIR "/resources/images.txt"), &items, &error))
        << error.toStdString();
    EXPECT_GT(items.size(), 200u);
    EXPECT_FALSE(ImageManifest::read(QStringLiteral(TESVOLO_SOURCE_DIR "/resources/no-such-manifest.txt"), &items, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot read"))) << error.toStdString();
}

} // namespace
