#pragma once
// The driver installation's dialog: a frameless modal dialog with the logo and title in its top
// strip, a status text, a progress bar and one button. It shows, in turn, the download, the
// installation, and either closes when the device service appears or shows the failure.

#include <QDialog>
#include <QPoint>

class QLabel;
class QProgressBar;
class QPushButton;

class DriverDialog : public QDialog {
    Q_OBJECT
public:
    explicit DriverDialog(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    // Whether a press at pos (dialog coordinates) drags the dialog: the top 50-pixel strip
    // without its right-most 60 pixels.
    bool dragsAt(const QPoint& pos) const;

    QLabel* logoLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QPushButton* cancelButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusLabel = nullptr;

public slots:
    void ok();
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool dragging = false;
    QPoint dragAnchor;
};
