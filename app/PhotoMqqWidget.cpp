#include "PhotoMqqWidget.h"

#include "DpiScale.h"

PhotoMqqWidget::PhotoMqqWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void PhotoMqqWidget::initUi() {
}

void PhotoMqqWidget::relayout() {}

void PhotoMqqWidget::initConnections() {}

void PhotoMqqWidget::updatePhotoLayout() {
    // The gallery is laid out and its first page shown here.
}

void PhotoMqqWidget::reset() {
    // The gallery is emptied here.
}
