#include "TcmsgViewParts.h"

#include "ClickableLabel.h"
#include "TcmsgWidget.h"
#include "window/UiFont.h"
#include "ViewStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>

namespace {

const QColor kLine(228, 228, 228);
const char* const kLabelColour = "color: rgb(51, 51, 51)";
const QColor kLabelText(51, 51, 51);
const char* const kUnknownAvatar = "QLabel{image: url(res/unknown.png);}";

// The lines of a header or row: along the top, and between the name, date and count columns.
void drawColumnLines(QPainter& painter, int height) {
    painter.setPen(kLine);
    painter.drawLine(0, 0, 379, 0);
    painter.drawLine(150, 0, 150, height);
    painter.drawLine(310, 0, 310, height);
}

// A picture of the run folder, read once: every row shares the one pixmap.
QPixmap sharedPicture(const QString& path) {
    QPixmap image;
    if (!QPixmapCache::find(path, &image) && image.load(path)) QPixmapCache::insert(path, image);
    return image;
}

} // namespace

FocusLineEdit::FocusLineEdit(QWidget* parent) : QLineEdit(parent) {}

const QString& FocusLineEdit::hint() {
    static const QString text = QStringLiteral("搜索：联系人，群，公众号");
    return text;
}

void FocusLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (!hintShown) return;
    hintShown = false;
    setText(QString());
}

void FocusLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    hintShown = true;
    setText(hint());
}

TcmsgTableHeader::TcmsgTableHeader(QWidget* parent) : QWidget(parent) {
    setFixedSize(380, 36);
    initUi();
    relayout();
}

void TcmsgTableHeader::initUi() {
    const auto title = [this](const char* text) {
        auto* label = new ClickableLabel(this);
        label->setFont(UiFont::points(10));
        label->setStyleSheet(QString::fromLatin1(kLabelColour));
        label->setAlignment(Qt::AlignCenter);
        label->setText(QString::fromUtf8(text));
        return label;
    };
    nameLabel = title("好友");
    dateLabel = title("最后日期");
    countLabel = title("总数");
    checkBox = new QCheckBox(this);
}

void TcmsgTableHeader::relayout() {
    checkBox->setGeometry(20, 11, 14, 14);
    nameLabel->setGeometry(54, 0, 96, 36);
    dateLabel->setGeometry(150, 0, 160, 36);
    countLabel->setGeometry(310, 0, 70, 36);
}

void TcmsgTableHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawColumnLines(painter, height());
}

TcmsgWidgetItem::TcmsgWidgetItem(QWidget* parent) : QWidget(parent) {
    setFixedSize(380, 36);
    initUi();
    relayout();
}

void TcmsgWidgetItem::initUi() {
    avatarLabel = new QLabel(this);
    avatarLabel->setPixmap(unknownPicture());
    avatarLabel->setScaledContents(true);
    nameLabel = ViewStyle::textLabel(this, UiFont::points(9), nullptr, Qt::AlignLeft | Qt::AlignVCenter);
    nameLabel->setText(name);
    dateLabel = ViewStyle::textLabel(this, UiFont::points(9), nullptr, Qt::AlignCenter);
    countLabel = ViewStyle::textLabel(this, UiFont::points(9), nullptr, Qt::AlignCenter);
    countLabel->setText(countText);
    // The labels' colour from their palettes: a row is made whenever it scrolls into view, and a
    // style sheet per label costs far more to set up. Inside a list a label draws with the Text
    // role (the viewport's background is Base).
    for (QLabel* label : {nameLabel, dateLabel, countLabel}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, kLabelText);
        colours.setColor(QPalette::Text, kLabelText);
        label->setPalette(colours);
    }
    checkBox = new QCheckBox(this);
    connect(checkBox, &QCheckBox::clicked, this, &TcmsgWidgetItem::checkClicked);
}

void TcmsgWidgetItem::relayout(int nameWidth) {
    checkBox->setGeometry(20, 11, 14, 14);
    avatarLabel->setGeometry(54, 8, 20, 20);
    nameLabel->setGeometry(86, 0, 64, 36);
    dateLabel->setGeometry(150, 0, 160, 36); // the date and count columns as in the header
    countLabel->setGeometry(310, 0, 70, 36);
    nameLabel->setText(QFontMetrics(nameLabel->font()).elidedText(name, Qt::ElideRight, nameWidth));
}

