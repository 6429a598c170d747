#include "PhotoWidget.h"

#include "window/DpiScale.h"

PhotoWidget::PhotoWidget(QWidget* parent) : PhotoGallery(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

int PhotoWidget::photoCount() const {
    return source ? static_cast<int>(source->size()) : 0;
}

PhotoCell* PhotoWidget::makeCell(int index) {
    auto* cell = new PhotoItem(this, this);
    cell->imageLabel->setPixmap(QPixmap::fromImage((*source)[static_cast<std::size_t>(index)]));
    return cell;
}
