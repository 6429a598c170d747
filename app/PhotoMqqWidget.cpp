#include "PhotoMqqWidget.h"

#include "window/DpiScale.h"

PhotoMqqWidget::PhotoMqqWidget(QWidget* parent) : PhotoFileGallery(parent, GalleryImage::Fit::Within, Qt::AlignCenter) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}
