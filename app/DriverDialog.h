#pragma once
// The driver installation's dialog: the frame with logo and title, a status text, a progress
// bar and one button. It shows, in turn, the download, the installation, and either closes when
// the device service appears or shows the failure until the user presses its button. Its top
// strip moves it, except for the strip's right-most 60 pixels.

#include "FramelessDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

class DriverDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit DriverDialog(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    QPushButton* cancelButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusLabel = nullptr;
};
