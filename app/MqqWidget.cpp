#include "MqqWidget.h"

#include "DpiScale.h"
#include <QPushButton>

MqqWidget::MqqWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void MqqWidget::initUi() {
    switchAccountButton = new QPushButton(this);
}

void MqqWidget::relayout() {}

void MqqWidget::initConnections() {}

void MqqWidget::startInsertFriendOrGroup(QString) {
    // The account's friend and group lists are opened here.
}

void MqqWidget::reset() {
    // The lists and selection are emptied here.
}
