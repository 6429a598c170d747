#pragma once
// Draws the program's images from their manifest entries (ImageManifest): one look for the whole
// program, taken from the configuration's colours with the title bar's colour as the accent.
// Buttons are rounded rectangles with a Chinese caption in the program's CJK font (lighter on
// hover, darker when pressed, grey when disabled); window and pager buttons, icons and pictures
// are vector drawings of our own. Captions and pictures with text need a QGuiApplication (fonts);
// images without text draw without one.

#include "images/ImageManifest.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>

class ConfigPlist;

struct ImagePalette {
    QColor accent{0, 121, 107};      // the title bar
    QColor accentLight{0, 150, 136}; // selection lines and progress bars
    QColor text{51, 51, 51};
    QColor muted{96, 104, 112};
    QColor line{214, 219, 224};
    QColor surface{242, 245, 247};

    // The colours of a configuration; missing keys keep the defaults above.
    static ImagePalette from(const ConfigPlist& config);
};

class ImageArt {
public:
    // The program's CJK font family.
    static QString fontFamily();

    // Where a caption goes in an image drawn at `scale` (device pixels per manifest pixel): the
    // word chosen (the first of the entry's words that fits, else the shortest at a smaller
    // size), its font (pixel size in device pixels) and the box it is centred in.
    struct CaptionLayout {
        QString word;
        QFont font;
        QRectF box;
    };
    static CaptionLayout captionLayout(const ImageItem& item, qreal scale);
    // The least room a caption keeps from the image's edges, in manifest pixels (x: left and
    // right, y: top and bottom).
    static QPointF minimumPadding(const ImageItem& item);

    // Whether the entry's glyph names a drawing of its role; false with `error` set.
    static bool check(const ImageItem& item, QString* error);

    // The image, ceil(width·scale) by ceil(height·scale) pixels; `withCaption` false leaves the
    // caption out (the same image otherwise).
    static QImage draw(const ImageItem& item, const ImagePalette& palette, qreal scale = 1.0, bool withCaption = true);

    ImageArt() = delete;
};
