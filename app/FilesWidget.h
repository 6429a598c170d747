#pragma once
// The backup list page: the iTunes backups found, from which the user starts a scan.

#include <QWidget>

class QTableWidget;

class FilesWidget : public QWidget {
    Q_OBJECT
public:
    explicit FilesWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    // The row of the backup table that is current; -1 when none.
    int currentBackupRow() const;

    // The backup list, one row per backup of the index in list order (filled with the page).
    QTableWidget* backupTable = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
};
