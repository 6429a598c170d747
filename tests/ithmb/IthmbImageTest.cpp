#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <valtrix/thumbs/IthmbExtractor.h>
#include "IthmbFixture.h"
#include "TestKit.h"

using tarvo::common::Incident;
using tarvo::ithmb::IthmbExtractor;

// Each layout's BMP loads in Qt at its size, top row first, each pixel the frame's
// 5-5-5 colour of the same place (4031 shifted by its 15-pixel crop).
TEST(IthmbImageTest, EveryLayoutDecodesInQImage) {
    testkit::TempDir dir;
    for (const auto& layout : testkit::ithmbLayouts()) {
        SCOPED_TRACE(layout.code);
        const std::string path = dir.file("Thumb" + layout.code + ".ithmb");
        testkit::writeIthmbFile(path, layout, 3, {0});

        IthmbExtractor extractor;
        Incident incident;
        extractor.open(path, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
        ASSERT_EQ(extractor.getBmpFileNum(), 2u);

        std::vector<char> bmp(extractor.getBmpFileSize());
        for (unsigned index = 0; index < 2; ++index) {
            const unsigned frame = index + 1;
            extractor.extractBmpFileContent(index, bmp.data(), incident);
            ASSERT_TRUE(incident.succeeded());

            QImage image;
            ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bmp.data()),
                                           static_cast<int>(bmp.size()), "BMP"));
            ASSERT_EQ(image.width(), static_cast<int>(layout.bmpWidth));
            ASSERT_EQ(image.height(), static_cast<int>(layout.frameHeight));
            for (unsigned y = 0; y < layout.frameHeight; ++y)
                for (unsigned x = 0; x < layout.bmpWidth; ++x) {
                    const std::uint16_t pixel = testkit::ithmbPixel(frame, y, layout.cropLeft + x);
                    const QRgb rgb = image.pixel(static_cast<int>(x), static_cast<int>(y));
                    ASSERT_EQ(qRed(rgb) >> 3, (pixel >> 10) & 31) << x << "," << y;
                    ASSERT_EQ(qGreen(rgb) >> 3, (pixel >> 5) & 31) << x << "," << y;
                    ASSERT_EQ(qBlue(rgb) >> 3, pixel & 31) << x << "," << y;
                }
        }
    }
}
