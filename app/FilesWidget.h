#pragma once
// The backup list page: the iTunes backups found, from which the user starts a scan.

#include <QWidget>

class FilesWidget : public QWidget {
    Q_OBJECT
public:
    explicit FilesWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    // The row of the backup table that is current; -1 when none (the table comes with the page).
    int currentBackupRow() const { return -1; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
