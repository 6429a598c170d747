#include "CompleteTipWidget.h"
#include "Picture.h"

#include "window/UiFont.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

const char* const picturePath = "res/completetip.png";

} // namespace

CompleteTipWidget::CompleteTipWidget(QWidget* parent)
    : FramelessDialog(parent, QSize(498, 328), FramelessDrag::Area::TopStrip) {
    initUi();
    relayout();
    initConnections();
}

int CompleteTipWidget::showResult(QWidget* parent, int deletedChatCount) {
    auto* tip = new CompleteTipWidget(parent);
    tip->messageLabel->setText(QStringLiteral("共成功恢复 ") + QString::number(deletedChatCount) +
                               QStringLiteral(" 条已删除聊天记录。"));
    tip->setModal(true);
    return tip->exec();
}

void CompleteTipWidget::initUi() {
    createHeader();
    okButton = createButton(QStringLiteral("QPushButton{border-image: url(res/onok.png);}QPushButton:hover{border-image: "
                                           "url(res/onokh.png);}QPushButton:pressed{border-image: url(res/onokd.png); }"));
    messageLabel = createTextLabel(UiFont::points(9), Qt::AlignLeft | Qt::AlignVCenter,
                                   QStringLiteral("color: rgb(51, 51, 51)"), true);
}

void CompleteTipWidget::relayout() {
    placeHeader();
    const int w = width();
    const int h = height();
    // The picture's own size places the line; a missing picture counts as 0 by 0.
    const QSize size = Picture::size(Picture::image(QString::fromLatin1(picturePath)));
    const int iw = size.width();
    const int ih = size.height();
    const double s = scale();
    messageLabel->setGeometry(static_cast<int>((w - iw - 8) / 2 + 4 * s), static_cast<int>((h - ih) / 2 - 30 * s), iw,
                              scaled(30));
    okButton->setGeometry((w - 140) / 2, h - 70, 140, 46);
}

void CompleteTipWidget::initConnections() {
    connect(okButton, &QPushButton::clicked, this, &CompleteTipWidget::ok);
}

void CompleteTipWidget::paintEvent(QPaintEvent* event) {
    FramelessDialog::paintEvent(event);
    const QImage picture = Picture::image(QString::fromLatin1(picturePath));
    if (picture.isNull()) return;
    const QSize size = Picture::size(picture);
    QPainter painter(this);
    painter.drawImage((width() - size.width()) / 2, (height() - size.height()) / 2, picture);
}
