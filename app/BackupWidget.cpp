#include "BackupWidget.h"

#include "AppleServiceControl.h"
#include "DpiScale.h"
#include "MainWindow.h"

#include <QPainter>

#include <iostream>

BackupWidget::BackupWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(575));
}

void BackupWidget::initUi() {}

void BackupWidget::relayout() {}

void BackupWidget::initConnections() {
    connect(this, SIGNAL(addorremoveEvent(int, std::string)), this, SLOT(addorremoveEventImpl(int,std::string)));
}

void BackupWidget::onDeviceEvent(int event, const std::string& eventUdid) {
    emit addorremoveEvent(event, eventUdid);
    std::cout << event << std::endl;
    std::cout << eventUdid << std::endl;
}

void BackupWidget::getphoneList() {
    // The device detection lists the connected devices here.
}

void BackupWidget::getphoneListVergin() {
    // The start-up check: without a service manager to ask there is nothing to check, and an
    // installed service needs no driver.
    const AppleServiceControl::Status status = AppleServiceControl().query();
    if (!status.managerAvailable || status.exists) return;
    pageState = ServiceMissing;
    repaint();
    if (auto* window = qobject_cast<MainWindow*>(parentWidget())) window->installDriver();
}

void BackupWidget::addorremoveEventImpl(int, std::string) {
    // Device arrival and removal change the page's state here.
}

void BackupWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
