#pragma once
// The QQ view: an account's friends and groups and their chats.


#include <QWidget>

class QPushButton;

class MqqWidget : public QWidget {
    Q_OBJECT
public:
    explicit MqqWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    void startInsertFriendOrGroup(QString key);
    void reset();

    QPushButton* switchAccountButton = nullptr; // back to the account chooser
};
