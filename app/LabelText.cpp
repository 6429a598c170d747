#include "LabelText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVariant>

#include <algorithm>

namespace {

constexpr char wholeTextProperty[] = "wholeText";

} // namespace

namespace LabelText {

void setElided(QLabel* label, const QString& text) {
    label->setProperty(wholeTextProperty, text);
    // The style sheet may set the font: it applies once the label is polished.
    label->ensurePolished();
    const int room = std::max(0, label->contentsRect().width() - 2 * label->margin());
    const QFontMetrics metrics(label->font());
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, room);
    const QString shown = lines.join(QLatin1Char('\n'));
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

void refit(QLabel* label) {
    const QVariant whole = label->property(wholeTextProperty);
    if (!whole.isValid()) return;
    // A tooltip its owner wrote itself (the whole text with more to say) stays.
    const QString tip = label->toolTip();
    setElided(label, whole.toString());
    if (!tip.isEmpty() && tip != whole.toString()) label->setToolTip(tip);
}

QString wholeText(const QLabel* label) {
    const QVariant whole = label->property(wholeTextProperty);
    return whole.isValid() ? whole.toString() : label->text();
}

} // namespace LabelText
