#pragma once
// The device chooser: when a detection finds several iPhones, the device page asks which one to
// back up. A frameless dialog with the logo, a title picture, a prompt and a one-column table
// of device rows (BackupItem: a picture with the device's name over it). OK stays disabled
// until a row is pressed; Esc rejects. Its top strip moves it, except for the strip's right-most
// 60 pixels.

#include "FramelessDialog.h"

#include <QFont>
#include <QPen>
#include <QString>

#include <string>

class QLabel;
class QPushButton;
class QTableWidget;

class BackupSelect : public FramelessDialog {
    Q_OBJECT
public:
    explicit BackupSelect(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    QPushButton* okButton = nullptr;
    QPushButton* closeButton = nullptr;
    QLabel* messageLabel = nullptr;
    QTableWidget* deviceTable = nullptr;
    // The table's current row when OK was pressed (-1 when none was current).
    int selectedRow = -1;

public slots:
    void ok();
    void itemSelected(int row, int column);
};

// One row of the chooser: the row picture with the device's name, elided to 200 pixels.
class BackupItem : public QWidget {
    Q_OBJECT
public:
    BackupItem(const QString& name, QWidget* parent);

    QString name;
    QFont font;
    QPen pen;
    std::string udid;

protected:
    void paintEvent(QPaintEvent* event) override;
};
