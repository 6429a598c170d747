#include "LabelText.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QVariant>

#include <algorithm>

namespace {

constexpr char wholeTextProperty[] = "wholeText";
// The pixel sizes a shrunk label's text may take: its own, and the smallest.
constexpr char ownPixelSizeProperty[] = "ownPixelSize";
constexpr char smallestPixelSizeProperty[] = "smallestPixelSize";

int roomOf(QLabel* label) {
    return std::max(0, label->contentsRect().width() - 2 * label->margin());
}

} // namespace

namespace LabelText {

void setElided(QLabel* label, const QString& text) {
    label->setProperty(wholeTextProperty, text);
    // The style sheet may set the font: it applies once the label is polished.
    label->ensurePolished();
    const int room = roomOf(label);
    const QFontMetrics metrics(label->font());
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, room);
    const QString shown = lines.join(QLatin1Char('\n'));
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

void setShrunk(QLabel* label, const QString& text, int smallestPixelSize) {
    label->ensurePolished();
    QFont font = label->font();
    QVariant own = label->property(ownPixelSizeProperty);
    if (!own.isValid()) {
        own = font.pixelSize();
        label->setProperty(ownPixelSizeProperty, own);
    }
    label->setProperty(smallestPixelSizeProperty, smallestPixelSize);
    const int room = roomOf(label);
    int size = own.toInt();
    if (size > 0) {
        font.setPixelSize(size);
        // Measured as the elision measures: in fractions of a pixel.
        while (size > smallestPixelSize && QFontMetricsF(font).horizontalAdvance(text) > room) font.setPixelSize(--size);
        label->setFont(font);
    }
    // A tooltip its owner wrote (not the cut text's whole text) stays.
    const QString ownTip = label->toolTip() == wholeText(label) ? QString() : label->toolTip();
    setElided(label, text);
    if (!ownTip.isEmpty()) label->setToolTip(ownTip);
}

void refit(QLabel* label) {
    const QVariant whole = label->property(wholeTextProperty);
    if (!whole.isValid()) return;
    const QVariant smallest = label->property(smallestPixelSizeProperty);
    if (smallest.isValid()) {
        setShrunk(label, whole.toString(), smallest.toInt());
        return;
    }
    // A tooltip its owner wrote itself (the whole text with more to say) stays.
    const QString tip = label->toolTip();
    setElided(label, whole.toString());
    if (!tip.isEmpty() && tip != whole.toString()) label->setToolTip(tip);
}

QString plainTooltip(const QStringList& lines) {
    if (lines.isEmpty()) return QString();
    QStringList escaped;
    for (const QString& line : lines) escaped << line.toHtmlEscaped();
    return QStringLiteral("<p style='white-space:pre'>") + escaped.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

QString wholeText(const QLabel* label) {
    const QVariant whole = label->property(wholeTextProperty);
    return whole.isValid() ? whole.toString() : label->text();
}

} // namespace LabelText
