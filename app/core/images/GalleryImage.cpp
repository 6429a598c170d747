#include "images/GalleryImage.h"

#include <QImageReader>

QSize GalleryImage::decodedSize(QSize size, QSize box, Fit fit) {
    if (!size.isValid() || size.isEmpty() || box.isEmpty()) return size;
    if (fit == Fit::ToHeight) {
        const long long width = static_cast<long long>(size.width()) * box.height() / size.height();
        return QSize(static_cast<int>(std::max<long long>(1, std::min<long long>(width, 1 << 15))), box.height());
    }
    if (size.width() <= box.width() && size.height() <= box.height()) return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage GalleryImage::load(const QString& path, QSize box, Fit fit) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        const QSize target = decodedSize(size, box, fit);
        if (target != size) reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) return image;
    // A reader that knew no size up front: scale what it gave.
    if (!size.isValid()) {
        const QSize target = decodedSize(image.size(), box, fit);
        if (target != image.size()) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return image;
}
