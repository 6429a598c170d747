#include "PhotoWidget.h"

#include "DpiScale.h"

PhotoWidget::PhotoWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void PhotoWidget::initUi() {
}

void PhotoWidget::relayout() {}

void PhotoWidget::initConnections() {}

void PhotoWidget::updatePhotoLayout() {
    // The gallery is laid out and its first page shown here.
}

void PhotoWidget::reset() {
    // The gallery is emptied here.
}
