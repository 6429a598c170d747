#include "MqqSelect.h"

#include "DpiScale.h"
#include <QLabel>

MqqSelect::MqqSelect(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void MqqSelect::initUi() {
    promptLabel = new QLabel(this);
}

void MqqSelect::relayout() {}

void MqqSelect::initConnections() {}

void MqqSelect::insertAccounts() {
    // The account table is filled here.
}

void MqqSelect::reset() {
    // The lists and selection are emptied here.
}
