#include "InterludeWidget.h"
#include "Picture.h"

#include "ClickableLabel.h"
#include "services/ConfigPlist.h"
#include "DesktopLinks.h"
#include "window/DpiScale.h"
#include "services/ServiceContacts.h"

#include <QPainter>
#include <QPaintEvent>

namespace {

const char* const scanningText = "正在进行扫描，请稍候";
const char* const finishedText = "扫描已完成，没有找到可以显示的数据";

ClickableLabel* makeServiceLabel(QWidget* parent) {
    auto* label = new ClickableLabel(parent);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(9);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setStyleSheet(QStringLiteral("color: rgb(73, 73, 73)"));
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

InterludeWidget::InterludeWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
    background = QBrush(config.colorOr(QStringLiteral("INTERLUDEWIDGET_BG_COLOR"), QColor(255, 255, 255, 255)));
    textFont = QFont(QStringLiteral("微软雅黑"));
    textFont.setPixelSize(18);
    textPen = QPen(config.colorOr(QStringLiteral("INTERLUDEWIDGET_TEXT_COLOR"), QColor(51, 51, 51)));
    textPen.setWidth(2);
    frameIndex = 4;
}

void InterludeWidget::initUi() {
    qqIconLabel = new QLabel(this);
    qqIconLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/qqcontact.png);}"));
    phoneIconLabel = new QLabel(this);
    phoneIconLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/phone.png);}"));
    serviceLabel = makeServiceLabel(this);
    serviceLabel->setText(QStringLiteral("客服：") + QString::fromUtf8(ServiceContacts::serviceNumber()));
    serviceLabel->setCursor(Qt::PointingHandCursor);
    hotlineLabel = makeServiceLabel(this);
    hotlineLabel->setText(QStringLiteral("咨询热线：") + QString::fromUtf8(ServiceContacts::firstHotline()) +
                          QStringLiteral(" / ") + QString::fromUtf8(ServiceContacts::secondHotline()));
    hotlineLabel->setCursor(Qt::ArrowCursor);
}

void InterludeWidget::relayout() {
    const QFontMetrics metrics(serviceLabel->font());
    const int w1 = metrics.horizontalAdvance(serviceLabel->text());
    const int w2 = metrics.horizontalAdvance(hotlineLabel->text());
    const int h = metrics.height();
    const int x0 = (width() - w1 - w2 - 28) / 2; // may be negative: the line is clipped on the left
    const int top = height() - 40;
    qqIconLabel->setGeometry(x0, top, 16, 19);
    serviceLabel->setGeometry(x0 + 20, top, w1, h);
    phoneIconLabel->setGeometry(x0 + w1 + 40, top, 16, 19);
    hotlineLabel->setGeometry(x0 + w1 + 60, top, w2, h);
}

void InterludeWidget::initConnections() {
    connect(serviceLabel, &ClickableLabel::clicked, this, &InterludeWidget::qqContact);
}

void InterludeWidget::setFinished(bool value) {
    finished = value;
    update();
}

QString InterludeWidget::text() const { return QString::fromUtf8(finished ? finishedText : scanningText); }

void InterludeWidget::animate() {
    frameIndex = frameIndex == 4 ? 1 : frameIndex + 1;
    update();
}

void InterludeWidget::qqContact() {
    DesktopLinks::open(DesktopLinks::address(config, QStringLiteral("URL_CONTACT_QQ"), "/1/qq/"));
}

void InterludeWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(event->rect(), background);
    const QPixmap picture = Picture::pixmap(frameIndex == 1   ? QStringLiteral("res/inter1.png")
                                            : frameIndex == 2 ? QStringLiteral("res/inter2.png")
                                                              : QStringLiteral("res/inter3.png"));
    painter.setPen(textPen);
    painter.setFont(textFont);
    const QString text = this->text();
    const int t = QFontMetrics(textFont).horizontalAdvance(text);
    const int left = (width() - t) / 2;
    const int top = height() - 150;
    painter.drawText(QRect(left, top, t, 100), Qt::AlignCenter, text);
    if (!finished) {
        const QString dots(qBound(1, frameIndex, 4), QLatin1Char('.'));
        painter.drawText(QRect(left + t, top, 100, 100), Qt::AlignLeft | Qt::AlignVCenter, dots);
    }
    const QSize size = Picture::size(picture);
    if (!picture.isNull()) painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2 - 50, picture);
}
