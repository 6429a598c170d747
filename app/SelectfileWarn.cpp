#include "SelectfileWarn.h"

#include "window/UiFont.h"

#include <QLabel>
#include <QPushButton>

SelectfileWarn::SelectfileWarn(QWidget* parent)
    : FramelessDialog(parent, QSize(380, 204), FramelessDrag::Area::TopStrip) {
    initUi();
    relayout();
    initConnections();
}

int SelectfileWarn::showNotice(QWidget* parent) {
    auto* warn = new SelectfileWarn(parent);
    warn->setModal(true);
    return warn->exec();
}

int SelectfileWarn::showNotice(QWidget* parent, const QString& message) {
    auto* warn = new SelectfileWarn(parent);
    warn->messageLabel->setText(message);
    warn->setModal(true);
    return warn->exec();
}

void SelectfileWarn::initUi() {
    createHeader();
    iconLabel = createPictureLabel(QStringLiteral("QLabel{image: url(res/logo.png);}"));
    iconLabel->hide();
    okButton = createButton(QStringLiteral("QPushButton{border-image: url(res/3.png);}QPushButton:hover{border-image: "
                                           "url(res/15.png);}QPushButton:pressed{border-image: url(res/27.png); }"));
    messageLabel = createTextLabel(UiFont::points(13), Qt::AlignLeft | Qt::AlignTop,
                                   QStringLiteral("color: rgb(51, 51, 51)"), true);
    messageLabel->setText(QStringLiteral("请先选择你需要扫描的iTunes备份文件再进行扫描"));
}

void SelectfileWarn::relayout() {
    placeHeader();
    iconLabel->setGeometry(30, 74, 40, 48);
    messageLabel->setGeometry(88, 74, 230, 48);
    okButton->setGeometry((width() - 100) / 2, 154, 100, 36);
}

void SelectfileWarn::initConnections() {
    connect(okButton, &QPushButton::clicked, this, &SelectfileWarn::ok);
}
