#include "ViewStyle.h"

#include "NoFocusDelegate.h"
#include "window/UiFont.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

namespace ViewStyle {

QString thinScrollBar(Qt::Orientation orientation) {
    const QString first = orientation == Qt::Horizontal ? QStringLiteral("QScrollBar{background:transparent; height:10px;}")
                                                        : QStringLiteral("QScrollBar{background:transparent; width: 10px;}");
    return first + QStringLiteral("QScrollBar::handle{background:lightgray; border:2px solid transparent; border-radius:5px;}"
                                  "QScrollBar::handle:hover{background:gray;}QScrollBar::sub-line{background:transparent;}"
                                  "QScrollBar::add-line{background:transparent;}");
}

void setUpList(QTableWidget* table, int columnWidth, bool grid) {
    table->setColumnCount(1);
    table->setColumnWidth(0, columnWidth);
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setVisible(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(grid);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Owned by the table, so it goes with it.
    table->setItemDelegate(new NoFocusDelegate(table));
    table->setStyleSheet(QStringLiteral("QTableWidget::item:selected { background-color: rgb(177, 210, 233) };"));
    table->horizontalScrollBar()->setStyleSheet(thinScrollBar(Qt::Horizontal));
    table->verticalScrollBar()->setStyleSheet(thinScrollBar(Qt::Vertical));
}

QCheckBox* tickBox(QWidget* parent, const QString& text) {
    auto* box = new QCheckBox(text, parent);
    box->setFont(UiFont::points(9));
    box->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 13px; height: 13px; }"));
    return box;
}

QLabel* textLabel(QWidget* parent, const QFont& font, const char* styleSheet, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (styleSheet) label->setStyleSheet(QString::fromUtf8(styleSheet));
    label->setAlignment(alignment);
    return label;
}

QPushButton* viewButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setStyleSheet(QStringLiteral(
        "QPushButton{border-image: url(res/btn-chakan-01.png);}QPushButton:hover{border-image: "
        "url(res/btn-chakan-02.png);}QPushButton:pressed{border-image: url(res/btn-chakan-03.png); "
        "}QPushButton::!enabled{border-image: url(res/btn-chakan-04.png); }"));
    return button;
}

bool followHover(const QEvent* event, int& state, int& saved) {
    if (event->type() == QEvent::Enter) {
        saved = state;
        state = -1;
        return true;
    }
    if (event->type() == QEvent::Leave) {
        state = saved;
        return true;
    }
    return false;
}

} // namespace ViewStyle
