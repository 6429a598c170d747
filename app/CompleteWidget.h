#pragma once
// The result header: the scan's source, its icon and the service line.


#include <QWidget>

class CompleteWidget : public QWidget {
    Q_OBJECT
public:
    explicit CompleteWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
};
