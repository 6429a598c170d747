#include "PhotoMqqWidget.h"

#include "DpiScale.h"
#include "GalleryImage.h"

PhotoMqqWidget::PhotoMqqWidget(QWidget* parent) : PhotoGallery(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

int PhotoMqqWidget::photoCount() const {
    return paths ? static_cast<int>(paths->size()) : 0;
}

PhotoCell* PhotoMqqWidget::makeCell(int index) {
    auto* cell = new PhotoMqqItem(this, this);
    cell->imageLabel->setAlignment(Qt::AlignCenter);
    const QImage image = GalleryImage::load((*paths)[static_cast<std::size_t>(index)], QSize(90, 120), GalleryImage::Fit::Within);
    cell->imageLabel->setPixmap(QPixmap::fromImage(image));
    return cell;
}
