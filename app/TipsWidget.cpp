#include "TipsWidget.h"

#include "window/UiFont.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

TipsWidget::TipsWidget(QWidget* parent) : FramelessDialog(parent, QSize(380, 224), FramelessDrag::Area::TopStrip) {
    initUi();
    relayout();
    initConnections();
}

int TipsWidget::showTip(QWidget* parent, int tipType) {
    auto* tips = new TipsWidget(parent);
    tips->tipType = tipType;
    tips->relayout();
    tips->setAttribute(Qt::WA_ShowModal);
    return tips->exec();
}

int TipsWidget::showTip(QWidget* parent, int tipType, const QString& message) {
    auto* tips = new TipsWidget(parent);
    tips->tipType = tipType;
    tips->relayout();
    if (tipType == 7)
        tips->listView->setPlainText(message);
    else
        tips->messageLabel->setText(message);
    tips->setAttribute(Qt::WA_ShowModal);
    return tips->exec();
}

void TipsWidget::initUi() {
    const Qt::Alignment leftCentred = Qt::AlignLeft | Qt::AlignVCenter;
    const QString dark = QStringLiteral("color: rgb(51, 51, 51)");
    logoLabel = createPictureLabel(QStringLiteral("QLabel{image: url(res/logo.png);}"));
    titleLabel = createTextLabel(UiFont::pixels(18), leftCentred, QStringLiteral("color: rgb(255, 255, 255)"), false);
    titleLabel->setText(QStringLiteral("温馨提示"));
    messageLabel = createTextLabel(UiFont::pixels(16), leftCentred, dark, true);
    imageLabel = createPictureLabel(QStringLiteral("QLabel{image: url(res/icon_wancheng.png);}"));
    imageLabel->hide();
    detailLabel = createTextLabel(UiFont::pixels(14), leftCentred, dark, true);
    detailLabel->hide();
    listView = new QPlainTextEdit(this);
    listView->setReadOnly(true);
    listView->setFont(UiFont::pixels(13));
    listView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    listView->setStyleSheet(dark + QStringLiteral("; border: 1px solid rgb(210, 210, 210)"));
    listView->hide();
    okButton = createButton(QStringLiteral("QPushButton{border-image: url(res/4.png);}QPushButton:hover{border-image: "
                                           "url(res/16.png);}QPushButton:pressed{border-image: url(res/28.png); }"));
}

void TipsWidget::relayout() {
    // Every number, an unknown one too, shows the logo, the heading and the OK button in their
    // places; an unknown number shows no message.
    if (tipType == 4) setFixedSize(448, 258);
    if (tipType == 7) setFixedSize(520, 360);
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
        messageLabel->setFont(UiFont::pixels(15));
        messageLabel->setText(QStringLiteral("若从iPhone设备恢复无法使用，可能是由于手机iOS版本过低。请升级iOS到9.2或以上确保正常使用本软件。"
                                             "或者使用“从iTunes备份恢复”功能恢复您的数据。"));
        messageLabel->setGeometry(wideBox);
        break;
    case 4:
        messageLabel->setFont(UiFont::pixels(21));
        messageLabel->setText(QStringLiteral("扫描失败，连接被中断！"));
        messageLabel->setGeometry(static_cast<int>(w * 0.3), 74, static_cast<int>(w * 0.6), 30);
        imageLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/disconnect.png);}"));
        imageLabel->setGeometry(60, 74, 56, 56);
        imageLabel->show();
        detailLabel->setText(QStringLiteral("温馨提示：\n请重新连接手机，扫描过程中请勿移动\n手机以免接触不良导致扫描失败。"));
        detailLabel->setGeometry(static_cast<int>(w * 0.3), 100, static_cast<int>(w * 0.7), 80);
        detailLabel->show();
        break;
    case 5:
        messageLabel->setFont(UiFont::pixels(15));
        messageLabel->setText(QStringLiteral("当前备份目录可用控件小于5GB，若备份失败请清理存储空间后重新备份！"));
        messageLabel->setGeometry(wideBox);
        break;
    case 7:
        messageLabel->setFont(UiFont::pixels(15));
        messageLabel->setText(QStringLiteral("扫描已完成，但以下数据未能完整读取，相应分类的结果不完整："));
        messageLabel->setGeometry(24, 60, w - 48, 44);
        listView->setGeometry(24, 108, w - 48, h - 180);
        listView->show();
        break;
    case 6:
        messageLabel->setFont(UiFont::pixels(18));
        messageLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        messageLabel->setGeometry(wideBox);
        break;
    }
}

void TipsWidget::initConnections() {
    connect(okButton, &QPushButton::clicked, this, &TipsWidget::ok);
}
