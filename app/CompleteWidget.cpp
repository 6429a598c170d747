#include "CompleteWidget.h"

#include "ClickableLabel.h"
#include "services/ConfigPlist.h"
#include "DesktopLinks.h"
#include "window/DpiScale.h"
#include "services/ServiceContacts.h"
#include "window/UiFont.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

namespace {

const QString& servicePrompt() {
    static const QString prompt = QStringLiteral("有任何疑问请联系客服：");
    return prompt;
}

} // namespace

CompleteWidget::CompleteWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(70));
}

void CompleteWidget::initUi() {
    titleLabel = new QLabel(this);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(UiFont::points(13));
    titleLabel->setAlignment(Qt::AlignVCenter);
    titleLabel->setStyleSheet(config.styleSheetOr(QStringLiteral("COMPLETEWIDGET_TEXT_COLOR"),
                                                  QStringLiteral("color: rgb(52, 52, 52);")));
    titleLabel->setText(QStringLiteral("从iTunes备份文件恢复"));

    serviceLabel = new QLabel(this);
    serviceLabel->setTextFormat(Qt::PlainText);
    serviceLabel->setFont(UiFont::points(9));
    serviceLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    serviceLabel->setWordWrap(false);
    serviceLabel->setStyleSheet(QStringLiteral("color: rgb(73, 73, 73)"));
    serviceLabel->setText(servicePrompt());

    contactLabel = new ClickableLabel(this);
    contactLabel->setTextFormat(Qt::PlainText);
    contactLabel->setFont(UiFont::points(9));
    contactLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    contactLabel->setStyleSheet(QStringLiteral("color: rgb(67, 185, 242)"));
    contactLabel->setCursor(Qt::PointingHandCursor);
    contactLabel->setText(QString::fromUtf8(ServiceContacts::serviceNumber()));

    qqIconLabel = new QLabel(this);
    qqIconLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/qqcontact.png);}"));

    iconLabel = new QLabel(this);
}

void CompleteWidget::relayout() {
    const int w = width();
    const int h = height();
    // The title's box is as wide as the service prompt measured in the title's own font, plus 50.
    const QFontMetrics titleMetrics(titleLabel->font());
    const int th = titleMetrics.height();
    titleLabel->setGeometry(120, (h - th) / 2, titleMetrics.horizontalAdvance(servicePrompt()) + 50, th);
    iconLabel->setGeometry(25, (h - 66) / 2, 66, 66);
    // The service line ends 20 pixels from the right edge, with 4 pixels on each side of the icon.
    const QFontMetrics lineMetrics(serviceLabel->font());
    const int p = lineMetrics.horizontalAdvance(serviceLabel->text());
    const int c = lineMetrics.horizontalAdvance(contactLabel->text());
    const int lh = lineMetrics.height();
    serviceLabel->setGeometry(w - p - c - 44, (h - lh) / 2, p, lh);
    qqIconLabel->setGeometry(w - c - 40, (h - 19) / 2, 16, 19);
    contactLabel->setGeometry(w - c - 20, (h - lh) / 2, c, lh);
}

void CompleteWidget::initConnections() {
    connect(contactLabel, &ClickableLabel::clicked, this, &CompleteWidget::openLink);
}

void CompleteWidget::setSource(ScanSource scanSource) {
    switch (scanSource) {
    case ScanSource::ListedBackup:
        titleLabel->setText(QStringLiteral("从iTunes备份文件恢复"));
        iconLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/itunes.png);}"));
        break;
    case ScanSource::DeviceBackup:
        titleLabel->setText(QStringLiteral("从iPhone备份文件恢复"));
        iconLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/iphone.png);}"));
        break;
    case ScanSource::DatabaseFile:
        titleLabel->setText(QStringLiteral("从自定义数据库文件恢复"));
        iconLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/itunes.png);}"));
        break;
    case ScanSource::None:
        break;
    }
}

void CompleteWidget::openLink() {
    DesktopLinks::open(DesktopLinks::address(config, QStringLiteral("URL_CONTACT_QQ"), "/1/qq/"));
}

void CompleteWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), config.colorOr(QStringLiteral("COMPLETEWIDGET_BG_COLOR"), QColor(246, 246, 246, 255)));
    painter.fillRect(0, height() - 1, width(), 1, QColor(220, 220, 220, 255));
}
