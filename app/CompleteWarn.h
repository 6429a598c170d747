#pragma once
// A question with OK and Cancel. Its own text asks before the window returns to the start page
// and drops the scan's results; other callers give it their own text, and may hide Cancel or
// show an icon beside the text (then relayout() again for the layout with icon).

#include "FramelessDialog.h"

class QLabel;
class QPushButton;

class CompleteWarn : public FramelessDialog {
    Q_OBJECT
public:
    explicit CompleteWarn(QWidget* parent);

    // Asks the built-in question in a modal dialog: true only when the user pressed OK.
    static bool confirmReturn(QWidget* parent);
    // The WeChat account chooser's wait notice: "微信帐号扫描中，请耐心等待..." with the wait icon
    // and OK only, modal; returns when it closes.
    static int showWaitNotice(QWidget* parent);

    void initUi();
    // Places the members; the layout depends on whether iconLabel is hidden.
    void relayout();
    void initConnections();

    QLabel* iconLabel = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* messageLabel = nullptr;
};
