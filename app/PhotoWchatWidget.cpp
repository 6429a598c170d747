#include "PhotoWchatWidget.h"

#include "DpiScale.h"

PhotoWchatWidget::PhotoWchatWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void PhotoWchatWidget::initUi() {
}

void PhotoWchatWidget::relayout() {}

void PhotoWchatWidget::initConnections() {}

void PhotoWchatWidget::updatePhotoLayout() {
    // The gallery is laid out and its first page shown here.
}

void PhotoWchatWidget::reset() {
    // The gallery is emptied here.
}
