#include "DisplayWidget.h"

#include "DpiScale.h"

DisplayWidget::DisplayWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(160), s.y(530));
}

void DisplayWidget::initUi() {
}

void DisplayWidget::relayout() {}

void DisplayWidget::initConnections() {}

void DisplayWidget::reset() {
    // The items go back to their start state here.
}

void DisplayWidget::animate() {
    // The spinners advance here.
}
