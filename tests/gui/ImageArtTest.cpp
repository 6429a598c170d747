// The drawn images: every caption of the manifest fits its image with room to spare at each
// screen resolution, one line in the program's CJK font; button states shade as a person
// expects; pictures of one set differ.
#include "GuiTestSupport.h"
#include "images/ImageArt.h"
#include "images/ImageManifest.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <map>

namespace {

std::vector<ImageItem> manifest() {
    std::vector<ImageItem> items;
    QString error;
    if (!ImageManifest::read(QStringLiteral(TESVOLO_SOURCE_DIR "/resources/images.txt"), &items, &error))
        qFatal("%s", qPrintable(error));
    return items;
}

// The box of the pixels in which two images of one size differ; empty when none do.
QRect differingBox(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (rowA[x] != rowB[x]) box |= QRect(x, y, 1, 1);
    }
    return box;
}

// The mean colour of the image's middle row, left of any caption.
QColor edgeColour(const QImage& image) {
    return image.pixelColor(std::max(2, image.width() / 20), image.height() / 2);
}

} // namespace

class ImageArtTest : public QObject {
    Q_OBJECT
private slots:
    void everyCaptionFitsWithPaddingAtEachResolution() {
        const ImagePalette palette;
        int captioned = 0;
        for (const int dpi : {96, 120, 144}) {
            const qreal scale = dpi / 96.0;
            for (const ImageItem& item : manifest()) {
                if (item.captions.isEmpty()) continue;
                const QString where = item.path + QStringLiteral(" at ") + QString::number(dpi) + QStringLiteral(" dpi");
                const ImageArt::CaptionLayout layout = ImageArt::captionLayout(item, scale);
                QVERIFY2(item.captions.contains(layout.word), qPrintable(where));
                QCOMPARE(QFontInfo(layout.font).family(), ImageArt::fontFamily());
                // The caption's own pixels: where the image with it differs from the one without.
                const QRect ink = differingBox(ImageArt::draw(item, palette, scale, true),
                                               ImageArt::draw(item, palette, scale, false));
                QVERIFY2(!ink.isEmpty(), qPrintable(where + QStringLiteral(": no caption drawn")));
                const QPointF pad = ImageArt::minimumPadding(item) * scale;
                const QRectF room(pad.x(), pad.y(), item.width * scale - 2 * pad.x(), item.height * scale - 2 * pad.y());
                QVERIFY2(room.contains(QRectF(ink)),
                         qPrintable(where + QStringLiteral(": \"") + layout.word + QStringLiteral("\" inked at ")
                                    + QString::number(ink.x()) + QLatin1Char(',') + QString::number(ink.y()) + QLatin1Char(' ')
                                    + QString::number(ink.width()) + QLatin1Char('x') + QString::number(ink.height())));
                // One line, and the whole word: as wide as the word's ink, no higher than a line.
                const QRectF whole = QFontMetricsF(layout.font).tightBoundingRect(layout.word);
                QVERIFY2(ink.width() >= whole.width() - 2, qPrintable(where + QStringLiteral(": clipped")));
                QVERIFY2(ink.height() <= layout.font.pixelSize() * 1.3, qPrintable(where + QStringLiteral(": wrapped")));
                ++captioned;
            }
        }
        QVERIFY(captioned > 100);
    }

    void aLongerWordGivesWayToTheShorterOne() {
        ImageItem item;
        QString error;
        QVERIFY(ImageManifest::parseLine(QStringLiteral("res/x.png 60 30 button caption=导出全部聊天记录|导出"), &item, &error));
        QCOMPARE(ImageArt::captionLayout(item, 1.0).word, QStringLiteral("导出"));
        QVERIFY(ImageManifest::parseLine(QStringLiteral("res/x.png 300 30 button caption=导出全部聊天记录|导出"), &item, &error));
        QCOMPARE(ImageArt::captionLayout(item, 1.0).word, QStringLiteral("导出全部聊天记录"));
        // Nothing fits: the shortest word at a smaller size, still inside the image.
        QVERIFY(ImageManifest::parseLine(QStringLiteral("res/x.png 40 30 button caption=导出全部|全部"), &item, &error));
        const ImageArt::CaptionLayout squeezed = ImageArt::captionLayout(item, 1.0);
        QCOMPARE(squeezed.word, QStringLiteral("全部"));
        ImageItem roomy = item;
        roomy.width = 200;
        QVERIFY(squeezed.font.pixelSize() < ImageArt::captionLayout(roomy, 1.0).font.pixelSize());
        QVERIFY(QFontMetricsF(squeezed.font).horizontalAdvance(squeezed.word) <= squeezed.box.width());
    }

    void buttonStatesShadeAsExpected() {
        const ImagePalette palette;
        for (const char* line : {"res/a.png 100 36 button caption=确定", "res/b.png 162 53 button caption=开始扫描",
                                 "res/c.png 120 30 button tone=plain caption=选择数据库"}) {
            std::map<ImageItem::State, QColor> edge;
            for (const ImageItem::State state : {ImageItem::State::Normal, ImageItem::State::Hover,
                                                 ImageItem::State::Pressed, ImageItem::State::Disabled}) {
                ImageItem item;
                QString error;
                QVERIFY2(ImageManifest::parseLine(QString::fromUtf8(line), &item, &error), qPrintable(error));
                item.state = state;
                edge[state] = edgeColour(ImageArt::draw(item, palette));
            }
            const bool filled = !QByteArray(line).contains("plain");
            if (filled) {
                // Hover a little lighter, pressed a little darker, disabled grey.
                QVERIFY2(edge[ImageItem::State::Hover].lightness() > edge[ImageItem::State::Normal].lightness(), line);
                QVERIFY2(edge[ImageItem::State::Pressed].lightness() < edge[ImageItem::State::Normal].lightness(), line);
            } else {
                // A plain button fills with the accent's tint: more of it when pressed.
                QVERIFY2(edge[ImageItem::State::Hover].lightness() < edge[ImageItem::State::Normal].lightness(), line);
                QVERIFY2(edge[ImageItem::State::Pressed].lightness() < edge[ImageItem::State::Hover].lightness(), line);
            }
            const QColor grey = edge[ImageItem::State::Disabled];
            QVERIFY2(std::max({grey.red(), grey.green(), grey.blue()}) - std::min({grey.red(), grey.green(), grey.blue()}) < 12,
                     line);
        }
    }

    void theAccentFollowsTheConfiguration() {
        ImagePalette red;
        red.accent = QColor(200, 0, 0);
        ImageItem item;
        QString error;
        QVERIFY(ImageManifest::parseLine(QStringLiteral("res/4.png 100 36 button caption=确定"), &item, &error));
        const QColor fill = edgeColour(ImageArt::draw(item, red));
        QCOMPARE(fill.rgb(), QColor(200, 0, 0).rgb());
    }

    void everyEntryNamesADrawingOfItsRole() {
        for (const ImageItem& item : manifest()) {
            QString error;
            QVERIFY2(ImageArt::check(item, &error), qPrintable(item.path + QStringLiteral(": ") + error));
            // Nothing is drawn as an empty image.
            const QImage image = ImageArt::draw(item, ImagePalette());
            bool inked = false;
            for (int y = 0; y < image.height() && !inked; ++y)
                for (int x = 0; x < image.width() && !inked; ++x) inked = qAlpha(image.pixel(x, y)) > 0;
            QVERIFY2(inked, qPrintable(item.path + QStringLiteral(" is blank")));
        }
    }
};

TESVOLO_GUI_TEST_MAIN(ImageArtTest)
#include "ImageArtTest.moc"
