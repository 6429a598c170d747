#include "WchatSelect.h"

#include "DpiScale.h"
#include <QLabel>

WchatSelect::WchatSelect(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void WchatSelect::initUi() {
    titleLabel = new QLabel(this);
}

void WchatSelect::relayout() {}

void WchatSelect::initConnections() {}

void WchatSelect::insertAccounts() {
    // The account table is filled from the backup index here.
}

void WchatSelect::updateState(QString, int) {
    // The account row's progress is shown here.
}

void WchatSelect::showWchatRecord() {
    // The chosen account is opened here.
}
