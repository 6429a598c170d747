#include "PhotoOtherWidget.h"

#include "DpiScale.h"

PhotoOtherWidget::PhotoOtherWidget(QWidget* parent) : PhotoFileGallery(parent, GalleryImage::Fit::ToHeight, Qt::Alignment()) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}
