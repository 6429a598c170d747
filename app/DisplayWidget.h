#pragma once
// The category panel: one item per kind of recovered data, with counts and spinners.


#include <QWidget>

class DisplayWidget : public QWidget {
    Q_OBJECT
public:
    explicit DisplayWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    void reset();

    int currentCategory = 0; // 1 contacts, 2 SMS, 3 WeChat, 4 QQ, 5 to 8 the photo galleries

public slots:
    void animate();
};
