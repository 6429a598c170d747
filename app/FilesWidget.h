#pragma once
// The backup list page, the start page of the backup mode: the iTunes backups found (the user's
// iTunes folder, the working directory, folders chosen by hand), from which the user picks one
// and starts the scan; buttons to add a backup folder, to scan one WeChat database file instead,
// and to search for backups again.

#include "sources/BackupInfo.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class ClickableLabel;
class MainWindow;
class QLabel;
class QPushButton;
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
    // The folder of the current row's backup as listed; empty when no row is current.
    QString currentBackupFolder() const;
    // Fills the table with every backup, one row each in list order (a scroll bar when they do
    // not fit). The backup current before stays current while the list holds its folder (in
    // any spelling); otherwise the first row is current. An empty list hides the table and the
    // page says so.
    void showBackups(const std::vector<BackupInfo>& backups);
    // Makes the row current and scrolls it into view; a row outside the table changes nothing.
    void selectBackupRow(int row);
    // A "Last Backup Date" as the table shows it: every capital letter becomes two spaces, so the
    // date and the time of a plist date stand apart and its zone letter goes.
    static QString dateText(const std::string& lastBackupDate);
    // The tooltip of a cell of a backup's row: the cell's whole text (when it has one) over the
    // backup's folder, as rich text that shows both exactly as they stand, each on one line.
    static QString cellToolTip(const QString& text, const QString& folder);

    // Asks for a WeChat database file; empty when the user cancels. A file dialog unless a test
    // answers itself.
    std::function<QString(QWidget* parent)> chooseDatabase;

    QLabel* firstHint = nullptr;
    QLabel* secondHint = nullptr;
    QLabel* thirdHint = nullptr;
    QPushButton* folderButton = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* databaseButton = nullptr;
    QPushButton* refreshButton = nullptr;
    // The backup list, one row per backup of the index in list order.
    QTableWidget* backupTable = nullptr;
    QLabel* contactIcon = nullptr;
    QLabel* phoneIcon = nullptr;
    ClickableLabel* firstContactLine = nullptr;
    ClickableLabel* secondContactLine = nullptr;

public slots:
    void GetBackupFiles();
    void GetBackupDB();
    void RefreshBackupFiles();
    void qqContact();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainWindow* mainWindow() const;
};
