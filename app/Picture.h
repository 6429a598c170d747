#pragma once
// The run folder's pictures, drawn sharp at every resolution. Under Qt's high-DPI scaling a
// window at 144 dpi has a device pixel ratio of 1.5: a picture loaded straight from its file is
// blown up from 1× and looks soft. Where the ratio is above 1 and an "@2x" file lies beside the
// picture (res/ has one for every picture, named as ImageManifest draws them), that file is taken and marked twice as dense, so it
// is drawn at the picture's own size in the interface's pixels with twice the detail.

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

class Picture {
public:
    // The picture at `path` for the application's device pixel ratio; null when neither file
    // can be read.
    static QPixmap pixmap(const QString& path);
    static QImage image(const QString& path);

    // What the picture measures in the interface's pixels (its pixels over its density): where
    // a page places it.
    static QSize size(const QPixmap& picture);
    static QSize size(const QImage& picture);

    // The file that is read for `path` at device pixel ratio `ratio`.
    static QString fileFor(const QString& path, qreal ratio);

    Picture() = delete;
};
