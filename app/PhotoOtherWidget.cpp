#include "PhotoOtherWidget.h"

#include "DpiScale.h"
#include "GalleryImage.h"

PhotoOtherWidget::PhotoOtherWidget(QWidget* parent) : PhotoGallery(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

int PhotoOtherWidget::photoCount() const {
    return paths ? static_cast<int>(paths->size()) : 0;
}

PhotoCell* PhotoOtherWidget::makeCell(int index) {
    auto* cell = new PhotoOtherItem(this, this);
    const QImage image = GalleryImage::load((*paths)[static_cast<std::size_t>(index)], QSize(90, 120), GalleryImage::Fit::ToHeight);
    cell->imageLabel->setPixmap(QPixmap::fromImage(image));
    return cell;
}

int PhotoOtherWidget::selectTotal() const {
    return extensions ? static_cast<int>(extensions->size()) : 0;
}
