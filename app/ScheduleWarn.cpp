#include "ScheduleWarn.h"

#include "window/UiFont.h"

#include <QLabel>
#include <QPushButton>

ScheduleWarn::ScheduleWarn(QWidget* parent) : FramelessDialog(parent, QSize(340, 204), FramelessDrag::Area::Nowhere) {
    initUi();
    relayout();
    initConnections();
}

bool ScheduleWarn::confirmStop(QWidget* parent) {
    return (new ScheduleWarn(parent))->exec() == QDialog::Accepted;
}

void ScheduleWarn::initUi() {
    createHeader();
    iconLabel = createPictureLabel(QStringLiteral("QLabel{image: url(res/logo.png);}"));
    okButton = createButton(QStringLiteral("QPushButton{border-image: url(res/6.png);}QPushButton:hover{border-image: "
                                           "url(res/18.png);}QPushButton:pressed{border-image: url(res/30.png); }"));
    cancelButton = createButton(QStringLiteral("QPushButton{border-image: url(res/5.png);}QPushButton:hover{border-image: "
                                               "url(res/17.png);}QPushButton:pressed{border-image: url(res/29.png); }"));
    messageLabel = createTextLabel(UiFont::points(13), Qt::AlignLeft, QStringLiteral("color: rgb(51, 51, 51)"), true);
    messageLabel->setText(QStringLiteral("扫描进度不能被更新，你确定要停止扫描吗？"));
}

void ScheduleWarn::relayout() {
    placeHeader();
    iconLabel->setGeometry(30, 74, 40, 48);
    messageLabel->setGeometry(88, 74, 230, 48);
    okButton->setGeometry(40, 154, 100, 36);
    cancelButton->setGeometry(196, 154, 100, 36);
}

void ScheduleWarn::initConnections() {
    connect(okButton, &QPushButton::clicked, this, &ScheduleWarn::ok);
    connect(cancelButton, &QPushButton::clicked, this, &ScheduleWarn::cancel);
}
