#include "PhotoWchatWidget.h"

#include "DpiScale.h"
#include "GalleryImage.h"

PhotoWchatWidget::PhotoWchatWidget(QWidget* parent) : PhotoGallery(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

int PhotoWchatWidget::photoCount() const {
    return paths ? static_cast<int>(paths->size()) : 0;
}

PhotoCell* PhotoWchatWidget::makeCell(int index) {
    auto* cell = new PhotoWchatItem(this, this);
    const QImage image = GalleryImage::load((*paths)[static_cast<std::size_t>(index)], QSize(90, 120), GalleryImage::Fit::Within);
    cell->imageLabel->setPixmap(QPixmap::fromImage(image));
    return cell;
}

int PhotoWchatWidget::selectTotal() const {
    return extensions ? static_cast<int>(extensions->size()) : 0;
}
