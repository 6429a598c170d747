#include "PhotoOtherWidget.h"

#include "window/DpiScale.h"

// Photos of other apps keep their aspect ratio inside the cell, centred like the QQ photos.

PhotoOtherWidget::PhotoOtherWidget(QWidget* parent) : PhotoFileGallery(parent, GalleryImage::Fit::Within, Qt::AlignCenter) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}
