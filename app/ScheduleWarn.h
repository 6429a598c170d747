#pragma once
// The question the scan progress page asks before it ends a running scan, with OK and Cancel.
// Unlike the other frameless dialogs it cannot be moved with the mouse.

#include "FramelessDialog.h"

class QLabel;
class QPushButton;

class ScheduleWarn : public FramelessDialog {
    Q_OBJECT
public:
    explicit ScheduleWarn(QWidget* parent);

    // Asks in a modal dialog with the given parent: true only when the user pressed OK (Cancel,
    // Escape and closing the dialog answer false).
    static bool confirmStop(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    QLabel* iconLabel = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* messageLabel = nullptr;
};
