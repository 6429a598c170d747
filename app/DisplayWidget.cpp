#include "DisplayWidget.h"
#include "Picture.h"

#include "ClickableLabel.h"
#include "LabelText.h"
#include "window/DpiScale.h"
#include "MainWindow.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

struct Row {
    ScanCategory category;
    const char* icon;
    QPoint spinner;
};

// Row n (category n) lies at y 45·n, 45 high; its icon is drawn at x 8, 10 below the row's top.
const Row rows[] = {
    {ScanCategory::Contacts, "res/Contact.png", {108, 58}},   {ScanCategory::Sms, "res/Messages.png", {88, 103}},
    {ScanCategory::Wchat, "res/weixin.png", {88, 148}},       {ScanCategory::Mqq, "res/MQQ.png", {88, 193}},
    {ScanCategory::Photos, "res/Photos.png", {88, 238}},      {ScanCategory::MqqPhotos, "res/qqpic.png", {118, 283}},
    {ScanCategory::WchatPhotos, "res/wxpic.png", {118, 328}}, {ScanCategory::OtherPhotos, "res/apppic.png", {88, 373}},
};

const QString normalStyle = QStringLiteral("color: rgb(53, 53, 53)");

// The mark of an incomplete category, and the smallest pixel size a long count's text takes.
const char* const incompleteMark = "res/incomplete.png";
const int smallestTextSize = 10;

} // namespace

DisplayWidget::DisplayWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(160), s.y(530));
    currentCategory = 0;
    loadingFrame = 1;
}

void DisplayWidget::initUi() {
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(14);
    for (ClickableLabel** label : {&label_photo, &label_wchat, &label_contact, &label_sms, &label_mqq, &label_mqqphoto,
                                   &label_wchatphoto, &label_other, &label_photo2, &label_name}) {
        *label = new ClickableLabel(this);
        (*label)->setFont(font);
        (*label)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        (*label)->setStyleSheet(normalStyle);
        (*label)->setTextFormat(Qt::PlainText);
        (*label)->setCursor(*label == label_name ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
    label_photo2->hide();
}

void DisplayWidget::relayout() {
    const int w = width();
    // The text has the row's width right of its icon, up to the panel's edge: the longest counts
    // fit whole.
    for (const Row& row : rows) labelOf(row.category)->setGeometry(40, 45 * static_cast<int>(row.category), w - 41, 45);
    label_name->setGeometry(static_cast<int>(0.1 * w), 0, static_cast<int>(0.8 * w), 45);
    for (ClickableLabel* label : {label_photo, label_wchat, label_contact, label_sms, label_mqq, label_mqqphoto,
                                  label_wchatphoto, label_other, label_photo2, label_name})
        LabelText::refit(label);
}

void DisplayWidget::initConnections() {
    for (const Row& row : rows) connect(labelOf(row.category), &ClickableLabel::clicked, this, &DisplayWidget::categoryClicked);
    connect(label_photo2, &ClickableLabel::clicked, this, &DisplayWidget::categoryClicked);
}

ClickableLabel* DisplayWidget::labelOf(ScanCategory category) const {
    switch (category) {
    case ScanCategory::Contacts: return label_contact;
    case ScanCategory::Sms: return label_sms;
    case ScanCategory::Wchat: return label_wchat;
    case ScanCategory::Mqq: return label_mqq;
    case ScanCategory::Photos: return label_photo;
    case ScanCategory::MqqPhotos: return label_mqqphoto;
    case ScanCategory::WchatPhotos: return label_wchatphoto;
    case ScanCategory::OtherPhotos: return label_other;
    case ScanCategory::None: break;
    }
    return nullptr;
}

ScanCategory DisplayWidget::categoryOf(const QWidget* label) const {
    if (!label) return ScanCategory::None;
    for (const Row& row : rows)
        if (labelOf(row.category) == label) return row.category;
    return ScanCategory::None;
}

void DisplayWidget::setCategoryText(ScanCategory category, const QString& text) {
    if (ClickableLabel* label = labelOf(category)) LabelText::setShrunk(label, text, smallestTextSize);
}

void DisplayWidget::setIncomplete(ScanCategory category, bool marked) {
    if (category == ScanCategory::None) return;
    const bool changed = marked ? incomplete.insert(category).second : incomplete.erase(category) > 0;
    if (changed) update(markRect(category));
}

bool DisplayWidget::isIncomplete(ScanCategory category) const {
    return incomplete.count(category) > 0;
}

QRect DisplayWidget::markRect(ScanCategory category) {
    // The icon lies at (8, 45·n + 10), 26 by 26.
    return QRect(25, 45 * static_cast<int>(category) + 3, 14, 14);
}

bool DisplayWidget::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (const ScanCategory category : incomplete) {
            if (!markRect(category).contains(help->pos())) continue;
            QToolTip::showText(help->globalPos(), labelOf(category)->toolTip(), this, markRect(category));
            return true;
        }
    }
    return QWidget::event(event);
}

void DisplayWidget::categoryClicked() {
    auto* clicked = qobject_cast<ClickableLabel*>(sender());
    if (!clicked) return;
    const ScanCategory category = categoryOf(clicked);
    if (category != ScanCategory::None) currentCategory = static_cast<int>(category);
    for (const Row& row : rows) labelOf(row.category)->setStyleSheet(normalStyle);
    clicked->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255)"));
    update();
    if (auto* window = qobject_cast<MainWindow*>(parentWidget())) window->showCategory(clicked);
}

void DisplayWidget::reset() {
    currentCategory = 0;
    incomplete.clear();
    for (const Row& row : rows) {
        ClickableLabel* label = labelOf(row.category);
        label->setToolTip(QString());
        setCategoryText(row.category, categoryPlainText(row.category));
        label->setEnabled(false);
        label->setStyleSheet(normalStyle);
    }
    LabelText::setElided(label_photo2, categoryPlainText(ScanCategory::Photos));
    label_photo2->setEnabled(false);
    update();
}

void DisplayWidget::animate() {
    loadingFrame = loadingFrame > 7 ? 1 : loadingFrame + 1;
    update();
}

void DisplayWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), QColor(240, 247, 253));
    painter.fillRect(0, 45, w, 360, Qt::white);
    const QColor line(220, 220, 220);
    painter.fillRect(w - 1, 0, 1, h, line);
    for (int y = 45; y <= 405; y += 45) painter.fillRect(0, y, w, 1, line);
    if (loadingFrame <= 8) {
        const QPixmap spinner = Picture::pixmap(QStringLiteral("res/jiaza%1.png").arg(loadingFrame));
        for (const Row& row : rows)
            if (!labelOf(row.category)->isEnabled()) painter.drawPixmap(row.spinner, spinner);
    }
    if (currentCategory != 0) painter.fillRect(0, 45 * currentCategory, w, 45, QColor(93, 185, 253));
    for (const Row& row : rows)
        painter.drawPixmap(8, 45 * static_cast<int>(row.category) + 10, Picture::pixmap(QString::fromLatin1(row.icon)));
    if (incomplete.empty()) return;
    const QPixmap mark = Picture::pixmap(QString::fromLatin1(incompleteMark));
    for (const ScanCategory category : incomplete) painter.drawPixmap(markRect(category).topLeft(), mark);
}
