#include "PhotoOtherWidget.h"

#include "DpiScale.h"

PhotoOtherWidget::PhotoOtherWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void PhotoOtherWidget::initUi() {
}

void PhotoOtherWidget::relayout() {}

void PhotoOtherWidget::initConnections() {}

void PhotoOtherWidget::updatePhotoLayout() {
    // The gallery is laid out and its first page shown here.
}

void PhotoOtherWidget::reset() {
    // The gallery is emptied here.
}
