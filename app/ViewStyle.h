#pragma once
// The look the result views share: the one-column lists with thin scroll bars, and
// labels that show recovered text as plain text (a name such as "<img src=...>" must never be
// read as markup).

#include <QFont>
#include <QString>
#include <Qt>

class QCheckBox;
class QEvent;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

namespace ViewStyle {

// The thin scroll bar of the lists, horizontal or vertical.
QString thinScrollBar(Qt::Orientation orientation);

// A list: one column of `columnWidth`, both headers hidden, no frame, not editable, whole rows
// selected one at a time, items painted without the focus frame, the selection colour and the
// thin scroll bars; the grid only when `grid`.
void setUpList(QTableWidget* table, int columnWidth, bool grid);

// A tick box under a list ("隐藏未删除记录", "选择全部"...): 9-point font, 13-pixel indicator.
QCheckBox* tickBox(QWidget* parent, const QString& text);

// A label for recovered text: plain text, the font, style sheet and alignment given.
QLabel* textLabel(QWidget* parent, const QFont& font, const char* styleSheet, Qt::Alignment alignment);

// The account choosers' "查看" button with its normal, hover, pressed and disabled images.
QPushButton* viewButton(QWidget* parent);

// A row that lights up under the pointer: on Enter `state` is kept in `saved` and becomes -1, on
// Leave it comes back. True when the event changed the state (the row repaints).
bool followHover(const QEvent* event, int& state, int& saved);

} // namespace ViewStyle
