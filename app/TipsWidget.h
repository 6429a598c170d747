#pragma once
// The notice dialog: logo, the heading "温馨提示", a message chosen by tipType (1 to 6) and one
// OK button, in the frameless dialog frame.

#include <QDialog>

class QLabel;
class QPushButton;

class TipsWidget : public QDialog {
    Q_OBJECT
public:
    explicit TipsWidget(QWidget* parent);

    void initUi();
    // Lays the dialog out for tipType; any number outside 1 to 6 changes nothing.
    void relayout();
    void initConnections();

    QLabel* logoLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QLabel* imageLabel = nullptr;
    QLabel* detailLabel = nullptr;
    QPushButton* okButton = nullptr;
    int tipType = 0;

public slots:
    void ok();
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
};
