#pragma once
// The contacts view.


#include <QWidget>

class ContactWidget : public QWidget {
    Q_OBJECT
public:
    explicit ContactWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    void insertAddressDetails();
    void reset();
};
