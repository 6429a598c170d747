#pragma once
// A label that reports a click with the left mouse button.

#include <QLabel>

class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent);

    // The sort direction of the list column the label heads, kept by its owner (the label never
    // reads it): false at construction.
    bool ascending = false;

signals:
    void clicked();

protected:
    // A left-button release emits clicked(), wherever the press began on the label (the release
    // goes to the label that took the press). The event is not handed on.
    void mouseReleaseEvent(QMouseEvent* event) override;
};
