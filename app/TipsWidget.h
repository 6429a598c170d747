#pragma once
// The notice dialog: logo, the heading "温馨提示", a message chosen by tipType (1 to 6) and one
// OK button, in the frameless dialog frame; the whole top strip moves it.
//   1 how recovered records are coloured      4 a scan failed, the connection broke (448 by 258)
//   2 export finished                          5 less than 5 GB free (also the apology after a fault)
//   3 device recovery needs a newer iOS        6 the caller's own text, top-aligned and centred
//   7 the parts a scan could not read: a heading and the caller's lines in a scrolled list
//     (520 by 360)

#include "FramelessDialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TipsWidget : public FramelessDialog {
    Q_OBJECT
public:
    explicit TipsWidget(QWidget* parent);

    // The calling protocol in one step: a dialog with the given parent (none at start-up) for
    // the number, laid out, run modally; it deletes itself when it closes. Callers need not
    // look at the result: closing it any way leads on like OK.
    static int showTip(QWidget* parent, int tipType);
    // The same with the caller's own message, set after the layout (number 6, the apology; number
    // 7, the list, shown as plain text).
    static int showTip(QWidget* parent, int tipType, const QString& message);

    void initUi();
    // Lays the dialog out for tipType: the logo, heading and OK button for any number, the
    // message (and picture) of the numbers 1 to 6.
    void relayout();
    void initConnections();

    QLabel* messageLabel = nullptr;
    QLabel* imageLabel = nullptr;
    QLabel* detailLabel = nullptr;
    QPlainTextEdit* listView = nullptr;  // number 7's lines
    QPushButton* okButton = nullptr;
    int tipType = 0;
};
