#include "CompleteWidget.h"

#include "DpiScale.h"

CompleteWidget::CompleteWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(70));
}

void CompleteWidget::initUi() {
}

void CompleteWidget::relayout() {}

void CompleteWidget::initConnections() {}
