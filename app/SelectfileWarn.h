#pragma once
// A notice with the program's title, one message and an OK button. Its own message asks the user
// to choose an iTunes backup before scanning; callers may give it another.

#include "FramelessDialog.h"

class QLabel;
class QPushButton;

class SelectfileWarn : public FramelessDialog {
    Q_OBJECT
public:
    explicit SelectfileWarn(QWidget* parent);

    // Shows the notice modally with the given parent, with its own message or the caller's;
    // returns when it closes (callers need not look at the result).
    static int showNotice(QWidget* parent);
    static int showNotice(QWidget* parent, const QString& message);

    void initUi();
    void relayout();
    void initConnections();

    // Never shown.
    QLabel* iconLabel = nullptr;
    QPushButton* okButton = nullptr;
    // Top-left aligned and wrapped; a text longer than its box is cut off below it.
    QLabel* messageLabel = nullptr;
};
