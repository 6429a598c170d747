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
    const int room = label->contentsRect().width() - 2 * label->margin();
    const QString shown = QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, std::max(0, room));
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

void refit(QLabel* label) {
    const QVariant whole = label->property(wholeTextProperty);
    if (whole.isValid()) setElided(label, whole.toString());
}

QString wholeText(const QLabel* label) {
    const QVariant whole = label->property(wholeTextProperty);
    return whole.isValid() ? whole.toString() : label->text();
}

} // namespace LabelText
