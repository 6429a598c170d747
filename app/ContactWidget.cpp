#include "ContactWidget.h"

#include "DpiScale.h"

ContactWidget::ContactWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void ContactWidget::initUi() {
}

void ContactWidget::relayout() {}

void ContactWidget::initConnections() {}

void ContactWidget::insertAddressDetails() {
    // The contacts table is filled here.
}

void ContactWidget::reset() {
    // The lists and selection are emptied here.
}
