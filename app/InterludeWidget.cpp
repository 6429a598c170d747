#include "InterludeWidget.h"

#include "DpiScale.h"

InterludeWidget::InterludeWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void InterludeWidget::initUi() {
}

void InterludeWidget::relayout() {}

void InterludeWidget::initConnections() {}

void InterludeWidget::animate() {
    // The pictures and the dots advance here.
}
