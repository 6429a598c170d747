#include "DriverDialog.h"

#include "window/UiFont.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

DriverDialog::DriverDialog(QWidget* parent)
    : FramelessDialog(parent, QSize(548, 328), FramelessDrag::Area::TopStripLeftOfCorner) {
    initUi();
    relayout();
    initConnections();
}

void DriverDialog::initUi() {
    createHeader();
    cancelButton = createButton(QStringLiteral(
        "QPushButton{border-image: url(res/5.png);}QPushButton:hover{border-image: url(res/17.png);}"
        "QPushButton:pressed{border-image: url(res/29.png); }QPushButton:!enabled{border-image: url(res/41.png); }"));
    progressBar = new QProgressBar(this);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; background:rgb(220,220,220);border-radius: 5px; text-align: center} "
        "QProgressBar::chunk { background-color: #4ece45; border-radius:5px;}"));
    progressBar->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    statusLabel = createTextLabel(UiFont::points(13), Qt::AlignLeft | Qt::AlignVCenter,
                                  QStringLiteral("color: rgb(73, 73, 73)"), true);
    statusLabel->setText(QStringLiteral("正在下载驱动，请稍后..."));
}

void DriverDialog::relayout() {
    placeHeader();
    const int w = width();
    const int h = height();
    progressBar->setGeometry(static_cast<int>(w * 0.1), h / 2 - scaled(26), static_cast<int>(w * 0.8), scaled(12));
    statusLabel->setGeometry(static_cast<int>(w * 0.1), h / 2 - scaled(74), static_cast<int>(w * 0.8), scaled(24));
    cancelButton->setGeometry((w - scaled(100)) / 2, h - scaled(65), scaled(100), scaled(36));
}

void DriverDialog::initConnections() {
    // The one button ends the dialog as accepted, whatever its picture says.
    connect(cancelButton, &QPushButton::clicked, this, &DriverDialog::ok);
}
