#include "FramelessDialog.h"

#include "services/ConfigPlist.h"
#include "SeeThroughBackground.h"
#include "window/UiFont.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

FramelessDialog::FramelessDialog(QWidget* parent, const QSize& size, FramelessDrag::Area dragArea)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint),
      dragArea(dragArea) {
    setFixedSize(size);
    SeeThroughBackground::follow(this);
    setAttribute(Qt::WA_DeleteOnClose);
}

void FramelessDialog::ok() {
    accept();
    close();
}

void FramelessDialog::cancel() {
    reject();
    close();
}

double FramelessDialog::scale() const {
    return logicalDpiX() / 96.0;
}

int FramelessDialog::scaled(double n) const {
    return static_cast<int>(n * scale());
}

QLabel* FramelessDialog::createTextLabel(const QFont& font, Qt::Alignment alignment, const QString& styleSheet,
                                         bool wordWrap) {
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(alignment);
    label->setWordWrap(wordWrap);
    label->setStyleSheet(styleSheet);
    return label;
}

QLabel* FramelessDialog::createPictureLabel(const QString& styleSheet) {
    auto* label = new QLabel(this);
    label->setStyleSheet(styleSheet);
    return label;
}

QPushButton* FramelessDialog::createButton(const QString& styleSheet) {
    auto* button = new QPushButton(this);
    button->setStyleSheet(styleSheet);
    return button;
}

void FramelessDialog::createHeader() {
    logoLabel = createPictureLabel(QStringLiteral("QLabel{image: url(res/logo.png);}"));
    titleLabel = createTextLabel(UiFont::points(12), Qt::AlignLeft | Qt::AlignVCenter,
                                 QStringLiteral("color: rgb(255, 255, 255)"), false);
    titleLabel->setText(config.titleLabelText());
}

void FramelessDialog::placeHeader() {
    logoLabel->setGeometry(21, 9, 40, 40);
    // A line of the 12-point title is 24 pixels high, centred on the strip's line 29; it ends
    // inside the dialog.
    titleLabel->setGeometry(scaled(70), 17, std::min(scaled(302), width() - scaled(70) - 8), 24);
}

void FramelessDialog::paintFrame(QPainter& painter, const QSize& size, const ConfigPlist& store) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = size.width();
    const int h = size.height();
    painter.fillRect(4, 4, w - 8, h - 8, QColor(255, 255, 255, 255));
    painter.fillRect(4, 4, w - 8, 50, store.colorOr(QStringLiteral("UPPERWIDGET_BG_COLOR"), QColor(25, 130, 208, 255)));
    // Outlines from the body's edge outwards, alpha 40 - 10·√(4 - n) truncated: 40, 30, 25, 22.
    const int alphas[] = {40, 30, 25, 22};
    painter.setBrush(Qt::NoBrush);
    for (int n = 4; n >= 1; --n) {
        painter.setPen(QPen(QColor(0, 0, 0, alphas[4 - n]), 1));
        painter.drawRect(n, n, w - 2 * n, h - 2 * n);
    }
}

void FramelessDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFrame(painter, size(), config);
}

void FramelessDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !FramelessDrag::inDragArea(dragArea, event->pos(), size())) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    QWindow* window = windowHandle();
    if (window && window->startSystemMove()) return;
    // The window system does not move windows for us (no window manager, or one without the
    // move request): follow the cursor until the button is released.
    followingCursor = true;
    grabOffset = event->globalPos() - frameGeometry().topLeft();
}

void FramelessDialog::mouseMoveEvent(QMouseEvent* event) {
    if (!followingCursor) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        followingCursor = false;
        return;
    }
    move(event->globalPos() - grabOffset);
    event->accept();
}

void FramelessDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (followingCursor && event->button() == Qt::LeftButton) {
        followingCursor = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
