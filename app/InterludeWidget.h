#pragma once
// The interlude page shown while the first results of a scan are on their way.


#include <QWidget>

class InterludeWidget : public QWidget {
    Q_OBJECT
public:
    explicit InterludeWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

public slots:
    void animate();
};
