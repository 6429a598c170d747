#pragma once
// The QQ account chooser.


#include <QWidget>

class QLabel;

class MqqSelect : public QWidget {
    Q_OBJECT
public:
    explicit MqqSelect(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    void insertAccounts();
    void reset();

    QLabel* promptLabel = nullptr; // the message above the account table
};
