#pragma once
// The picture of a gallery cell, read from a photo file decoded at the cell's size: a 12-megapixel
// JPEG is decoded straight to a few hundred pixels (the decoder scales while it reads), so a page
// of photos costs the same memory whatever their size.

#include <QImage>
#include <QSize>
#include <QString>

class GalleryImage {
public:
    enum class Fit {
        Within,      // no larger than the box, aspect kept (smaller pictures unchanged)
        ToHeight,    // the box's height, width in proportion
    };
    // A null image when the file cannot be read as a picture (format found from its data).
    static QImage load(const QString& path, QSize box, Fit fit);
    // The size a picture of `size` is decoded at.
    static QSize decodedSize(QSize size, QSize box, Fit fit);

    GalleryImage() = delete;
};
