#pragma once
// The item delegate of the program's tables: paints items without the focus frame.

#include <QStyledItemDelegate>

class NoFocusDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit NoFocusDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
