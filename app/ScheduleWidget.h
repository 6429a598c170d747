#pragma once
// The scan progress page: animation, status, one progress bar and the elapsed and remaining time.

#include "QtStdTypes.h"

#include <QWidget>

class ScheduleWidget : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

public slots:
    void updateIndicator(int type, int index, int persent, std::string lefttime, std::string lasttime);
    void updateIndicatorState(QString text);
    void animate();
};
