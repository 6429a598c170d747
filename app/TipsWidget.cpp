#include "TipsWidget.h"

#include "ConfigPlist.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

QFont uiFont(int pixelSize) {
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(pixelSize);
    return font;
}

QLabel* makeLabel(QWidget* parent, int pixelSize, const char* style) {
    auto* label = new QLabel(parent);
    label->setFont(uiFont(pixelSize));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(QString::fromUtf8(style));
    return label;
}

} // namespace

TipsWidget::TipsWidget(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setFixedSize(380, 224);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    initUi();
    relayout();
    initConnections();
}

void TipsWidget::initUi() {
    logoLabel = new QLabel(this);
    logoLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/logo.png);}"));
    titleLabel = makeLabel(this, 18, "color: rgb(255, 255, 255)");
    titleLabel->setText(QStringLiteral("温馨提示"));
    messageLabel = makeLabel(this, 16, "color: rgb(51, 51, 51)");
    messageLabel->setWordWrap(true);
    imageLabel = new QLabel(this);
    imageLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/icon_wancheng.png);}"));
    imageLabel->hide();
    detailLabel = makeLabel(this, 14, "color: rgb(51, 51, 51)");
    detailLabel->setWordWrap(true);
    detailLabel->hide();
    okButton = new QPushButton(this);
    okButton->setStyleSheet(QStringLiteral("QPushButton{border-image: url(res/4.png);}QPushButton:hover{border-image: "
                                           "url(res/16.png);}QPushButton:pressed{border-image: url(res/28.png); }"));
}

void TipsWidget::relayout() {
    if (tipType < 1 || tipType > 6) return;
    if (tipType == 4) setFixedSize(448, 258);
    const int w = width();
    const int h = height();
    logoLabel->setGeometry(21, 9, 40, 40);
    titleLabel->setGeometry(70, 17, 128, 24);
    okButton->setGeometry((w - 100) / 2, h - 60, 100, 36);
    // The message box shared by the numbers 1, 3, 5 and 6.
    const QRect wideBox(static_cast<int>(w * 0.1), 74, static_cast<int>(w * 0.8), h - 144);
    switch (tipType) {
    case 1:
        messageLabel->setText(QStringLiteral("扫描完成后，红色字体表示软件恢复出的记录，褐色字体表示设备原有记录，请您根据需要查看和导出。"));
        messageLabel->setGeometry(wideBox);
        break;
    case 2:
        messageLabel->setText(QStringLiteral("导出完成！"));
        messageLabel->setGeometry(w / 2 + 10, 64, static_cast<int>(w * 0.3), h - 144);
        imageLabel->setGeometry(w / 2 - 52, 84, 42, 42);
        imageLabel->show();
        break;
    case 3:
        messageLabel->setFont(uiFont(15));
        messageLabel->setText(QStringLiteral("若从iPhone设备恢复无法使用，可能是由于手机iOS版本过低。请升级iOS到9.2或以上确保正常使用本软件。"
                                             "或者使用“从iTunes备份恢复”功能恢复您的数据。"));
        messageLabel->setGeometry(wideBox);
        break;
    case 4:
        messageLabel->setFont(uiFont(21));
        messageLabel->setText(QStringLiteral("扫描失败，连接被中断！"));
        messageLabel->setGeometry(static_cast<int>(w * 0.3), 74, static_cast<int>(w * 0.6), 30);
        imageLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/disconnect.png);}"));
        imageLabel->setGeometry(60, 74, 56, 56);
        imageLabel->show();
        detailLabel->setText(QStringLiteral("温馨提示：\r\n请重新连接手机，扫描过程中请勿移动\r\n手机以免接触不良导致扫描失败。"));
        detailLabel->setGeometry(static_cast<int>(w * 0.3), 100, static_cast<int>(w * 0.7), 80);
        detailLabel->show();
        break;
    case 5:
        messageLabel->setFont(uiFont(15));
        messageLabel->setText(QStringLiteral("当前备份目录可用控件小于5GB，若备份失败请清理存储空间后重新备份！"));
        messageLabel->setGeometry(wideBox);
        break;
    case 6:
        messageLabel->setFont(uiFont(18));
        messageLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        messageLabel->setGeometry(wideBox);
        break;
    }
}

void TipsWidget::initConnections() {
    connect(okButton, &QPushButton::clicked, this, &TipsWidget::ok);
}

void TipsWidget::ok() {
    accept();
    close();
}

void TipsWidget::cancel() {
    reject();
    close();
}

void TipsWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();
    painter.fillRect(4, 4, w - 8, h - 8, QColor(255, 255, 255, 255));
    painter.fillRect(4, 4, w - 8, 50, config.colorOr(QStringLiteral("UPPERWIDGET_BG_COLOR"), QColor(25, 130, 208, 255)));
    const int alphas[] = {40, 30, 25, 22};
    for (int n = 4; n >= 1; --n) {
        painter.setPen(QColor(0, 0, 0, alphas[4 - n]));
        painter.drawRect(n, n, w - 2 * n, h - 2 * n);
    }
}
