#pragma once
// The result header shown above the results once a scan has finished: on the left where the
// data came from, with a matching icon; on the right the customer-service line, whose contact
// text opens the QQ-contact page.

#include "scan/ScanCodes.h"

#include <QWidget>

class ClickableLabel;
class QLabel;

class CompleteWidget : public QWidget {
    Q_OBJECT
public:
    explicit CompleteWidget(QWidget* parent);

    void initUi();
    // Places the members for the strip's size and the labels' fonts.
    void relayout();
    void initConnections();

    // The title and icon for the scan's source (MainWindow::scanSource); None changes nothing.
    void setSource(ScanSource scanSource);

    QLabel* titleLabel = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* serviceLabel = nullptr;
    QLabel* qqIconLabel = nullptr;
    ClickableLabel* contactLabel = nullptr;

public slots:
    // Opens the QQ-contact page (URL_CONTACT_QQ, else the built-in "/1/qq/" page).
    void openLink();

protected:
    void paintEvent(QPaintEvent* event) override;
};
