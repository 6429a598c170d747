#include "LabelText.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

constexpr char wholeTextProperty[] = "wholeText";
// The pixel sizes a shrunk label's text may take: its own, and the smallest.
constexpr char ownPixelSizeProperty[] = "ownPixelSize";
constexpr char smallestPixelSizeProperty[] = "smallestPixelSize";
// The tooltip lines of a wrapped label.
constexpr char tooltipLinesProperty[] = "tooltipLines";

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

void setWrapped(QLabel* label, const QString& text, const QStringList& tooltipLines) {
    label->setProperty(wholeTextProperty, text);
    label->setProperty(tooltipLinesProperty, tooltipLines);
    label->ensurePolished();
    const int room = roomOf(label);
    const QFontMetricsF metrics(label->font());
    auto fits = [&](const QString& line) { return metrics.horizontalAdvance(line) <= room; };
    // Broken greedily at blanks, each line keeping the blanks that end it; a word too long for
    // a line of its own stays whole there (and is cut below).
    QStringList lines;
    QString line;
    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf(QLatin1Char(' '), start);
        end = end < 0 ? text.size() : end;
        while (end < text.size() && text.at(end) == QLatin1Char(' ')) ++end;
        const QString word = text.mid(start, end - start);
        if (!line.isEmpty() && !fits(line + word)) {
            lines << line;
            line.clear();
        }
        line += word;
        start = end;
    }
    if (!line.isEmpty() || lines.isEmpty()) lines << line;
    const int lineSpacing = static_cast<int>(std::ceil(metrics.lineSpacing()));
    const int height = std::max(0, label->contentsRect().height() - 2 * label->margin());
    const int roomLines = std::max(1, (height - static_cast<int>(std::ceil(metrics.height())) + lineSpacing) /
                                          std::max(1, lineSpacing));
    bool cut = lines.size() > roomLines;
    if (cut) {
        const QStringList rest = lines.mid(roomLines - 1);
        lines = lines.mid(0, roomLines - 1);
        lines << rest.join(QString());
    }
    const QFontMetrics whole(label->font());
    for (QString& shown : lines) {
        if (fits(shown)) continue;
        shown = whole.elidedText(shown, Qt::ElideRight, room);
        cut = true;
    }
    label->setText(lines.join(QLatin1Char('\n')));
    label->setToolTip(cut ? plainTooltip(tooltipLines) : QString());
}

void refit(QLabel* label) {
    const QVariant whole = label->property(wholeTextProperty);
    if (!whole.isValid()) return;
    const QVariant tooltipLines = label->property(tooltipLinesProperty);
    if (tooltipLines.isValid()) {
        setWrapped(label, whole.toString(), tooltipLines.toStringList());
        return;
    }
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
