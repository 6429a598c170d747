#include "Picture.h"

#include "images/ImageManifest.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <cmath>

namespace {

qreal applicationRatio() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qApp->devicePixelRatio() : 1.0;
}

// The dense file marked with its density when there is one for the ratio; else the file itself.
template <typename Kind>
Kind loaded(const QString& path) {
    const QString file = Picture::fileFor(path, applicationRatio());
    Kind picture(file);
    if (file == path) return picture;
    if (picture.isNull()) return Kind(path);
    picture.setDevicePixelRatio(2.0);
    return picture;
}

QSize logical(const QSize& pixels, qreal ratio) {
    if (ratio <= 1.0) return pixels;
    return QSize(static_cast<int>(std::lround(pixels.width() / ratio)),
                 static_cast<int>(std::lround(pixels.height() / ratio)));
}

} // namespace

QString Picture::fileFor(const QString& path, qreal ratio) {
    if (ratio <= 1.0) return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    if (suffix.isEmpty() || info.completeBaseName().endsWith(QLatin1String("@2x"))) return path;
    const QString dense = ImageManifest::doubleName(path);
    return QFileInfo::exists(dense) ? dense : path;
}

QPixmap Picture::pixmap(const QString& path) {
    return loaded<QPixmap>(path);
}

QImage Picture::image(const QString& path) {
    return loaded<QImage>(path);
}

QSize Picture::size(const QPixmap& picture) {
    return logical(picture.size(), picture.devicePixelRatio());
}

QSize Picture::size(const QImage& picture) {
    return logical(picture.size(), picture.devicePixelRatio());
}
