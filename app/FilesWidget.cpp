#include "FilesWidget.h"

#include "DpiScale.h"

#include <QPainter>
#include <QTableWidget>

FilesWidget::FilesWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(575));
}

void FilesWidget::initUi() {
    backupTable = new QTableWidget(this);
    backupTable->hide();  // hidden until the list is filled
}

int FilesWidget::currentBackupRow() const {
    return backupTable ? backupTable->currentRow() : -1;
}

void FilesWidget::relayout() {}

void FilesWidget::initConnections() {}

void FilesWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
