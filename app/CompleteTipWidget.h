#pragma once
// The result of the scan of one chosen WeChat database file: the program's title, the number of
// deleted chat records found above a centred picture, and one OK button.

#include "FramelessDialog.h"

class QLabel;
class QPushButton;

class CompleteTipWidget : public FramelessDialog {
    Q_OBJECT
public:
    explicit CompleteTipWidget(QWidget* parent);

    // Tells how many deleted chat records the scan found ("共成功恢复 n 条已删除聊天记录。") in a
    // modal dialog with the given parent; returns when it closes.
    static int showResult(QWidget* parent, int deletedChatCount);

    void initUi();
    void relayout();
    void initConnections();

    QPushButton* okButton = nullptr;
    // The caller's message, one line just above the picture.
    QLabel* messageLabel = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
};
