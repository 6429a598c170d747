#include "PhotoWchatWidget.h"

#include "window/DpiScale.h"

PhotoWchatWidget::PhotoWchatWidget(QWidget* parent) : PhotoFileGallery(parent, GalleryImage::Fit::Within, Qt::Alignment()) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}
