#include "CompleteWarn.h"

#include "window/UiFont.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

CompleteWarn::CompleteWarn(QWidget* parent) : FramelessDialog(parent, QSize(380, 204), FramelessDrag::Area::TopStrip) {
    initUi();
    relayout();
    initConnections();
}

bool CompleteWarn::confirmReturn(QWidget* parent) {
    auto* warn = new CompleteWarn(parent);
    warn->setAttribute(Qt::WA_ShowModal);
    return warn->exec() == QDialog::Accepted;
}

int CompleteWarn::showWaitNotice(QWidget* parent) {
    auto* warn = new CompleteWarn(parent);
    warn->messageLabel->setText(QStringLiteral("微信帐号扫描中，\n请耐心等待..."));
    warn->cancelButton->hide();
    warn->iconLabel->show();
    warn->relayout();
    warn->setAttribute(Qt::WA_ShowModal);
    return warn->exec();
}

void CompleteWarn::initUi() {
    createHeader();
    titleLabel->setText(QStringLiteral("温馨提示"));
    iconLabel = createPictureLabel(QStringLiteral("QLabel{image: url(res/dengdaiicon.png);}"));
    iconLabel->hide();
    okButton = createButton(QStringLiteral("QPushButton{border-image: url(res/4.png);}QPushButton:hover{border-image: "
                                           "url(res/16.png);}QPushButton:pressed{border-image: url(res/28.png); }"));
    cancelButton = createButton(QStringLiteral("QPushButton{border-image: url(res/5.png);}QPushButton:hover{border-image: "
                                               "url(res/17.png);}QPushButton:pressed{border-image: url(res/29.png); }"));
    messageLabel = createTextLabel(UiFont::points(12), Qt::AlignHCenter | Qt::AlignVCenter,
                                   QStringLiteral("color: rgb(51, 51, 51)"), true);
    messageLabel->setText(QStringLiteral("你确认要返回吗？\n如果返回了，扫描的结果将不会保存"));
}

void CompleteWarn::relayout() {
    placeHeader();
    const int w = width();
    // The message keeps at least two lines' room; a longer text makes the dialog taller.
    const int textWidth = iconLabel->isHidden() ? 270 : 180;
    const int textHeight = std::max(48, messageLabel->heightForWidth(textWidth));
    const int extra = textHeight - 48;
    setFixedSize(380, 204 + extra);
    if (iconLabel->isHidden()) {
        // The question alone, centred as initUi aligned it, OK and Cancel side by side.
        messageLabel->setGeometry(55, 74, textWidth, textHeight);
        okButton->setGeometry(60, 154 + extra, 100, 36);
    } else {
        messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        messageLabel->setGeometry((w - 240) / 2 + 60, 74, textWidth, textHeight);
        iconLabel->setGeometry((w - 240) / 2, 77 + extra / 2, 43, 43);
        okButton->setGeometry((w - 100) / 2, 154 + extra, 100, 36);
    }
    cancelButton->setGeometry(216, 154 + extra, 100, 36);
}

void CompleteWarn::initConnections() {
    connect(okButton, &QPushButton::clicked, this, &CompleteWarn::ok);
    connect(cancelButton, &QPushButton::clicked, this, &CompleteWarn::cancel);
}
