#include "DriverDialog.h"

#include "ConfigPlist.h"
#include "DpiScale.h"

#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QtMath>

namespace {

constexpr int dialogWidth = 548;
constexpr int dialogHeight = 328;
constexpr int stripHeight = 50;
constexpr int stripRightExcluded = 60;

} // namespace

DriverDialog::DriverDialog(QWidget* parent)
    // Given to the base, the flags keep the dialog a window of its own above its parent.
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint) {
    setFixedSize(dialogWidth, dialogHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    initUi();
    relayout();
    initConnections();
}

void DriverDialog::initUi() {
    logoLabel = new QLabel(this);
    logoLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/logo.png);}"));
    titleLabel = new QLabel(this);
    titleLabel->setFont(QFont(QStringLiteral("微软雅黑"), 12));
    titleLabel->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255)"));
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel->setText(config.titleLabelText());

    cancelButton = new QPushButton(this);
    cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image: url(res/5.png);}QPushButton:hover{border-image: url(res/17.png);}"
        "QPushButton:pressed{border-image: url(res/29.png); }QPushButton:!enabled{border-image: url(res/41.png); }"));

    progressBar = new QProgressBar(this);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; background:rgb(220,220,220);border-radius: 5px; text-align: center} "
        "QProgressBar::chunk { background-color: #4ece45; border-radius:5px;}"));
    progressBar->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    statusLabel = new QLabel(this);
    statusLabel->setFont(QFont(QStringLiteral("微软雅黑"), 13));
    statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusLabel->setWordWrap(true);
    statusLabel->setStyleSheet(QStringLiteral("color: rgb(73, 73, 73)"));
    statusLabel->setText(QStringLiteral("正在下载驱动，请稍后..."));
}

void DriverDialog::relayout() {
    const double s = DpiScale::of(*this).sx;
    const auto scaled = [s](double n) { return static_cast<int>(s * n); };
    const int w = dialogWidth;
    const int h = dialogHeight;
    logoLabel->setGeometry(21, 9, 40, 40);
    titleLabel->setGeometry(scaled(70), 21, scaled(302), scaled(16));
    progressBar->setGeometry(static_cast<int>(w * 0.1), h / 2 - scaled(26), static_cast<int>(w * 0.8), scaled(12));
    statusLabel->setGeometry(static_cast<int>(w * 0.1), h / 2 - scaled(74), static_cast<int>(w * 0.8), scaled(24));
    const int buttonWidth = scaled(100);
    cancelButton->setGeometry((w - buttonWidth) / 2, h - scaled(65), buttonWidth, scaled(36));
}

void DriverDialog::initConnections() {
    // The one button ends the dialog as accepted, whatever its picture says.
    connect(cancelButton, &QPushButton::clicked, this, &DriverDialog::ok);
}

void DriverDialog::ok() {
    accept();
    close();
}

void DriverDialog::cancel() {
    reject();
    close();
}

bool DriverDialog::dragsAt(const QPoint& pos) const {
    return pos.y() <= stripHeight && pos.x() < width() - stripRightExcluded;
}

void DriverDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();
    painter.fillRect(4, 4, w - 8, h - 8, QColor(255, 255, 255, 255));
    painter.fillRect(4, 4, w - 8, stripHeight, config.colorOr(QStringLiteral("UPPERWIDGET_BG_COLOR"), QColor(25, 130, 208, 255)));
    for (int n = 4; n >= 1; --n) {
        painter.setPen(QColor(0, 0, 0, static_cast<int>(40 - 10 * qSqrt(4 - n))));
        painter.drawRect(n, n, w - 2 * n, h - 2 * n);
    }
}

void DriverDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragsAt(event->pos())) {
        dragging = true;
        dragAnchor = event->globalPos() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void DriverDialog::mouseMoveEvent(QMouseEvent* event) {
    if (dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPos() - dragAnchor);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void DriverDialog::mouseReleaseEvent(QMouseEvent* event) {
    dragging = false;
    QDialog::mouseReleaseEvent(event);
}
