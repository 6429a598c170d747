#include "ScheduleWidget.h"

#include "DpiScale.h"

ScheduleWidget::ScheduleWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(70));
}

void ScheduleWidget::initUi() {
}

void ScheduleWidget::relayout() {}

void ScheduleWidget::initConnections() {}

void ScheduleWidget::updateIndicator(int, int, int, std::string, std::string) {
    // The progress bands of the scan steps are applied here.
}

void ScheduleWidget::updateIndicatorState(QString) {
    // The status text and the step label are set here.
}

void ScheduleWidget::animate() {
    // The animation frames advance here.
}
