#include "FilesWidget.h"

#include "DpiScale.h"

#include <QPainter>

FilesWidget::FilesWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(575));
}

void FilesWidget::initUi() {}

void FilesWidget::relayout() {}

void FilesWidget::initConnections() {}

void FilesWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
