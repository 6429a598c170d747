#include "TextmsgWidget.h"

#include "DpiScale.h"

TextmsgWidget::TextmsgWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void TextmsgWidget::initUi() {
}

void TextmsgWidget::relayout() {}

void TextmsgWidget::initConnections() {}

void TextmsgWidget::updateTextmsg() {
    // The conversation list is filled here.
}

void TextmsgWidget::reset() {
    // The lists and selection are emptied here.
}
