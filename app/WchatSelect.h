#pragma once
// The WeChat account chooser.


#include <QWidget>

class QLabel;

class WchatSelect : public QWidget {
    Q_OBJECT
public:
    explicit WchatSelect(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    void insertAccounts();
    void updateState(QString key, int state);

    QLabel* titleLabel = nullptr; // the message above the account table

public slots:
    void showWchatRecord();
};