QPixmap TcmsgWidgetItem::unknownPicture() {
    return sharedPicture(QStringLiteral("res/unknown.png"));
}

QPixmap TcmsgWidgetItem::groupPicture() {
    return sharedPicture(QStringLiteral("res/group.jpg"));
}

void TcmsgWidgetItem::checkClicked() {
    if (owner) owner->rowTickChanged(this);
}

void TcmsgWidgetItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), state == -1 ? QColor(222, 236, 248) : QColor(Qt::white));
    drawColumnLines(painter, height());
}

TcmsgWidgetSearch::TcmsgWidgetSearch(QWidget* parent) : QWidget(parent) {
    setFixedSize(380, 36);
    installEventFilter(this);
}

void TcmsgWidgetSearch::initUi() {
    avatarLabel = new QLabel(this);
    avatarLabel->setStyleSheet(QString::fromLatin1(kUnknownAvatar));
    avatarLabel->setScaledContents(true);
    nameLabel = ViewStyle::textLabel(this, UiFont::points(10), nullptr, Qt::AlignLeft | Qt::AlignVCenter);
    dateLabel = ViewStyle::textLabel(this, UiFont::points(10), nullptr, Qt::AlignLeft | Qt::AlignVCenter);
    countLabel = new QLabel(this);
    countLabel->setTextFormat(Qt::PlainText);
    countLabel->setAlignment(Qt::AlignCenter);
}

void TcmsgWidgetSearch::relayout() {
    avatarLabel->setGeometry(40, 6, 24, 24);
    nameLabel->setGeometry(80, 0, 90, 36);
    dateLabel->setGeometry(170, 0, 140, 36);
    countLabel->setGeometry(310, 0, 70, 36);
}

bool TcmsgWidgetSearch::eventFilter(QObject* watched, QEvent* event) {
    if (ViewStyle::followHover(event, state, savedState)) update();
    return QWidget::eventFilter(watched, event);
}

void TcmsgWidgetSearch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour = state == 1 ? QColor(238, 238, 238) : state == -1 ? QColor(222, 236, 248) : QColor(Qt::white);
    painter.fillRect(rect(), colour);
}

TcmsgWidgetDetail::TcmsgWidgetDetail(QWidget* parent) : QWidget(parent) {
    // 64 high; as wide as the chat page below it, which the view gives it with every layout.
    setFixedHeight(64);
    resize(519, 64);
}

void TcmsgWidgetDetail::initUi() {
    avatarLabel = new QLabel(this);
    avatarLabel->setStyleSheet(QString::fromLatin1(kUnknownAvatar));
    avatarLabel->setScaledContents(true);
    const auto label = [this](const QString& text) {
        QLabel* l = ViewStyle::textLabel(this, UiFont::points(9), kLabelColour, Qt::AlignLeft | Qt::AlignVCenter);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setText(text);
        return l;
    };
    nameLabel = label(nameText);
    remarkLabel = label(remarkText);
    sexLabel = label(sexText);
    regionLabel = label(regionText);
    signatureLabel = label(signatureText);
    exportButton = new QPushButton(this);
    exportButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image: url(res/d1.png);}QPushButton:hover{border-image: url(res/d2.png);}"
        "QPushButton:pressed{border-image: url(res/d3.png); }QPushButton:!enabled{border-image: url(res/d4.png); }"));
}

void TcmsgWidgetDetail::relayout() {
    const QFontMetrics metrics(nameLabel->font());
    const int h = metrics.height();
    const int cw = width();
    avatarLabel->setGeometry(10, 7, 50, 50);
    int x = 70;
    const std::pair<QLabel*, const QString*> firstRow[] = {
        {nameLabel, &nameText}, {remarkLabel, &remarkText}, {sexLabel, &sexText}, {regionLabel, &regionText}};
    for (const auto& entry : firstRow) {
        const int w = metrics.horizontalAdvance(*entry.second);
        entry.first->setGeometry(x, 11, w, h);
        x += w + 15;
    }
    signatureLabel->setGeometry(70, 38, cw - 190, h);
    // The signature elided to the width it has now: a wider card shows more of it.
    signatureLabel->setText(
        QFontMetrics(signatureLabel->font()).elidedText(signatureText, Qt::ElideRight, signatureLabel->width()));
    exportButton->setGeometry(cw - 80, 35, 68, 26);
}

void TcmsgWidgetDetail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QColor(220, 220, 220));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}
