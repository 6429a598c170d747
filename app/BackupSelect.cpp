#include "BackupSelect.h"
#include "Picture.h"

#include "NoFocusDelegate.h"
#include "window/UiFont.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

BackupSelect::BackupSelect(QWidget* parent)
    : FramelessDialog(parent, QSize(648, 478), FramelessDrag::Area::TopStripLeftOfCorner) {
    initUi();
    relayout();
    initConnections();
}

void BackupSelect::initUi() {
    logoLabel = createPictureLabel(QStringLiteral("QLabel{image: url(res/logo.png);}"));
    // The title is a picture.
    titleLabel = createPictureLabel(QStringLiteral("QLabel{image: url(res/titlefree.png);}"));
    titleLabel->setFont(UiFont::points(12));
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    okButton = createButton(QStringLiteral(
        "QPushButton{border-image: url(res/usrok.png);}QPushButton:hover{border-image: url(res/usrokh.png);}"
        "QPushButton:pressed{border-image: url(res/usrokd.png); }QPushButton:!enabled{border-image: url(res/usrokdis.png); }"));
    okButton->setEnabled(false);
    closeButton = createButton(QStringLiteral(
        "QPushButton{border-image: url(res/close.png);}QPushButton:hover{border-image: url(res/closeh.png);}"
        "QPushButton:pressed{border-image: url(res/closed.png); }"));
    closeButton->hide();
    messageLabel = createTextLabel(UiFont::points(13), Qt::AlignCenter, QStringLiteral("color: rgb(25, 130, 208)"), true);
    messageLabel->setText(QStringLiteral("扫描到您有多部手机连接，点击选择需要扫描的设备"));

    deviceTable = new QTableWidget(this);
    deviceTable->setFont(UiFont::points(11));
    deviceTable->setStyleSheet(QStringLiteral("QTableWidget::item:selected { background-color: rgb(177, 210, 233) };"));
    deviceTable->horizontalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar{background:transparent; height:10px;}QScrollBar::handle{background:lightgray; border:2px solid "
        "transparent; border-radius:5px;}QScrollBar::handle:hover{background:gray;}QScrollBar::sub-line{background:"
        "transparent;}QScrollBar::add-line{background:transparent;}"));
    deviceTable->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar{background:transparent; width: 10px;}QScrollBar::handle{background:lightgray; border:2px solid "
        "transparent; border-radius:5px;}QScrollBar::handle:hover{background:gray;}QScrollBar::sub-line{background:"
        "transparent;}QScrollBar::add-line{background:transparent;}"));
    deviceTable->setItemDelegate(new NoFocusDelegate(deviceTable));
    deviceTable->setColumnCount(1);
    deviceTable->setColumnWidth(0, 300);
    deviceTable->setRowCount(0);
    deviceTable->horizontalHeader()->setVisible(false);
    deviceTable->verticalHeader()->setVisible(false);
    deviceTable->setShowGrid(false);
    deviceTable->setFrameShape(QFrame::NoFrame);
    deviceTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    deviceTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    deviceTable->setSelectionMode(QAbstractItemView::SingleSelection);
}

void BackupSelect::relayout() {
    const int w = width();
    const int h = height();
    placeHeader();
    messageLabel->setGeometry(0, 60, w, 45);
    okButton->setGeometry((w - 140) / 2, h - 60, 140, 46);
    deviceTable->setGeometry((w - 300) / 2, 110, 300, 250);
    closeButton->setGeometry(w - scaled(40), scaled(10), scaled(30), scaled(24));
}

void BackupSelect::initConnections() {
    connect(okButton, &QPushButton::clicked, this, &BackupSelect::ok);
    connect(closeButton, &QPushButton::clicked, this, &BackupSelect::cancel);
    connect(deviceTable, SIGNAL(cellPressed(int, int)), this, SLOT(itemSelected(int, int)));
}

void BackupSelect::itemSelected(int, int) {
    okButton->setEnabled(true);
}

void BackupSelect::ok() {
    selectedRow = deviceTable->currentRow();
    FramelessDialog::ok();
}

BackupItem::BackupItem(const QString& name, QWidget* parent)
    : QWidget(parent), name(name), font(UiFont::pixels(14)), pen(QColor(51, 51, 51), 1) {
    setFixedSize(300, 50);
}

void BackupItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.setFont(font);
    // The separator between rows.
    painter.fillRect(0, 0, width(), 1, QColor(231, 231, 231));
    const QPixmap picture = Picture::pixmap(QStringLiteral("res/backupselect.png"));
    if (!picture.isNull()) painter.drawPixmap(QRect(46, 4, 208, 42), picture);
    // The name comes from the device: one line of plain text.
    const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideRight, 200);
    painter.drawText(QRect(50, 10, 200, 30), Qt::AlignCenter | Qt::TextSingleLine, shown);
}
