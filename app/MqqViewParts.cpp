#include "MqqViewParts.h"
#include "Picture.h"

#include "ClickableLabel.h"
#include "window/UiFont.h"
#include "ViewStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

const QColor kLine(228, 228, 228);
const QColor kShown(222, 236, 248);

} // namespace

SubLineEdit::SubLineEdit(QWidget* parent) : QLineEdit(parent) {}

const QString& SubLineEdit::hint() {
    static const QString text = QStringLiteral("搜索：好友，群");
    return text;
}

void SubLineEdit::focusInEvent(QFocusEvent*) {
    if (!hintShown) return;
    setText(QString());
    hintShown = false;
}

void SubLineEdit::focusOutEvent(QFocusEvent*) {
    setText(hint());
    hintShown = true;
}

MqqSectionItem::MqqSectionItem(QWidget* parent, bool selected) : QWidget(parent), selected(selected) {}

void MqqSectionItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit press();
}

void MqqSectionItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), Qt::white);
    const QPixmap image = Picture::pixmap(selected ? activeImage : inactiveImage);
    if (selected) {
        painter.fillRect(0, h - 4, w, 4, QColor(0, 196, 73));
    } else {
        painter.fillRect(0, h - 1, w, 1, QColor(220, 220, 220));
    }
    painter.drawPixmap((w - Picture::size(image).width()) / 2, 7, image);
    painter.setFont(UiFont::points(10));
    painter.setPen(selected ? QColor(72, 154, 213) : QColor(181, 181, 181));
    painter.drawText(QRect(0, h - 22, w, 16), Qt::AlignCenter, title);
}

MqqTableHeader::MqqTableHeader(QWidget* parent) : QWidget(parent) {
    setFixedSize(380, 36);
    initUi();
    relayout();
}

void MqqTableHeader::initUi() {
    const auto title = [this](const char* text) {
        auto* label = new ClickableLabel(this);
        label->setFont(UiFont::points(10));
        label->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51)"));
        label->setAlignment(Qt::AlignCenter);
        label->setText(QString::fromUtf8(text));
        return label;
    };
    nameTitle = title("好友");
    dateTitle = title("最后日期");
    countTitle = title("总数");
    checkBox = new QCheckBox(this);
    checkBox->hide();
}

void MqqTableHeader::relayout() {
    checkBox->setGeometry(20, 11, 14, 14);
    nameTitle->setGeometry(54, 0, 96, 36);
    dateTitle->setGeometry(150, 0, 160, 36);
    countTitle->setGeometry(310, 0, 70, 36);
}

void MqqTableHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(kLine);
    painter.drawLine(0, 0, 379, 0);
    painter.drawLine(150, 0, 150, height());
    painter.drawLine(310, 0, 310, height());
}

MqqRow::MqqRow(QWidget* parent, int nameLeft, int nameWidth) : QWidget(parent) {
    setFixedSize(380, 36);
    const QFont font = UiFont::points(9);
    const char* sheet = "color: rgb(51, 51, 51)";
    nameLabel = ViewStyle::textLabel(this, font, sheet, Qt::AlignLeft | Qt::AlignVCenter);
    dateLabel = ViewStyle::textLabel(this, font, sheet, Qt::AlignCenter);
    countLabel = ViewStyle::textLabel(this, font, sheet, Qt::AlignCenter);
    checkBox = new QCheckBox(this);
    checkBox->hide();
    checkBox->setGeometry(20, 11, 14, 14);
    nameLabel->setGeometry(nameLeft, 0, nameWidth, 36);
    dateLabel->setGeometry(150, 0, 160, 36);
    countLabel->setGeometry(310, 0, 70, 36);
}

MqqWidgetItem::MqqWidgetItem(QWidget* parent) : MqqRow(parent, 40, 84) {
    connect(checkBox, &QCheckBox::clicked, this, &MqqWidgetItem::checkClicked);
}

// The rows' tick boxes are never shown.
void MqqWidgetItem::checkClicked() {}

void MqqWidgetItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (state == -1)
        painter.fillRect(rect(), kShown);
    else if (state >= 0 && state <= 2)
        painter.fillRect(rect(), Qt::white);
    painter.setPen(kLine);
    painter.drawLine(0, 0, 379, 0);
    painter.drawLine(150, 0, 150, height());
    painter.drawLine(310, 0, 310, height());
}

MqqWidgetSearch::MqqWidgetSearch(QWidget* parent) : MqqRow(parent, 86, 64) {
    connect(checkBox, &QCheckBox::clicked, this, &MqqWidgetSearch::checkClicked);
    installEventFilter(this);
}

void MqqWidgetSearch::checkClicked() {}

bool MqqWidgetSearch::eventFilter(QObject* watched, QEvent* event) {
    if (ViewStyle::followHover(event, state, savedState)) update();
    return QWidget::eventFilter(watched, event);
}

void MqqWidgetSearch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (state == 1)
        painter.fillRect(rect(), QColor(238, 238, 238));
    else if (state == -1)
        painter.fillRect(rect(), kShown);
    else if (state == 0)
        painter.fillRect(rect(), Qt::white);
}
